#include "platform/clock.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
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

// How often a pause looks at the scale and at its stop condition, real time.
constexpr qint64 kSliceUs = 5000;

// The pause itself: ms at the scale in force, looked at again every slice.
bool pause(int ms, const std::function<bool()> &stopped)
{
    if (stopped && stopped())
        return false;
    if (ms <= 0)
        return true;
    if (ms * g_scale.load() < 1.0) {
        // Below a millisecond: a yield, as the scale 0 asks.
        QThread::yieldCurrentThread();
        return !(stopped && stopped());
    }
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const double totalUs = std::min(ms * g_scale.load() * 1000.0, 1e15);
        const qint64 leftUs = qint64(totalUs) - timer.nsecsElapsed() / 1000;
        if (leftUs <= 0)
            return true;
        QThread::usleep(static_cast<unsigned long>(std::min(leftUs, kSliceUs)));
        if (stopped && stopped())
            return false;
    }
}
} // namespace

void setSleepScale(double scale) { g_scale.store(scale < 0.0 ? 0.0 : scale); }
double sleepScale() { return g_scale.load(); }

void sleepMs(int ms)
{
    pause(ms, {});
}

bool sleepMsUnless(int ms, const std::function<bool()> &stopped)
{
    return pause(ms, stopped);
}
