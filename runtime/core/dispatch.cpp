// The dispatcher: the loop that turns each next guest address into running code, in a
// fixed order of candidates (mod guest functions, BIOS emulation, the BIOS call vectors,
// the dirty-RAM path for game code, the active BIOS's sorted table, the unknown-address
// trap), with the call-return contract of nested guest calls. BIOS units forward their
// two dispatch functions here with their table.
#include "runtime/core/dispatch.h"

#include <algorithm>
#include <iterator>

#include "runtime/core/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interp_probes.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/segment_ledger.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxDebugHooks &s_debug_hooks = psx_hooks_debug();
static const PsxModHooks &s_mod_hooks = psx_hooks_mod();

// Read on every dispatch: the slots are fetched once.
static PsxBiosHleHook *const s_bios_hle_hook = psx_bios_hle_hook_slot();
static const uint32_t *const s_bios_hle_watch = psx_bios_hle_watch_slot();
static const uint32_t *const s_guest_functions = psx_hooks_guest_functions_slot();

PsxDispatchState g_psx_dispatch;
static int s_call_bail = 0;
const int &psx_dispatch_call_bail() { return s_call_bail; }
void psx_dispatch_set_call_bail(int bail) { s_call_bail = bail; }

int psx_dispatch_depth() { return g_psx_dispatch.depth; }
int psx_dispatch_call_unit_depth() { return g_psx_dispatch.call_unit_depth; }
void psx_dispatch_set_call_unit_depth(int depth) { g_psx_dispatch.call_unit_depth = depth; }
void psx_dispatch_note_bail_first() { g_psx_dispatch.bail_first++; }
void psx_dispatch_note_bail_resolved() { g_psx_dispatch.bail_resolved++; }
PsxDispatchCounts psx_dispatch_counts() {
  return {__atomic_load_n(&g_psx_dispatch.bail_first, __ATOMIC_RELAXED), __atomic_load_n(&g_psx_dispatch.bail_resolved, __ATOMIC_RELAXED),
          __atomic_load_n(&g_psx_dispatch.bail_flattened, __ATOMIC_RELAXED),
          __atomic_load_n(&g_dispatch_static_hits, __ATOMIC_RELAXED)};
}
int *psx_dispatch_depth_slot() { return &g_psx_dispatch.depth; }
uint64_t *psx_dispatch_static_hits_slot() { return &g_dispatch_static_hits; }
uint64_t *psx_dispatch_bail_flattened_slot() { return &g_psx_dispatch.bail_flattened; }
uint64_t *psx_dispatch_bail_first_slot() { return &g_psx_dispatch.bail_first; }
const int *psx_dispatch_call_unit_depth_slot() { return &g_psx_dispatch.call_unit_depth; }
uint64_t *psx_dispatch_bail_resolved_slot() { return &g_psx_dispatch.bail_resolved; }

int psx_dispatch_depth_exchange(int depth) {
  const int old = g_psx_dispatch.depth;
  g_psx_dispatch.depth = depth;
  return old;
}

int psx_dispatch_call_bail_take() {
  const int pending = s_call_bail != 0;
  s_call_bail = 0;
  return pending;
}

// The game's start is watched from the first dispatch on.
static uint32_t s_dispatch_watch = PSX_WATCH_GAME_START;
const uint32_t &psx_dispatch_watch() { return s_dispatch_watch; }
void psx_dispatch_watch_set(uint32_t bits) { __atomic_fetch_or(&s_dispatch_watch, bits, __ATOMIC_RELAXED); }
void psx_dispatch_watch_clear(uint32_t bits) { __atomic_fetch_and(&s_dispatch_watch, ~bits, __ATOMIC_RELAXED); }
uint64_t g_dispatch_static_hits = 0;

// The BIOS layout the dispatch tables' canonical addresses follow: the kernel runs from
// its RAM copy (listed by RAM address), the shell from its RAM copy (listed by the ROM
// address it was copied from).
enum : uint32_t {
  kKernelLo = 0x500, kKernelHi = 0x4B9F,
  kKernelRomLo = 0x1FC1E4D4, kKernelRomHi = 0x1FC22B73, kKernelRomToRam = 0x1FC1DFD4,
  kShellLo = 0x30000, kShellHi = 0x43D43, kShellRamToRom = 0x1FBDA500,
  kShellRomLo = 0x1FC0A500, kShellRomHi = 0x1FC1E243, kShellHome = 0x80030000,
  kRomLo = 0x1FC00000, kRomHi = 0x1FC7FFFF,
  kScratchPage = 0x1F800000
};

