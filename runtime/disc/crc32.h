// CRC-32 (reflected, polynomial 0xEDB88320, initial and final value 0xFFFFFFFF).
#pragma once
#include <cstddef>
#include <cstdint>

// Continues a CRC over more bytes: crc32_update(0, ...) starts one; the result of each
// call is the complete CRC of everything so far.
uint32_t crc32_update(uint32_t crc, const uint8_t *bytes, size_t length);
uint32_t crc32_compute(const uint8_t *bytes, size_t length);
