#pragma once

// The handset's NOR flash: bytes that programming can only clear (bit 1 -> 0) and that
// only a sector erase sets back to 0xFF. Sectors follow a sector map such as the one in
// a firmware header ("4x4k,62x64k"); a map shorter than the flash is continued with its
// last sector size. The flash belongs to one handset and keeps its content across host
// sessions, unplugging and restarts.
//
// Offsets are flash offsets (0 = first byte). Every member is thread-safe.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

struct SimSectorRun {
    int count = 0;
    uint32_t size = 0;  // bytes
};

class SimFlash
{
public:
    struct Sector {
        uint32_t offset = 0;
        uint32_t size = 0;  // 0: no sector there (outside the flash)
    };

    // A flash of size bytes, all erased. An empty map gives 4 KB sectors throughout.
    explicit SimFlash(uint32_t size = 4u << 20, const QList<SimSectorRun> &sectorMap = {});

    // "4x4k,2x64k" or "(4x4k,2x64k)" as a firmware header writes it; sizes in KB. Parts
    // that are no sector run are skipped.
    static QList<SimSectorRun> parseSectorMap(const QString &text);

    uint32_t size() const { return m_size; }
    Sector sectorAt(uint32_t offset) const;
    QList<Sector> sectors() const;
    // The sectors that bytes [offset, offset + count) touch.
    QList<Sector> sectorsIn(uint32_t offset, uint32_t count) const;
    bool contains(uint32_t offset, uint32_t count) const;

    // --- what the flash programmer does -----------------------------------------------
    // Programs bytes: every stored byte becomes (stored AND new). Returns how many bytes
    // came out different from what was asked (bits that would have had to go from 0 to 1).
    // Bytes beyond the end are not stored.
    int program(uint32_t offset, const QByteArray &bytes);
    // Erases the whole sector holding offset (0xFF); false when offset is outside.
    bool eraseSector(uint32_t offset);

    // --- direct access for tests (no NOR rules) ----------------------------------------
    QByteArray read(uint32_t offset, int count) const;  // bytes beyond the end read 0xFF
    uint32_t word(uint32_t offset) const;               // little-endian
    void load(uint32_t offset, const QByteArray &bytes);  // stores the bytes exactly
    void loadWords(uint32_t offset, const QList<uint32_t> &words);
    void eraseAll();

    // How many sector erases and programmed bytes there have been (for tests and benchmarks).
    int eraseCount() const;
    qint64 programmedBytes() const;
    void resetCounters();

private:
    mutable std::mutex m_mutex;
    const uint32_t m_size;
    QList<Sector> m_sectors;  // in offset order, covering the flash
    std::vector<uint8_t> m_bytes;
    int m_erases = 0;
    qint64 m_programmed = 0;
};
