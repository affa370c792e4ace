#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>

// The factory-setting sector of a handset (the factory block) and the calibration
// sector, as far as the tools touch them. Offsets are byte offsets in the sector;
// multi-byte values are little-endian.
namespace FactoryBlock {
constexpr size_t kFlagWord = 0;     // 16 bits; bits 0..5 are worksites 1..6, active low
constexpr size_t kPowerOnMode = 2;  // 0 normal, 1 auto dial, 2 auto reply, 3 auto test
constexpr size_t kCheckByte = 3;    // (bytes 0..2 as a 24-bit number) mod 255
constexpr size_t kHeaderSize = 4;   // flag word, power-on mode and check byte
constexpr size_t kImeiFields = 4;   // bytes 4..40, the IMEI writer's fields
constexpr size_t kImeiFieldsEnd = 41;
constexpr size_t kMbsn = 41;        // mainboard serial-number run
constexpr size_t kMbsnEnd = 91;     // the run must end before this byte
constexpr size_t kPsn = 91;         // phone serial-number run
constexpr size_t kPsnEnd = 144;     // the run must end before this byte
constexpr size_t kRunLengthByte = 3; // inside a run: the byte that holds length + 1
constexpr size_t kUid = 144;        // 32-bit UID value
constexpr size_t kUidSize = 4;
constexpr size_t kLcdId = 152;      // 8 bytes of LCD id text
constexpr size_t kLcdIdSize = 8;
constexpr size_t kSize = 160;       // every field lies in the first 160 bytes

constexpr uint8_t kPowerOnModeMax = 3;
constexpr uint8_t kWorksiteMasks = 0x3F; // the six worksite bits
} // namespace FactoryBlock

namespace CalibrationArea {
constexpr size_t kRfData = 0;
constexpr size_t kRfDataSize = 5000;
constexpr size_t kAudioData = 5000;
constexpr size_t kAudioDataSize = 2400;
constexpr size_t kOtherData = 7400;  // GPADC data
constexpr size_t kOtherDataSize = 24;
constexpr size_t kRfCrc = 7416;      // stored CRC-24 word, inside the other data
constexpr size_t kRfCrcCovered = 4960; // the CRC covers RF bytes 0..4959
constexpr size_t kSectionSize = 4096;  // the area is held in images as 4096-byte sections
// In the section after the first one: where the RF CRC ends and where its word lies.
constexpr size_t kRfTailInNextSection = kRfCrcCovered - kSectionSize; // 864
constexpr size_t kRfCrcInNextSection = kRfCrc - kSectionSize;         // 3320

constexpr uint32_t kRfTagA = 0xCA1B0204u; // word 0 of the RF data
constexpr uint32_t kRfTagB = 0xCA1B0203u;
constexpr uint32_t kRfTag2A = 0xCA11E703u; // word 2 (bytes 8-11) of the RF data
constexpr uint32_t kRfTag2B = 0xCA11E702u;
} // namespace CalibrationArea

// A worksite mask or power-on mode as the settings keep it: hexadecimal text ("0x04",
// "3"; "0x" and blanks around it allowed); 0 when the text is no such number. A power-on
// mode is read here alone: by the runs that write it, the setup dialogs and the writers'
// settings summary.
uint32_t factoryFlagValue(const QString &text);

// Editors of a factory block in memory. Every change recomputes the check byte.
// They never touch a byte at or beyond `size`: an edit that would not fit in the
// buffer, or whose serial-number run would leave its field, writes nothing and
// returns false.

// The check byte of bytes 0..2 of a block (at least 3 bytes).
uint8_t factoryCheckByte(const uint8_t *block);

// True when the check byte is right and the worksite bit of the mask (low byte,
// one of 0x01..0x20) is clear, i.e. the handset passed that station.
bool checkWorksiteFlag(uint32_t mask, const uint8_t *block, size_t size);

// Clears the worksite bit of the mask and recomputes the check byte. A mask that
// names no single worksite changes no flag bit, but the check byte is still
// rewritten; the result is then false. False without any change for a block
// shorter than 4 bytes.
bool setWorksiteFlag(uint32_t mask, uint8_t *block, size_t size);

// Byte 2 = the mode when its low byte is 0..3, else 0 (normal); recomputes the
// check byte. False only for a block shorter than 4 bytes.
bool setPowerOnMode(uint32_t mode, uint8_t *block, size_t size);

// Writes the serial number into its run (mainboard: mbsnLength characters from
// byte 41; phone: psnLength characters from byte 91): the first three characters,
// then length + 1, then the rest. Characters beyond the length are not used; a
// shorter text is filled up with 0x00. False for a length below 1 or a run that
// would reach byte 91 (mainboard) or 144 (phone) or the end of the buffer.
bool putMbsn(QByteArrayView text, int length, uint8_t *block, size_t size);
bool putPsn(QByteArrayView text, int length, uint8_t *block, size_t size);

// Bytes 152-159 = the first 8 characters of the text (filled up with 0x00).
bool putLcdId(QByteArrayView text, uint8_t *block, size_t size);

// Bytes 144-147 = the value, little-endian.
bool putUid(uint32_t value, uint8_t *block, size_t size);

// The same editors on a QByteArray holding the block.
inline bool checkWorksiteFlag(uint32_t mask, const QByteArray &block)
{
    return checkWorksiteFlag(mask, reinterpret_cast<const uint8_t *>(block.constData()), size_t(block.size()));
}
inline bool setWorksiteFlag(uint32_t mask, QByteArray &block)
{
    return setWorksiteFlag(mask, reinterpret_cast<uint8_t *>(block.data()), size_t(block.size()));
}
inline bool setPowerOnMode(uint32_t mode, QByteArray &block)
{
    return setPowerOnMode(mode, reinterpret_cast<uint8_t *>(block.data()), size_t(block.size()));
}
inline bool putLcdId(QByteArrayView text, QByteArray &block)
{
    return putLcdId(text, reinterpret_cast<uint8_t *>(block.data()), size_t(block.size()));
}
inline bool putUid(uint32_t value, QByteArray &block)
{
    return putUid(value, reinterpret_cast<uint8_t *>(block.data()), size_t(block.size()));
}

// RF calibration check: CRC-24 over the first 4960 bytes of the RF data equals the
// stored 32-bit word (whose top byte must be zero). False when fewer than 4960
// bytes are given.
bool checkCalibCrc(const uint8_t *rf, size_t size, uint32_t storedWord);
