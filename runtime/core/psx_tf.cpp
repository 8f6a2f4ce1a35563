// The timed forms' out-of-line halves (psx_cpu.h): the gates' record, the full check a
// chained transfer falls back to, and where a form leaves for its ordinary form.
#include "runtime/core/timing.h"
#include "runtime/include/psx_cpu.h"

namespace {

// Loads need the load model and no capture or replay watching them; byte loads also no
// read watch or transfer; stores none of the bus's reasons to see every store.
constexpr uint32_t kTfgLoads = PSX_TFG_LOAD_MODEL | PSX_TFG_LOCKSTEP | PSX_TFG_SHARDS;
constexpr uint32_t kTfgByteLoads = PSX_TFG_READ_WATCH | PSX_TFG_DMA;
constexpr uint32_t kTfgStores = PSX_TFG_LOCKSTEP | PSX_TFG_SHARDS | PSX_TFG_RENDER_PASS | PSX_TFG_TRACK_STORE |
                                PSX_TFG_HOST_STORE | PSX_TFG_DMA | PSX_TFG_STORE_WATCH | PSX_TFG_OVERLAY_FLUSH;
constexpr uint32_t kTfgCache = PSX_TFG_CACHE_ON | PSX_TFG_CACHE_UNSET;

constexpr uint32_t gates_open(uint32_t closed) {
  uint32_t open = 0;
  if (closed & PSX_TFG_TIME) open |= PSX_TF_SHUT;
  if (closed & PSX_TFG_SLOW) open |= PSX_TF_SLOW_TIME;
  if (!(closed & kTfgLoads)) open |= PSX_TF_LOADS;
  if (!(closed & kTfgByteLoads)) open |= PSX_TF_BYTE_LOADS;
  if (!(closed & kTfgStores)) open |= PSX_TF_STORES;
  if (!(closed & kTfgCache))
    open |= PSX_TF_NO_CACHE;
  else if ((closed & kTfgCache) == PSX_TFG_CACHE_ON)
    open |= PSX_TF_CACHE;
  constexpr uint32_t all = PSX_TF_LOADS | PSX_TF_BYTE_LOADS | PSX_TF_STORES | PSX_TF_NO_CACHE;
  if ((open & all) == all) open |= PSX_TF_FREE;
  return open;
}

// As the inputs start: the load switches not read yet, nor the cache model's.
constexpr uint32_t kClosedAtStart = PSX_TFG_LOAD_MODEL | PSX_TFG_CACHE_UNSET;

}  // namespace

PsxTfGates g_psx_tf_gates = {gates_open(kClosedAtStart), kClosedAtStart};

void psx_tf_gates_derive() { g_psx_tf_gates.open = gates_open(g_psx_tf_gates.closed); }

int32_t g_psx_tf_room0;
uint32_t g_psx_tf_polls0;

void psx_tf_check_full(CPUState *cpu, int32_t room, uint32_t polls, uint32_t next_pc) {
  const PsxTfChain ch = {room, polls, 0};
  const bool polls_due = g_psx_tf_polls0 != 0;  // a quiet chain's polls ran out
  psx_tf_chain_end(&ch);
  if (room <= 0) {  // the transfer's flush reaches the deadline: the devices first
    psx_devices_service_to_now();
    psx_check_interrupts_at_inline(cpu, next_pc);
  } else if (polls_due || g_psx_guest_time_frozen || !psx_check_interrupts_quiet_flushed(cpu)) {
    psx_check_interrupts_at(cpu, next_pc);
  }
}

void psx_tf_chain_close(int32_t room, uint32_t polls) {
  const PsxTfChain ch = {room, polls, 0};
  psx_tf_chain_end(&ch);
}

void psx_tf_exit(CPUState *cpu, const PsxTfExit *x, uint32_t r, uint32_t c, uint32_t first, uint32_t free,
                 int32_t room, uint32_t polls) {
  const uint32_t steps1 = x->steps1;
  const uint8_t latency = psx_tf_latency(cpu);
  free = psx_tf_min(free, steps1);  // what the credit absorbed up to here
  // The credit register's entry first: the form's own writes may land on it.
  if (!x->phase1)
    cpu->load_slack[r] = 0;
  else if (steps1)
    cpu->load_slack[r] = (uint8_t)psx_tf_credit_left(c, first, free, steps1);
  for (uint64_t m = x->written; m; m &= m - 1) {
    const unsigned i = (unsigned)__builtin_ctzll(m);
    cpu->load_slack[i] = x->value[i];
  }
  if (x->latency32) cpu->load_slack[32] = latency;
  if (x->sr != 0xFF) cpu->load_slack_reg = x->sr;
  if (x->lr != 0xFF) cpu->load_last_reg = x->lr;
  if (x->pr != 0xFF) cpu->load_pending_reg = x->pr;
  if (x->loaded) cpu->load_pending_latency = 5;
  if (x->stores) {
    g_guest_store_count += x->stores;
    g_debug_last_store_pc = x->last_store;
  }
  psx_tf_chain_close(room - (int32_t)(x->cycles - free), polls);
}

uint8_t *psx_tf_ram_span(uint32_t base, uint32_t lo, uint32_t len, uint32_t align, int stores) {
  const uint32_t first = base + lo, last = first + (len - 1);
  // RAM windows are 8 MiB apart and start at multiples of 8 MiB.
  if ((base & align) || !psx_cyc_ram_address(first) || last < first || (first ^ last) >= 0x800000u) return nullptr;
  const uint32_t p = first & 0x1FFFFFFFu & g_psx_ram_mask;
  if (p + (len - 1) > g_psx_ram_mask) return nullptr;
  if (stores)
    for (uint32_t page = p >> 12; page <= (p + (len - 1)) >> 12; page++)
      if (psx_store_hooked(page << 12)) return nullptr;
  return g_psx_ram + p;
}

uint64_t psx_tf_window_find(uint32_t address, int stores) {
  if (!psx_cyc_ram_address(address)) return 0;
  const uint32_t mirror = address & ~g_psx_ram_mask, page = (address & 0x1FFFFFFFu & g_psx_ram_mask) >> 12;
  if (!stores) return (uint64_t)mirror << 32 | (g_psx_ram_mask + 1);
  // The run of pages no hook watches around `page`, within its word of the hooks' bitmap.
  const uint32_t word = g_psx_store_hook_pages[page >> 5], bit = page & 31;
  if ((word >> bit) & 1) return 0;
  const uint32_t below = word & ((1u << bit) - 1), above = bit == 31 ? 0 : word >> (bit + 1);
  const uint32_t first = (page & ~31u) + (below ? 32 - (uint32_t)__builtin_clz(below) : 0);
  uint32_t last = above ? page + (uint32_t)__builtin_ctz(above) : page | 31;
  if (last > g_psx_ram_mask >> 12) last = g_psx_ram_mask >> 12;
  return (uint64_t)(mirror + (first << 12)) << 32 | (last - first + 1) << 12;
}
