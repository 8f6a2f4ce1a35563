// Page arithmetic code tracking's modules share: 4 KiB RAM pages, one bit each in a
// 64-word bitmap (8 MiB of RAM at most).
#pragma once
#include <algorithm>
#include <cstdint>

#include "runtime/core/memory.h"

enum : uint32_t { kRamPages = 2048, kRamBitmapWords = 64, kRamPageShift = 12 };

inline bool ram_page_test(const uint32_t *bm, uint32_t page) { return (bm[page >> 5] >> (page & 31)) & 1; }
inline void ram_page_set(uint32_t *bm, uint32_t page) { bm[page >> 5] |= 1u << (page & 31); }
inline void ram_page_clear(uint32_t *bm, uint32_t page) { bm[page >> 5] &= ~(1u << (page & 31)); }

// Physical RAM offset of a guest address (folded below 0x800000); >= RAM size when none.
inline uint32_t ram_page_phys(uint32_t address) {
  uint32_t p = address & 0x1FFFFFFF;
  return p < 0x800000 ? p & g_psx_ram_mask : p;
}

// The pages a range touches; false for an empty range or one starting beyond RAM.
inline bool ram_page_span(uint32_t address, uint32_t length, uint32_t *first, uint32_t *last) {
  const uint32_t ram = memory_get_ram_bytes();
  if (length == 0 || address >= ram) return false;
  uint64_t end = std::min<uint64_t>((uint64_t)address + length - 1, ram - 1);
  *first = address >> kRamPageShift;
  *last = (uint32_t)(end >> kRamPageShift);
  return true;
}
