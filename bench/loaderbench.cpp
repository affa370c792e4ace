/*
 * Times LodImage::load on a generated text image against two plain line-by-line reads of the same
 * file, and checks that the loaded image matches what was written. runLoader writes the file with
 * writeLodFileOfSize and reads it once to fill the page cache. It then runs each reader for the
 * given rounds, keeping each reader's fastest time. A load error, a different fingerprint or
 * mismatched counts stops the rounds and is reported as the failure, and the file is removed after
 * the rounds.
 */
#include "loaderbench.h"

#include "benchutil.h"

#include "link/lodimage.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

// Lines read through the same file class the loader uses, nothing parsed.
qsizetype readLinesQFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    qsizetype lines = 0;
    for (;;) {
        const QByteArray line = f.readLine();
        // An empty result means end of file or a read error, since every real line holds at least
        // its newline.
        if (line.isEmpty())
            break;
        ++lines;
    }
    return lines;
}

// Lines read with the C library into one buffer, nothing parsed.
qsizetype readLinesFgets(const QString &path)
{
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "r");
    if (!f)
        return -1;
    char buffer[256];
    qsizetype lines = 0;
    // A line longer than 255 bytes would be counted more than once; the lines of this file are 9
    // or 10 bytes.
    while (std::fgets(buffer, sizeof buffer, f))
        ++lines;
    std::fclose(f);
    return lines;
}

} // namespace

LoaderRun runLoader(const QString &workDir, qint64 fileBytes, int rounds)
{
    LoaderRun r;
    const QString path = QDir(workDir).filePath(QStringLiteral("big.lod"));
    // Sections of 1 MB, as a firmware image's code and data parts.
    ImageHash written;
    r.words = writeLodFileOfSize(path, fileBytes, 0x02000000u, 1 << 18, &written);
    if (r.words < 0) {
        r.failure = QStringLiteral("cannot write ") + path;
        return r;
    }
    r.fileBytes = QFile(path).size();

    // Once unmeasured, so that every candidate reads from the page cache.
    readLinesFgets(path);

    // They start at 1e9 so that the first round's times replace them.
    r.loadSeconds = r.qfileLinesSeconds = r.fgetsLinesSeconds = 1e9;
    for (int i = 0; i < std::max(rounds, 1); ++i) {
        double t = wallSeconds();
        const qsizetype qlines = readLinesQFile(path);
        r.qfileLinesSeconds = std::min(r.qfileLinesSeconds, wallSeconds() - t);

        t = wallSeconds();
        const qsizetype flines = readLinesFgets(path);
        r.fgetsLinesSeconds = std::min(r.fgetsLinesSeconds, wallSeconds() - t);

        LodImage image;
        t = wallSeconds();
        const double c = threadCpuSeconds();
        const int result = image.load(path);
        const double seconds = wallSeconds() - t;
        if (seconds < r.loadSeconds) {
            r.loadSeconds = seconds;
            // CPU time is kept for the same round whose wall time is best.
            r.loadCpu = threadCpuSeconds() - c;
        }
        if (result != kLodOk) {
            r.failure = image.lastError();
            break;
        }
        qsizetype words = 0;
        ImageHash loaded;
        for (const LodSection &s : image.sections()) {
            words += s.words.size();
            loaded.section(s.address);
            for (uint32_t w : s.words)
                loaded.word(w);
        }
        if (loaded.value() != written.value()) {
            r.failure = QStringLiteral("the loaded image differs from the file's content");
            break;
        }
        // The file holds one line per word plus its address lines, so both readers must count the
        // same lines and more lines than words.
        if (words != r.words || qlines != flines || qlines <= r.words) {
            r.failure = QStringLiteral("line or word counts differ (%1 words loaded of %2; %3 / %4 lines)")
                            .arg(words).arg(r.words).arg(qlines).arg(flines);
            break;
        }
    }
    QFile::remove(path);
    return r;
}

} // namespace bench
