// Statically translated overlay variants over the game unit's tables, by entry address
// (hash probe plus a code-bytes check, trying first the variant that matched last), with
// their counters.
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/memory.h"
#include "runtime/support/crc32.h"

static const PsxGameDispatchUnit *s_game = nullptr;
static const PsxNativeHooks &s_native_hooks = psx_hooks_native();
static std::vector<uint16_t> psx_ov_last_hit;    // per overlay entry: the variant that matched last
static std::vector<uint64_t> psx_ov_entry_hits;  // per overlay entry: overlay functions run
uint32_t psx_ov_found_entry = 0;
static uint64_t psx_ov_static_checks = 0, psx_ov_static_hits = 0;
static uint64_t psx_ov_static_variant_misses = 0, psx_ov_static_address_misses = 0;

void overlay_static_register(const PsxGameDispatchUnit *unit) {
  s_game = unit;
  uint32_t entries = unit && unit->ov_entries ? unit->ov_entry_count : 0;
  psx_ov_last_hit.assign(entries, 0);
  psx_ov_entry_hits.assign(entries, 0);
  psx_ov_found_entry = 0;
  psx_ov_static_checks = psx_ov_static_hits = 0;
  psx_ov_static_variant_misses = psx_ov_static_address_misses = 0;
}

uint32_t psx_overlay_static_ranges_crc(const PsxCodeRange *ranges, uint32_t count, int *inside) {
  const uint8_t *ram = memory_get_ram_ptr();
  *inside = 0;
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
  *inside = 1;
  return ~crc;
}

// The native loader's check (with its cache) once it is installed, else the plain one.
static int code_matches(const PsxCodeRange *ranges, uint32_t count, uint32_t expected) {
  if (s_native_hooks.static_code_matches) return s_native_hooks.static_code_matches(ranges, count, expected);
  int inside = 0;
  const uint32_t crc = psx_overlay_static_ranges_crc(ranges, count, &inside);
  return inside && crc == expected;
}

static bool variant_matches(const PsxOverlayVariant *v) {
  psx_ov_static_checks++;
  if (code_matches(v->ranges, v->range_count, v->expected_crc)) return true;
  psx_ov_static_variant_misses++;
  return false;
}

// The overlay entry index for a KSEG0 address, or -1.
static int64_t overlay_entry_index(uint32_t address) {
  if (!s_game || !s_game->ov_hash_addr || !s_game->ov_hash_idx || !s_game->ov_entries || address < 0x80000000u ||
      address > 0x9FFFFFFFu)
    return -1;
  uint32_t b = psx_ov_hash_bucket(address);
  for (uint32_t probes = 0; probes < PSX_OV_HASH_SIZE; probes++) {
    uint32_t held = s_game->ov_hash_addr[b];
    if (held == 0) return -1;
    if (held == address) {
      uint32_t e = s_game->ov_hash_idx[b];
      return e < s_game->ov_entry_count ? (int64_t)e : -1;
    }
    b = (b + 1) & (PSX_OV_HASH_SIZE - 1);
  }
  return -1;
}

// The variant of overlay entry `e` whose code is resident, or null. Out of line: most
// look-ups (every interpreted transfer asks) find no entry and end before it.
static __attribute__((noinline)) const PsxOverlayVariant *resident_variant(uint32_t e) {
  const PsxOverlayEntry &entry = s_game->ov_entries[e];
  uint32_t n = entry.variant_count;
  if (n == 0 || (uint64_t)entry.first_variant + n > s_game->ov_variant_count) return nullptr;
  const PsxOverlayVariant *variants = &s_game->ov_variants[entry.first_variant];
  uint32_t k = psx_ov_last_hit[e] < n ? psx_ov_last_hit[e] : 0;
  if (variant_matches(&variants[k])) {
    psx_ov_last_hit[e] = (uint16_t)k;
    psx_ov_found_entry = e;
    return &variants[k];
  }
  for (uint32_t j = 0; j < n; j++) {
    if (j == k || !variant_matches(&variants[j])) continue;
    psx_ov_last_hit[e] = (uint16_t)j;
    psx_ov_found_entry = e;
    return &variants[j];
  }
  return nullptr;
}

const PsxOverlayVariant *psx_overlay_static_find_variant(uint32_t address) {
  const int64_t found = overlay_entry_index(address);
  if (found < 0) {
    psx_ov_static_address_misses++;
    return nullptr;
  }
  return resident_variant((uint32_t)found);
}

int psx_overlay_static_can_dispatch(uint32_t address) { return psx_overlay_static_find_variant(address) != nullptr; }

int psx_overlay_static_has_entry(uint32_t address) { return overlay_entry_index(address) >= 0; }

int psx_overlay_dispatch(CPUState *cpu, uint32_t address) {
  const PsxOverlayVariant *v = psx_overlay_static_find_variant(address);
  if (!v) return 0;
  psx_ov_static_hits++;
  psx_ov_entry_hits[psx_ov_found_entry]++;
  v->function(cpu);
  return 1;
}

void psx_overlay_static_get_stats(uint64_t *checks, uint64_t *hits, uint64_t *variant_misses,
                                  uint64_t *address_misses) {
  if (checks) *checks = psx_ov_static_checks;
  if (hits) *hits = psx_ov_static_hits;
  if (variant_misses) *variant_misses = psx_ov_static_variant_misses;
  if (address_misses) *address_misses = psx_ov_static_address_misses;
}

uint32_t psx_overlay_static_entry_count() { return s_game && s_game->ov_entries ? s_game->ov_entry_count : 0; }

int psx_overlay_static_entry_stats(uint32_t index, uint32_t *address, uint32_t *variant_count, uint64_t *hits) {
  if (index >= psx_overlay_static_entry_count()) return 0;
  if (address) *address = s_game->ov_entries[index].address;
  if (variant_count) *variant_count = s_game->ov_entries[index].variant_count;
  if (hits) *hits = psx_ov_entry_hits[index];
  return 1;
}
