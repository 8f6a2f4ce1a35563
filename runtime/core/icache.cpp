// Instruction cache model: 256 lines of four words, tags only. A miss in cached
// segments refills the line from the missed word on (7 - word index cycles); uncached
// fetches (KSEG1) cost 4 cycles and leave the tags alone.
#include "runtime/core/icache.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/timing.h"
#include "runtime/support/psx_switch.h"

uint32_t g_psx_icache_tv[1024];
int g_psx_icache_active = -1;
static uint64_t s_epoch = 0;
const uint64_t &psx_icache_epoch() { return s_epoch; }

static uint32_t s_saved_tv[1024];  // the table at record_begin
static uint32_t s_live_tv[1024];   // the live table set aside during a replay
static int s_icache_shadow_state = 0;  // 0 idle, 1 recording, 2 replaying

static void invalidate_all() {
  for (uint32_t &e : g_psx_icache_tv) e = 1;
  s_epoch++;
}

int psx_icache_enabled() { return psx_switch_on(PSX_SW_ICACHE); }

void psx_icache_set_active(int active) {
  g_psx_icache_active = active;
  psx_tf_gate_set(PSX_TFG_CACHE_ON, active > 0);
  psx_tf_gate_set(PSX_TFG_CACHE_UNSET, active < 0);
}

void psx_icache_reset() {
  invalidate_all();
  psx_icache_set_active(psx_icache_enabled());
}

void psx_icache_restore_tags(const uint32_t tags[1024]) {
  std::memcpy(g_psx_icache_tv, tags, sizeof g_psx_icache_tv);
  s_epoch++;
}

// During a lockstep replay the cache is modelled only by a shadow replay.
static bool replay_blocks_model() { return g_ls_replay_active && s_icache_shadow_state != 2; }

// Whether a fetch is modelled while a replay runs or the model is off or not started yet
// (started here); kept out of the miss's own path, which runs for every uncached fetch.
__attribute__((noinline)) static bool fetch_modelled_slow() {
  if (replay_blocks_model()) return false;
  if (g_psx_icache_active < 0) {
    invalidate_all();
    psx_icache_set_active(psx_icache_enabled());
  }
  return g_psx_icache_active != 0;
}

// The model's miss: 1 when the fetch stalled the pipeline (the load shadow's credit lost).
static int fetch_miss(CPUState *cpu, uint32_t address) {
  if (__builtin_expect(g_ls_replay_active || g_psx_icache_active <= 0, 0) && !fetch_modelled_slow()) return 0;
  uint32_t *line = &g_psx_icache_tv[(address & 0xFF0) >> 2];
  uint32_t w = (address >> 2) & 3;
  if (line[w] == address) return 0;
  if (address >= 0xA0000000u) {
    psx_icache_uncached_miss(cpu);
    return 1;
  }
  psx_icache_stall(cpu);
  // The line refills from the missed word on: the words before it stay invalid (tag + 2).
  static constexpr uint32_t kRefill[4][4] = {{0, 4, 8, 12}, {6, 4, 8, 12}, {6, 10, 8, 12}, {6, 10, 14, 12}};
  const uint32_t base = address & ~0xFu;
  for (uint32_t i = 0; i < 4; i++) line[i] = base + kRefill[w][i];
  s_epoch++;
  psx_cpu_charge(7 - w);
  return 1;
}

void psx_icache_fetch_miss(CPUState *cpu, uint32_t address) { fetch_miss(cpu, address); }

void psx_icache_fetch(CPUState *cpu, uint32_t address) {
  if (g_psx_icache_active > 0 && g_psx_icache_tv[(address & 0xFFC) >> 2] == address) return;
  psx_icache_fetch_miss(cpu, address);
}

int psx_icache_fetch_fn(CPUState *cpu, uint32_t address) {
  if (g_psx_icache_active > 0 && g_psx_icache_tv[(address & 0xFFC) >> 2] == address) return 0;
  return fetch_miss(cpu, address);
}

void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value) {
  if (replay_blocks_model()) return;
  if ((cache_ctrl & 7) == 0 || !(cache_ctrl & 0x800)) return;
  if (g_psx_icache_active < 0) psx_icache_reset();
  if (!g_psx_icache_active) return;
  uint32_t base = address & ~0xFu;
  uint32_t v = (cache_ctrl & 4) ? value << (8 * (address & 3)) : 0;
  uint32_t *line = &g_psx_icache_tv[(address & 0xFF0) >> 2];
  for (uint32_t i = 0; i < 4; i++) line[i] = base + 4 * i + (((v >> i) & 1) ? 0 : 2);
  s_epoch++;
}

int psx_icache_shadow_record_begin() {
  if (s_icache_shadow_state != 0) return 0;
  std::memcpy(s_saved_tv, g_psx_icache_tv, sizeof s_saved_tv);
  s_icache_shadow_state = 1;
  return 1;
}

int psx_icache_shadow_replay_begin() {
  if (s_icache_shadow_state != 1) return 0;
  std::memcpy(s_live_tv, g_psx_icache_tv, sizeof s_live_tv);
  std::memcpy(g_psx_icache_tv, s_saved_tv, sizeof s_saved_tv);
  s_epoch++;
  s_icache_shadow_state = 2;
  return 1;
}

void psx_icache_shadow_replay_end() {
  if (s_icache_shadow_state == 2) {
    std::memcpy(g_psx_icache_tv, s_live_tv, sizeof s_live_tv);
    s_epoch++;
  }
  s_icache_shadow_state = 0;
}

void psx_icache_shadow_abort() { psx_icache_shadow_replay_end(); }

int psx_icache_shadow_replaying() { return s_icache_shadow_state == 2; }
