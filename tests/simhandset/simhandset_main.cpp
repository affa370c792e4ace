// Starts one simulated handset on a pseudo-terminal and keeps it running until Ctrl-C.
// Usage: simhandset_tool [COM number] [folder]

#include "simserialhandset.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }
} // namespace

int main(int argc, char **argv)
{
    const int com = argc > 1 ? std::atoi(argv[1]) : 1;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (com < 1 || com > 255) {
        std::fprintf(stderr, "usage: %s [COM number 1..255] [folder]\n", argv[0]);
        return 2;
    }

    SimSerialHandset sim(com, folder);
    if (!sim.isOpen()) {
        std::fprintf(stderr, "cannot start the simulated handset: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    std::printf("slave: %s\nport: %s\nSERIAL_PORT_DIR=%s\n", qPrintable(sim.slavePath()),
                qPrintable(sim.linkPath()), qPrintable(sim.portDir()));
    std::fflush(stdout);

    while (!g_stop)
        ::usleep(100 * 1000);
    std::printf("stopped after %d host frames\n", sim.requestCount());
    return 0;
}