void psx_dispatch(CPUState *cpu, uint32_t pc) {
  PsxBiosBackend *bios = psx_bios_active_backend();
  if (bios && bios->dispatch) bios->dispatch(cpu, pc);
}

void psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc) {
  PsxBiosBackend *bios = psx_bios_active_backend();
  if (bios && bios->dispatch_call) bios->dispatch_call(cpu, pc, return_pc);
}

static void charge_instruction(CPUState *cpu, uint32_t address, uint32_t mask) {
  psx_icache_fetch(cpu, address);
  psx_cyc_step(cpu, mask);
}

// The BIOS call vectors hold a jump stub; it is decoded and charged instead of run.
static bool dispatch_call_vector(CPUState *cpu, uint32_t a, uint32_t phys) {
  uint32_t w0 = cpu->read_word(phys), w1 = cpu->read_word(phys + 4);
  uint32_t w2 = cpu->read_word(phys + 8), w3 = cpu->read_word(phys + 12);
  uint32_t target;
  if ((w0 >> 16) == 0x3C08 && (w1 >> 16) == 0x2508 && w2 == 0x01000008 && w3 == 0) {  // lui/addiu t0; jr t0
    target = (w0 << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFF);
    charge_instruction(cpu, a, 0x100);
    charge_instruction(cpu, a + 4, 0x100);
    charge_instruction(cpu, a + 8, 0x101);
    charge_instruction(cpu, a + 12, 1);
  } else if ((w0 >> 16) == 0x2408 && w1 == 0x01000008 && w2 == 0 && w3 == 0) {  // li t0; jr t0
    target = (uint32_t)(int32_t)(int16_t)(w0 & 0xFFFF);
    charge_instruction(cpu, a, 0x101);
    charge_instruction(cpu, a + 4, 0x101);
    charge_instruction(cpu, a + 8, 1);
  } else {
    return false;
  }
  cpu->gpr[8] = target;
  cpu->pc = target;
  return true;
}

// The address under which the BIOS table lists code at physical `phys`.
static uint32_t canonical_address(uint32_t phys) {
  uint32_t c = phys < 0x800000 ? phys & g_psx_ram_mask : phys;
  if (c >= kKernelRomLo && c <= kKernelRomHi) c -= kKernelRomToRam;
  if (c >= kShellLo && c <= kShellHi) c += kShellRamToRom;
  return c;
}

static const PsxBiosDispatchEntry *find_bios_entry(const PsxBiosDispatchEntry *table, uint32_t count, uint32_t c) {
  int64_t lo = 0, hi = (int64_t)count - 1;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    if (table[mid].address == c) return &table[mid];
    if (table[mid].address > c) hi = mid - 1;
    else lo = mid + 1;
  }
  return nullptr;
}

// The table's answers by canonical address, remembered: every call into and return to
// game code asks the table first, and the answer for an address never changes while the
// table is the same one.
enum : uint32_t { kLookupSlots = 4096, kNoKey = 0xFFFFFFFFu };
struct BiosLookups {
  const PsxBiosDispatchEntry *table = nullptr;
  uint32_t count = 0;
  uint32_t key[kLookupSlots];
  const PsxBiosDispatchEntry *entry[kLookupSlots];
};
static BiosLookups s_lookups;

// A table not seen before, or an address not remembered: out of line.
static __attribute__((noinline)) const PsxBiosDispatchEntry *find_bios_entry_remember(
    const PsxBiosDispatchEntry *table, uint32_t count, uint32_t c, uint32_t i) {
  BiosLookups &l = s_lookups;
  if (l.table != table || l.count != count) {
    l.table = table;
    l.count = count;
    std::fill(std::begin(l.key), std::end(l.key), (uint32_t)kNoKey);
  }
  l.key[i] = c;
  l.entry[i] = find_bios_entry(table, count, c);
  return l.entry[i];
}

