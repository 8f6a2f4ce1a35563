// Idle skip: the detector the interrupt check calls at every check point where nothing is
// pending. It watches one check point; once the loop through it has repeated with the
// same length, the same counter progress and no device access four times in a row, it
// advances guest time over whole iterations up to the next event that could raise an
// enabled interrupt, applying what those iterations would have done to the loop's own
// counter. Register polls that their device calls quiet do not count as accesses; a loop
// that makes them may pass other check points inside its iteration, before or after its
// polls, and stops short of the next device event; one that comes back to a point having
// made only quiet polls is looked at at once. Owns the switches, the watch and the
// statistics.
#include "runtime/core/idle_skip.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/core/device.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/mmio.h"
#include "runtime/core/memory.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/timing.h"
#include "runtime/support/psx_switch.h"
#include "runtime/support/snap_io.h"

// The devices' walks, the call bail, the precise-slice mode and the register window's
// counts, read on every check: the references are fetched once.
static const PsxDeviceWalks &s_device_walks = psx_device_walks();
static const int &s_call_bail = psx_dispatch_call_bail();
static const int &s_precise_mode = psx_precise_mode();
static const MmioCounts &s_mmio = mmio_counts();

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxStateHooks &s_state_hooks = psx_hooks_state();

PsxIdleSkip g_idle_skip;

void psx_idle_skip_set_enabled(int enabled) { g_idle_skip.enabled = enabled; }
void psx_idle_skip_set_ext(int ext) { g_idle_skip.ext = ext; }

PsxIdleSkipStats psx_idle_skip_stats() {
  return {g_idle_skip.enabled, g_idle_skip.skip_count, g_idle_skip.skip_cycles, g_idle_skip.last_pc,
          g_idle_skip.last_quantum, g_idle_skip.wait_count, g_idle_skip.wait_cycles};
}

enum : uint32_t { kNoStore = 0xFFFFFFFFu, kMaxIterationCycles = 0x8000, kMaxSkipCycles = 1200000, kMaxEdges = 8 };
// Quiet checks at other points the detector lets pass before it looks at one again (so
// that a loop through a point it is not watching is found all the same).
enum : uint32_t { kLookAgain = 8 };
// Repeats of a measured iteration, beyond the first, the detector must have seen before
// it runs the loop whole. An iteration that polls a register loads; after one whole
// iteration the state its timing depends on (the load scoreboard, the cached lines of
// its path, the multiplier's and the GTE's busy time) comes from that path alone, and the
// same registers at its point mean the same path: one repeat shows its period. Loops
// that read nothing keep a longer guard.
enum : uint32_t { kRepeats = 3, kPollRepeats = 1 };
enum : int { kProgressNone = -2, kProgressNoChange = -1 };

static void (*s_host_writer)(uint32_t, uint32_t) = nullptr;
static uint32_t s_dummy_address = 0, s_dummy_value = 0;
static void (*s_track)(int on) = nullptr;
// What the tracker was last told (-1: nothing since it was installed): the looks tell it
// at every pass, and it changes rarely.
static int s_track_on = -1;
static void set_tracking(bool on) {
  if (!s_track || s_track_on == (int)on) return;
  s_track_on = on;
  s_track(on);
}
static uint32_t *s_track_address = &s_dummy_address, *s_track_value = &s_dummy_value;
static uint32_t s_idle_sites[16];
static int s_idle_site_count = 0;

