#pragma once

#include "common/factoryblock.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

struct ImeiWriterSettings;

// The IMEI fields of the factory block (and of its backup copy): byte offsets in
// the sector. An IMEI is 15 ASCII digits d1..d15; it is packed into 8 bytes: the
// first byte (d1 << 4) | 0x3, then the byte pairs d3:d2 .. d15:d14 (the even digit
// in the low nibble). Each IMEI is followed by a 0xF0 separator; byte 40 marks the
// IMEIs present (active low, bits 0..3 for IMEIs 1..4; bits 4..7 stay 1).
namespace ImeiFields {
constexpr size_t kCount = 4;          // IMEIs per handset at most
constexpr size_t kDigits = 15;        // digits of one IMEI
constexpr size_t kPackedSize = 8;     // bytes of one packed IMEI
constexpr size_t kStride = 9;         // packed IMEI and its separator
constexpr size_t kFirst = FactoryBlock::kImeiFields; // 4: IMEI 1
constexpr size_t kPresence = 40;      // the presence bits
constexpr size_t kEnd = FactoryBlock::kImeiFieldsEnd; // 41: the encoder touches bytes 0..40
constexpr size_t kReadBackSize = 40;  // bytes read back after a write (ten words)
constexpr size_t kDecodedEnd = 39;    // the decoders read bytes 4..38
constexpr uint8_t kMarker = 0x3;      // low nibble of an IMEI's first byte
constexpr uint8_t kSeparator = 0xF0;
constexpr uint16_t kFlagSet = 0x0100;   // flag-word bit set by the encoder
constexpr uint16_t kFlagClear = 0x8000; // flag-word bit cleared by the encoder

// Where IMEI `index` (0..3) starts.
constexpr size_t imeiOffset(size_t index) { return kFirst + index * kStride; }
} // namespace ImeiFields

// True when every one of the text's characters is an ASCII digit '0'..'9' and it
// has exactly 15 of them.
// Whether every character is an ASCII digit '0'..'9' (true for an empty text).
bool isAsciiDigits(const QString &text);
bool isImeiText(const QString &text);
bool isImeiText(QByteArrayView text);

// The Luhn check digit ('0'..'9') of the first 14 characters, which must be ASCII
// digits; 0 (no character) when they are not, or when there are fewer than 14.
char imeiCheckDigit(QStringView text);

// An acceptable IMEI: 15 ASCII digits and, when checkDigit is set, a 15th digit
// equal to the check digit of the first 14.
bool checkImei(const QString &text, bool checkDigit);

// As above with the check digit tested exactly when the settings say so: VALIDATE
// on and manual input (SOURCE_TYPE 0).
bool checkImei(const QString &text, const ImeiWriterSettings &settings);
bool checkImei(const QString &text); // reads imeiWriterSettings

// The first 14 characters followed by their check digit. The empty text when the
// argument does not start with 14 ASCII digits.
QString completeImei(const QString &text);

// Writes the IMEI fields (bytes 0..40) into a factory block: IMEIs 1..4 packed at
// bytes 4, 13, 22, 31 with their separators, flag word bit 8 set and bit 15
// cleared, the check byte recomputed, byte 40 = 0xF0 (all four present). Bytes 2
// (power-on mode) and 41 onward are kept. Writes nothing and returns false when an
// IMEI is not 15 ASCII digits or the block is shorter than 41 bytes.
bool putImeis(const std::array<QString, ImeiFields::kCount> &imeis, uint8_t *block, size_t size);
bool putImeis(const std::array<QString, ImeiFields::kCount> &imeis, QByteArray &block);

// The IMEI of the read-back bytes (the first 40 bytes of the sector) as 15
// characters: each nibble OR 0x30, the first from the high nibble of the first
// byte, then low and high nibble of the next seven. A nibble above 9 gives one of
// ":;<=>?" (an erased sector reads as fifteen '?'). The empty text when the
// read-back is too short to hold that IMEI.
QString getImei(size_t index, QByteArrayView readBack); // index 0..3
QString getImei1(QByteArrayView readBack);
QString getImei2(QByteArrayView readBack);
QString getImei3(QByteArrayView readBack);
QString getImei4(QByteArrayView readBack);
