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

// Little-endian words and bytes.
QList<uint32_t> words(const QByteArray &bytes);  // a trailing part word is padded with 0
QByteArray bytes(const QList<uint32_t> &words);

} // namespace simdata
