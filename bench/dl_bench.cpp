// The download benchmark: serial download throughput against the wire rate for one and
// for sixteen ports, the .lod loader against a plain line read, and the peak memory of
// sixteen workers' image copies. Prints one table; `--quick` runs a small version of
// everything in a few seconds (a smoke run, its figures mean little).

#include "benchutil.h"
#include "loaderbench.h"
#include "memorybench.h"
#include "uartbench.h"

#include "platform/clock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

using namespace bench;

namespace {

// One row of the closing goal table; figure and goal are already formatted text, and met alone
// feeds the --strict exit code.
struct Goal
{
    QString measure;
    QString figure;
    QString goal;
    bool met = false;
};

// A miss is written in capitals so that it stands out in the table.
QString yesNo(bool met) { return met ? QStringLiteral("yes") : QStringLiteral("NO"); }

// Flushes at once, so the whole report is on stdout before main returns its exit code.
void print(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// Accepts comma-separated counts from 1 to 16 and silently drops anything else; "1, 4,x,20" yields
// {1, 4}. Input with no valid count gives an empty list, and then the serial table has no rows and
// adds no goals.
QList<int> parsePorts(const QString &text)
{
    QList<int> ports;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (ok && n >= 1 && n <= 16)
            ports.append(n);
    }
    return ports;
}

} // namespace

