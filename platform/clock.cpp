#include "platform/clock.h"

#include <QThread>
#include <QtGlobal>
#include <atomic>
#include <cstdlib>

namespace {
double initialScale()
{
    const char *env = std::getenv("DL_SLEEP_SCALE");
    if (!env || !*env)
        return 1.0;
    char *end = nullptr;
    const double v = std::strtod(env, &end);
    return (end && *end == '\0' && v >= 0.0) ? v : 1.0;
}

std::atomic<double> g_scale{initialScale()};
} // namespace

void setSleepScale(double scale) { g_scale.store(scale < 0.0 ? 0.0 : scale); }
double sleepScale() { return g_scale.load(); }

void sleepMs(int ms)
{
    if (ms <= 0)
        return;
    const double scaled = ms * g_scale.load();
    if (scaled < 1.0) {
        QThread::yieldCurrentThread();
        return;
    }
    QThread::msleep(static_cast<unsigned long>(scaled));
}