// Inline: every dispatch of game text asks (and almost always finds the answer here).
static inline __attribute__((always_inline)) const PsxBiosDispatchEntry *find_bios_entry_remembered(
    const PsxBiosDispatchEntry *table, uint32_t count, uint32_t c) {
  const BiosLookups &l = s_lookups;
  const uint32_t i = (c >> 2) & (kLookupSlots - 1);
  if (l.table == table && l.count == count && l.key[i] == c) return l.entry[i];
  return find_bios_entry_remember(table, count, c, i);
}

// How game text the BIOS table does not list (outside the shell and the kernel) is
// served, remembered by address: nearly every dispatch is such text, and the answer
// holds while the table and the RAM size stay the same (registering a game unit forgets
// every answer). A table is known by its address alone: its generated dispatcher always
// passes it with its own length.
enum : uint8_t {
  kRouteOther = 0,      // not such text
  kRouteText = 1,       // such text: the dirty-RAM path
  kRoutePlainText = 2,  // such text at no probe site and not the exception sentinel
};
struct GameTextRoutes {
  const PsxBiosDispatchEntry *table = nullptr;
  uint32_t ram_mask = 0;
  uint32_t key[kLookupSlots];
  uint8_t route[kLookupSlots];
};
static GameTextRoutes s_routes;

static __attribute__((noinline)) uint8_t game_text_route_find(const PsxBiosDispatchEntry *table, uint32_t count,
                                                              uint32_t a, uint32_t i) {
  GameTextRoutes &r = s_routes;
  if (r.table != table || r.ram_mask != g_psx_ram_mask) {
    r.table = table;
    r.ram_mask = g_psx_ram_mask;
    std::fill(std::begin(r.key), std::end(r.key), (uint32_t)kNoKey);
  }
  const uint32_t phys = a & 0x1FFFFFFF, c = canonical_address(phys);
  const bool in_shell = phys >= kShellLo && phys <= kShellHi;
  const bool unlisted = psx_game_address_in_text(a) && !in_shell && (c < kKernelLo || c > kKernelHi) &&
                        !find_bios_entry_remembered(table, count, c);
  const bool plain = a != PSX_EXCEPTION_SENTINEL && !interp_probes_is_dispatch_site(a);
  r.key[i] = a;
  r.route[i] = !unlisted ? kRouteOther : plain ? kRoutePlainText : kRouteText;
  return r.route[i];
}

static inline __attribute__((always_inline)) uint8_t game_text_route(const PsxBiosDispatchEntry *table,
                                                                     uint32_t count, uint32_t a) {
  const GameTextRoutes &r = s_routes;
  const uint32_t i = (a >> 2) & (kLookupSlots - 1);
  if (r.key[i] == a && r.table == table && r.ram_mask == g_psx_ram_mask) return r.route[i];
  return game_text_route_find(table, count, a, i);
}

void psx_dispatch_forget_game_routes() { std::fill(std::begin(s_routes.key), std::end(s_routes.key), (uint32_t)kNoKey); }

// Where code listed at canonical `c` runs (0 = nowhere in particular).
static uint32_t home_address(uint32_t c) {
  if (c >= kKernelLo && c <= kKernelHi) return c;
  if (c >= kShellRomLo && c <= kShellRomHi) return kShellHome + (c - kShellRomLo);
  if (c >= kRomLo && c <= kRomHi) return c | 0xA0000000u;
  return 0;
}

static bool in_scratch_page(uint32_t sp) { return (sp & 0xFFFFFC00u) == kScratchPage; }

