// Native overlay dispatch. Natively compiled overlay modules are not built yet; the
// static variant check the core's overlay lookup needs is complete except for its
// verdict cache (every check computes the CRC afresh).
#include "runtime/native/overlay_dispatch.h"

#include "runtime/core/memory.h"
#include "runtime/support/crc32.h"

void (*g_overlay_flush_pending_cycles)(uint32_t address, uint32_t value) = nullptr;
int g_native_bad_entry = 0;
uint32_t g_native_bad_entry_owner = 0, g_native_bad_entry_address = 0;
uint64_t g_native_bad_entry_count = 0;

void psx_native_bad_entry(CPUState *cpu, uint32_t entry, uint32_t address) {
  (void)cpu;
  g_native_bad_entry = 1;
  g_native_bad_entry_owner = entry;
  g_native_bad_entry_address = address;
  g_native_bad_entry_count++;
}

int psx_overlay_static_code_matches(const PsxCodeRange *ranges, uint32_t count, uint32_t expected) {
  const uint8_t *ram = memory_get_ram_ptr();
  if (!ranges || !ram || count == 0 || count > 4096) return 0;
  // The CRC-32 of the ranges' bytes taken one after another.
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t start = ranges[i].address & 0x1FFFFFFF;
    if (start < 0x800000) start &= g_psx_ram_mask;
    uint64_t end = (uint64_t)start + ranges[i].length;
    if (ranges[i].length == 0 || end > memory_get_ram_bytes()) return 0;
    crc = crc32_update(crc, ram + start, ranges[i].length);
  }
  return ~crc == expected;
}
