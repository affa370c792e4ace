/*
 * Builds deterministic test contents for a simulated handset's flash: seeded pseudo-random filler,
 * a calibration area carrying tags and a CRC-24 at a fixed offset, and a factory sector headed by
 * a checked four-byte header, plus little-endian conversions between bytes and 32-bit words.
 */
#include "simphonedata.h"

#include "simcrc24.h"
#include "simframe.h"

namespace simdata {

QByteArray pattern(int size, uint32_t seed)
{
    QByteArray out(std::max(size, 0), '\0');
    // The seed is mixed before the xorshift steps so that neighbouring seeds start far apart; only
    // bits 8..15 of each state become a byte.
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(uint8_t(x >> 8));
    }
    return out;
}

QByteArray calibrationArea(uint32_t seed, int size, bool validCrc)
{
    // The area is made at least kRfCrcOffset + 4 bytes so the CRC always fits; everything not
    // written below stays 0xFF.
    QByteArray area(std::max(size, kRfCrcOffset + 4), char(0xFF));
    area.replace(0, 7424, pattern(7424, seed));
    area.replace(0, 4, simframe::le32(0xCA1B0204));
    area.replace(8, 4, simframe::le32(0xCA11E703));
    // The CRC covers the first 4960 bytes after the tags are placed, so the tags are part of what
    // it checks.
    uint32_t crc = simcrc::crc24(area.left(4960));
    if (!validCrc)
        crc ^= 0x000100;
    area.replace(kRfCrcOffset, 4, simframe::le32(crc));
    return area;
}

QByteArray factorySector(int size, uint32_t seed, uint16_t flagWord, uint8_t powerOnMode)
{
    // At least 4 bytes, so the header writes below stay inside the sector.
    QByteArray sector = pattern(std::max(size, 4), seed);
    sector[0] = char(uint8_t(flagWord));
    sector[1] = char(uint8_t(flagWord >> 8));
    sector[2] = char(powerOnMode);
    // The check byte is the 24-bit header modulo 255; for flag word 0xFFC0 and mode 1, head is
    // 0x1FFC0 = 131008, and 131008 % 255 = 193, so byte 3 is 0xC1.
    const uint32_t head = uint32_t(uint8_t(sector[0])) | uint32_t(uint8_t(sector[1])) << 8 | uint32_t(powerOnMode) << 16;
    sector[3] = char(uint8_t(head % 255u));
    return sector;
}

QList<uint32_t> words(const QByteArray &bytes)
{
    QList<uint32_t> out;
    // Steps by 4, so a trailing part word still yields one more word.
    for (qsizetype i = 0; i < bytes.size(); i += 4)
        out.append(simframe::readLe32(bytes, int(i)));
    return out;
}

QByteArray bytes(const QList<uint32_t> &words)
{
    QByteArray out;
    out.reserve(words.size() * 4);
    for (uint32_t w : words)
        out.append(simframe::le32(w));
    return out;
}

} // namespace simdata
