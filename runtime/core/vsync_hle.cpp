// VSync-wait high-level emulation. Owns the configured routine and variable addresses,
// the switches, the two call-site lists of the event-horizon skip and the counters. The
// query path is performed instruction by instruction as the translated routine performs
// it: the same loads and stores, cache fetches at each line entered, per-instruction
// steps on the load scoreboard, and interrupt checks at its branches.
#include "runtime/core/vsync_hle.h"

#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/cyc_load.h"
#include "runtime/core/precise_slice.h"
#include "runtime/support/json_writer.h"

enum : uint32_t {
  kGpuStat = 0x1F801814,
  kTimer1Value = 0x1F801110,
  kVarPage = 0x80090000,  // upper half of the routine's variable addresses
  kMaxSites = 48,
  kMinSkip = 65,
  kMaxSkip = 1200000,
};
enum { v0 = 2, v1 = 3, a0 = 4, s0 = 16, s1 = 17, sp = 29, ra = 31 };

static uint32_t s_cfg_func = 0, s_cfg_counter = 0, s_cfg_gpustat_ptr = 0, s_cfg_timer1_ptr = 0, s_cfg_timer1_cache = 0;
static int s_enabled = 1, s_horizon_enabled = 1, s_extra_horizon_enabled = 1, s_horizon_any = 0;
static uint32_t s_horizon_sites[kMaxSites], s_horizon_site_count = 0;
static uint32_t s_extra_horizon_sites[kMaxSites], s_extra_horizon_site_count = 0;
static uint64_t s_calls = 0, s_handled = 0, s_fallback_mode = 0, s_fallback_diagnostic = 0, s_fallback_layout = 0;
static uint64_t s_horizon_hits = 0, s_horizon_cycles = 0, s_extra_horizon_hits = 0, s_extra_horizon_cycles = 0;
static PsxVsyncLoadHooks s_load_hooks = {};

void psx_vsync_query_hle_set_load_hooks(const PsxVsyncLoadHooks *hooks) {
  s_load_hooks = hooks ? *hooks : PsxVsyncLoadHooks{};
}

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
  s_cfg_func = func;
  s_cfg_counter = counter_addr;
  s_cfg_gpustat_ptr = gpustat_ptr_addr;
  s_cfg_timer1_ptr = timer1_ptr_addr;
  s_cfg_timer1_cache = timer1_cache_addr;
}

const uint32_t &psx_vsync_query_hle_func() { return s_cfg_func; }

int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc) {
  if (!s_cfg_func || s_cfg_func != pc) return 0;
  return psx_vsync_query_hle_enter(cpu, pc, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr, s_cfg_timer1_cache);
}

static bool listed(const uint32_t *sites, uint32_t count, uint32_t ra_value) {
  for (uint32_t i = 0; i < count; i++)
    if (sites[i] == ra_value) return true;
  return false;
}

static void add_site(uint32_t *sites, uint32_t *count, uint32_t ra_value) {
  if (!ra_value || listed(sites, *count, ra_value) || *count >= kMaxSites) return;
  sites[(*count)++] = ra_value;
}

void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra_value) {
  add_site(s_horizon_sites, &s_horizon_site_count, ra_value);
}

void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra_value) {
  add_site(s_extra_horizon_sites, &s_extra_horizon_site_count, ra_value);
}

int psx_vsync_query_hle_set_enabled(int flag) { return s_enabled = flag != 0; }
int psx_vsync_query_hle_set_horizon_enabled(int flag) { return s_horizon_enabled = flag != 0; }
int psx_vsync_query_hle_set_extra_horizon_enabled(int flag) { return s_extra_horizon_enabled = flag != 0; }
int psx_vsync_query_hle_set_horizon_any(int flag) { return s_horizon_any = flag != 0; }

