/*
 * Exercises the FactoryBlock helpers on buffers filled with 0xFF, as a block comes from a handset:
 * worksite flags with their check byte, the power-on mode, serial runs at fixed offsets with a
 * length byte inside them, the LCD id and the UID, then the running CRC24 and the calibration CRC.
 * Every setter is expected to refuse a buffer too small for its field and then leave it unchanged.
 * The serial tests change the global downloadJobState lengths, which the two-argument putMbsn and
 * putPsn read, and restore them afterwards.
 */
#include "common/crc24.h"
#include "common/factoryblock.h"
#include "download/jobstate.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRandomGenerator>

#include <cstring>
#include <vector>

namespace {

using namespace FactoryBlock;

// A factory block as read from a handset: 0xFF everywhere.
std::vector<uint8_t> erasedBlock(size_t size = 1024)
{
    return std::vector<uint8_t>(size, 0xFF);
}

TEST(FactoryBlock, CheckWorksiteFlag)
{
    const struct
    {
        uint8_t b0, b1, b2, check;
        uint32_t mask;
        bool passed;
    } cases[] = {
        {0xFF, 0xFF, 0xFF, 0x00, 0x01, false}, // erased: check byte 0, bit set
        {0xFE, 0xFF, 0xFF, 0xFE, 0x01, true},  // station 1 passed
        {0xFE, 0xFF, 0xFF, 0xFD, 0x01, false}, // right bit, wrong check byte
        {0xFE, 0xFF, 0xFF, 0xFE, 0x02, false}, // station 2 not passed
        {0xC0, 0xFF, 0x00, 0xC0, 0x20, true},  // 0xFFC0 mod 255 = 0xC0
        {0xC0, 0xFF, 0x00, 0xC0, 0x40, false}, // not a worksite
        {0xC0, 0xFF, 0x00, 0xC0, 0x00, false},
        {0xC0, 0xFF, 0x00, 0xC0, 0x03, false}, // two bits name no single worksite
        {0xC0, 0xFF, 0x00, 0xC0, 0x101, true}, // only the low byte counts
    };
    // A station passes only when its bit is cleared in the flag bytes and byte 3 matches: erased
    // bytes give check 0x00 but keep bit 0 set, so station 1 fails, while 0xFE with check 0xFE
    // passes. Only the low byte of the mask counts, so 0x101 acts as 0x01.
    for (const auto &c : cases) {
        auto block = erasedBlock(160);
        block[0] = c.b0;
        block[1] = c.b1;
        block[2] = c.b2;
        block[3] = c.check;
        EXPECT_EQ(checkWorksiteFlag(c.mask, block.data(), block.size()), c.passed)
            << std::hex << int(c.b0) << " " << int(c.check) << " mask " << c.mask;
    }
    const uint8_t tiny[3] = {0xFE, 0xFF, 0xFF};
    // Three bytes leave no room for the check byte at index 3.
    EXPECT_FALSE(checkWorksiteFlag(0x01, tiny, sizeof tiny));
}

TEST(FactoryBlock, SetWorksiteFlagAndPowerOnMode)
{
    auto block = erasedBlock();
    // Mask 0x04 clears bit 2 of byte 0, turning 0xFF into 0xFB.
    EXPECT_TRUE(setWorksiteFlag(0x04, block.data(), block.size()));
    EXPECT_EQ(block[0], 0xFB);
    EXPECT_EQ(block[1], 0xFF);
    EXPECT_EQ(block[3], factoryCheckByte(block.data()));
    EXPECT_TRUE(checkWorksiteFlag(0x04, block.data(), block.size()));
    EXPECT_FALSE(checkWorksiteFlag(0x08, block.data(), block.size()));

    // 0x40 names no worksite: the flag word stays, the check byte is rewritten.
    block[3] = 0x55;
    EXPECT_FALSE(setWorksiteFlag(0x40, block.data(), block.size()));
    EXPECT_EQ(block[0], 0xFB);
    EXPECT_EQ(block[1], 0xFF);
    EXPECT_EQ(block[3], factoryCheckByte(block.data()));

    const struct
    {
        uint32_t mode;
        uint8_t stored;
    } modes[] = {{0, 0}, {1, 1}, {3, 3}, {4, 0}, {5, 0}, {0x103, 3}, {0xFF, 0}};
    // Only the low byte of the mode counts and only 0 to 3 are stored, so 0x103 gives 3 while 4, 5
    // and 0xFF give 0; byte 3 is rewritten each time, so the flag set above still checks out.
    for (const auto &m : modes) {
        block[2] = 0xAA;
        EXPECT_TRUE(setPowerOnMode(m.mode, block.data(), block.size()));
        EXPECT_EQ(block[2], m.stored) << m.mode;
        EXPECT_EQ(block[3], factoryCheckByte(block.data()));
        EXPECT_TRUE(checkWorksiteFlag(0x04, block.data(), block.size())) << "check byte kept right";
    }

    uint8_t tiny[3] = {0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(setWorksiteFlag(0x01, tiny, sizeof tiny));
    EXPECT_FALSE(setPowerOnMode(1, tiny, sizeof tiny));
    EXPECT_EQ(tiny[0], 0xFF);
    EXPECT_EQ(tiny[2], 0xFF);
}

// Saves and restores the global run lengths so each test's settings do not leak into the next one.
class SerialRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedMbsn = downloadJobState.mbsnLength;
        savedPsn = downloadJobState.psnLength;
    }
    void TearDown() override
    {
        downloadJobState.mbsnLength = savedMbsn;
        downloadJobState.psnLength = savedPsn;
    }

private:
    int savedMbsn = 0, savedPsn = 0;
};