// The watch.
static uint32_t s_idle_pc = 0;
static int s_idle_have_snap = 0;
static uint32_t s_idle_gpr[32], s_idle_hi = 0, s_idle_lo = 0;
static uint64_t s_idle_last_cycle = 0, s_idle_last_stores = 0, s_idle_last_mmio = 0, s_idle_last_polls = 0;
static uint64_t s_idle_last_events = 0;
static uint32_t s_idle_edges = 0, s_idle_iter_edges = 0;
static uint32_t s_idle_store_addr = kNoStore, s_idle_store_val = 0;
// The pattern of the last iteration and how often it repeated.
static uint32_t s_idle_quantum = 0;
static int s_idle_progress_reg = kProgressNone;
static int32_t s_idle_progress_delta = 0;
static int s_idle_mem_progress = 0;
static uint32_t s_idle_streak = 0;
static bool s_idle_polls = false;  // an iteration of the pattern polled a register
static bool s_idle_sample_bound = false;  // the last skip stopped short of a profiler sample
// Where a loaded state resumes: the check it makes there at that instant makes again the
// one the state was saved in, whose look the restored detector holds already (the
// watched point's, or an edge counted); 0 once a check has come.
static struct {
  uint32_t pc;
  uint64_t cycle;
} s_idle_resume;
// The stretch that ended at the watched point's last look (or began its watch) polled.
static bool s_idle_polling = false;
// Quiet checks passed over since the detector last looked (psx_idle_skip_quiet_check).
static uint32_t s_idle_passed = 0;
// With idle skip off the detector sees the checks only from a device event (a wait that
// the event did not end goes on from there) or a register poll until its looks stop
// finding a loop it may run whole: everywhere else the checks keep their quiet path.
static bool s_idle_wait_armed = false;
static uint32_t s_idle_misses = 0;  // looks in a row that found no loop it may run whole
enum : uint32_t { kGiveUp = 8 };
// The last two points passed over and the counters there: a polling loop through one or
// two points comes back to one of them having made only quiet polls, and is looked at
// then rather than after the look-again distance.
struct PassMark {
  uint32_t pc;
  uint64_t loud, stores, polls;
};
static PassMark s_pass_marks[2];
static uint32_t s_pass_next = 0;
static void forget_passes() {
  s_pass_marks[0] = s_pass_marks[1] = PassMark{};
  s_pass_next = 0;
}

// The self-check turns both the skip and the exact form off while it runs. The
// predicates below ask it once each: the interrupt checks ask them all the time.
static bool selfcheck_running() { return s_state_hooks.selfcheck_enabled && s_state_hooks.selfcheck_enabled(); }

static int skip_switch() {
  if (g_idle_skip.enabled < 0) g_idle_skip.enabled = psx_switch_on(PSX_SW_IDLE_SKIP);
  return g_idle_skip.enabled;
}

static int wait_loops_switch() {
  if (g_idle_skip.wait_loops < 0) g_idle_skip.wait_loops = psx_switch_on(PSX_SW_WAIT_LOOPS);
  return g_idle_skip.wait_loops;
}

int psx_idle_skip_is_enabled() { return selfcheck_running() ? 0 : skip_switch(); }

int psx_idle_detector_on() {
  if (selfcheck_running()) return 0;
  if (skip_switch()) return 1;
  return wait_loops_switch();
}

uint32_t psx_idle_detector_gates() {
  if (selfcheck_running()) return 0;
  const bool skip = skip_switch() != 0;
  const bool wants = skip || (s_idle_wait_armed && wait_loops_switch());
  const bool closes = s_idle_wait_armed && (skip || wait_loops_switch());
  return (wants ? PSX_IDLE_WANTS_CHECKS : 0u) | (closes ? PSX_IDLE_CLOSES_QUIET_PATH : 0u);
}

int psx_idle_detector_wants_checks() { return (psx_idle_detector_gates() & PSX_IDLE_WANTS_CHECKS) != 0; }

int psx_idle_detector_closes_quiet_path() { return (psx_idle_detector_gates() & PSX_IDLE_CLOSES_QUIET_PATH) != 0; }

void psx_idle_wait_arm() {
  // The switches, not their raw values: a wait armed before anything read them arms too.
  if (!skip_switch() && !wait_loops_switch()) return;
  s_idle_misses = 0;
  if (s_idle_wait_armed) return;
  s_idle_wait_armed = true;
  psx_idle_skip_reset_watch();  // what it saw before went unwatched in between
  g_psx_irq_gates[2] = 1;
}

