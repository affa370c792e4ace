/*
 * Edits and checks a factory block held in a caller's buffer: each editor first checks that its
 * bytes fit in `size`, then writes them, and the header editors rewrite the check byte so that
 * checkWorksiteFlag accepts the block again. Both serial-number runs go through putSerialRun,
 * which splits each run around its length byte.
 */
#include "common/factoryblock.h"

#include "common/crc24.h"

#include <algorithm>

namespace {

void updateCheckByte(uint8_t *block)
{
    block[FactoryBlock::kCheckByte] = factoryCheckByte(block);
}

// One worksite bit (0x01..0x20) taken from the low byte of the argument, or 0.
uint8_t worksiteBit(uint32_t mask)
{
    const uint8_t bit = uint8_t(mask & 0xFFu);
    // x & (x - 1) clears the lowest set bit, so it is zero only for a single bit: 0x04 passes,
    // 0x06 leaves 0x02 and is refused.
    const bool single = bit != 0 && (bit & (bit - 1)) == 0;
    return single && (bit & FactoryBlock::kWorksiteMasks) ? bit : 0;
}

// A serial-number run of `length` characters at `start`: characters 0..2, the
// byte holding length + 1, then the other characters. The run and the length
// byte must lie before `fieldEnd` and inside the buffer.
bool putSerialRun(QByteArrayView text, int length, size_t start, size_t fieldEnd, uint8_t *block,
                  size_t size)
{
    if (!block || length < 1)
        return false;
    const size_t len = size_t(length);
    const size_t lengthByte = start + FactoryBlock::kRunLengthByte;
    // For runs of up to 3 characters the length byte is the highest byte written; for longer runs
    // the characters from the fourth on move up one, so start + len is highest. A mainboard run of
    // 10 characters writes bytes 41..51, with the length byte at 44.
    const size_t last = std::max(start + len, lengthByte); // highest byte written
    if (last >= fieldEnd || last >= size)
        return false;

    const size_t have = size_t(std::max<qsizetype>(text.size(), 0));
    for (size_t i = 0; i < len; ++i) {
        const uint8_t c = i < have ? uint8_t(text[qsizetype(i)]) : uint8_t(0);
        block[i < FactoryBlock::kRunLengthByte ? start + i : start + i + 1] = c;
    }
    block[lengthByte] = uint8_t(len + 1);
    return true;
}

} // namespace

uint8_t factoryCheckByte(const uint8_t *block)
{
    // Bytes 0x3F, 0x00, 0x00 read as 63 and give 63; bytes 0xFF, 0xFF, 0x00 read as 65535 and give
    // 0.
    const uint32_t v = uint32_t(block[0]) | (uint32_t(block[1]) << 8) | (uint32_t(block[2]) << 16);
    return uint8_t(v % 255u);
}

bool checkWorksiteFlag(uint32_t mask, const uint8_t *block, size_t size)
{
    if (!block || size < FactoryBlock::kHeaderSize)
        return false;
    if (block[FactoryBlock::kCheckByte] != factoryCheckByte(block))
        return false;
    const uint8_t bit = worksiteBit(mask);
    // With flag byte 0x3B, mask 0x04 finds its bit clear and gives true, while mask 0x08 finds its
    // bit set.
    return bit != 0 && (block[FactoryBlock::kFlagWord] & bit) == 0;
}

bool setWorksiteFlag(uint32_t mask, uint8_t *block, size_t size)
{
    if (!block || size < FactoryBlock::kHeaderSize)
        return false;
    const uint8_t bit = worksiteBit(mask);
    // The worksite bits all lie in the low byte of the flag word; byte 1 stays.
    block[FactoryBlock::kFlagWord] = uint8_t(block[FactoryBlock::kFlagWord] & ~bit);
    updateCheckByte(block);
    return bit != 0;
}

bool setPowerOnMode(uint32_t mode, uint8_t *block, size_t size)
{
    if (!block || size < FactoryBlock::kHeaderSize)
        return false;
    const uint8_t low = uint8_t(mode & 0xFFu);
    // Only the low byte of mode counts: 0x102 gives 2, and 0x104 gives 0.
    block[FactoryBlock::kPowerOnMode] = low <= FactoryBlock::kPowerOnModeMax ? low : 0;
    updateCheckByte(block);
    return true;
}

bool putMbsn(QByteArrayView text, int length, uint8_t *block, size_t size)
{
    return putSerialRun(text, length, FactoryBlock::kMbsn, FactoryBlock::kMbsnEnd, block, size);
}

bool putPsn(QByteArrayView text, int length, uint8_t *block, size_t size)
{
    return putSerialRun(text, length, FactoryBlock::kPsn, FactoryBlock::kPsnEnd, block, size);
}

bool putLcdId(QByteArrayView text, uint8_t *block, size_t size)
{
    if (!block || size < FactoryBlock::kLcdId + FactoryBlock::kLcdIdSize)
        return false;
    const qsizetype have = text.size();
    for (size_t i = 0; i < FactoryBlock::kLcdIdSize; ++i)
        block[FactoryBlock::kLcdId + i] = qsizetype(i) < have ? uint8_t(text[qsizetype(i)]) : uint8_t(0);
    return true;
}

bool putUid(uint32_t value, uint8_t *block, size_t size)
{
    if (!block || size < FactoryBlock::kUid + FactoryBlock::kUidSize)
        return false;
    for (size_t i = 0; i < FactoryBlock::kUidSize; ++i)
        block[FactoryBlock::kUid + i] = uint8_t(value >> (8 * i));
    return true;
}

bool checkCalibCrc(const uint8_t *rf, size_t size, uint32_t storedWord)
{
    if (!rf || size < CalibrationArea::kRfCrcCovered)
        return false;
    return crc24(rf, CalibrationArea::kRfCrcCovered) == storedWord;
}

uint32_t factoryFlagValue(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    bool ok = false;
    const uint32_t v = t.toUInt(&ok, 16);
    // Text that is not a hex number, or that is too large for 32 bits, gives 0, the same as "0".
    return ok ? v : 0;
}
