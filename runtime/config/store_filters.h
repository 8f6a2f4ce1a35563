// The word stores to RAM the bus drops once the game has started: the title's own and
// those of the SCPH-1001 BIOS it ships for, as data, so the bus knows only the rule. Also
// the one game word whose stores the bus records for the debug server.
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

// The kernel's memory-card event code (at `pc`, the SCPH-1001 code there: its ROM word at
// rom_offset) putting an event control block's status back from `kept` to `dropped`,
// which loses a card event. With the switch on, that store is dropped when the block's
// class word (the word before the status) is `event_class`, the word two after it is
// `dropped` too, and its mode (the word after) is one of `modes`.
struct PsxCardEventRule {
  uint32_t pc, rom_offset, kept, dropped, event_class;
  uint32_t modes[5];
};
constexpr PsxCardEventRule kPsxCardEventRule = {0x00001CE4u, 0x117E4,     0x4000,
                                                0x2000,      0xF0000011u, {0x4, 0x100, 0x200, 0x2000, 0x8000}};

// The game word (physical RAM offset) whose word stores the bus records with their
// DMA context, for the debug server's "d44_ring" command.
constexpr uint32_t kPsxWatchedGameWord = 0x79D44;
