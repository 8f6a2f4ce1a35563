// The tables a generated unit hands to the core's dispatcher, and the calls a generated
// unit makes to publish them. The element formats are an interface with the code
// generator: never reorder or resize their fields.
#pragma once
#include "psx_bios_tables.h"
#include "psx_cpu.h"

// Bytes a function was translated from: guest address and length.
typedef struct PsxCodeRange {
  uint32_t address;
  uint32_t length;
} PsxCodeRange;

// One record per game function entry and per resumable point (24 bytes).
typedef struct PsxGameDispatchEntry {
  uint32_t address;      // full KSEG0 address
  uint32_t resume;       // handed in pc: 0 for an entry, the address for a resumable point
  uint32_t first_range;  // index into the unit's code ranges
  uint32_t range_count;  // 0 = never native
  PsxGenFn function;
} PsxGameDispatchEntry;

typedef struct PsxOverlayEntry {
  uint32_t address;        // KSEG0 entry address
  uint32_t first_variant;  // index into the variants
  uint32_t variant_count;
} PsxOverlayEntry;

typedef struct PsxOverlayVariant {
  const PsxCodeRange *ranges;  // physical addresses whose bytes identify the overlay image
  uint32_t range_count;
  uint32_t expected_crc;       // CRC-32 of the concatenated range bytes
  PsxGenFn function;
} PsxOverlayVariant;

#define PSX_OV_HASH_SIZE 16384u

// Overlay entry address hash: (a >> 2) * 0x9E3779B1, folded to 14 bits.
static inline uint32_t psx_ov_hash_bucket(uint32_t address) {
  uint32_t h = (address >> 2) * 0x9E3779B1u;
  return (h ^ (h >> 15)) & (PSX_OV_HASH_SIZE - 1);
}

// Everything a game executable's dispatch unit provides. Text is judged by 32 KiB
// granules: an address is in the text when (phys & ~0x7FFF) lies in [text_lo, text_hi).
typedef struct PsxGameDispatchUnit {
  uint32_t text_lo, text_hi;      // physical, 32 KiB aligned
  uint32_t index_base;            // physical address of index entry 0
  uint32_t index_count;           // one u16 per guest word
  const uint16_t *index;          // 0 = no record; else 1 + record index
  const PsxGameDispatchEntry *records;
  uint32_t record_count;
  const PsxCodeRange *ranges;
  uint32_t range_count;
  const uint32_t *ov_hash_addr;   // PSX_OV_HASH_SIZE entries, 0 = empty bucket
  const uint32_t *ov_hash_idx;    // PSX_OV_HASH_SIZE entries: index into ov_entries
  const PsxOverlayEntry *ov_entries;
  uint32_t ov_entry_count;
  const PsxOverlayVariant *ov_variants;
  uint32_t ov_variant_count;
} PsxGameDispatchUnit;

// The dispatcher: a BIOS unit's two dispatch functions forward here with their table.
// return_pc 0 runs from pc until a function leaves with pc 0; otherwise runs until the
// guest returns to return_pc on the stack it was called with (pc 0 on a normal return).
void psx_dispatch_impl(const PsxBiosDispatchEntry *table, uint32_t count, CPUState *cpu, uint32_t pc,
                       uint32_t return_pc);

// Called by a BIOS unit's static constructor: the backend is linked into the program.
// Safe in any static-initialisation order. 0 when null, without image or 8 are listed.
int psx_bios_builtin_add(PsxBiosBackend *backend);

// Publishes the game executable's tables (one game per process; the last call wins).
// Resets the overlay lookup's memory and counters. Null unregisters.
void psx_game_dispatch_register(const PsxGameDispatchUnit *unit);