// A look that found no loop to run whole; enough of them in a row (more than finding one
// takes) and the exact form stops looking.
static void missed() {
  if (++s_idle_misses < kGiveUp) return;
  s_idle_wait_armed = false;
  g_psx_irq_gates[2] = 0;
}

static int store_counters_enabled() {
  if (g_idle_skip.ext < 0) g_idle_skip.ext = psx_switch_on(PSX_SW_IDLE_SKIP_EXT);
  return g_idle_skip.ext;
}

void psx_idle_skip_set_host_writer(void (*writer)(uint32_t, uint32_t)) { s_host_writer = writer; }

void psx_idle_skip_set_store_tracker(void (*track)(int on), uint32_t *address, uint32_t *value) {
  s_track = track;
  s_track_on = -1;
  s_track_address = address ? address : &s_dummy_address;
  s_track_value = value ? value : &s_dummy_value;
}

void psx_idle_skip_set_store_counter_sites(const uint32_t *sites, int count) {
  s_idle_site_count = sites && count > 0 ? std::min(count, 16) : 0;
  if (s_idle_site_count) std::memcpy(s_idle_sites, sites, sizeof(uint32_t) * (size_t)s_idle_site_count);
}

uint32_t idle_skip_cycles_to_next_event() {
  timing_devices_settle_polls();
  const uint32_t vblank = interrupts_cycles_to_vblank();
  return std::max(std::min(vblank, psx_device_cycles_to_idle_wake(i_mask)), 1u);
}

// ---- the watch ----------------------------------------------------------------------------

static void clear_pattern() {
  s_idle_streak = 0;
  s_idle_polls = false;
  s_idle_quantum = 0;
  s_idle_progress_reg = kProgressNone;
  s_idle_progress_delta = 0;
  s_idle_mem_progress = 0;
}

void psx_idle_skip_reset_watch() {
  s_idle_pc = 0;
  s_idle_polling = false;
  s_idle_passed = 0;
  s_idle_streak = 0;
  s_idle_have_snap = 0;
  s_idle_edges = 0;
}

static void take_snapshot(const CPUState *cpu) {
  std::memcpy(s_idle_gpr, cpu->gpr, sizeof s_idle_gpr);
  s_idle_hi = cpu->hi;
  s_idle_lo = cpu->lo;
  s_idle_have_snap = 1;
}

// Guest stores other than quiet register polls.
static uint64_t stores_now() { return g_guest_store_count - s_mmio.quiet_writes; }

static void record_counters() {
  s_idle_last_cycle = psx_get_cycle_count();
  s_idle_last_stores = stores_now();
  s_idle_last_mmio = s_mmio.loud;
  s_idle_last_polls = s_mmio.accesses;
  s_idle_last_events = timing_event_steps();
}

// Starts watching `pc` afresh.
static void watch(uint32_t pc) {
  s_idle_polling = s_mmio.accesses != s_idle_last_polls;
  s_idle_pc = pc;
  clear_pattern();
  s_idle_have_snap = 0;
  s_idle_store_addr = kNoStore;
  s_idle_edges = 0;
  record_counters();
}

// Starts watching `pc` afresh after passes over other points, with the look's state as
// the start of the first iteration to measure: the next look measures one already.
static void watch_from(const CPUState *cpu, uint32_t pc) {
  watch(pc);
  take_snapshot(cpu);
  s_idle_iter_edges = 0;
}

static bool at_store_counter_site(uint32_t pc) {
  for (int i = 0; i < s_idle_site_count; i++)
    if (s_idle_sites[i] == pc) return true;
  return false;
}

static bool word_store_in_ram(uint32_t address) {
  const uint32_t p = address & 0x1FFFFFFF;
  return address != kNoStore && !(address & 3) && (p < 0x800000 || (p >= 0x1F800000 && p < 0x1F800400));
}

