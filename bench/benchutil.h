#pragma once

// Small helpers of the download benchmark: clocks, memory figures, generated images and
// the printed table.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace bench {

// Wall clock in seconds (monotonic).
double wallSeconds();
// CPU time of the calling thread, seconds.
double threadCpuSeconds();
// CPU time of the whole process (user + system, every thread), seconds.
double processCpuSeconds();

// Resident set size and its peak, from /proc/self/status, in KiB (-1 when unknown).
struct MemoryStatus
{
    long rssKiB = -1;
    long hwmKiB = -1;
};
MemoryStatus memoryStatus();
// Sets the peak back to the present resident size (/proc/self/clear_refs); false when the
// kernel refuses.
bool resetPeakMemory();

// Pseudo-random words (xorshift), the same for the same seed.
QList<uint32_t> patternWords(qsizetype count, uint32_t seed);

struct ImageSection
{
    uint32_t address = 0;
    QList<uint32_t> words;
};

// Writes the sections as a text image ("@address" line, then one 8-digit word a line).
// False when the file cannot be written.
bool writeLodFile(const QString &path, const QList<ImageSection> &sections);
// A section of pseudo-random words (or of one value) written without holding it in memory.
struct PatternSection
{
    uint32_t address = 0;
    qsizetype words = 0;
    uint32_t seed = 1;
    std::optional<uint32_t> fill; // every word this value instead
};
bool writePatternLodFile(const QString &path, const QList<PatternSection> &sections);

// A fingerprint of sections (addresses and words in order), to compare a loaded image with
// what was written.
class ImageHash
{
public:
    void section(uint32_t address) { mix(0x5EC7u); mix(address); }
    void word(uint32_t w) { mix(w); }
    uint64_t value() const { return m_h; }

private:
    void mix(uint32_t v) { m_h = (m_h ^ v) * 0x100000001B3ull; }
    uint64_t m_h = 0xCBF29CE484222325ull;
};

// A text image of about `bytes` bytes: an address line every `sectionWords` data lines.
// Returns the number of data words written, or -1; hash fingerprints the content.
qsizetype writeLodFileOfSize(const QString &path, qint64 bytes, uint32_t address, qsizetype sectionWords,
                             ImageHash *hash = nullptr);

// A table printed with aligned columns.
class Table
{
public:
    explicit Table(QStringList header) : m_header(std::move(header)) {}
    void add(QStringList row) { m_rows.append(std::move(row)); }
    QString text() const;

private:
    QStringList m_header;
    QList<QStringList> m_rows;
};

QString fixed(double value, int decimals);
QString mib(double bytes);

} // namespace bench
