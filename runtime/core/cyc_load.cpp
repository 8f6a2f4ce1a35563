// Memory access timing: the load scoreboard's updates for loads, the wait states of
// each memory region, the timed load entry points of generated code, the interpreter and
// native modules, and the switches that change the model ("PSX_LOAD_DELAY",
// "PSX_MMIO_WAIT", "PSX_POLL_PROOF").
#include "runtime/core/cyc_load.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/ds_data_shards.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/support/psx_switch.h"

// Works out what a guest load costs in cycles, apart from the value it returns. The timed loads
// settle the scoreboard in the CPU state through psx_cyc_load_timing, and psx_cyc_readmem then
// charges the wait and records the target as the pending load. The value is fetched afterwards,
// from the bus or, for some loads, straight from RAM when no hook needs to see the read. The
// switches must be read again for a changed setting to take effect.
int g_psx_load_fast = 0;

static int s_load_delay = 1;
static int s_mmio_wait = 1;
static uint32_t s_poll_proof = 0;

void psx_cyc_load_read_switches() {
  s_load_delay = psx_switch_on(PSX_SW_LOAD_DELAY);
  s_mmio_wait = psx_switch_on(PSX_SW_MMIO_WAIT);
  const int64_t n = psx_switch_int(PSX_SW_POLL_PROOF);
  // Clamped to 0 to 0xFFFF: -1 turns the extra charge off and 70000 becomes 65535.
  s_poll_proof = n > 0 ? (uint32_t)(n > 0xFFFF ? 0xFFFF : n) : 0;
  // The inline RAM path charges the plain RAM wait only.
  g_psx_load_fast = s_load_delay && s_poll_proof == 0;
  // The gate is the inverse of the fast flag, so both have to change together.
  psx_tf_gate_set(PSX_TFG_LOAD_MODEL, !g_psx_load_fast);
}

int cyc_load_delay_enabled() { return s_load_delay; }

static bool in_range(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

// Wait states of a read at physical address `p`.
static uint32_t wait_states(uint32_t p, uint32_t width) {
  // RAM costs the same for every width, and the 8 MiB window includes its mirrors.
  if (p < 0x800000) return 3;
  if (!in_range(p, 0x1F801000, 0x1F802FFF) || !s_mmio_wait) return 0;
  if (in_range(p, 0x1F801C00, 0x1F801FFF)) return width == 4 ? 36 : 16;
  // The cost grows with the width here: 6 for a byte, 24 for a word.
  if (in_range(p, 0x1F801800, 0x1F80180F)) return 6 * width;
  if (in_range(p, 0x1F801000, 0x1F801023) || in_range(p, 0x1F801040, 0x1F80105F) ||
      in_range(p, 0x1F801070, 0x1F801077) || in_range(p, 0x1F801080, 0x1F8010FF) ||
      in_range(p, 0x1F801100, 0x1F80113F) || in_range(p, 0x1F801810, 0x1F801817) ||
      in_range(p, 0x1F801820, 0x1F801827))
    return 1;
  return 0;
}

void psx_cyc_readmem(CPUState *cpu, uint32_t phys, uint32_t width, uint32_t base, uint32_t rt) {
  // The old index is needed to clear its slack, so it is reset only afterwards.
  cpu->load_slack[cpu->load_slack_reg] = 0;
  cpu->load_slack_reg = 0;
  if (phys >= 0x1F800000 && phys <= 0x1F8003FF) {  // the scratchpad answers without waiting
    cpu->load_pending_latency = 0;
    cpu->load_pending_reg = (uint8_t)rt;
    return;
  }
  const uint32_t latency = base + wait_states(phys, width);
  cpu->load_pending_latency = latency;
  // A CPU load from RAM has latency 2 + 3 = 5, and is charged 7 when load_last_reg is 32, a value
  // past the last real register.
  psx_cpu_charge(latency + (cpu->load_last_reg == 32 ? 2 : 0));
  cpu->load_pending_reg = (uint8_t)rt;
  if (phys < 0x800000 && s_poll_proof && !g_ls_replay_active) psx_cpu_charge(s_poll_proof);
}

void psx_cyc_load_timing(CPUState *cpu, uint32_t address, uint32_t width, uint32_t rt, uint32_t mask) {
  if (!s_load_delay) return;
  psx_cyc_credit_step(cpu);
  // Saved first, because psx_cyc_readmem overwrites the pending register. If the new load targets
  // that same register, 0 is retired in its place.
  const uint32_t p = cpu->load_pending_reg;
  psx_cyc_drain(cpu, mask);
  psx_cyc_retire(cpu, p == rt ? 0 : p);
  psx_cyc_readmem(cpu, address & 0x1FFFFFFF, width, 2, rt);
}

uint32_t psx_cyc_load_word_slow(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  psx_cyc_load_timing(cpu, address, 4, rt, mask);
  return psx_read_word(address);
}

uint32_t psx_cyc_load_half_slow(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  psx_cyc_load_timing(cpu, address, 2, rt, mask);
  return psx_read_half(address) & 0xFFFFu;
}

void psx_cyc_load_word_timing_only(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  psx_cyc_load_timing(cpu, address, 4, rt, mask);
}

// A read no hook needs to see may come straight from RAM.
static bool unobserved_ram_read(uint32_t address) {
  // The first test matters because masking would otherwise turn 0xC0000000 into RAM address 0.
  return address < 0xC0000000u && (address & 0x1FFFFFFF) < 0x800000 &&
         !psx_tf_gate_closed(PSX_TFG_LOCKSTEP | PSX_TFG_SHARDS | PSX_TFG_READ_WATCH | PSX_TFG_DMA);
}

uint32_t psx_cyc_load_byte(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  psx_cyc_load_timing(cpu, address, 1, rt, mask);
  if (unobserved_ram_read(address)) return psx_cyc_ram_byte(address);
  return psx_read_byte(address) & 0xFFu;
}

uint32_t psx_cyc_lwc2_read(CPUState *cpu, uint32_t address) {
  const uint32_t phys = address & 0x1FFFFFFF;
  // Uses base 1 and register 32, as no general register receives the value; a RAM word has latency
  // 4. It bypasses psx_cyc_load_timing, so this charge applies even with the load delay switched
  // off.
  psx_cyc_readmem(cpu, phys, 4, 1, 32);
  const uint32_t offset = phys & g_psx_ram_mask;
  // Near the end of RAM a four-byte copy would run past the buffer: with a mask of 0x1FFFFF, the
  // last offset copied directly is 0x1FFFFC.
  if (!unobserved_ram_read(address) || offset > g_psx_ram_mask - 3) return psx_read_word(address);
  uint32_t v;
  memcpy(&v, g_psx_ram + offset, 4);
  return v;
}
