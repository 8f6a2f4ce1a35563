// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320) for discs, BIOS images and
// guarded code and state regions.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
// Continues a CRC over `length` bytes, without initial or final inversion: start from
// 0xFFFFFFFF and invert at the end. Any split of the data gives the same result.
uint32_t crc32_update(uint32_t crc, const void *data, uint64_t length);
// The complete CRC-32 of a buffer.
uint32_t crc32_compute(const void *data, uint64_t length);
}
