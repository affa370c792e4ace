/*
 * Checks crc24 against fixed results for two short strings and for empty input, which gives zero.
 */
#include "common/crc24.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Crc24, KnownValues)
{
    const struct { const char *text; uint32_t crc; } cases[] = {
        {"", 0x000000},
        {"abc", 0x3D709E},
        {"123456789", 0x4E86CB},
    };
    for (const auto &c : cases)
        EXPECT_EQ(crc24(reinterpret_cast<const uint8_t *>(c.text), std::strlen(c.text)), c.crc) << c.text;
}
