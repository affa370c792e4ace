#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// CRC-24 of the calibration data and of the flash programmer's block checks:
// polynomial 0xBBA1B5, reflected input and output, initial value and final XOR 0xFFFFFF.
uint32_t crc24(const uint8_t *data, size_t size);

// The same CRC over data fed in pieces. The result does not depend on how the
// data is cut: Init, then Update for every piece in order, then Final.
struct Crc24Register
{
    uint32_t value = 0xFFFFFFu;
};

void crc24Init(Crc24Register &reg);
void crc24Update(Crc24Register &reg, const uint8_t *data, size_t size);
// The three output bytes, least significant byte of the 24-bit value first
// ("abc" gives 0x9E, 0x70, 0x3D).
std::array<uint8_t, 3> crc24Final(const Crc24Register &reg);
// The 24-bit value of the three output bytes (output byte 0 in bits 0..7).
uint32_t crc24Value(const std::array<uint8_t, 3> &bytes);