// Register progress of one iteration: one register counting down by one, no change at
// all, or anything else.
static int register_progress(const CPUState *cpu) {
  if (cpu->hi != s_idle_hi || cpu->lo != s_idle_lo) return kProgressNone;
  // A bit per register that changed, four registers at a time without branches (register
  // 0 left out): most looks find none or one.
  typedef uint32_t Lanes __attribute__((vector_size(16)));
  Lanes bits = {};
#pragma GCC unroll 8
  for (int r = 0; r < 32; r += 4) {
    Lanes now, then;
    std::memcpy(&now, &cpu->gpr[r], sizeof now);
    std::memcpy(&then, &s_idle_gpr[r], sizeof then);
    bits |= ((Lanes)(now != then) & Lanes{1, 2, 4, 8}) << r;
  }
  const uint32_t changed = (bits[0] | bits[1] | bits[2] | bits[3]) & ~1u;
  if (changed == 0) return kProgressNoChange;
  if (changed & (changed - 1)) return kProgressNone;
  const int r = __builtin_ctz(changed);
  return cpu->gpr[r] == s_idle_gpr[r] - 1 ? r : kProgressNone;
}

// The iterations to skip, at most; 0 for none. A loop that polls registers stops short
// of every device event, as any of them may change what it reads: each skipped poll
// then lies before it. So does every loop where the skip must be exact (idle skip off):
// nothing the loop reads or is told changes before that event.
static uint64_t iterations_to_skip(const CPUState *cpu, uint32_t quantum, uint32_t edges, uint32_t store_value,
                                   bool polls) {
  const bool exact = !psx_idle_skip_is_enabled();
  polls |= exact;
  // Measured from the counter, not from the devices' last catch-up, so that the skip
  // ends where running the loop would have met the event.
  uint64_t e = idle_skip_cycles_to_next_event();
  if (polls)
    e = std::min<uint64_t>(e, std::max(std::min(interrupts_cycles_to_vblank(), psx_device_cycles_to_event(s_device_walks)), 1u));
  const uint64_t ahead = psx_get_cycle_count() - timing_devices_synced_cycle();
  if (ahead >= e) return 0;
  e -= ahead;
  // An exact run also leaves the profiler's samples where the loop itself meets them:
  // a loop through one check point meets each at the end of the iteration that reaches
  // it, where the run takes it on its way (skip); one with edges may meet it inside an
  // iteration, so its run stops short of it.
  const uint64_t sample = exact && edges ? timing_cycles_to_next_sample() : UINT64_MAX;
  s_idle_sample_bound = sample < e;
  e = std::min(e, sample);
  if (e <= quantum) return 0;
  uint64_t n = edges || polls ? (e - 1) / quantum : (e + quantum - 1) / quantum;
  if (s_idle_progress_reg > 0) {
    const uint32_t v = cpu->gpr[s_idle_progress_reg];
    n = std::min<uint64_t>(n, v ? v - 1 : 0);
  }
  if (s_idle_mem_progress) n = std::min<uint64_t>(n, store_value >= 2 ? store_value - 1 : 0);
  // An exact run also leaves the safe-point polls (save states, rewind, the debug
  // server) at the interrupt check they fall on: the skipped iterations' checks, the
  // loop's own and its edges', are counted, and none of them may be the polls' one.
  if (exact) n = std::min<uint64_t>(n, psx_tf_polls() / (1 + edges));
  if (n * quantum > kMaxSkipCycles) return 0;
  return n;
}

