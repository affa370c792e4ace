#include "chipseal.h"

#include <gtest/gtest.h>

#include <set>

TEST(Chipseal, SameUidSameValueAndWellSpread)
{
    EXPECT_EQ(EncryptUID(0x12345678u), EncryptUID(0x12345678u));
    EXPECT_NE(EncryptUID(0u), 0u);

    // Nearby UIDs (as chips of one wafer have) give unrelated values.
    std::set<uint32_t> seen;
    for (uint32_t uid = 0; uid < 4096; ++uid)
        seen.insert(EncryptUID(uid));
    EXPECT_EQ(seen.size(), 4096u);

    // One flipped input bit changes about half of the output bits.
    int flipped = 0;
    for (int bit = 0; bit < 32; ++bit)
        flipped += __builtin_popcount(EncryptUID(0xCAFEF00Du) ^ EncryptUID(0xCAFEF00Du ^ (1u << bit)));
    EXPECT_GT(flipped, 32 * 10);
    EXPECT_LT(flipped, 32 * 22);
}
