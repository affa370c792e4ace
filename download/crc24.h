#pragma once
#include <cstddef>
#include <cstdint>

// CRC-24 of the calibration data and of the flash programmer's block checks:
// polynomial 0xBBA1B5, reflected input and output, initial value and final XOR 0xFFFFFF.
uint32_t crc24(const uint8_t *data, size_t size);
