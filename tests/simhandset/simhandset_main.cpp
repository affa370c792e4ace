// Starts one simulated handset (boot ROM, flash programmer, flash) on a pseudo-terminal and
// keeps it running until Ctrl-C; then prints what it did and any protocol problems.
// Usage: simhandset_tool [COM number] [folder] [chip model, hex: B341, B342, B347]
// While it runs, SIGUSR1 unplugs the handset from the cable and SIGUSR2 plugs it in again
// (kill -USR1 <pid>), so a tool under test sees one handset leave and the next arrive.

#include "simserialphone.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_plug = 0; // 1: unplug asked, 2: plug in asked
void onSignal(int) { g_stop = 1; }
void onPlugSignal(int signal) { g_plug = signal == SIGUSR1 ? 1 : 2; }
} // namespace

int main(int argc, char **argv)
{
    const int com = argc > 1 ? std::atoi(argv[1]) : 1;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const unsigned long model = argc > 3 ? std::strtoul(argv[3], nullptr, 16) : 0xB341;
    if (com < 1 || com > 255 || model == 0 || model > 0xFFFF) {
        std::fprintf(stderr, "usage: %s [COM number 1..255] [folder] [chip model, hex]\n", argv[0]);
        return 2;
    }

    SimSerialPhone phone(com, folder, SimPhoneOptions::forModel(uint16_t(model)));
    if (!phone.isOpen()) {
        std::fprintf(stderr, "cannot start the simulated handset: %s\n", qPrintable(phone.errorString()));
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGUSR1, onPlugSignal);
    std::signal(SIGUSR2, onPlugSignal);

    std::printf("slave: %s\nport: %s\nSERIAL_PORT_DIR=%s\npid: %d (kill -USR1 unplugs, -USR2 plugs in)\n",
                qPrintable(phone.port().slavePath()), qPrintable(phone.port().linkPath()),
                qPrintable(phone.portDir()), int(::getpid()));
    std::fflush(stdout);

    while (!g_stop) {
        ::usleep(100 * 1000);
        const int plug = g_plug;
        g_plug = 0;
        if (plug == 1) {
            phone.unplug();
            std::printf("handset unplugged\n");
        } else if (plug == 2) {
            phone.plugIn();
            std::printf("handset plugged in\n");
        }
        std::fflush(stdout);
    }
    std::printf("stopped after %d host frames\n", phone.requestCount());
    for (const QString &line : phone.activity())
        std::printf("  %s\n", qPrintable(line));
    for (const QString &problem : phone.problems())
        std::printf("problem: %s\n", qPrintable(problem));
    return phone.problems().isEmpty() ? 0 : 3;
}