TEST_F(SerialRunTest, Layout)
{
    downloadJobState.mbsnLength = 16;
    downloadJobState.psnLength = 20;
    auto block = erasedBlock();
    ASSERT_TRUE(putMbsn("T10MZZZ201010001", block.data(), block.size()));
    ASSERT_TRUE(putPsn("ABC12345678901234567", block.data(), block.size()));

    // Each run begins at its offset (41 or 91) with three characters, then a byte holding length +
    // 1 (17 for 16), then the rest; 16 characters therefore fill 41 to 57 and leave 58 untouched.
    EXPECT_EQ(block[40], 0xFF);
    EXPECT_EQ(std::memcmp(&block[41], "T10", 3), 0);
    EXPECT_EQ(block[44], 17);
    EXPECT_EQ(std::memcmp(&block[45], "MZZZ201010001", 13), 0);
    EXPECT_EQ(block[58], 0xFF);

    EXPECT_EQ(std::memcmp(&block[91], "ABC", 3), 0);
    EXPECT_EQ(block[94], 21);
    EXPECT_EQ(std::memcmp(&block[95], "12345678901234567", 17), 0);
    EXPECT_EQ(block[112], 0xFF);
    EXPECT_EQ(block[3], 0xFF); // header untouched
}

// A run that would leave its field or the buffer writes nothing; a text shorter
// than the run is filled with 0x00 and never read beyond its end; a longer one is cut.
TEST_F(SerialRunTest, RunLimits)
{
    const struct
    {
        bool phone;
        int length;
        size_t bufferSize;
        bool ok;
    } cases[] = {
        {false, 49, 1024, true},  // ends at byte 90
        {false, 50, 1024, false}, // would reach byte 91, the phone run
        {false, 0, 1024, false},
        {false, -3, 1024, false},
        {false, 1000, 1024, false},
        {false, 16, 58, true}, // last byte 57
        {false, 16, 57, false},
        {false, 2, 45, true}, // the length byte 44 is the last one written
        {false, 2, 44, false},
        {true, 52, 1024, true},  // ends at byte 143
        {true, 53, 1024, false}, // would reach the UID value
        {true, 20, 112, true},
        {true, 20, 111, false},
        {true, 0, 1024, false},
    };
    // A mainboard run of length L covers bytes 41 to 41 + L, and the length byte sits at start + 3
    // even for L = 2; e.g. L = 49 ends at 90, and L = 50 would reach 91, where the phone run
    // begins.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.phone ? "phone " : "mainboard ") << c.length << " in "
                                        << c.bufferSize);
        const QByteArray text(60, 'S');
        auto block = erasedBlock(c.bufferSize);
        const bool ok = c.phone ? putPsn(text, c.length, block.data(), block.size())
                                : putMbsn(text, c.length, block.data(), block.size());
        EXPECT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_EQ(block, erasedBlock(c.bufferSize)) << "nothing written";
            continue;
        }
        const size_t start = c.phone ? 91 : 41;
        EXPECT_EQ(block[start + 3], uint8_t(c.length + 1));
        const size_t after = start + size_t(c.length) + 1;
        // For L = 2 the byte after the run is the length byte itself, so this check is skipped.
        if (after > start + 3 && after < block.size()) {
            EXPECT_EQ(block[after], 0xFF) << "run ends after its last character";
        }
    }

    // Shorter text: zeros; the view ends at 5 even though more bytes follow in memory.
    const char backing[] = "ABCDEFGHIJKLMNOP";
    auto block = erasedBlock();
    // Five characters in a run of 8: the length byte 9 follows "ABC", then "DE" and three zeros,
    // and byte 50 stays 0xFF.
    ASSERT_TRUE(putMbsn(QByteArrayView(backing, 5), 8, block.data(), block.size()));
    const uint8_t expected[] = {'A', 'B', 'C', 9, 'D', 'E', 0, 0, 0, 0xFF};
    EXPECT_EQ(std::memcmp(&block[41], expected, sizeof expected), 0);

    // An empty view of length 4 writes zeros around the length byte 5.
    ASSERT_TRUE(putPsn(QByteArrayView(), 4, block.data(), block.size()));
    const uint8_t empty[] = {0, 0, 0, 5, 0, 0xFF};
    EXPECT_EQ(std::memcmp(&block[91], empty, sizeof empty), 0);

    // Longer text: only the configured length is written.
    downloadJobState.mbsnLength = 4;
    block = erasedBlock();
    ASSERT_TRUE(putMbsn("WXYZ-TOO-LONG", block.data(), block.size()));
    const uint8_t cut[] = {'W', 'X', 'Y', 5, 'Z', 0xFF};
    EXPECT_EQ(std::memcmp(&block[41], cut, sizeof cut), 0);

    // Before the settings are read both lengths are 0: nothing is written.
    downloadJobState.mbsnLength = 0;
    downloadJobState.psnLength = 0;
    auto fresh = erasedBlock();
    EXPECT_FALSE(putMbsn("T10MZZZ201010001", fresh.data(), fresh.size()));
    EXPECT_FALSE(putPsn("T10MZZZ201010001", fresh.data(), fresh.size()));
    EXPECT_EQ(fresh, erasedBlock());
}

