#pragma once

// Contents to put into a simulated handset's flash, and small conversions for tests.

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace simdata {

// Bytes that look like data and differ with the seed (no long runs of one value).
QByteArray pattern(int size, uint32_t seed);

// A calibration area of size bytes (at least 7420) as a calibrated handset holds it: the RF
// tags in words 0 and 2, RF, audio and other data from seed, and the RF CRC over bytes
// 0..4959 at offset 7416 (a wrong one when validCrc is false). The rest is 0xFF.
QByteArray calibrationArea(uint32_t seed, int size = 8192, bool validCrc = true);
constexpr int kRfCrcOffset = 7416;

// A factory sector of size bytes (at least 4) as a handset out of the line holds it:
// the flag word (bits 0..5 worksites 1..6, active low) in bytes 0..1, the power-on mode in
// byte 2, the check byte (bytes 0..2 as a little-endian number, modulo 255) in byte 3, and
// varied bytes from seed everywhere else.
QByteArray factorySector(int size, uint32_t seed, uint16_t flagWord, uint8_t powerOnMode);

// Little-endian words and bytes.
QList<uint32_t> words(const QByteArray &bytes);  // a trailing part word is padded with 0
QByteArray bytes(const QList<uint32_t> &words);

} // namespace simdata
