// Starts simulated handsets (boot ROM, flash programmer, flash) on pseudo-terminals and keeps
// them running until Ctrl-C (or SIGTERM); then prints what they did and any protocol problems.
//
// Usage: simhandset_tool [options] [COM number] [folder] [chip model, hex: B341, B342, B347]
//   --handsets N     N handsets, on COM<n> .. COM<n+N-1> (default 1)
//   --paced          bytes take their wire time at the baud rate the tool set, and the flash
//                    takes time to erase and program, as on a real line
//   --next-after S   S seconds after the flash programmer of a handset has finished, that
//                    handset is unplugged, and 3 s later the next one (blank flash, another
//                    chip UID) is plugged in on the same port: a line of handsets
//
// The ports are links <folder>/COM<n>; the folder is created when missing. Without a folder a
// new private one is made (and removed again at the end). The folder is printed as
// SERIAL_PORT_DIR=<folder>: the tools find the ports through that variable.
// While it runs, SIGUSR1 unplugs every handset from its cable and SIGUSR2 plugs them in again
// (kill -USR1 <pid>), so a tool under test sees one handset leave and the next arrive.

#include "simserialphone.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_plug = 0; // 1: unplug asked, 2: plug in asked
void onSignal(int) { g_stop = 1; }
void onPlugSignal(int signal) { g_plug = signal == SIGUSR1 ? 1 : 2; }

using Clock = std::chrono::steady_clock;
constexpr auto kReplugPause = std::chrono::seconds(3); // long enough for a tool to see it gone

// One port of the line and where its handset is in its life.
struct Station
{
    std::unique_ptr<SimSerialPhone> phone;
    std::optional<Clock::time_point> finishedAt; // its programmer finished the current job
    std::optional<Clock::time_point> unpluggedAt; // taken away by --next-after
    int served = 0;
};

void usage(const char *program)
{
    std::fprintf(stderr,
                 "usage: %s [--handsets N] [--paced] [--next-after SECONDS] [COM number 1..255] [folder] "
                 "[chip model, hex]\n"
                 "  --handsets N     N handsets, on COM<n> .. COM<n+N-1> (default 1)\n"
                 "  --paced          wire and flash take their time, as on a real line\n"
                 "  --next-after S   S seconds after a handset was written, the next one replaces it\n"
                 "The ports are <folder>/COM<n> (folder made when missing; default: a new private one).\n",
                 program);
}

bool parseInt(const char *text, long low, long high, long &out)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

// The timing of a real line: the wire at the tool's baud rate, and flash times of a NOR part.
SimTiming pacedTiming()
{
    SimTiming t;
    t.hostModeEventMs = 5;
    t.ramrunStartMs = 20;
    t.commandMs = 1;
    t.programUsPerKiB = 2800;
    t.eraseSectorMs = 30;
    t.verifyUsPerKiB = 100;
    t.uartBaud = -1;
    return t;
}
} // namespace

