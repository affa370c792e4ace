/*
 * Models NOR flash as a byte vector plus a sector list built once in the constructor. program and
 * eraseSector follow the NOR rules and bump the counters, while read, load, loadWords and eraseAll
 * bypass them for tests. Access to the bytes and counters takes m_mutex; the sector list is only
 * written by the constructor, so sectorAt and sectorsIn read it without the lock.
 */
#include "simflash.h"

#include <QRegularExpression>

#include <algorithm>

SimFlash::SimFlash(uint32_t size, const QList<SimSectorRun> &sectorMap) : m_size(size), m_bytes(size, 0xFF)
{
    // last starts at 4096, so an empty map, or one of zero-size runs only, gives 4 KB sectors;
    // every nonzero run updates it, even one with count 0.
    uint32_t offset = 0;
    uint32_t last = 4096;
    for (const SimSectorRun &run : sectorMap) {
        if (run.size == 0)
            continue;
        last = run.size;
        // Runs stop at the end of the flash and the final sector is cut short there; for example,
        // 20 KB with map 1x16k gives 16 KB at 0, then the fill loop adds min(16K, 4K) = 4 KB at
        // 16384.
        for (int i = 0; i < run.count && offset < m_size; ++i) {
            m_sectors.append({offset, std::min(run.size, m_size - offset)});
            offset += run.size;
        }
    }
    while (offset < m_size) {
        m_sectors.append({offset, std::min(last, m_size - offset)});
        offset += last;
    }
}

QList<SimSectorRun> SimFlash::parseSectorMap(const QString &text)
{
    QList<SimSectorRun> runs;
    QString cleaned = text;
    // The k is optional and sizes are always taken as KB, so 2x64 and 2x64k both mean two 64 KB
    // sectors; a size that fails to convert becomes 0 and the constructor skips it.
    cleaned.remove(QLatin1Char('(')).remove(QLatin1Char(')')).remove(QLatin1Char(' '));
    static const QRegularExpression part(QStringLiteral("^(\\d+)x(\\d+)k?$"), QRegularExpression::CaseInsensitiveOption);
    for (const QString &piece : cleaned.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto match = part.match(piece);
        if (!match.hasMatch())
            continue;
        runs.append({match.captured(1).toInt(), match.captured(2).toUInt() * 1024u});
    }
    return runs;
}

SimFlash::Sector SimFlash::sectorAt(uint32_t offset) const
{
    if (offset >= m_size)
        return {};
    // Sectors are sorted by offset: the last one starting at or before offset holds it.
    auto it = std::upper_bound(m_sectors.cbegin(), m_sectors.cend(), offset,
                               [](uint32_t value, const Sector &s) { return value < s.offset; });
    return it == m_sectors.cbegin() ? Sector{} : *(it - 1);
}

QList<SimFlash::Sector> SimFlash::sectors() const { return m_sectors; }

QList<SimFlash::Sector> SimFlash::sectorsIn(uint32_t offset, uint32_t count) const
{
    QList<Sector> out;
    if (count == 0)
        return out;
    // The end is clamped to the flash and computed in 64 bits so offset + count cannot wrap; each
    // step jumps to the end of the sector found, so a range inside one sector yields it once.
    const uint64_t end = std::min<uint64_t>(uint64_t(offset) + count, m_size);
    for (uint64_t at = offset; at < end;) {
        const Sector s = sectorAt(uint32_t(at));
        if (s.size == 0)
            break;
        out.append(s);
        at = uint64_t(s.offset) + s.size;
    }
    return out;
}

bool SimFlash::contains(uint32_t offset, uint32_t count) const { return uint64_t(offset) + count <= m_size; }

int SimFlash::program(uint32_t offset, const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    int differing = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uint64_t at = uint64_t(offset) + uint64_t(i);
        if (at >= m_size)
            break;
        const uint8_t wanted = uint8_t(bytes[i]);
        // AND keeps only bits already 1 in the store: stored 0x0F with wanted 0xF0 stores 0x00 and
        // counts as one differing byte.
        const uint8_t result = m_bytes[at] & wanted;
        if (result != wanted)
            ++differing;
        m_bytes[at] = result;
        ++m_programmed;
    }
    return differing;
}

bool SimFlash::eraseSector(uint32_t offset)
{
    // The fill covers the whole sector that holds offset, whatever position inside it was given.
    const Sector s = sectorAt(offset);
    if (s.size == 0)
        return false;
    std::lock_guard lock(m_mutex);
    std::fill(m_bytes.begin() + s.offset, m_bytes.begin() + s.offset + s.size, uint8_t(0xFF));
    ++m_erases;
    return true;
}

QByteArray SimFlash::read(uint32_t offset, int count) const
{
    std::lock_guard lock(m_mutex);
    // A negative count gives an empty array and the loop does not run.
    QByteArray out(std::max(count, 0), char(0xFF));
    for (int i = 0; i < count; ++i) {
        const uint64_t at = uint64_t(offset) + uint64_t(i);
        if (at < m_size)
            out[i] = char(m_bytes[at]);
    }
    return out;
}

uint32_t SimFlash::word(uint32_t offset) const
{
    const QByteArray b = read(offset, 4);
    return uint32_t(uint8_t(b[0])) | uint32_t(uint8_t(b[1])) << 8 | uint32_t(uint8_t(b[2])) << 16
        | uint32_t(uint8_t(b[3])) << 24;
}

void SimFlash::load(uint32_t offset, const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uint64_t at = uint64_t(offset) + uint64_t(i);
        if (at >= m_size)
            break;
        m_bytes[at] = uint8_t(bytes[i]);
    }
}

void SimFlash::loadWords(uint32_t offset, const QList<uint32_t> &words)
{
    QByteArray bytes;
    bytes.reserve(words.size() * 4);
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.append(char(uint8_t(w >> (8 * i))));
    load(offset, bytes);
}

void SimFlash::eraseAll()
{
    std::lock_guard lock(m_mutex);
    std::fill(m_bytes.begin(), m_bytes.end(), uint8_t(0xFF));
}

int SimFlash::eraseCount() const
{
    std::lock_guard lock(m_mutex);
    return m_erases;
}

qint64 SimFlash::programmedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_programmed;
}

void SimFlash::resetCounters()
{
    std::lock_guard lock(m_mutex);
    m_erases = 0;
    m_programmed = 0;
}