static void skip(CPUState *cpu, uint32_t pc, uint64_t n, uint32_t quantum, uint32_t edges) {
  const uint32_t cycles = (uint32_t)(n * quantum);
  if (s_idle_progress_reg > 0) cpu->gpr[s_idle_progress_reg] -= (uint32_t)n;
  if (s_idle_mem_progress) s_host_writer(s_idle_store_addr, s_idle_store_val - (uint32_t)n);
  const bool enabled = psx_idle_skip_is_enabled() != 0;
  if (enabled) {
    g_idle_skip.skip_count++;
    g_idle_skip.skip_cycles += cycles;
  } else {
    g_idle_skip.wait_count++;
    g_idle_skip.wait_cycles += cycles;
    g_psx_irq_fast_checks += n * (1 + edges);
  }
  g_idle_skip.last_pc = pc;
  g_idle_skip.last_quantum = quantum;
  // An exact run that may pass profiler samples charges up to the end of each iteration
  // that reaches one, as the loop would: the sample is taken there.
  uint64_t left = n;
  while (!enabled && !edges && left) {
    const uint64_t to = timing_cycles_to_next_sample();
    const uint64_t m = (to + quantum - 1) / quantum;
    if (to == UINT32_MAX || m >= left) break;
    psx_advance_cycles((uint32_t)(m * quantum));
    left -= m;
  }
  psx_advance_cycles((uint32_t)(left * quantum));
  // Stopped short of a profiler sample only, nothing changes for the loop there: the
  // next look that measures the same iteration may run it whole again at once.
  if (!s_idle_sample_bound) s_idle_streak = 0;
  take_snapshot(cpu);
  if (s_idle_mem_progress) s_idle_store_val -= (uint32_t)n;
  else s_idle_store_addr = kNoStore;
  record_counters();
}

// Whether `pc` was passed over with nothing but quiet polls made since: a polling loop's
// next pass. Otherwise the pass is marked here.
static bool polled_again(uint32_t pc) {
  const PassMark now = {pc, s_mmio.loud, stores_now(), s_mmio.accesses};
  for (PassMark &m : s_pass_marks)
    if (m.pc == pc) {
      const bool again = m.loud == now.loud && m.stores == now.stores && m.polls != now.polls;
      m = now;
      return again;
    }
  s_pass_marks[s_pass_next] = now;
  s_pass_next ^= 1;
  return false;
}

// A pass through another check point, or through the watched one after a store or a
// register access, starts the watch afresh at the next look, so a check the detector
// would only have answered that way need not reach it: the quiet path counts it
// instead. Not while loops counting a store are tracked (their iterations pass other
// points and store), nor where the detector would forget its watch anyway. A look that
// follows such passes only starts the watch afresh, so it is made here too, without the
// rest of the full check.
PsxIdleQuietAnswer psx_idle_skip_quiet_check(const CPUState *cpu, uint32_t pc) {
  if ((g_idle_skip.enabled != 1 && g_idle_skip.wait_loops != 1) ||
      (g_idle_skip.ext | g_ls_replay_active | s_call_bail | s_precise_mode | psx_tf_gate_closed(PSX_TFG_LOCKSTEP)) != 0)
    return PSX_IDLE_LOOK;
  const bool untouched = s_mmio.loud == s_idle_last_mmio && stores_now() == s_idle_last_stores &&
                         s_mmio.accesses == s_idle_last_polls;
  // A polling loop may pass another point before its first poll of the iteration (the
  // drive's answer wait does, at its down-counter's test): an edge of the watched loop,
  // not a pass that would have it watched afresh.
  if (untouched && s_idle_polling && !s_idle_passed && s_idle_pc && pc != s_idle_pc && s_idle_edges < kMaxEdges) {
    s_idle_edges++;
    return PSX_IDLE_PASSED;
  }
  if (s_idle_passed < kLookAgain &&
      !(s_mmio.loud == s_idle_last_mmio && stores_now() == s_idle_last_stores &&
        (pc == s_idle_pc || s_mmio.accesses != s_idle_last_polls)) &&
      !polled_again(pc)) {
    s_idle_passed++;
    return PSX_IDLE_PASSED;
  }
  // The watched point, or another one inside a polling iteration, or the look-again
  // distance reached: the detector looks, and after passes it only watches afresh (as
  // psx_idle_note_check would, the store tracking being off).
  if (!s_idle_passed || !pc || !psx_idle_detector_wants_checks()) return PSX_IDLE_LOOK;
  s_idle_passed = 0;
  set_tracking(false);
  watch_from(cpu, pc);
  missed();
  return PSX_IDLE_REWATCHED;
}

