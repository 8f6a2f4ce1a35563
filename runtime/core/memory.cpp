// The guest memory bus: owns main RAM, the scratchpad and the BIOS image; decodes every
// guest load and store through the memory map (segments, RAM mirrors, mod arenas,
// expansion region, register window, ROM), applies cache isolation and the game's store
// filters, redirects stores while a render pass owns the guest, and feeds every RAM
// store to code-modification tracking and the diagnostics hooks.
#include "runtime/core/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/config/store_filters.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/ds_data_shards.h"
#include "runtime/core/hooks.h"
#include "runtime/core/icache.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/machine.h"
#include "runtime/core/mmio.h"
#include "runtime/core/mod_memory.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/timing.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/psx_switch.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxDebugHooks &s_debug_hooks = psx_hooks_debug();
static const PsxGeometryHooks &s_geometry_hooks = psx_hooks_geometry();
static const PsxRenderPassHooks &s_render_pass_hooks = psx_hooks_render_pass();
// Lockstep's mode, read on every access: the reference is fetched once.
static const int &s_ls_mode = ls_mode();

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "guest memory is copied as host words");

enum : uint32_t {
  kRamMax = 0x800000,
  kScratch = 0x1F800000, kScratchSize = 0x400, kScratchUnusedEnd = 0x1F800FFF,
  kExp1 = 0x1F000000,
  kIoLo = 0x1F801000, kIoHi = 0x1F803FFF,
  kRom = 0x1FC00000, kRomSize = 0x80000,
  kKseg2 = 0xC0000000, kCacheCtrl = 0xFFFE0130,
  kSrIsc = 0x10000
};

// The bus decodes the register window before asking the mod arenas, which end below it.
static_assert(PSX_MOD_MEMORY_BASE + PSX_MOD_MEMORY_SIZE <= kIoLo && PSX_MOD_GPU_DMA_BASE + PSX_MOD_GPU_DMA_SIZE <= kIoLo,
              "a mod arena reaches the register window");

// Each image has 4 spare bytes so that a misaligned access at its very end stays inside.
static uint8_t ram[kRamMax + 4];
static uint8_t scratchpad[kScratchSize + 4];
static uint8_t bios_rom[kRomSize + 4];
static uint32_t cache_ctrl = 0;
static uint32_t s_bios_checksum = 0;
static uint32_t s_ram_8mb_requested = 0;
static uint32_t s_ram_reached = 0;  // bytes of the RAM image a run may have written
// Set while the lockstep layer's hook runs a bus access, so that access is not recorded.
static int s_ls_bus_in_progress = 0;

uint8_t *g_psx_ram = ram;
uint32_t *g_psx_sr_ptr = nullptr;
uint32_t g_psx_store_hook_pages[64];
static uint32_t s_store_hook_executed_pages[64];
static uint32_t s_ram_size = 0x200000;
uint32_t g_psx_ram_mask = 0x1FFFFF;
uint32_t g_debug_current_func_addr = 0;
uint32_t memory_current_function() { return g_debug_current_func_addr; }
void memory_set_current_function(uint32_t entry) { g_debug_current_func_addr = entry; }
uint32_t *memory_current_function_slot() { return &g_debug_current_func_addr; }
int32_t g_dma_exec_depth = 0;
static int32_t g_dma_cur_ch = -1;
static uint32_t g_dma_cur_madr = 0;
static uint32_t g_dma_cur_bcr = 0;
static uint32_t g_dma_initiator_pc = 0;
uint32_t g_debug_last_store_pc = 0;
int g_host_store_depth = 0;
uint64_t g_guest_store_count = 0;
int g_psx_track_last_store = 0;
static uint32_t g_guest_last_store_addr = 0;
static uint32_t g_guest_last_store_val = 0;
uint64_t g_kseg2_ignored_reads = 0;
uint64_t g_kseg2_ignored_writes = 0;
static uint64_t g_render_pass_dropped_writes[6];
int g_debug_store_watch_armed = 0;
int g_ram_read_watch_active = 0;
void (*g_overlay_flush_pending_cycles)(uint32_t address, uint32_t value) = nullptr;
static PsxRing<PsxD44Record, 32> g_d44_ring;

const PsxRing<PsxD44Record, 32> &memory_d44_ring() { return g_d44_ring; }

uint64_t memory_render_pass_dropped_writes(int reason) {
  return reason >= 0 && reason < 6 ? g_render_pass_dropped_writes[reason] : 0;
}

