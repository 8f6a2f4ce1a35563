// The word stores to RAM the bus drops once the game has started: the title's own and
// those of the SCPH-1001 BIOS it ships for, as data, so the bus knows only the rule.
#pragma once
#include <cstdint>

// A store made from `pc` at a physical address in lo..hi; when `rom_offset` is not
// kPsxStoreFilterAnyImage, only while the SCPH-1001 BIOS's own code (its ROM word at
// rom_offset) is at `pc`.
constexpr uint32_t kPsxStoreFilterAnyImage = 0xFFFFFFFFu;
struct PsxStoreFilter {
  uint32_t pc, lo, hi, rom_offset;
};
constexpr int kPsxStoreFilterCount = 11;
extern const PsxStoreFilter kPsxStoreFilters[kPsxStoreFilterCount];