void psx_idle_note_check(CPUState *cpu, uint32_t pc) {
  if (g_ls_replay_active || !psx_idle_detector_on()) return;
  if (s_idle_resume.pc) {
    const bool again = pc == s_idle_resume.pc && psx_get_cycle_count() == s_idle_resume.cycle;
    s_idle_resume.pc = 0;
    if (again) return;
  }
  const bool passed_over = s_idle_passed != 0;
  s_idle_passed = 0;
  if (!pc || g_psx_irq_gates[0] || s_call_bail || s_precise_mode || psx_tf_gate_closed(PSX_TFG_LOCKSTEP)) {
    psx_idle_skip_reset_watch();
    return;
  }
  const bool tracking = store_counters_enabled() && s_host_writer && s_track;
  set_tracking(tracking);
  if (passed_over) {  // other check points, stores or register accesses since the last look
    watch_from(cpu, pc);
    missed();
    return;
  }
  const bool at_site = tracking && at_store_counter_site(s_idle_pc ? s_idle_pc : pc);
  const bool quiet = s_mmio.loud == s_idle_last_mmio;  // no register access but quiet polls since the last pass
  const bool polls = s_mmio.accesses != s_idle_last_polls;
  // The same point again at the same instant with nothing done in between (a check made
  // twice there): nothing to see.
  if (pc == s_idle_pc && psx_get_cycle_count() == s_idle_last_cycle && quiet && !polls &&
      stores_now() == s_idle_last_stores && timing_event_steps() == s_idle_last_events)
    return;
  // A polling iteration may pass other check points between its polls.
  const bool poll_edge = polls && stores_now() == s_idle_last_stores;
  if ((at_site || poll_edge) && s_idle_pc && pc != s_idle_pc && s_idle_edges < kMaxEdges && quiet) {
    s_idle_edges++;  // a pass through another check point inside the iteration
    return;
  }

  // The iteration's one word store, if it may have one.
  uint32_t store_addr = kNoStore, store_val = 0;
  const uint64_t stores = stores_now() - s_idle_last_stores;
  if (stores) {
    if (!at_site || stores != 1 || !word_store_in_ram(*s_track_address)) {
      watch(pc);
      missed();
      return;
    }
    store_addr = *s_track_address;
    store_val = *s_track_value;
  }

  if (pc != s_idle_pc || !quiet) {
    watch(pc);
    missed();
    return;
  }
  if (!s_idle_have_snap) {
    take_snapshot(cpu);
    s_idle_store_addr = store_addr;
    s_idle_store_val = store_val;
    s_idle_iter_edges = s_idle_edges;
    clear_pattern();
    s_idle_edges = 0;
    record_counters();
    missed();
    return;
  }

  // One more iteration measured. One that a device event may have ended in, after its
  // reads, is no guide to the next: what they answer may have changed.
  const bool event_passed = timing_event_steps() != s_idle_last_events;
  int progress = register_progress(cpu);
  bool learn_only = false, mem_progress = false;
  if (store_addr == kNoStore) {
    if (s_idle_store_addr != kNoStore) progress = kProgressNone;
  } else if (store_addr == s_idle_store_addr && store_val >= 2 && store_val == s_idle_store_val - 1 &&
             progress > 0 && cpu->gpr[progress] == store_val) {
    mem_progress = true;
  } else {
    clear_pattern();
    learn_only = true;
  }
  const uint64_t length = psx_get_cycle_count() - s_idle_last_cycle;
  const int32_t delta = progress > 0 ? -1 : 0;
  const uint32_t edges = s_idle_edges;
  if (!learn_only && (progress == kProgressNone || length < 1 || length > kMaxIterationCycles)) {
    clear_pattern();
    learn_only = true;
  }
  bool allowed = false;
  s_idle_polls |= polls;
  if (!learn_only) {
    if (length == s_idle_quantum && progress == s_idle_progress_reg && delta == s_idle_progress_delta &&
        (int)mem_progress == s_idle_mem_progress && edges == s_idle_iter_edges) {
      if (s_idle_streak > 999999) {
        allowed = true;
      } else {
        allowed = s_idle_streak >= (s_idle_polls ? kPollRepeats : kRepeats);
        s_idle_streak++;
      }
    } else {
      s_idle_quantum = (uint32_t)length;
      s_idle_progress_reg = progress;
      s_idle_progress_delta = delta;
      s_idle_mem_progress = mem_progress;
      s_idle_polls = polls;
      s_idle_streak = 1;
      learn_only = true;
    }
  }
  // Record this pass.
  s_idle_polling = polls;
  s_idle_store_addr = store_addr;
  s_idle_store_val = store_val;
  s_idle_iter_edges = edges;
  s_idle_edges = 0;
  take_snapshot(cpu);
  record_counters();
  if (learn_only || !allowed || event_passed || (!mem_progress && edges && !s_idle_polls)) {
    missed();
    return;
  }
  s_idle_misses = 0;

  const uint64_t n = iterations_to_skip(cpu, (uint32_t)length, edges, store_val, s_idle_polls);
  if (n) skip(cpu, pc, n, (uint32_t)length, edges);
}