MemoryDmaContext memory_dma_context() { return {g_dma_cur_ch, g_dma_cur_madr, g_dma_cur_bcr, g_dma_initiator_pc}; }

void memory_set_dma_context(const MemoryDmaContext &context) {
  g_dma_cur_ch = context.ch;
  g_dma_cur_madr = context.madr;
  g_dma_cur_bcr = context.bcr;
  g_dma_initiator_pc = context.initiator_pc;
}

void memory_set_dma_madr(uint32_t madr) { g_dma_cur_madr = madr; }

void memory_set_host_store_depth(int depth) {
  g_host_store_depth = depth;
  psx_tf_gate_set(PSX_TFG_HOST_STORE, depth != 0);
}

void memory_set_dma_exec_depth(int32_t depth) {
  g_dma_exec_depth = depth;
  psx_tf_gate_set(PSX_TFG_DMA, depth != 0);
}

void memory_set_overlay_flush(void (*flush)(uint32_t address, uint32_t value)) {
  g_overlay_flush_pending_cycles = flush;
  psx_tf_gate_set(PSX_TFG_OVERLAY_FLUSH, flush != nullptr);
}

int memory_host_store_depth() { return g_host_store_depth; }
const int32_t &memory_dma_exec_depth() { return g_dma_exec_depth; }
MemoryOverlayFlush memory_overlay_flush() { return g_overlay_flush_pending_cycles; }

void memory_set_track_last_store(int on) {
  g_psx_track_last_store = on;
  psx_tf_gate_set(PSX_TFG_TRACK_STORE, on);
}