int main(int argc, char **argv)
{
    long handsets = 1;
    long nextAfterSeconds = 0;
    bool paced = false;
    std::vector<const char *> positional;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            usage(argv[0]);
            return 0;
        }
        if (std::strcmp(arg, "--paced") == 0) {
            paced = true;
        } else if (std::strcmp(arg, "--handsets") == 0 || std::strcmp(arg, "--next-after") == 0) {
            const bool count = std::strcmp(arg, "--handsets") == 0;
            if (i + 1 >= argc || !parseInt(argv[i + 1], count ? 1 : 0, count ? 255 : 3600,
                                           count ? handsets : nextAfterSeconds)) {
                std::fprintf(stderr, "%s needs a number (%s)\n", arg, count ? "1..255" : "seconds, 0..3600");
                usage(argv[0]);
                return 2;
            }
            ++i;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "unknown option %s\n", arg);
            usage(argv[0]);
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    long com = 1;
    if (positional.size() > 3 || (!positional.empty() && !parseInt(positional[0], 1, 255, com)) ||
        com + handsets - 1 > 255) {
        usage(argv[0]);
        return 2;
    }
    const unsigned long model = positional.size() > 2 ? std::strtoul(positional[2], nullptr, 16) : 0xB341;
    if (model == 0 || model > 0xFFFF) {
        usage(argv[0]);
        return 2;
    }

    // The folder of the port links: the one given (made when missing), or a private one.
    QString folder = positional.size() > 1 ? QString::fromLocal8Bit(positional[1]) : QString();
    QByteArray ownFolder;
    if (folder.isEmpty()) {
        const char *tmp = std::getenv("TMPDIR");
        ownFolder = QByteArray(tmp && *tmp ? tmp : "/tmp") + "/simhandset-XXXXXX";
        if (!::mkdtemp(ownFolder.data())) {
            std::fprintf(stderr, "cannot make a folder for the ports (%s): %s\n", ownFolder.constData(),
                         std::strerror(errno));
            return 1;
        }
        folder = QFile::decodeName(ownFolder);
    } else if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create the folder %s\n", qPrintable(folder));
        return 1;
    }
    folder = QDir(folder).absolutePath();

    SimPhoneOptions options = SimPhoneOptions::forModel(uint16_t(model));
    if (paced)
        options.timing = pacedTiming();

    std::vector<Station> stations;
    for (long n = 0; n < handsets; ++n) {
        SimPhoneOptions o = options;
        o.uid = options.uid + uint32_t(n) * 0x100u;
        Station s;
        s.phone = std::make_unique<SimSerialPhone>(int(com + n), folder, o);
        if (!s.phone->isOpen()) {
            std::fprintf(stderr, "cannot start the simulated handset on COM%ld: %s\n", com + n,
                         qPrintable(s.phone->errorString()));
            stations.clear();
            if (!ownFolder.isEmpty())
                ::rmdir(ownFolder.constData());
            return 1;
        }
        stations.push_back(std::move(s));
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGUSR1, onPlugSignal);
    std::signal(SIGUSR2, onPlugSignal);

    for (Station &s : stations)
        std::printf("port: %s -> %s\n", qPrintable(s.phone->port().linkPath()), qPrintable(s.phone->port().slavePath()));
    std::printf("SERIAL_PORT_DIR=%s\npid: %d (kill -USR1 unplugs, -USR2 plugs in)\n", qPrintable(folder),
                int(::getpid()));
    std::fflush(stdout);

    while (!g_stop) {
        ::usleep(100 * 1000);
        const int plug = g_plug;
        g_plug = 0;
        for (Station &s : stations) {
            SimSerialPhone &phone = *s.phone;
            if (plug == 1) {
                phone.unplug();
                s.finishedAt.reset();
                s.unpluggedAt.reset();
                std::printf("%s: handset unplugged\n", qPrintable(phone.portName()));
            } else if (plug == 2) {
                phone.plugIn();
                s.finishedAt.reset();
                s.unpluggedAt.reset();
                std::printf("%s: handset plugged in\n", qPrintable(phone.portName()));
            }
            if (nextAfterSeconds <= 0)
                continue;
            const Clock::time_point now = Clock::now();
            if (s.unpluggedAt) {
                if (now - *s.unpluggedAt < kReplugPause)
                    continue;
                // The next handset of the line: nothing on its flash, a chip of its own.
                phone.flash().eraseAll();
                phone.changeOptions([](SimPhoneOptions &o) { o.uid += 1; });
                phone.plugIn();
                s.unpluggedAt.reset();
                std::printf("%s: next handset plugged in\n", qPrintable(phone.portName()));
            } else if (!s.finishedAt) {
                if (phone.state() != SimPhone::State::Unplugged && phone.programmerFinished())
                    s.finishedAt = now;
            } else if (now - *s.finishedAt >= std::chrono::seconds(nextAfterSeconds)) {
                phone.unplug();
                s.finishedAt.reset();
                s.unpluggedAt = now;
                ++s.served;
                std::printf("%s: handset %d written and unplugged\n", qPrintable(phone.portName()), s.served);
            }
        }
        std::fflush(stdout);
    }

    int problems = 0;
    for (Station &s : stations) {
        SimSerialPhone &phone = *s.phone;
        std::printf("%s: stopped after %d host frames\n", qPrintable(phone.portName()), phone.requestCount());
        for (const QString &line : phone.activity())
            std::printf("  %s\n", qPrintable(line));
        for (const QString &problem : phone.problems()) {
            std::printf("problem: %s: %s\n", qPrintable(phone.portName()), qPrintable(problem));
            ++problems;
        }
    }
    std::fflush(stdout);
    stations.clear(); // the ports remove their links
    if (!ownFolder.isEmpty())
        ::rmdir(ownFolder.constData());
    return problems == 0 ? 0 : 3;
}