// ---- the detector in a save state ------------------------------------------------------

// Whether it is armed, its misses and passes, and the watch, with the counters it
// compares as distances from now (the counters themselves start afresh with a load).
// 226 bytes, little-endian. The points last passed over are not in it: they only decide
// how soon a polling loop is looked at, never where a skip ends.
namespace {
struct DetectorImage {
  uint8_t armed = 0;
  uint32_t misses = 0, passed = 0;
  uint32_t pc = 0;
  uint8_t have_snap = 0;
  uint32_t gpr[32] = {}, hi = 0, lo = 0;
  uint64_t since_cycle = 0, since_stores = 0, since_mmio = 0, since_polls = 0, since_events = 0;
  uint32_t edges = 0, iter_edges = 0, store_addr = kNoStore, store_val = 0, quantum = 0;
  int32_t progress_reg = kProgressNone, progress_delta = 0;
  uint8_t mem_progress = 0, polls = 0, sample_bound = 0, polling = 0;
  uint32_t streak = 0;
};
}  // namespace

template <class Io, class D>
static void detector_fields(Io &io, D &d) {
  io.field(d.armed);
  io.field(d.misses);
  io.field(d.passed);
  io.field(d.pc);
  io.field(d.have_snap);
  io.array(d.gpr);
  io.field(d.hi);
  io.field(d.lo);
  io.field(d.since_cycle);
  io.field(d.since_stores);
  io.field(d.since_mmio);
  io.field(d.since_polls);
  io.field(d.since_events);
  io.field(d.edges);
  io.field(d.iter_edges);
  io.field(d.store_addr);
  io.field(d.store_val);
  io.field(d.quantum);
  io.field(d.progress_reg);
  io.field(d.progress_delta);
  io.field(d.mem_progress);
  io.field(d.polls);
  io.field(d.sample_bound);
  io.field(d.polling);
  io.field(d.streak);
}

static DetectorImage detector_now() {
  DetectorImage d;
  d.armed = s_idle_wait_armed;
  d.misses = s_idle_misses;
  d.passed = s_idle_passed;
  d.pc = s_idle_pc;
  d.have_snap = (uint8_t)s_idle_have_snap;
  std::memcpy(d.gpr, s_idle_gpr, sizeof d.gpr);
  d.hi = s_idle_hi;
  d.lo = s_idle_lo;
  d.since_cycle = psx_get_cycle_count() - s_idle_last_cycle;
  d.since_stores = stores_now() - s_idle_last_stores;
  d.since_mmio = s_mmio.loud - s_idle_last_mmio;
  d.since_polls = s_mmio.accesses - s_idle_last_polls;
  d.since_events = timing_event_steps() - s_idle_last_events;
  d.edges = s_idle_edges;
  d.iter_edges = s_idle_iter_edges;
  d.store_addr = s_idle_store_addr;
  d.store_val = s_idle_store_val;
  d.quantum = s_idle_quantum;
  d.progress_reg = s_idle_progress_reg;
  d.progress_delta = s_idle_progress_delta;
  d.mem_progress = (uint8_t)s_idle_mem_progress;
  d.polls = s_idle_polls;
  d.sample_bound = s_idle_sample_bound;
  d.polling = s_idle_polling;
  d.streak = s_idle_streak;
  return d;
}