void memory_connect_idle_skip() {
  psx_idle_skip_set_store_tracker(memory_set_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
}

MemoryLastStore memory_last_store() { return {g_guest_last_store_addr, g_guest_last_store_val}; }

static uint32_t load_bytes(const uint8_t *p, uint32_t width) {
  if (width == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  if (width == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  return *p;
}

static void store_bytes(uint8_t *p, uint32_t value, uint32_t width) {
  if (width == 4) {
    std::memcpy(p, &value, 4);
  } else if (width == 2) {
    uint16_t v = (uint16_t)value;
    std::memcpy(p, &v, 2);
  } else {
    *p = (uint8_t)value;
  }
}

static uint32_t ram_word(uint32_t phys) { return load_bytes(ram + (phys & g_psx_ram_mask), 4); }

static void invalidate_precise_word(uint32_t phys) {
  if (s_geometry_hooks.pgxp_invalidate_word) s_geometry_hooks.pgxp_invalidate_word(phys);
}

// ---- start-up ----------------------------------------------------------------------

[[noreturn]] static void bios_cannot_open(const char *path) {
  std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", path);
  std::exit(1);
}

[[noreturn]] static void bios_wrong_size(const char *path, size_t bytes) {
  std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", path, bytes, (int)kRomSize);
  std::exit(1);
}

// Reads the image into bios_rom: a regular file of exactly 512 KiB, checked before the
// whole file is read.
static void load_bios_image(const char *path) {
  if (!plat_is_regular_file(path)) bios_cannot_open(path);
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) bios_cannot_open(path);
  if (size != kRomSize) bios_wrong_size(path, (size_t)size);
  std::vector<uint8_t> bytes;
  std::string err;
  if (!plat_read_file(path, &bytes, &err, kRomSize)) bios_cannot_open(path);
  if (bytes.size() != kRomSize) bios_wrong_size(path, bytes.size());
  std::memcpy(bios_rom, bytes.data(), kRomSize);
}

void memory_init(const char *bios_path) {
  const char *path = bios_path ? bios_path : "";
  psx_ram_apply_size_request();
  std::memset(ram, 0, s_ram_reached);
  std::memset(scratchpad, 0, sizeof scratchpad);
  mmio_reset_registers();
  dirty_ram_reset_for_boot();
  psx_kernel_bless_reset_for_boot();
  load_bios_image(path);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kRomSize; i += 4) sum += load_bytes(bios_rom + i, 4);
  s_bios_checksum = sum;
}

// ---- decoding ----------------------------------------------------------------------

// Inlined into each read entry point, where the width is known.
__attribute__((always_inline)) static inline uint32_t bus_read(uint32_t a, uint32_t width) {
  if (width == 4 && a == kCacheCtrl) return cache_ctrl;
  if (a >= kKseg2) {
    g_kseg2_ignored_reads++;
    return 0;
  }
  uint32_t p = a & 0x1FFFFFFF;
  if (p < kRamMax) {
    p &= g_psx_ram_mask;
    uint32_t v = load_bytes(ram + p, width);
    if (width == 4 && g_ram_read_watch_active && s_debug_hooks.trace_ram_read_watch)
      s_debug_hooks.trace_ram_read_watch(p, v);
    return v;
  }
  if (p >= kIoLo && p <= kIoHi) return width == 4 ? mmio_read32(p) : width == 2 ? mmio_read16(p) : mmio_read8(p);
  if (const uint8_t *arena = psx_mod_arena_host_ptr(p, width)) return load_bytes(arena, width);
  if (p < kScratch) {
    if (p < kExp1) return 0;
    return width == 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu;  // expansion region 1
  }
  if (p < kScratch + kScratchSize) return load_bytes(scratchpad + (p - kScratch), width);
  if (p <= kScratchUnusedEnd) return 0;
  if (p >= kRom && p < kRom + kRomSize) return load_bytes(bios_rom + (p - kRom), width);
  return 0;
}

int memory_scph1001_code_at(uint32_t pc, uint32_t rom_offset) {
  if (psx_bios_active_image().crc32 != PSX_SCPH1001_CRC32 || rom_offset > kRomSize - 4) return 0;
  return ram_word(pc & 0x1FFFFFFF) == load_bytes(bios_rom + rom_offset, 4);
}

static int s_card_evcb_protect = 0;  // "PSX_GLORV_CARD_EVCB_PROTECT"

void memory_read_switches() { s_card_evcb_protect = psx_switch_on(PSX_SW_GLORV_CARD_EVCB_PROTECT); }

// The highest address a store filter covers: stores above it skip the table.
static const uint32_t s_store_filter_top = [] {
  uint32_t top = 0;
  for (const PsxStoreFilter &f : kPsxStoreFilters) top = f.hi > top ? f.hi : top;
  return top;
}();

// Word stores the game's BIOS makes that must not land (after the game has started).
static bool store_filtered(uint32_t p, uint32_t value) {
  if (!fntrace_is_game_started()) return false;
  const uint32_t pc = g_debug_last_store_pc;
  if (p <= s_store_filter_top)
    for (const PsxStoreFilter &f : kPsxStoreFilters) {
      if (pc == f.pc && p >= f.lo && p <= f.hi &&
          (f.rom_offset == kPsxStoreFilterAnyImage || memory_scph1001_code_at(pc, f.rom_offset)))
        return true;
    }
  const PsxCardEventRule &card = kPsxCardEventRule;
  if (p >= 4 && p <= 0x7FFFF7 && pc == card.pc && value == card.dropped && s_card_evcb_protect &&
      memory_scph1001_code_at(pc, card.rom_offset) && ram_word(p) == card.kept && ram_word(p - 4) == card.event_class &&
      ram_word(p + 8) == card.dropped) {
    const uint32_t mode = ram_word(p + 4);
    for (uint32_t m : card.modes)
      if (mode == m) return true;
  }
  return false;
}

// The rule's stores reach the bus: the generated code's inline store path sends stores
// from this PC there.
static_assert(kPsxCardEventRule.pc == PSX_STORE_FILTER_PC, "the card rule's PC takes the bus's path");
constexpr uint32_t kD44 = kPsxWatchedGameWord;

static void d44_note(uint32_t value, uint32_t old) {
  uint64_t seq = 0;
  PsxD44Record &r = g_d44_ring.push(&seq);
  r = PsxD44Record{seq,          value,          old,          g_debug_last_store_pc,
                                      g_dma_exec_depth, g_dma_cur_ch, g_dma_cur_madr, g_dma_cur_bcr,
                                      (uint32_t)psx_machine_frame()};
}

void memory_set_store_watch(int armed) {
  g_debug_store_watch_armed = armed != 0;
  psx_tf_gate_set(PSX_TFG_STORE_WATCH, armed != 0);
}
void memory_set_read_watch(int active) {
  g_ram_read_watch_active = active != 0;
  psx_tf_gate_set(PSX_TFG_READ_WATCH, active != 0);
}

static void ram_store(uint32_t p, uint32_t value, uint32_t width, bool dma_or_host) {
  if (width == 4) {
    if (store_filtered(p, value)) return;
    if (p == kD44) d44_note(value, ram_word(p));
  }
  if (g_debug_store_watch_armed) {
    uint32_t pc = g_dma_exec_depth > 0 && g_dma_initiator_pc ? g_dma_initiator_pc : g_debug_last_store_pc;
    if (s_debug_hooks.parity_trace_note_write) s_debug_hooks.parity_trace_note_write(p, width, pc);
    if (s_debug_hooks.card_data_writes_check) s_debug_hooks.card_data_writes_check(p, value, (uint8_t)width);
    if (s_debug_hooks.write_trace_note) s_debug_hooks.write_trace_note(p, value, width, pc);
  }
  dirty_ram_note_store(p, value, width);
  if (dma_or_host) invalidate_precise_word(p);
  store_bytes(ram + p, value, width);
}

void memory_store_hooks_refresh(uint32_t first_page, uint32_t last_page) {
  for (uint32_t page = first_page; page <= last_page && page < (kRamMax >> 12); page++) {
    uint32_t &w = g_psx_store_hook_pages[page >> 5], &executed = s_store_hook_executed_pages[page >> 5];
    const uint32_t bit = 1u << (page & 31);
    const int hook = page == kD44 >> 12 ? kStoreHookWatched : dirty_ram_page_store_hook(page);
    if (hook) w |= bit;
    else w &= ~bit;
    if (hook == kStoreHookExecuted) executed |= bit;
    else executed &= ~bit;
  }
}

// With SR.IsC set a guest store goes to the instruction cache, not to memory; in the
// cache's scratchpad mode its bytes land in the scratchpad.
static void cache_isolated_store(uint32_t a, uint32_t value, uint32_t width) {
  psx_icache_isc_store(cache_ctrl, a, value);
  if ((cache_ctrl & 0x81) == 0x80)
    for (uint32_t i = 0; i < width; i++) scratchpad[(a + i) & 0x3FF] = (uint8_t)(value >> (8 * i));
}

static bool cache_isolated(bool dma, bool host) { return g_psx_sr_ptr && (*g_psx_sr_ptr & kSrIsc) && !dma && !host; }

// Inlined into each store entry point, where the width is known.
__attribute__((always_inline)) static inline void bus_write(uint32_t a, uint32_t value, uint32_t width) {
  g_guest_store_count++;
  if (g_psx_track_last_store) {
    g_guest_last_store_addr = width == 4 ? a : 0xFFFFFFFFu;
    if (width == 4) g_guest_last_store_val = value;
  }
  const bool dma = g_dma_exec_depth > 0, host = g_host_store_depth > 0;
  if (cache_isolated(dma, host)) {
    if (s_ls_mode == 1) ls_shadow_record_unreplayable();
    cache_isolated_store(a, value, width);
    return;
  }
  if (width == 4 && a == kCacheCtrl) {
    cache_ctrl = value;
    return;
  }
  if (a >= kKseg2) {
    g_kseg2_ignored_writes++;
    return;
  }
  uint32_t p = a & 0x1FFFFFFF;
  if (p < kRamMax) {
    ram_store(p & g_psx_ram_mask, value, width, dma || host);
  } else if (p >= kIoLo && p <= kIoHi) {
    if (width == 4) mmio_write32(p, value);
    else if (width == 2) mmio_write16(p, value);
    else mmio_write8(p, value);
  } else if (uint8_t *arena = psx_mod_arena_host_ptr(p, width)) {
    store_bytes(arena, value, width);
  } else if (p >= kScratch && p < kScratch + kScratchSize) {
    if (dma || host) invalidate_precise_word(p);
    store_bytes(scratchpad + (p - kScratch), value, width);
  }
  // Everything else (expansion region 1, ROM, unmapped) drops the store.
}

uint32_t psx_read_word_raw(uint32_t address) { return bus_read(address, 4); }
uint32_t psx_read_half_raw(uint32_t address) { return bus_read(address, 2); }
void psx_write_word_raw(uint32_t address, uint32_t value) { bus_write(address, value, 4); }
void psx_write_half_raw(uint32_t address, uint32_t value) { bus_write(address, value, 2); }
void psx_write_byte_raw(uint32_t address, uint32_t value) { bus_write(address, value, 1); }

// ---- guest accesses with their hooks -------------------------------------------------

// Lockstep recording sees an access unless it is nested in a hooked one, suppressed, or
// made by DMA.
static bool ls_records_access() {
  return s_ls_mode == 1 && !s_ls_bus_in_progress && g_ls_suppress_record <= 0 && g_dma_exec_depth <= 0;
}

__attribute__((always_inline)) static inline uint32_t guest_read(uint32_t a, uint32_t width) {
  if (s_ls_mode == 2) return ls_read_hook(a, width, 0);
  if (ds_recording() && g_dma_exec_depth <= 0 && !psx_get_in_exception()) ds_note_read(a, width);
  if (ls_records_access()) {
    s_ls_bus_in_progress = 1;
    uint32_t v = bus_read(a, width);
    s_ls_bus_in_progress = 0;
    if (!psx_get_in_exception()) ls_read_hook(a, width, v);
    return v;
  }
  return bus_read(a, width);
}

__attribute__((always_inline)) static inline void guest_write(uint32_t a, uint32_t value, uint32_t width) {
  if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles(a, value);
  if (timing_render_pass_active()) {
    render_pass_store(a, value, width);
    return;
  }
  if (s_ls_mode == 2) {
    ls_write_hook(a, width, value);
    return;
  }
  if (ds_recording()) {
    if (g_dma_exec_depth > 0) ds_note_dma_write();
    else if (!psx_get_in_exception()) ds_note_write(a, width);
  }
  if (ls_records_access()) {
    if (!psx_get_in_exception()) ls_write_hook(a, width, value);
    s_ls_bus_in_progress = 1;
    bus_write(a, value, width);
    s_ls_bus_in_progress = 0;
    return;
  }
  bus_write(a, value, width);
}

// Everything guest_write, bus_write and ram_store would do to a DMA word store into RAM
// but write it, count it and drop its precise value: whether any of that is in force for
// a store made now at a page no hook watches.
static bool dma_ram_store_plain() {
  if (g_overlay_flush_pending_cycles || timing_render_pass_active() || s_ls_mode == 2 || ds_recording() ||
      g_psx_track_last_store || g_debug_store_watch_armed || g_dma_exec_depth <= 0)
    return false;
  if (!fntrace_is_game_started()) return true;
  const uint32_t pc = g_debug_last_store_pc;  // the store filters' only key a run shares
  if (pc == kPsxCardEventRule.pc) return false;
  for (const PsxStoreFilter &f : kPsxStoreFilters)
    if (pc == f.pc) return false;
  return true;
}

uint8_t *memory_dma_claim_words(uint32_t phys, uint32_t words) {
  if (words == 0 || (phys & 3) || phys > g_psx_ram_mask || words > (g_psx_ram_mask + 1 - phys) / 4 ||
      !dma_ram_store_plain())
    return nullptr;
  for (uint32_t page = phys >> 12, last = (phys + 4 * (words - 1)) >> 12; page <= last; page++)
    if ((g_psx_store_hook_pages[page >> 5] >> (page & 31)) & 1) return nullptr;
  g_guest_store_count += words;
  if (s_geometry_hooks.pgxp_invalidate_word)
    for (uint32_t i = 0; i < words; i++) s_geometry_hooks.pgxp_invalidate_word(phys + 4 * i);
  return ram + phys;
}

uint32_t psx_read_word(uint32_t address) { return guest_read(address, 4); }
uint32_t psx_read_half(uint32_t address) { return guest_read(address, 2); }
uint32_t psx_read_byte(uint32_t address) { return guest_read(address, 1); }
// The memory slots' stores: the direct RAM write where psx_store would make it (no hook,
// capture, replay or isolation in force: exactly what the full path would do), else the
// full path. Native modules store through the slots alone.
__attribute__((noinline)) static void slot_write_full(uint32_t a, uint32_t value, uint32_t width) {
  guest_write(a, value, width);
}
__attribute__((always_inline)) static inline void slot_write(uint32_t a, uint32_t value, uint32_t width) {
  if (psx_store_direct_quiet())
    if (uint8_t *host = psx_store_direct_at(a, width, g_debug_last_store_pc)) {
      psx_store_direct(host, value, width);
      return;
    }
  slot_write_full(a, value, width);
}
void psx_write_word(uint32_t address, uint32_t value) { slot_write(address, value, 4); }
void psx_write_half(uint32_t address, uint32_t value) { slot_write(address, value, 2); }
void psx_write_byte(uint32_t address, uint32_t value) { slot_write(address, value, 1); }

static void host_write(uint32_t address, uint32_t value, uint32_t width) {
  memory_set_host_store_depth(g_host_store_depth + 1);
  guest_write(address, value, width);
  memory_set_host_store_depth(g_host_store_depth - 1);
}

void psx_host_write_word(uint32_t address, uint32_t value) { host_write(address, value, 4); }
void psx_host_write_half(uint32_t address, uint32_t value) { host_write(address, value, 2); }
void psx_host_write_byte(uint32_t address, uint32_t value) { host_write(address, value, 1); }

uint32_t psx_guest_read_word(uint32_t address) { return psx_read_word(address); }
uint32_t psx_guest_read_half(uint32_t address) { return psx_read_half(address); }
uint32_t psx_guest_read_byte(uint32_t address) { return psx_read_byte(address); }

int psx_peek_word(uint32_t address, uint32_t *out) {
  if (address >= kKseg2 || (address & 3)) return 0;
  uint32_t p = address & 0x1FFFFFFF;
  const uint8_t *src;
  if (p < kRamMax) src = ram + (p & g_psx_ram_mask);
  else if (p >= kScratch && p < kScratch + kScratchSize) src = scratchpad + (p - kScratch);
  else if (p >= kRom && p < kRom + kRomSize) src = bios_rom + (p - kRom);
  else if (!(src = psx_mod_arena_host_ptr(p, 4))) return 0;  // the mod arenas have no side effects either
  if (out) *out = load_bytes(src, 4);
  return 1;
}

int psx_memory_in_register_window(uint32_t address) {
  const uint32_t p = address & 0x1FFFFFFF;
  return address < kKseg2 && p >= kIoLo && p <= kIoHi;
}

// ---- render passes -------------------------------------------------------------------

void render_pass_store(uint32_t address, uint32_t value, uint32_t width) {
  if (address < kKseg2 && (address & 0x1FFFFFFF) >= kRamMax) {
    if (uint8_t *arena = psx_mod_arena_host_ptr(address & 0x1FFFFFFF, width)) {
      // Arena stores go straight in; each touched page is saved once for rollback.
      if (psx_mod_arena_save_page(arena) && psx_mod_arena_save_page(arena + width - 1))
        store_bytes(arena, value, width);
      return;
    }
  }
  const bool isolated = cache_isolated(g_dma_exec_depth > 0, g_host_store_depth > 0);
  if (isolated) cache_isolated_store(address, value, width);
  RenderPassStoreContext ctx{ram, s_ram_size, scratchpad, kScratchSize, isolated ? 1u : 0u,
                             render_pass_mmio_write};
  const int reason = s_render_pass_hooks.store_to ? s_render_pass_hooks.store_to(&ctx, address, value, width)
                                                      : kRenderPassDropUnclassified;
  if (reason >= 0 && reason < 6) g_render_pass_dropped_writes[reason]++;
}

// ---- accessors -----------------------------------------------------------------------

uint8_t *memory_get_ram_ptr() { return ram; }
uint8_t *memory_get_scratchpad_ptr() { return scratchpad; }
const uint32_t &memory_get_ram_bytes() { return s_ram_size; }
const uint32_t *memory_store_hook_executed_pages() { return s_store_hook_executed_pages; }
const uint8_t *memory_get_bios_ptr() { return bios_rom; }
uint32_t memory_get_sr() { return g_psx_sr_ptr ? *g_psx_sr_ptr : 0; }
void memory_set_sr_ptr(uint32_t *sr) { g_psx_sr_ptr = sr; }
uint32_t memory_get_cache_ctrl() { return cache_ctrl; }
uint32_t memory_get_bios_checksum() { return s_bios_checksum; }
void memory_clear_low_boot_scratch() { std::memset(ram, 0, 16); }

int psx_ram_8mb_active() { return s_ram_size > 0x200000; }

int psx_mod_set_main_ram_8mb(int on) {
  s_ram_8mb_requested = on != 0;
  return 1;
}

void psx_ram_reset_size_request() { s_ram_8mb_requested = 0; }

uint32_t psx_ram_apply_size_request() {
  s_ram_size = s_ram_8mb_requested ? 0x800000 : 0x200000;
  g_psx_ram_mask = s_ram_size - 1;
  // The bus masks every address to the RAM size: a 2 MiB run never reaches the rest of
  // the 8 MiB image, which stays untouched (and takes no memory) until a run asks for it;
  // the part a larger size reaches for the first time starts cleared.
  if (s_ram_size + 4 > s_ram_reached) {
    std::memset(ram + s_ram_reached, 0, s_ram_size + 4 - s_ram_reached);
    s_ram_reached = s_ram_size + 4;
  }
  return s_ram_size;
}
