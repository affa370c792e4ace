/*
 * Computes the reflected CRC-24 with a 256-entry table built at compile time: Update folds each
 * byte into the register, Final inverts the register and splits it into bytes, and crc24 chains
 * the two over one buffer, starting from the register's default value.
 */
#include "common/crc24.h"

#include <array>

namespace {
constexpr uint32_t reflect24(uint32_t v)
{
    uint32_t r = 0;
    for (int i = 0; i < 24; ++i)
        if (v & (1u << i))
            r |= 1u << (23 - i);
    return r;
}

constexpr std::array<uint32_t, 256> makeTable()
{
    // The table loop shifts right, so the polynomial is bit-reversed within 24 bits;
    // reflect24(0x000001), for example, gives 0x800000.
    constexpr uint32_t poly = reflect24(0xBBA1B5u);
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
        t[n] = c;
    }
    return t;
}

constexpr auto kTable = makeTable();
} // namespace

void crc24Init(Crc24Register &reg)
{
    reg.value = 0xFFFFFFu;
}

void crc24Update(Crc24Register &reg, const uint8_t *data, size_t size)
{
    // Masking keeps a register set by hand within 24 bits, so no stray bit from 24..31 is shifted
    // down into the result.
    uint32_t crc = reg.value & 0xFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        crc = (crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFFu];
    reg.value = crc;
}

std::array<uint8_t, 3> crc24Final(const Crc24Register &reg)
{
    const uint32_t v = (reg.value ^ 0xFFFFFFu) & 0xFFFFFFu;
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
}

uint32_t crc24Value(const std::array<uint8_t, 3> &bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16);
}

uint32_t crc24(const uint8_t *data, size_t size)
{
    Crc24Register reg;
    crc24Update(reg, data, size);
    return crc24Value(crc24Final(reg));
}