uint32_t psx_idle_snapshot_bytes() {
  SnapCursor c;
  DetectorImage d;
  detector_fields(c, d);
  return c.count;
}

void psx_idle_snapshot_write(uint8_t *buffer) {
  if (!buffer) return;
  DetectorImage d = detector_now();
  SnapCursor c(buffer, psx_idle_snapshot_bytes());
  detector_fields(c, d);
}

// Decodes a whole image; why the detector could not go on from it, or null.
static const char *detector_decode(const uint8_t *data, uint32_t size, DetectorImage *out) {
  if (!data || size != psx_idle_snapshot_bytes()) return "not the size of the idle detector's image";
  DetectorImage d;
  SnapReader r(data, size);
  detector_fields(r, d);
  if (d.armed > 1 || d.have_snap > 1 || d.mem_progress > 1 || d.polls > 1 || d.sample_bound > 1 || d.polling > 1)
    return "a flag other than 0 or 1";
  if (d.progress_reg < kProgressNone || d.progress_reg > 31) return "a counter register beyond the registers";
  if (d.edges > kMaxEdges || d.iter_edges > kMaxEdges) return "more edges than the detector follows";
  if (d.passed > kLookAgain) return "more passes than the detector counts";
  if (d.quantum > kMaxIterationCycles) return "an iteration longer than the detector measures";
  if (d.gpr[0] != 0) return "register 0 not zero";
  *out = d;
  return nullptr;
}

const char *psx_idle_snapshot_problem(const uint8_t *data, uint32_t size) {
  DetectorImage d;
  return detector_decode(data, size, &d);
}

void psx_idle_snapshot_restore(const uint8_t *data, uint32_t size) {
  DetectorImage d;
  if (!data || detector_decode(data, size, &d)) d = DetectorImage{};  // an image without it: nothing watched
  s_idle_wait_armed = d.armed;
  s_idle_misses = d.misses;
  s_idle_passed = d.passed;
  s_idle_pc = d.pc;
  s_idle_have_snap = d.have_snap;
  std::memcpy(s_idle_gpr, d.gpr, sizeof s_idle_gpr);
  s_idle_hi = d.hi;
  s_idle_lo = d.lo;
  s_idle_last_cycle = psx_get_cycle_count() - d.since_cycle;
  s_idle_last_stores = stores_now() - d.since_stores;
  s_idle_last_mmio = s_mmio.loud - d.since_mmio;
  s_idle_last_polls = s_mmio.accesses - d.since_polls;
  s_idle_last_events = timing_event_steps() - d.since_events;
  s_idle_edges = d.edges;
  s_idle_iter_edges = d.iter_edges;
  s_idle_store_addr = d.store_addr;
  s_idle_store_val = d.store_val;
  s_idle_quantum = d.quantum;
  s_idle_progress_reg = d.progress_reg;
  s_idle_progress_delta = d.progress_delta;
  s_idle_mem_progress = d.mem_progress;
  s_idle_polls = d.polls;
  s_idle_sample_bound = d.sample_bound;
  s_idle_polling = d.polling;
  s_idle_streak = d.streak;
  forget_passes();
  s_idle_resume = {};
  g_psx_irq_gates[2] = psx_idle_detector_closes_quiet_path() != 0;
}

void psx_idle_expect_resume(uint32_t pc) { s_idle_resume = {pc, psx_get_cycle_count()}; }