// One dispatched step for address a: runs whatever serves it, leaving the next address in pc.
static void dispatch_one(const PsxBiosDispatchEntry *table, uint32_t count, CPUState *cpu, uint32_t a,
                         uint32_t return_pc) {
  if (s_debug_hooks.fntrace_record) s_debug_hooks.fntrace_record(cpu, a);
  cpu->pc = 0;
  uint32_t phys = a & 0x1FFFFFFF;
  if (*s_guest_functions && s_mod_hooks.dispatch_guest_function &&
      s_mod_hooks.dispatch_guest_function(cpu, a))
    return;
  // BIOS emulation's own hook serves the call vectors and the address it watches, and is
  // offered nothing else; a hook set from elsewhere is offered every address.
  const PsxBiosHleHook hle = *s_bios_hle_hook;
  if (hle && (phys <= 0xC0 || phys == *s_bios_hle_watch || hle != bios_hle_dispatch) && hle(cpu, phys)) {
    cpu->pc = cpu->gpr[31];
    return;
  }
  if ((phys == 0xA0 || phys == 0xB0 || phys == 0xC0) && dispatch_call_vector(cpu, a, phys)) return;

  if (const uint8_t route = game_text_route(table, count, a)) {
    // Game text the BIOS table does not list goes to the dirty-RAM path whether it was
    // written to or not: that is asked only when the path declines it (a written
    // address is offered twice).
    if (route == kRoutePlainText ? dirty_ram_dispatch_plain_text(cpu, a, return_pc)
                                 : dirty_ram_dispatch(cpu, a, return_pc))
      return;
    if (dirty_ram_is_dirty(phys) && dirty_ram_dispatch(cpu, a, return_pc)) return;
    psx_unknown_dispatch(cpu, a, canonical_address(phys));
    return;
  }
  const bool in_text = psx_game_address_in_text(a) != 0;
  const bool in_shell = phys >= kShellLo && phys <= kShellHi;
  const uint32_t c = canonical_address(phys);
  bool native = in_shell && in_text && dirty_ram_text_native_ok(phys);
  if (((in_shell && fntrace_is_game_started()) || native || (in_text && dirty_ram_is_dirty(phys))) &&
      dirty_ram_dispatch(cpu, a, return_pc))
    return;

  const PsxBiosDispatchEntry *e = find_bios_entry_remembered(table, count, c);
  if (e && c >= kKernelLo && c <= kKernelHi && !psx_kernel_bless_dispatchable(c)) e = nullptr;
  if (!e) {
    if (!dirty_ram_dispatch(cpu, a, return_pc)) psx_unknown_dispatch(cpu, a, c);
    return;
  }
  uint32_t home = home_address(c);
  memory_set_current_function(c);
  if (s_debug_hooks.trace_dispatch) s_debug_hooks.trace_dispatch(c);
  if (home && ((home ^ a) & 0xE0000000u))
    psx_segment_miss_record_kind(a, home, cpu->gpr[31], cpu->gpr[29], (uint32_t)psx_machine_frame(), 1);
  cpu->pc = e->resume;
  e->function(cpu);
  g_dispatch_static_hits++;
}

void psx_dispatch_impl(const PsxBiosDispatchEntry *table, uint32_t count, CPUState *cpu, uint32_t pc,
                       uint32_t return_pc) {
  const int depth = g_psx_dispatch.depth++;
  const uint32_t s = cpu->gpr[29];
  const uint32_t r = return_pc;
  uint32_t a = pc;
  for (;;) {
    dispatch_one(table, count, cpu, a, r);
    if (g_psx_irq_gates[0]) psx_rfe_escape_check(cpu);  // it acts only inside a handler
    const uint32_t t = cpu->pc;
    if (s_call_bail) {
      if (r && t == r && cpu->gpr[29] == s) {  // the call that failed to return ends here
        s_call_bail = 0;
        g_psx_dispatch.bail_resolved++;
        cpu->pc = 0;
        break;
      }
      if (depth) {  // unwind: the outer levels resolve or flatten it
        g_psx_dispatch.depth--;
        return;
      }
      s_call_bail = 0;
      g_psx_dispatch.bail_flattened++;
      a = t;
      continue;
    }
    if (t == 0 && r == 0) {
      g_psx_dispatch.depth--;
      if (!depth) psx_check_interrupts(cpu);
      return;
    }
    if (t == 0) {
      if (cpu->gpr[29] == s && cpu->gpr[31] == r) break;
      g_psx_dispatch.bail_first++;
      s_call_bail = 1;
      cpu->pc = cpu->gpr[31];
      if (depth) {
        g_psx_dispatch.depth--;
        return;
      }
      s_call_bail = 0;
      g_psx_dispatch.bail_flattened++;
      a = cpu->gpr[31];
      continue;
    }
    if (t != r) {
      a = t;
      continue;
    }
    // Back at the return address: ours only on the stack we were called with (or when
    // the guest moved its stack to or from the scratchpad during the call).
    if (cpu->gpr[29] == s || (cpu->gpr[31] == r && in_scratch_page(s) != in_scratch_page(cpu->gpr[29]))) {
      cpu->pc = 0;
      break;
    }
    a = r;
  }
  g_psx_dispatch.depth--;
  if (!depth) {
    psx_check_interrupts_at(cpu, r);
    if (cpu->pc == r) cpu->pc = 0;
  }
}