TEST(FactoryBlock, LcdIdAndUid)
{
    auto block = erasedBlock(160);
    // The LCD id takes the 8 bytes 152 to 159, so a block needs 160 bytes; longer text is cut and
    // shorter text is zero-filled.
    ASSERT_TRUE(putLcdId("0x0000916300000000", block.data(), block.size()));
    EXPECT_EQ(std::memcmp(&block[152], "0x000091", 8), 0); // the first 8 characters
    EXPECT_EQ(block[151], 0xFF);

    ASSERT_TRUE(putLcdId(QByteArrayView("0x12345", 3), block.data(), block.size()));
    const uint8_t shortId[8] = {'0', 'x', '1', 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&block[152], shortId, 8), 0);

    // The UID is stored low byte first in bytes 144 to 147, so a block needs at least 148 bytes.
    ASSERT_TRUE(putUid(0x12345678u, block.data(), block.size()));
    const uint8_t uid[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(&block[144], uid, 4), 0);
    EXPECT_EQ(block[143], 0xFF);
    EXPECT_EQ(block[148], 0xFF);

    QByteArray qblock(160, char(0xFF));
    ASSERT_TRUE(putUid(0xFFFFFFFFu, qblock)); // the UID value -1 of "no handset"
    EXPECT_EQ(qblock.mid(144, 4), QByteArray(4, char(0xFF)));

    auto shortBlock = erasedBlock(159);
    EXPECT_FALSE(putLcdId("0x0000916300000000", shortBlock.data(), shortBlock.size()));
    auto shorter = erasedBlock(147);
    EXPECT_FALSE(putUid(1, shorter.data(), shorter.size()));
    EXPECT_EQ(shortBlock, erasedBlock(159));
    EXPECT_EQ(shorter, erasedBlock(147));
}