// A game busy-waiting for a CD-ROM load from a known call site: guest time moves on to
// the next device event (or the controller's next interrupt when that event is too close)
// so the data arrives in few host iterations.
static void event_horizon_skip(uint32_t ra_value) {
  if (!s_horizon_enabled || !s_load_hooks.load_in_progress || !s_load_hooks.load_in_progress()) return;
  const bool extra = listed(s_extra_horizon_sites, s_extra_horizon_site_count, ra_value);
  if (!s_horizon_any && !listed(s_horizon_sites, s_horizon_site_count, ra_value) && !(extra && s_extra_horizon_enabled))
    return;
  uint32_t g = interrupts_cycles_to_next_event();
  if (g < kMinSkip && s_load_hooks.cycles_to_irq) {
    const uint32_t h = s_load_hooks.cycles_to_irq(0xFFFFFFFFu);
    if (h >= kMinSkip && h <= 0xFFFFFFFEu) g = h;
  }
  if (g < kMinSkip || g > kMaxSkip) return;
  psx_advance_cycles(g);
  (extra ? s_extra_horizon_hits : s_horizon_hits)++;
  (extra ? s_extra_horizon_cycles : s_horizon_cycles) += g;
}

// The routine's instructions, for their per-instruction steps (the registers each one
// uses); immediates do not matter to the step.
enum : uint32_t {
  kLuiV0 = 0x3C028009,
  kLwV0V0 = 0x8C420000,
  kLuiV1 = 0x3C038009,
  kLwV1V1 = 0x8C630000,
  kAddiuSpDown = 0x27BDFFE0,
  kSwRa = 0xAFBF0018,
  kSwS1 = 0xAFB10014,
  kSwS0 = 0xAFB00010,
  kLwS0V0 = 0x8C500000,
  kLwV0V1 = 0x8C620000,
  kSubuV0 = 0x00431023,
  kAndiS1 = 0x3051FFFF,
  kBgezA0 = 0x04810000,
  kNop = 0,
  kBranch = 0x10000000,
  kLwRa = 0x8FBF0018,
  kLwS1 = 0x8FB10014,
  kLwS0 = 0x8FB00010,
  kJrRa = 0x03E00008,
  kAddiuSpUp = 0x27BD0020,
};

static void step(CPUState *cpu, uint32_t word) { psx_cyc_step(cpu, psx_cyc_dep_res_mask(word)); }

static uint32_t load(CPUState *cpu, uint32_t word, uint32_t address, uint32_t rt) {
  return psx_cyc_load_word(cpu, address, rt, psx_cyc_dep_res_mask(word));
}

static void store(CPUState *cpu, uint32_t word, uint32_t pc, uint32_t address, uint32_t value) {
  step(cpu, word);
  g_debug_last_store_pc = pc;
  cpu->write_word(address, value);
}

// The end of a block: the batch flushed and interrupts checked before `next`.
static void block_end(CPUState *cpu, uint32_t next) {
  psx_cyc_batch_flush();
  psx_check_interrupts_at_inline(cpu, next);
}

