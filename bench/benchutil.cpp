/*
 * Measures time and memory of the running Linux process and writes the text images the benchmarks
 * load. Clock readings come from clock_gettime and getrusage, memory figures from
 * /proc/self/status, and the peak is reset through /proc/self/clear_refs. The image writers share
 * one xorshift recurrence and one hex formatter and emit an "@address" line followed by one
 * eight-digit hex word per line. They write their text buffer out whenever it nears 1 MiB, so the
 * image size does not decide the memory used. Table::text lays out rows that fixed and mib have
 * already turned into strings.
 */
#include "benchutil.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <sys/resource.h>

namespace bench {

namespace {
// A failing clock_gettime yields 0.0 rather than an error.
double seconds(clockid_t clock)
{
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0)
        return 0.0;
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Finds the first "name:" in the text, skips spaces and tabs, and parses the run of digits after
// it; for "VmRSS:\t  51234 kB" it returns 51234. A missing key, or no digits (the empty text fails
// toLong), gives -1, matching MemoryStatus's unknown value.
long statusField(const QByteArray &status, const char *name)
{
    const QByteArray key = QByteArray(name) + ':';
    const qsizetype at = status.indexOf(key);
    if (at < 0)
        return -1;
    qsizetype i = at + key.size();
    while (i < status.size() && (status.at(i) == ' ' || status.at(i) == '\t'))
        ++i;
    qsizetype end = i;
    while (end < status.size() && status.at(end) >= '0' && status.at(end) <= '9')
        ++end;
    bool ok = false;
    const long v = status.mid(i, end - i).toLong(&ok);
    return ok ? v : -1;
}

const char kHex[] = "0123456789abcdef";

// Fills the eight digits from the right, lowest nibble first, so 0x1A becomes "0000001a" followed
// by a newline; each call appends exactly 9 bytes.
void appendHexWord(QByteArray &out, uint32_t w)
{
    char text[9];
    for (int i = 7; i >= 0; --i) {
        text[i] = kHex[w & 0xF];
        w >>= 4;
    }
    text[8] = '\n';
    out.append(text, 9);
}

// An address line is therefore 10 bytes: '@', eight hex digits and a newline.
void appendAddress(QByteArray &out, uint32_t address)
{
    out.append('@');
    appendHexWord(out, address);
}
} // namespace

double wallSeconds() { return seconds(CLOCK_MONOTONIC); }
double threadCpuSeconds() { return seconds(CLOCK_THREAD_CPUTIME_ID); }

double processCpuSeconds()
{
    rusage u{};
    if (::getrusage(RUSAGE_SELF, &u) != 0)
        return 0.0;
    // User and system time are added field by field; a microsecond sum above one million is simply
    // carried by the double arithmetic.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// When the file cannot be opened both fields stay -1.
MemoryStatus memoryStatus()
{
    MemoryStatus m;
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return m;
    const QByteArray status = f.readAll();
    m.rssKiB = statusField(status, "VmRSS");
    m.hwmKiB = statusField(status, "VmHWM");
    return m;
}

bool resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Writing "5" to clear_refs asks the Linux kernel to set the peak resident size (VmHWM) back
    // to the current one; success means the single byte was written.
    return f.write("5") == 1;
}

QList<uint32_t> patternWords(qsizetype count, uint32_t seed)
{
    QList<uint32_t> words;
    words.reserve(count);
    // Seed 0 starts the generator at 1 instead of at zero, from which xorshift never leaves.
    uint32_t x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < count; ++i) {
        // Each emitted word is the state after one 13/17/5 xorshift step, so the starting value
        // itself is never emitted.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        words.append(x);
    }
    return words;
}

bool writeLodFile(const QString &path, const QList<ImageSection> &sections)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text;
    text.reserve(1 << 20);
    for (const ImageSection &s : sections) {
        appendAddress(text, s.address);
        for (uint32_t w : s.words) {
            appendHexWord(text, w);
            // The buffer is written out shortly before its 1 MiB reserve is full; a failed or
            // short write abandons the file at once.
            if (text.size() >= (1 << 20) - 16) {
                if (f.write(text) != text.size())
                    return false;
                text.clear();
            }
        }
    }
    // The remainder is written even when empty, and a failed flush also counts as failure.
    return f.write(text) == text.size() && f.flush();
}