TEST(Crc24Running, FinalBytesAndInit)
{
    Crc24Register reg;
    crc24Init(reg);
    crc24Update(reg, reinterpret_cast<const uint8_t *>("abc"), 3);
    // crc24Final returns the value low byte first, and crc24Value puts it back together: 0x9E,
    // 0x70, 0x3D give 0x3D709E.
    const auto out = crc24Final(reg);
    EXPECT_EQ(out[0], 0x9E);
    EXPECT_EQ(out[1], 0x70);
    EXPECT_EQ(out[2], 0x3D);
    EXPECT_EQ(crc24Value(out), 0x3D709Eu);

    crc24Init(reg); // starts over
    EXPECT_EQ(crc24Value(crc24Final(reg)), 0u);
    // Calling update with no data leaves the register as it is.
    crc24Update(reg, nullptr, 0);
    EXPECT_EQ(crc24Value(crc24Final(reg)), 0u);
}

TEST(Crc24Running, ChunkingDoesNotMatter)
{
    QRandomGenerator rng(24);
    std::vector<uint8_t> data(5000);
    for (auto &b : data)
        b = uint8_t(rng.bounded(256));
    const uint32_t whole = crc24(data.data(), data.size());

    // Chunk 0 stands for random pieces of 1 to 699 bytes; the fixed seed makes them the same on
    // every run.
    for (size_t chunk : {size_t(1), size_t(3), size_t(16), size_t(4096), size_t(5000), size_t(0)}) {
        Crc24Register reg;
        crc24Init(reg);
        size_t pos = 0;
        while (pos < data.size()) {
            const size_t n = chunk ? std::min(chunk, data.size() - pos) : size_t(rng.bounded(1, 700));
            const size_t take = std::min(n, data.size() - pos);
            crc24Update(reg, data.data() + pos, take);
            pos += take;
        }
        EXPECT_EQ(crc24Value(crc24Final(reg)), whole) << "chunk " << chunk;
    }
}

TEST(CalibCrc, StoredWord)
{
    std::vector<uint8_t> rf(CalibrationArea::kRfDataSize);
    // The byte pattern wraps modulo 256, so every byte value occurs.
    for (size_t i = 0; i < rf.size(); ++i)
        rf[i] = uint8_t(i * 7 + 3);
    // Only the first 4960 bytes are covered by the stored CRC.
    const uint32_t crc = crc24(rf.data(), 4960);

    EXPECT_TRUE(checkCalibCrc(rf.data(), rf.size(), crc));
    EXPECT_FALSE(checkCalibCrc(rf.data(), rf.size(), crc | 0x01000000u)); // top byte must be zero
    EXPECT_FALSE(checkCalibCrc(rf.data(), rf.size(), crc ^ 1u));
    // Fewer than 4960 bytes fail even when the CRC would match.
    EXPECT_FALSE(checkCalibCrc(rf.data(), 4959, crc)); // too little data

    rf[4960] ^= 0xFF; // the last 40 bytes are not covered
    EXPECT_TRUE(checkCalibCrc(rf.data(), rf.size(), crc));
    rf[4959] ^= 0xFF;
    EXPECT_FALSE(checkCalibCrc(rf.data(), rf.size(), crc));
}

} // namespace
