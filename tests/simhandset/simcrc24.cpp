/*
 * Computes the handset's CRC-24 one bit at a time, with the register shifted towards bit 0, and
 * reorders its bytes for the verify list.
 */
#include "simcrc24.h"

namespace simcrc {

namespace {
// 0xBBA1B5 with its 24 bits in reverse order, for the register shifted towards bit 0.
constexpr uint32_t reflected24(uint32_t value)
{
    uint32_t out = 0;
    for (int i = 0; i < 24; ++i)
        if (value & (1u << i))
            out |= 1u << (23 - i);
    return out;
}
constexpr uint32_t kPoly = reflected24(0xBBA1B5u);
} // namespace

uint32_t crc24(const uint8_t *data, size_t size)
{
    // The register preset and the final XOR are both 0xFFFFFF; the last mask drops any bits above
    // 23.
    uint32_t reg = 0xFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        reg ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? (reg >> 1) ^ kPoly : reg >> 1;
    }
    return (reg ^ 0xFFFFFFu) & 0xFFFFFFu;
}

uint32_t crc24(const QByteArray &bytes)
{
    return crc24(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

uint32_t blockListValue(uint32_t crc)
{
    // Swaps output bytes 0 and 2: 0x3D709E becomes 0x9E703D.
    return (crc & 0xFFu) << 16 | (crc & 0xFF00u) | (crc >> 16 & 0xFFu);
}

} // namespace simcrc
