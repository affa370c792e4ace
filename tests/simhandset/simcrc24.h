#pragma once

// The handset's own CRC-24 (polynomial 0xBBA1B5, reflected in and out, initial value and
// final XOR 0xFFFFFF), written bit by bit apart from the tools' table-driven one, so that
// a mistake in one cannot hide in the other. The programmer checks the verify list with
// it and stores the RF calibration CRC with it.

#include <QByteArray>

#include <cstdint>

namespace simcrc {

// The 24-bit value; output byte 0 is bits 0..7 ("abc" gives 0x3D709E).
uint32_t crc24(const QByteArray &bytes);
uint32_t crc24(const uint8_t *data, size_t size);

// The value as the verify list carries it: the three output bytes in reverse order
// (output byte 0 in bits 16..23, byte 2 in bits 0..7).
uint32_t blockListValue(uint32_t crc);

} // namespace simcrc