// The routine's query path (a0 < 0), from its entry F to its return.
static void query_path(CPUState *cpu, uint32_t F, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                       uint32_t timer1_cache) {
  uint32_t *r = cpu->gpr;
  g_psx_cyc_bb_defer++;  // as inside the translated function: the batch has no limit
  psx_note_fn_entry(F);
  psx_icache_fetch_inline(cpu, F);
  step(cpu, kLuiV0);
  r[v0] = kVarPage;
  r[v0] = load(cpu, kLwV0V0, gpustat_ptr, v0);
  step(cpu, kLuiV1);
  r[v1] = kVarPage;
  r[v1] = load(cpu, kLwV1V1, timer1_ptr, v1);

  psx_icache_fetch_inline(cpu, F + 16);
  step(cpu, kAddiuSpDown);
  r[sp] -= 32;
  store(cpu, kSwRa, F + 20, r[sp] + 24, r[ra]);
  store(cpu, kSwS1, F + 24, r[sp] + 20, r[s1]);
  store(cpu, kSwS0, F + 28, r[sp] + 16, r[s0]);

  // GPUSTAT and the root counter are charged as loads; the devices are not read.
  psx_icache_fetch_inline(cpu, F + 32);
  psx_cyc_load_word_timing_only(cpu, kGpuStat, s0, psx_cyc_dep_res_mask(kLwS0V0));
  r[s0] = 0;
  psx_cyc_load_word_timing_only(cpu, kTimer1Value, v0, psx_cyc_dep_res_mask(kLwV0V1));
  r[v0] = 0;
  step(cpu, kLuiV1);
  r[v1] = kVarPage;
  r[v1] = load(cpu, kLwV1V1, timer1_cache, v1);

  psx_icache_fetch_inline(cpu, F + 48);
  step(cpu, kSubuV0);
  r[v0] -= r[v1];
  step(cpu, kAndiS1);
  r[s1] = r[v0] & 0xFFFF;
  step(cpu, kBgezA0);  // a0 < 0: not taken
  step(cpu, kNop);
  block_end(cpu, F + 64);

  psx_icache_fetch_inline(cpu, F + 64);
  step(cpu, kLuiV0);
  r[v0] = kVarPage;
  r[v0] = load(cpu, kLwV0V0, counter, v0);
  step(cpu, kBranch);
  step(cpu, kNop);
  block_end(cpu, F + 304);

  psx_icache_fetch_inline(cpu, F + 304);
  r[ra] = load(cpu, kLwRa, r[sp] + 24, ra);
  r[s1] = load(cpu, kLwS1, r[sp] + 20, s1);
  r[s0] = load(cpu, kLwS0, r[sp] + 16, s0);
  const uint32_t ret = r[ra];
  step(cpu, kJrRa);
  psx_icache_fetch_inline(cpu, F + 320);
  step(cpu, kAddiuSpUp);
  r[sp] += 32;
  psx_fn_exit(cpu, ret);
}

int psx_vsync_query_hle_enter(CPUState *cpu, uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                              uint32_t timer1_cache) {
  s_calls++;
  if (!s_enabled || cpu->gpr[a0] != 0xFFFFFFFFu) {
    s_fallback_mode++;
    return 0;
  }
  if (psx_precise_mode()) {
    s_fallback_diagnostic++;
    return 0;
  }
  if (cpu->read_word(gpustat_ptr) != kGpuStat || cpu->read_word(timer1_ptr) != kTimer1Value) {
    s_fallback_layout++;
    return 0;
  }
  s_handled++;
  event_horizon_skip(cpu->gpr[ra]);
  query_path(cpu, func, counter, gpustat_ptr, timer1_ptr, timer1_cache);
  return 1;
}

int psx_vsync_query_hle_stats_json(char *buffer, size_t size) {
  PsxJsonWriter j(buffer, size);
  j.add(
      "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,\"calls\":%llu,"
      "\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,\"fallback_layout\":%llu,"
      "\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,\"extra_horizon_sites\":%u,"
      "\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
      s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any, (unsigned long long)s_calls,
      (unsigned long long)s_handled, (unsigned long long)s_fallback_mode, (unsigned long long)s_fallback_diagnostic,
      (unsigned long long)s_fallback_layout, s_horizon_site_count, (unsigned long long)s_horizon_hits,
      (unsigned long long)s_horizon_cycles, s_extra_horizon_site_count, (unsigned long long)s_extra_horizon_hits,
      (unsigned long long)s_extra_horizon_cycles);
  return j.written();
}

void psx_vsync_query_hle_horizon_totals(uint64_t *hits, uint64_t *cycles) {
  if (hits) *hits = s_horizon_hits + s_extra_horizon_hits;
  if (cycles) *cycles = s_horizon_cycles + s_extra_horizon_cycles;
}

void psx_vsync_query_hle_reset() {
  psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
  s_enabled = s_horizon_enabled = s_extra_horizon_enabled = 1;
  s_horizon_any = 0;
  s_horizon_site_count = s_extra_horizon_site_count = 0;
  s_calls = s_handled = s_fallback_mode = s_fallback_diagnostic = s_fallback_layout = 0;
  s_horizon_hits = s_horizon_cycles = s_extra_horizon_hits = s_extra_horizon_cycles = 0;
}
