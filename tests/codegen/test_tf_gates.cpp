// The timed forms' gates are a record kept where each input changes (psx_tf_gate_set):
// every input, flipped through its writer, moves the record as the inputs themselves say
// it must, and a chain started after the flip, a charge, a load and a store see it;
// flipped while translated code runs, the code after the flip does what the ordinary
// forms do.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "cg_calls_decls.h"
#include "runtime/core/cyc_load.h"
#include "runtime/core/guest_cycle_scale.h"
#include "runtime/core/hooks.h"
#include "runtime/core/icache.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/timing.h"
#include "runtime/support/psx_switch.h"
#include "tests/codegen/codegen_fixture.h"

namespace {

// What the gates are from the inputs themselves, read one by one.
uint32_t gates_from_inputs() {
  uint32_t open = 0;
  const bool plain =
      g_psx_gcs_recip_q16 == 0x10000u && !(g_event_step_conservative | g_ls_replay_active | psx_in_device_service);
  if (!plain) open |= PSX_TF_SLOW_TIME;
  if (!(plain && g_psx_fast_forms && !g_pgxp.active && !psx_switch_on(PSX_SW_PRECISE_SLICE))) open |= PSX_TF_SHUT;
  if (g_psx_load_fast && !g_ls_mode && !g_ds_recording) open |= PSX_TF_LOADS;
  if (!g_ram_read_watch_active && g_dma_exec_depth == 0) open |= PSX_TF_BYTE_LOADS;
  if (!(g_ls_mode | g_ds_recording | g_psx_render_pass_active | g_psx_track_last_store | g_host_store_depth |
        g_dma_exec_depth | g_debug_store_watch_armed) &&
      !g_overlay_flush_pending_cycles)
    open |= PSX_TF_STORES;
  if (g_psx_icache_active == 0)
    open |= PSX_TF_NO_CACHE;
  else if (g_psx_icache_active > 0)
    open |= PSX_TF_CACHE;
  const uint32_t all = PSX_TF_LOADS | PSX_TF_BYTE_LOADS | PSX_TF_STORES | PSX_TF_NO_CACHE;
  if ((open & all) == all) open |= PSX_TF_FREE;
  return open;
}

void flush_hook(uint32_t, uint32_t) {}

void load_switches(const char *poll_proof) {
  if (poll_proof)
    psx_switch_override(PSX_SW_POLL_PROOF, poll_proof);
  else
    psx_switch_restore(PSX_SW_POLL_PROOF);
  psx_cyc_load_read_switches();
}

void slice_switch(int on) {
  if (on)
    psx_switch_override(PSX_SW_PRECISE_SLICE, "1");
  else
    psx_switch_restore(PSX_SW_PRECISE_SLICE);
  psx_precise_slice_init_from_env();
}

// Each input through its writer: on closes what it gates, off opens it again.
struct GateInput {
  const char *name;
  void (*set)(int on);
  uint32_t closes;  // the PSX_TF_* bits it takes away (PSX_TF_SHUT: no chain starts)
  bool (*reads)();  // what the owner's getter for other modules answers, where it has one
};

const GateInput kInputs[] = {
    {"fast forms off", [](int on) { timing_set_fast_forms(!on); }, PSX_TF_SHUT, [] { return !timing_fast_forms(); }},
    {"precise geometry", [](int on) { psx_pgxp_set_active(on); }, PSX_TF_SHUT, nullptr},
    {"precise slicing", [](int on) { slice_switch(on); }, PSX_TF_SHUT, nullptr},
    {"guest cycle scale", [](int on) { psx_guest_cycle_scale_set(on ? 2 : 1); }, PSX_TF_SHUT, nullptr},
    {"conservative stepping", [](int on) { timing_set_event_step_conservative(on); }, PSX_TF_SHUT, nullptr},
    {"lockstep replay", [](int on) { timing_set_replay_active(on); }, PSX_TF_SHUT, nullptr},
    {"device service", [](int on) { timing_set_in_device_service(on); }, PSX_TF_SHUT, nullptr},
    {"load model", [](int on) { load_switches(on ? "3" : nullptr); }, PSX_TF_LOADS, nullptr},
    {"lockstep recording", [](int on) { ls_set_mode(on); }, PSX_TF_LOADS | PSX_TF_STORES,
     [] { return ls_mode() != 0; }},
    {"read watch", [](int on) { memory_set_read_watch(on); }, PSX_TF_BYTE_LOADS, memory_read_watch_active},
    {"transfer", [](int on) { memory_set_dma_exec_depth(on); }, PSX_TF_BYTE_LOADS | PSX_TF_STORES,
     [] { return memory_dma_running() && memory_dma_exec_depth() == 1; }},
    {"render pass", [](int on) { timing_set_render_pass_active(on); }, PSX_TF_STORES, timing_render_pass_active},
    {"last-store tracking", [](int on) { memory_set_track_last_store(on); }, PSX_TF_STORES, nullptr},
    {"host store", [](int on) { memory_set_host_store_depth(on); }, PSX_TF_STORES,
     [] { return memory_host_store_depth() == 1; }},
    {"store watch", [](int on) { memory_set_store_watch(on); }, PSX_TF_STORES, nullptr},
    {"pending-cycles flush", [](int on) { memory_set_overlay_flush(on ? flush_hook : nullptr); }, PSX_TF_STORES,
     [] { return memory_overlay_flush() == flush_hook; }},
    {"cache model on", [](int on) { psx_icache_set_active(on); }, PSX_TF_NO_CACHE, nullptr},
    {"cache model unset", [](int on) { psx_icache_set_active(on ? -1 : 0); }, PSX_TF_NO_CACHE, nullptr},
};

class TfGates : public TranslatedTest {
 protected:
  void SetUp() override {
    TranslatedTest::SetUp();
    load_switches(nullptr);
    psx_icache_set_active(0);
  }
  // What a chain started now takes: its gates, or PSX_TF_SHUT where none starts.
  uint32_t chain_gates() {
    g_psx_cyc_bb_defer++;
    PsxTfChain ch;
    const int started = psx_tf_chain_start(&ch, &cpu);
    g_psx_cyc_bb_defer--;
    return started ? ch.gates : (uint32_t)PSX_TF_SHUT;
  }
};

TEST_F(TfGates, EveryInputMovesTheRecordAndTheNextChainSeesIt) {
  const uint32_t all_open = PSX_TF_LOADS | PSX_TF_BYTE_LOADS | PSX_TF_STORES | PSX_TF_NO_CACHE | PSX_TF_FREE;
  ASSERT_EQ(gates_from_inputs(), all_open) << "the fixture starts with every gate open";
  ASSERT_EQ(g_psx_tf_gates.open, all_open);
  for (const GateInput &in : kInputs) {
    SCOPED_TRACE(in.name);
    in.set(1);
    const uint32_t shut = gates_from_inputs();
    EXPECT_EQ(g_psx_tf_gates.open, shut);
    if (in.reads) {
      EXPECT_TRUE(in.reads());
    }
    // Set again as it stands (as idle skip's detector sets the store tracking at every
    // look): the record stays as it was.
    const PsxTfGates before = g_psx_tf_gates;
    in.set(1);
    EXPECT_EQ(g_psx_tf_gates.open, before.open);
    EXPECT_EQ(g_psx_tf_gates.closed, before.closed);
    // The charges', loads' and stores' own tests read the record too.
    EXPECT_EQ(psx_cyc_time_plain() != 0, !(shut & PSX_TF_SLOW_TIME));
    EXPECT_EQ(psx_cyc_ram_loads_inline() != 0, (shut & PSX_TF_LOADS) != 0);
    EXPECT_EQ(psx_store_direct_quiet() != 0, (shut & PSX_TF_STORES) != 0);
    if (in.closes == PSX_TF_SHUT) {
      EXPECT_EQ(shut & PSX_TF_SHUT, (uint32_t)PSX_TF_SHUT);
      EXPECT_EQ(chain_gates(), (uint32_t)PSX_TF_SHUT);
    } else {
      EXPECT_EQ(shut & (in.closes | PSX_TF_FREE), 0u);
      EXPECT_EQ(chain_gates(), shut);
    }
    in.set(0);
    EXPECT_EQ(g_psx_tf_gates.open, all_open);
    EXPECT_EQ(gates_from_inputs(), all_open);
    EXPECT_EQ(chain_gates(), all_open);
    if (in.reads) {
      EXPECT_FALSE(in.reads());
    }
    in.set(0);
    EXPECT_EQ(g_psx_tf_gates.open, all_open);
  }
}

// Two inputs that close the same gate: it opens only when both are off.
TEST_F(TfGates, AGateOpensWhenTheLastInputClosingItIsOff) {
  memory_set_store_watch(1);
  timing_set_render_pass_active(1);
  memory_set_store_watch(0);
  EXPECT_EQ(g_psx_tf_gates.open & PSX_TF_STORES, 0u);
  EXPECT_EQ(g_psx_tf_gates.open, gates_from_inputs());
  timing_set_render_pass_active(0);
  EXPECT_NE(g_psx_tf_gates.open & PSX_TF_STORES, 0u);
}

// The context's own part: slots other than the bus's and cache isolation close the
// stores for that context alone.
TEST_F(TfGates, TheContextsSlotsAndIsolationCloseItsStores) {
  const uint32_t open = chain_gates();
  ASSERT_NE(open & PSX_TF_STORES, 0u);
  CPUState copy = cpu;
  copy.write_half = [](uint32_t, uint32_t) {};
  g_psx_cyc_bb_defer++;
  PsxTfChain ch{};
  EXPECT_TRUE(psx_tf_chain_start(&ch, &copy));
  EXPECT_EQ(ch.gates, open & ~(uint32_t)(PSX_TF_STORES | PSX_TF_FREE));
  g_psx_cyc_bb_defer--;
  EXPECT_EQ(chain_gates(), open);
  uint32_t sr = 0x10000u;  // IsC
  memory_set_sr_ptr(&sr);
  EXPECT_EQ(chain_gates(), open & ~(uint32_t)(PSX_TF_STORES | PSX_TF_FREE));
  memory_set_sr_ptr(nullptr);
}

// Flipped while translated code runs (at a device catch-up, as a setting applied at run
// time or a debugger's command is), an input holds for the code after it: the run with the
// timed forms does what the run with the ordinary forms alone does.
struct RunFlip {
  const char *name;
  void (*set)(int on);
  bool cache_on = false;  // the whole run has the cache model on (the timed forms then check their fetches)
};

uint64_t s_flip_at = 0;
const RunFlip *s_flip = nullptr;
uint64_t s_seen = 0;  // what the flipped input lets the run be seen doing

void flip_at_sample(uint64_t cycle, uint32_t) {
  if (s_flip && cycle >= s_flip_at) {
    s_flip->set(1);
    s_flip = nullptr;
  }
}

void seen_store(uint32_t, uint32_t) { s_seen++; }

const RunFlip kRunFlips[] = {
    // Time: precise geometry hears of every store the ordinary forms make (all of them, as
    // while a debug client reads its store ring).
    {"precise geometry",
     [](int on) {
       static PsxGeometryHooks hooks{};
       hooks.pgxp_store = [](uint32_t, uint32_t, uint32_t) { s_seen++; };
       psx_hooks_set_geometry(on ? &hooks : nullptr);
       psx_pgxp_set_report_modes(0, on);
       psx_pgxp_set_active(on);
     }},
    // Stores: the bus's full path calls the pending-cycles flush at every RAM store.
    {"pending-cycles flush", [](int on) { memory_set_overlay_flush(on ? seen_store : nullptr); }},
    // Cache: the model's misses are charged from the flip on.
    {"cache model on", [](int on) { psx_icache_set_active(on); }},
    // Loads: poll-proofing charges every RAM load more than the inline path does.
    {"load model", [](int on) { load_switches(on ? "3" : nullptr); }},
    // The same with the cache model on: a form's gates hold whichever way its fetches go.
    {"load model with the cache model on", [](int on) { load_switches(on ? "3" : nullptr); }, true},
    {"pending-cycles flush with the cache model on", [](int on) { memory_set_overlay_flush(on ? seen_store : nullptr); },
     true},
};

class TfGatesRun : public TfGates, public ::testing::WithParamInterface<RunFlip> {
 protected:
  void start() {
    SetUp();
    if (GetParam().cache_on) psx_icache_set_active(1);
  }
  struct Outcome {
    uint64_t cycles, stores, seen;
    uint32_t gpr[32];
    std::vector<uint8_t> ram;
  };
  Outcome run_flipped(const GuestProgram &p, bool fast, uint64_t at) {
    start();
    timing_set_fast_forms(fast);
    const uint64_t stores = g_guest_store_count;
    s_seen = 0;
    s_flip = &GetParam();
    s_flip_at = at;
    timing_set_sample_hook(499, flip_at_sample);
    load(p, cg_calls_game_dispatch_unit());
    run(p);
    timing_set_sample_hook(0, nullptr);
    EXPECT_EQ(s_flip, nullptr) << "the run ended before the flip";
    Outcome o{psx_get_cycle_count(), g_guest_store_count - stores, s_seen, {}, {}};
    std::memcpy(o.gpr, cpu.gpr, sizeof o.gpr);
    o.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
    GetParam().set(0);
    timing_set_fast_forms(1);
    return o;
  }
};

TEST_P(TfGatesRun, AnInputFlippedMidRunHoldsForTheCodeAfterIt) {
  const GuestProgram p = guest_program("cg_calls");
  // The whole run's length first, to flip halfway.
  s_flip = nullptr;
  start();
  load(p, cg_calls_game_dispatch_unit());
  run(p);
  const uint64_t half = psx_get_cycle_count() / 2;
  ASSERT_GT(half, 10000u);
  const Outcome timed = run_flipped(p, true, half), ordinary = run_flipped(p, false, half);
  EXPECT_EQ(timed.cycles, ordinary.cycles);
  EXPECT_EQ(timed.stores, ordinary.stores);
  EXPECT_EQ(timed.seen, ordinary.seen);
  EXPECT_EQ(0, std::memcmp(timed.gpr, ordinary.gpr, sizeof timed.gpr));
  EXPECT_TRUE(timed.ram == ordinary.ram);
  // The flip made a difference to see: against a run that never flips.
  s_flip = nullptr;
  start();
  load(p, cg_calls_game_dispatch_unit());
  run(p);
  const bool moved = psx_get_cycle_count() != timed.cycles || timed.seen > 0;
  EXPECT_TRUE(moved) << "the flip changed nothing the test can see";
}

INSTANTIATE_TEST_SUITE_P(Inputs, TfGatesRun, ::testing::ValuesIn(kRunFlips),
                         [](const ::testing::TestParamInfo<RunFlip> &i) {
                           std::string n;
                           for (const char *c = i.param.name; *c; c++) n += std::isalnum((unsigned char)*c) ? *c : '_';
                           return n;
                         });

}  // namespace
