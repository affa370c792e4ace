#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// 32-bit words as the handset keeps them: four bytes, least significant first.
namespace WordPack {

constexpr uint32_t load(const uint8_t *b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

constexpr void store(uint32_t w, uint8_t *b)
{
    b[0] = uint8_t(w);
    b[1] = uint8_t(w >> 8);
    b[2] = uint8_t(w >> 16);
    b[3] = uint8_t(w >> 24);
}

constexpr std::array<uint8_t, 4> bytes(uint32_t w)
{
    return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
}

// count words into 4 * count bytes.
inline void storeAll(const uint32_t *words, size_t count, uint8_t *out)
{
    for (size_t i = 0; i < count; ++i)
        store(words[i], out + 4 * i);
}

} // namespace WordPack