int main(int argc, char **argv)
{
    // The application object is handed to the parser, which reads the arguments from it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dl_bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Download benchmark: serial download rate against the wire rate, .lod loader rate, "
        "peak memory of the workers' image copies."));
    parser.addHelpOption();
    const QCommandLineOption quick(QStringLiteral("quick"), QStringLiteral("A small run of everything (a few seconds)."));
    const QCommandLineOption strict(QStringLiteral("strict"), QStringLiteral("Exit with 2 when a goal is missed."));
    const QCommandLineOption only(QStringLiteral("only"), QStringLiteral("Run only these parts: uart,loader,memory."),
                                  QStringLiteral("parts"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("Serial rate (921600)."), QStringLiteral("rate"));
    const QCommandLineOption imageKb(QStringLiteral("image-kb"), QStringLiteral("Serial download image size in KiB (1024)."),
                                     QStringLiteral("kib"));
    const QCommandLineOption ports(QStringLiteral("ports"), QStringLiteral("Port counts to run at once (1,16)."),
                                   QStringLiteral("list"));
    const QCommandLineOption programUs(QStringLiteral("program-us-per-kib"),
                                       QStringLiteral("Flash program time per KiB in microseconds (2800)."),
                                       QStringLiteral("us"));
    const QCommandLineOption eraseMs(QStringLiteral("erase-ms"), QStringLiteral("Time of one sector erase in ms (150)."),
                                     QStringLiteral("ms"));
    const QCommandLineOption loaderMb(QStringLiteral("loader-mb"), QStringLiteral("Size of the loader's text file in MiB (16)."),
                                      QStringLiteral("mib"));
    const QCommandLineOption memoryMb(QStringLiteral("memory-mb"), QStringLiteral("Image size of the memory run in MiB (8)."),
                                      QStringLiteral("mib"));
    parser.addOptions({quick, strict, only, baud, imageKb, ports, programUs, eraseMs, loaderMb, memoryMb});
    // process handles --help and malformed options itself, ending the program before any work
    // starts.
    parser.process(app);

    const bool isQuick = parser.isSet(quick);
    // Names in --only are matched exactly and unknown ones are ignored, so "--only loader,cpu"
    // runs just the loader part.
    const QStringList parts = parser.isSet(only) ? parser.value(only).split(QLatin1Char(','), Qt::SkipEmptyParts)
                                                 : QStringList{QStringLiteral("uart"), QStringLiteral("loader"),
                                                               QStringLiteral("memory")};
    // An option value is used only when the option is given, numeric and positive; "--baud 0" or
    // "--baud fast" falls back to the default.
    auto number = [&](const QCommandLineOption &o, qint64 fallback) {
        bool ok = false;
        const qint64 v = parser.value(o).toLongLong(&ok);
        return parser.isSet(o) && ok && v > 0 ? v : fallback;
    };

    // The fixed pauses of the link code are real in a full run (one of them lies inside the
    // download); the quick run only shows that everything works.
    if (isQuick)
        setSleepScale(0.01);

    QTemporaryDir work;
    if (!work.isValid()) {
        print(QStringLiteral("cannot make a temporary folder\n"));
        return 1;
    }

    UartBenchConfig uart = defaultUartConfig();
    uart.workDir = work.path();
    uart.baud = int(number(baud, 921600));
    // Sizes are given in KiB; the default 1024 makes a 1,048,576-byte image, and the quick run
    // makes a 64 KiB one.
    uart.imageBytes = number(imageKb, isQuick ? 64 : 1024) * 1024;
    uart.timing.programUsPerKiB = int(number(programUs, uart.timing.programUsPerKiB));
    uart.timing.eraseSectorMs = int(number(eraseMs, uart.timing.eraseSectorMs));
    // An explicit --ports list wins even in a quick run; only the default {1, 16} is shrunk to {1,
    // 4}.
    QList<int> portCounts = parser.isSet(ports) ? parsePorts(parser.value(ports)) : QList<int>{1, 16};
    if (isQuick && !parser.isSet(ports))
        portCounts = {1, 4};
    // The shift turns MiB into bytes: 16 << 20 = 16,777,216.
    const qint64 loaderBytes = number(loaderMb, isQuick ? 1 : 16) << 20;
    const qint64 memoryBytes = number(memoryMb, isQuick ? 1 : 8) << 20;
    // Each loader figure is the best of this many rounds.
    const int rounds = isQuick ? 1 : 3;

    // failures collects broken runs and goals collects targets; they lead to exit codes 1 and 2.
    QStringList failures;
    QList<Goal> goals;
    QString out;
    // The whole report is built in memory and printed in one piece at the end.
    QTextStream s(&out);

    s << "dl_bench" << (isQuick ? " --quick (smoke run: small sizes, pauses scaled 0.01; figures not meaningful)" : "")
      << "\n\n";

    // Memory first: nothing else has raised the process's peak yet.
    if (parts.contains(QStringLiteral("memory"))) {
        const int workers = 16;
        const MemoryRun m = runMemory(work.path(), memoryBytes, workers);
        if (!m.failure.isEmpty())
            failures.append(QStringLiteral("memory: ") + m.failure);
        const double image = double(m.imageBytes);
        // Resident sizes are in KiB, so their differences from the baseline are scaled back to
        // bytes for mib.
        const double loadedGrowth = double(m.loadedKiB - m.baseKiB) * 1024.0;
        const double loadPeak = double(m.loadPeakKiB - m.baseKiB) * 1024.0;
        // Without a reset the peak may still be the loader's; the held copies' resident size
        // is then the better figure.
        const double workersPeak = double((m.peakReset ? m.workersPeakKiB : m.workersRssKiB) - m.baseKiB) * 1024.0;
        // This figure is measured from the loaded state, so it excludes the image itself and shows
        // only what the workers added.
        const double copies = double((m.peakReset ? m.workersPeakKiB : m.workersRssKiB) - m.loadedKiB) * 1024.0;
        Table t({QStringLiteral("Image copies (%1 workers)").arg(workers), QStringLiteral("MiB")});
        t.add({QStringLiteral("image data"), mib(image)});
        t.add({QStringLiteral("resident growth, image loaded"), mib(loadedGrowth)});
        t.add({QStringLiteral("peak growth while loading"), mib(loadPeak)});
        t.add({QStringLiteral("peak growth, %1 copies taken, edited, held").arg(workers), mib(workersPeak)});
        t.add({QStringLiteral("  of which the copies"), mib(copies)});
        // A copy counts as shared when its code section still points at the words of
        // downloadImage.
        t.add({QStringLiteral("copies sharing the image's words"), QStringLiteral("%1 of %2").arg(m.sharedCopies).arg(workers)});
        s << t.text() << (m.peakReset ? "" : "(peak could not be reset: copies measured as resident size)\n") << "\n";
        // The goal allows the image plus 64 MiB. An 8 MiB run gives a limit just over 72 MiB,
        // because the 4 KiB factory sector is part of the image data.
        const double limit = image + 64.0 * 1024 * 1024;
        // The larger of the loading peak and the workers' peak is judged, since either can be the
        // process's high point.
        goals.append({QStringLiteral("peak memory, image + 16 copies"),
                      mib(std::max(workersPeak, loadPeak)) + QStringLiteral(" MiB"),
                      QStringLiteral("< %1 MiB").arg(mib(limit)), std::max(workersPeak, loadPeak) < limit});
    }

    if (parts.contains(QStringLiteral("loader"))) {
        const LoaderRun l = runLoader(work.path(), loaderBytes, rounds);
        if (!l.failure.isEmpty())
            failures.append(QStringLiteral("loader: ") + l.failure);
        // Each reader's MiB/s is this size divided by its best time.
        const double mb = double(l.fileBytes) / (1024.0 * 1024.0);
        Table t({QStringLiteral("Reading a %1 MiB .lod (%2 words), best of %3").arg(fixed(mb, 1)).arg(l.words).arg(rounds),
                 QStringLiteral("s"), QStringLiteral("MiB/s"), QStringLiteral("x plain read")});
        // The faster plain reader is the baseline, so its ratio column shows 1.00 and the goal
        // compares the loader with the best plain read.
        const double plain = std::min(l.qfileLinesSeconds, l.fgetsLinesSeconds);
        t.add({QStringLiteral("plain lines, fgets"), fixed(l.fgetsLinesSeconds, 3), fixed(mb / l.fgetsLinesSeconds, 0),
               fixed(l.fgetsLinesSeconds / plain, 2)});
        t.add({QStringLiteral("plain lines, QFile::readLine"), fixed(l.qfileLinesSeconds, 3),
               fixed(mb / l.qfileLinesSeconds, 0), fixed(l.qfileLinesSeconds / plain, 2)});
        t.add({QStringLiteral("LodImage::load"), fixed(l.loadSeconds, 3), fixed(mb / l.loadSeconds, 0),
               fixed(l.loadSeconds / plain, 2)});
        s << t.text() << "\n";
        // LodImage::load may take at most twice the baseline; with 0.20 s plain and 0.38 s load,
        // the figure is 1.90x and the goal is met.
        goals.append({QStringLiteral(".lod load time / plain line read"), fixed(l.loadSeconds / plain, 2) + QStringLiteral("x"),
                      QStringLiteral("<= 2x"), l.loadSeconds <= 2.0 * plain});
    }

    if (parts.contains(QStringLiteral("uart"))) {
        // Each byte costs ten bit times on the line, so 921600 baud carries 92,160 bytes per
        // second.
        const double wire = uart.baud / 10.0;
        Table t({QStringLiteral("Serial download, %1 KiB at %2 baud").arg(uart.imageBytes / 1024).arg(uart.baud),
                 QStringLiteral("ports ok"), QStringLiteral("download s"), QStringLiteral("payload/wire min"),
                 QStringLiteral("mean"), QStringLiteral("data s"), QStringLiteral("wire use"), QStringLiteral("tail s"),
                 QStringLiteral("pause s"), QStringLiteral("w/o pause"), QStringLiteral("session s"),
                 QStringLiteral("host CPU s/port"), QStringLiteral("CPU %"), QStringLiteral("process CPU s")});
        // Both counters keep the values of the last port-count run and feed the note under the
        // table.
        qint64 escaped = 0;
        qint64 payload = 0;
        for (int n : std::as_const(portCounts)) {
            const UartRun r = runUartDownloads(uart, n);
            for (const QString &f : r.failures)
                failures.append(QStringLiteral("serial x%1: %2").arg(n).arg(f));
            int ok = 0;
            // Minimums start high and maximums at zero, so the first ok port sets them; failed
            // ports are left out of every figure.
            double minEff = 1e9, sumEff = 0, maxDownload = 0, maxSession = 0, cpu = 0;
            double data = 0, use = 0, tail = 0, pause = 0, noPause = 1e9;
            for (const PortFigures &f : r.perPort) {
                if (!f.ok)
                    continue;
                ++ok;
                // For instance, 1,052,672 payload bytes in 12.5 s give 84,214 B/s, which against
                // 92,160 B/s is an efficiency of 0.914.
                const double eff = double(f.payloadBytes) / f.downloadSeconds / wire;
                minEff = std::min(minEff, eff);
                sumEff += eff;
                maxDownload = std::max(maxDownload, f.downloadSeconds);
                maxSession = std::max(maxSession, f.sessionSeconds);
                cpu += f.downloadCpu;
                // Every port sends the same image, so the last ok port's size stands for all.
                payload = f.payloadBytes;
                data += f.dataSeconds;
                // A port whose landmarks were not all seen has dataSeconds 0 and adds 0 here,
                // which lowers the mean.
                use += f.dataSeconds > 0 ? double(f.payloadBytes) / f.dataSeconds / wire : 0;
                tail += f.tailSeconds;
                pause += f.pauseSeconds;
                // The lowest port's efficiency with the pause removed is the one kept.
                noPause = std::min(noPause, double(f.payloadBytes) / (f.downloadSeconds - f.pauseSeconds) / wire);
            }
            escaped = r.escapedBytes;
            const double meanEff = ok ? sumEff / ok : 0;
            const double cpuPerPort = ok ? cpu / ok : 0;
            // Sums are divided by the number of ok ports; when none is ok the cell shows "-".
            const auto mean = [ok](double v, int d) { return ok ? fixed(v / ok, d) : QStringLiteral("-"); };
            // The CPU % column relates one port's average CPU time to the slowest port's download
            // time.
            t.add({QStringLiteral("%1 port%2 at once").arg(n).arg(n > 1 ? "s" : ""), QStringLiteral("%1/%2").arg(ok).arg(n),
                   fixed(maxDownload, 2), ok ? fixed(minEff, 3) : QStringLiteral("-"), fixed(meanEff, 3), mean(data, 2),
                   mean(use, 3), mean(tail, 2), mean(pause, 2), ok ? fixed(noPause, 3) : QStringLiteral("-"),
                   fixed(maxSession, 2), fixed(cpuPerPort, 3),
                   maxDownload > 0 ? fixed(100.0 * cpuPerPort / maxDownload, 1) : QStringLiteral("-"),
                   fixed(r.processCpu, 2)});
            // The goal needs every port ok and even the slowest at 0.90 or above; one failed port
            // misses it.
            goals.append({QStringLiteral("serial payload/wire, %1 port%2").arg(n).arg(n > 1 ? "s" : ""),
                          ok ? fixed(minEff, 3) : QStringLiteral("failed"), QStringLiteral(">= 0.90"),
                          ok == n && minEff >= 0.90});
        }
        s << t.text();
        // The escape share is printed as 0 when no port finished, because payload then stays 0.
        s << QStringLiteral("payload %1 bytes a port (image and factory block); wire rate baud/10 = %2 B/s; "
                            "%3 payload bytes (%4%) go out escaped as two bytes\n")
                 .arg(payload)
                 .arg(wire, 0, 'f', 0)
                 .arg(escaped)
                 .arg(payload ? 100.0 * double(escaped) / double(payload) : 0.0, 0, 'f', 2);
        s << QStringLiteral("handset: program %1 us/KiB, erase %2 ms a sector (64 KB blocks, 4 KB at the top), "
                            "verify %3 us/KiB, %4 ms a command, %5-byte data buffers\n")
                 .arg(uart.timing.programUsPerKiB)
                 .arg(uart.timing.eraseSectorMs)
                 .arg(uart.timing.verifyUsPerKiB)
                 .arg(uart.timing.commandMs)
                 .arg(uart.bufferBytes);
        s << "download s: downloadFlash, slowest port; payload/wire: payload bytes / download s / (baud/10), lowest and "
             "mean port; data s: from the control-block read to the verify command reaching the handset (every chunk "
             "on the wire); wire use: payload / data s / (baud/10); tail s: verify command to finish command (last "
             "chunks programmed, verify run); pause s: finish command to the magic-word read (the fixed 1 s pause); "
             "w/o pause: payload/wire with the pause taken out (lowest port); session s: port open to download end; "
             "host CPU: the port thread's CPU time in downloadFlash (CPU %: of the download time); process CPU: every "
             "thread, the simulated handsets included\n\n";
    }

    // allMet starts true, so a run with no goals counts as met.
    Table g({QStringLiteral("Goal"), QStringLiteral("figure"), QStringLiteral("goal"), QStringLiteral("met")});
    bool allMet = true;
    for (const Goal &goal : std::as_const(goals)) {
        g.add({goal.measure, goal.figure, goal.goal, yesNo(goal.met)});
        allMet = allMet && goal.met;
    }
    s << g.text();
    if (!failures.isEmpty()) {
        s << "\nFAILURES:\n";
        for (const QString &f : std::as_const(failures))
            s << "  " << f << "\n";
    }
    s.flush();
    print(out);
    // Broken runs take precedence and exit 1 even under --strict; exit 2 is only for missed goals
    // in an otherwise complete run.
    if (!failures.isEmpty())
        return 1;
    if (parser.isSet(strict) && !allMet)
        return 2;
    return 0;
}