bool writePatternLodFile(const QString &path, const QList<PatternSection> &sections)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text;
    text.reserve(1 << 20);
    for (const PatternSection &s : sections) {
        appendAddress(text, s.address);
        // This is the same recurrence as patternWords, so a section with seed s and no fill holds
        // exactly patternWords(words, s).
        uint32_t x = s.seed * 2654435761u + 1;
        for (qsizetype i = 0; i < s.words; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // The generator advances even when fill is set; fill only replaces the value written.
            appendHexWord(text, s.fill.value_or(x));
            if (text.size() >= (1 << 20) - 16) {
                if (f.write(text) != text.size())
                    return false;
                text.clear();
            }
        }
    }
    return f.write(text) == text.size() && f.flush();
}

qsizetype writeLodFileOfSize(const QString &path, qint64 bytes, uint32_t address, qsizetype sectionWords,
                             ImageHash *hash)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    QByteArray text;
    text.reserve(1 << 20);
    qint64 written = 0;
    qsizetype words = 0;
    // A fixed start value makes every file of the same size and section length hold the same
    // words.
    uint32_t x = 0x9E3779B9u;
    qsizetype inSection = sectionWords; // an address line first
    // The loop stops once written plus buffered bytes reach the target, so the file can overshoot
    // by one line or so. For bytes = 20, the first pass adds 10 + 9 = 19 bytes, which is still
    // below 20. The second adds 9 more, giving 28 bytes and 2 words.
    while (written + text.size() < bytes) {
        if (inSection >= sectionWords) {
            // The section address advances 4 bytes per word already written, so the sections sit
            // back to back in memory.
            appendAddress(text, address + uint32_t(words) * 4u);
            // The hash receives the same addresses and words in the same order as the file, which
            // is what runLoader compares with the loaded image.
            if (hash)
                hash->section(address + uint32_t(words) * 4u);
            inSection = 0;
        }
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        appendHexWord(text, x);
        if (hash)
            hash->word(x);
        ++words;
        ++inSection;
        // The 32-byte margin leaves room for an address line plus a data line before the next
        // check.
        if (text.size() >= (1 << 20) - 32) {
            if (f.write(text) != text.size())
                return -1;
            // written counts only bytes already in the file; the loop condition adds what is still
            // buffered.
            written += text.size();
            text.clear();
        }
    }
    if (f.write(text) != text.size() || !f.flush())
        return -1;
    // Returns data words, not lines; address lines are not counted.
    return words;
}

// Each column's width is the longest of its header cell and every row's cell. A row longer than
// the header adds columns, and a shorter row is padded with empty cells. For example, header
// {"Goal", "met"} and row {"peak memory", "yes"} give widths 11 and 3.
QString Table::text() const
{
    QList<int> widths;
    for (const QString &h : m_header)
        widths.append(int(h.size()));
    for (const QStringList &row : m_rows) {
        for (int i = 0; i < row.size(); ++i) {
            if (i >= widths.size())
                widths.append(0);
            widths[i] = std::max(widths[i], int(row.at(i).size()));
        }
    }
    auto line = [&](const QStringList &cells) {
        QString out;
        for (int i = 0; i < widths.size(); ++i) {
            const QString cell = i < cells.size() ? cells.at(i) : QString();
            // The first column reads left to right, the figures line up on the right.
            out += i == 0 ? cell.leftJustified(widths[i]) : cell.rightJustified(widths[i]);
            if (i + 1 < widths.size())
                out += QStringLiteral("  ");
        }
        return out + QLatin1Char('\n');
    };
    QString out = line(m_header);
    QStringList rule;
    // The dash rule under the header spans each column's full width.
    for (int w : widths)
        rule.append(QString(w, QLatin1Char('-')));
    out += line(rule);
    for (const QStringList &row : m_rows)
        out += line(row);
    return out;
}

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

// Converts to binary mebibytes with one decimal: 8,388,608 bytes prints as "8.0".
QString mib(double bytes) { return QString::number(bytes / (1024.0 * 1024.0), 'f', 1); }

} // namespace bench
