// The determinism self-check (see selfcheck.h). Phases: 0 off, 1 armed, 2 waiting for a
// safe point to snapshot, 3 recording, 4 waiting to load the snapshot, 5 replaying. A
// window records `span` frames, then replays them: `prime` warm-up replays, then three
// counted ones (#1 against the recording, #2 against #1 "cold", #3 against #2 "warm");
// only the warm comparison decides PASS or FAIL.
#include "runtime/state/selfcheck.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/spu.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/timing.h"
#include "runtime/gpu/gpu.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/netplay_config.h"
#include "runtime/state/netplay_digests.h"
#include "runtime/state/savestate.h"
#include "runtime/support/psx_switch.h"

namespace {

// Sizes the rec and r1 arrays. psx_selfcheck_init clamps the span to it, so a frame index below
// sc.span always fits both.
constexpr int kMaxSpan = 120;
constexpr int kPorts = 8;
// One button bit per entry, set here for pressed. The mash generator picks entries by remainder 12
// and inverts the result, because the pad word it hands out has a 0 bit for a pressed button.
constexpr uint16_t kMashBits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                    0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};

// One frame of a window: the pad input it ran with and digests of the machine state at its end.
// The pads are replayed, not compared; diff_parts looks at the digests alone.
struct FrameRecord {
  PsxNetPad pads[kPorts];
  NetplayCoreDigestParts core;
  uint32_t av, aux, cd, spad, dma;
  NetplaySioDigestParts sio;
};

// A replay's frame kept for the next replay to compare with. The registers, cycle counts and pc
// beside the record serve the log when a difference shows up; they do not themselves count as a
// mismatch.
struct Replayed {
  FrameRecord rec;
  uint32_t gpr[32];
  uint64_t cyc;
  uint32_t csv, pc;
};

struct SelfCheck {
  int phase = 0;
  uint32_t interval = 600, span = 32, prime = 1, mash_rate = 75;
  bool fault = false, mash = false;
  uint32_t mash_rng = 12648430;
  CPUState *cpu = nullptr;
  uint32_t bios = 0, entry = 0;
  // boundary goes up by one in each psx_selfcheck_finish_frame call and is the clock for
  // next_window, arm_deadline and snap_boundary.
  uint32_t boundary = 0, next_window = 900, window_no = 0, arm_deadline = 0;
  // Pads noted during the current frame. They are cleared at every frame end while a window is
  // armed or recording, so a port that reports nothing in a frame stays absent in its record.
  PsxNetPad staged[kPorts]{};
  FrameRecord rec[kMaxSpan]{};
  Replayed r1[kMaxSpan]{};
  // The snapshot image, owned here and released with std::free. It has to outlive every replay of
  // the window, as each one loads it again.
  uint8_t *blob = nullptr;
  size_t blob_len = 0;
  // Taken along with the image and put back by hand after each load in do_load.
  uint32_t snap_boundary = 0, snap_csv = 0, snap_host_frame = 0;
  // The number of the counted replay under way. It is 0 during recording and warm-up, and do_load
  // raises it, so the first counted load makes it 1.
  int pass = 0;
  bool warming = false;
  uint32_t prime_left = 0, replay_idx = 0;
  bool load_after_present = false;
  uint32_t drift = 0, drift_first = 0;
  char drift_parts[128] = "";
  uint32_t cold = 0, cold_first = 0, mismatches = 0, first_bad = 0;
  uint32_t windows_pass = 0, windows_fail = 0;
  FrameRecord post_load{};
  bool post_load_valid = false;
  uint32_t post_load_gpr[32]{};
  uint32_t post_load_pc = 0, post_load_host_frame = 0;
  uint64_t post_load_cyc = 0;
  uint16_t mash_word = 0xFFFF;
  uint32_t mash_hold = 0;
  // The boundary the current mash word was chosen for. It is wider than the counter so that -1 can
  // mean none yet, which no boundary value equals.
  int64_t mash_latched = -1;
  uint32_t mash_edges = 0;
} sc;

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fflush(stderr);
}

uint32_t clamp_switch(PsxSwitch id, int64_t lo, int64_t hi) {
  return (uint32_t)std::clamp<int64_t>(psx_switch_int(id), lo, hi);
}

// Zero is the one state this generator could never leave, so a zero result is replaced by a fixed
// nonzero value.
uint32_t xorshift(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x ? x : 0xA5A5A5A5u;
}

// Fills the digests but leaves out->pads alone; the callers put the frame's pads in themselves.
void capture(FrameRecord *out, const CPUState *cpu) {
  netplay_core_digest_parts(cpu, &out->core);
  out->av = netplay_av_digest();
  out->aux = netplay_aux_digest();
  out->cd = netplay_cdrom_digest();
  out->spad = netplay_spad_digest();
  out->dma = netplay_dma_digest();
  netplay_sio_digest_parts(&out->sio);
}

// The parts that differ, by name, in `text`; how many.
int diff_parts(const FrameRecord &a, const FrameRecord &b, char *text, size_t size) {
  // The order here is the order of names in the log. The combined core.core digest is not in the
  // list, so a change to a core part must show in one of the five core entries to be counted.
  const struct {
    const char *name;
    uint32_t x, y;
  } parts[] = {{"cpu", a.core.cpu, b.core.cpu},
               {"clk", a.core.clk, b.core.clk},
               {"tim", a.core.tim, b.core.tim},
               {"ram", a.core.ram, b.core.ram},
               {"dirty", a.core.dirty, b.core.dirty},
               {"av", a.av, b.av},
               {"aux", a.aux, b.aux},
               {"cd", a.cd, b.cd},
               {"spad", a.spad, b.spad},
               {"dma", a.dma, b.dma},
               {"sioR", a.sio.regs, b.sio.regs},
               {"sioP", a.sio.pads, b.sio.pads},
               {"sioM", a.sio.memcard, b.sio.memcard},
               {"sioT", a.sio.pacing, b.sio.pacing}};
  int n = 0;
  size_t used = 0;
  if (size) text[0] = '\0';
  for (const auto &p : parts) {
    if (p.x == p.y) continue;
    // snprintf returns the length it wanted, so after a cut `used` can pass `size`; the test
    // before it then stops further writes while n goes on counting. All fourteen names with commas
    // take 60 characters, which fits the 128-byte buffers of the callers.
    if (used < size) used += (size_t)std::snprintf(text + used, size - used, "%s%s", n ? "," : "", p.name);
    n++;
  }
  return n;
}

void dump_gpr_diff(const char *label, const uint32_t *reference, const CPUState *cpu) {
  char text[512] = "";
  size_t used = 0;
  int n = 0;
  // Stopping at twelve registers also bounds the text: an entry takes at most 22 characters, such
  // as " r31=" and two 8-digit values with a slash, so 264 of the 512 bytes are used at worst. The
  // closing dots therefore mean twelve or more.
  for (int r = 0; r < 32 && n < 12; r++) {
    if (reference[r] == cpu->gpr[r]) continue;
    used += (size_t)std::snprintf(text + used, sizeof text - used, "%sr%d=%08x/%08x", n ? " " : "", r, reference[r],
                                  cpu->gpr[r]);
    n++;
  }
  say("psxvarn: selfcheck %s gpr_diff n=%d %s%s\n", label, n, n ? text : "(none)", n == 12 ? " ..." : "");
}

// May be called with no snapshot held: freeing null does nothing, and the pointer is cleared so
// that a second call cannot free it twice.
void free_snapshot() {
  std::free(sc.blob);
  sc.blob = nullptr;
  sc.blob_len = 0;
}

// Gives up the current window without touching the pass and fail totals, and arms the next one a
// full interval later. It returns void, so callers can write `return cancel(...)` and leave in one
// step.
void cancel(const char *reason) {
  say("psxvarn: selfcheck win#%u aborted (%s)\n", sc.window_no, reason);
  free_snapshot();
  sc.load_after_present = false;
  sc.warming = false;
  sc.phase = 1;
  sc.next_window = sc.boundary + sc.interval;
}

// The window is added to its total before printing, so the pass and fail figures in the line
// include it. Drift and cold differences are shown but leave the verdict alone.
void report() {
  char drift[256];
  if (sc.drift) {
    std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", sc.drift, sc.span, sc.drift_first,
                  sc.drift_parts);
  } else {
    std::snprintf(drift, sizeof drift, "restore-drift 0/%u", sc.span);
  }
  char mash[32] = "";
  if (sc.mash) std::snprintf(mash, sizeof mash, " mash_edges=%u", sc.mash_edges);
  if (sc.mismatches) {
    sc.windows_fail++;
    say("psxvarn: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) "
        "mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)%s\n",
        sc.window_no, sc.mismatches, sc.span, sc.first_bad, sc.cold, sc.span, sc.cold_first, drift, sc.windows_pass,
        sc.windows_fail, mash);
  } else {
    sc.windows_pass++;
    say("psxvarn: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s (pass=%u "
        "fail=%u)%s\n",
        sc.window_no, sc.span, sc.span, sc.cold, sc.span, drift, sc.windows_pass, sc.windows_fail, mash);
  }
}

// Requests a load rather than doing it: load_after_present leaves the work to
// psx_selfcheck_flush_load. If no load comes, psx_selfcheck_finish_frame cancels the window once
// the boundary is more than 10 past this one.
void reload() {
  sc.phase = 4;
  sc.load_after_present = true;
  sc.arm_deadline = sc.boundary + 10;
}

// Loads the snapshot and resumes the guest there (does not return on success).
void do_load(CPUState *cpu, const char *via) {
  if (!cpu) return cancel("load with null cpu");
  if (!sc.blob) return cancel("no snap blob");
  sc.load_after_present = false;
  PsxKernelBlessStats kb{};
  psx_kernel_bless_stats(&kb);
  // Logged before the load because these are the values the running process brings into it. The
  // pass shown is the one about to start, or 0 for a warm-up.
  say("psxvarn: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
      "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu ls_sup=%d "
      "ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
      sc.window_no, sc.warming ? 0 : sc.pass + 1, via, dirty_ram_safe_resume_pc(), psx_compiled_irq_resume_pc(),
      psx_last_irq_check_pc(), (unsigned long long)psx_last_irq_check_cycle(),
      (unsigned long long)psx_interrupt_total_checks(), (uint32_t)psx_interrupt_fast_maintenance(),
      dirty_ram_code_gen(), (unsigned long long)g_guest_store_count, (unsigned long long)irq_bookkeeping_ring().total(),
      g_ls_suppress_record, ls_mode(), psx_idle_skip_is_enabled(), (int)psx_overlay_static_entry_count(),
      (uint32_t)dirty_ram_text_diverged_pages(), (unsigned long long)kb.verifies, (unsigned long long)kb.mismatches);
  // The image is checked whole before anything is applied: a refused load leaves the
  // machine exactly as it was.
  // Native overlay loading forgets what it found missing and holds still while the
  // state goes in: the replay must meet the code the state holds, not a lazy load's.
  const PsxNativeHooks &native = psx_hooks_native();
  if (native.clear_lazy_miss) native.clear_lazy_miss();
  // The freeze is lifted right after the load and before its result is tested, so a refused image
  // cannot leave overlay loading frozen. Both hooks are optional.
  if (native.set_load_freeze) native.set_load_freeze(1);
  const bool loaded = boot_state_load_buffer(sc.blob, sc.blob_len, sc.bios, sc.entry, cpu);
  if (native.set_load_freeze) native.set_load_freeze(0);
  if (!loaded) return cancel("snap load failed");
  psx_cycles_resync_after_restore(cpu);
  interrupts_resync_after_restore();
  // The image is loaded first and the counters resynchronised, then the cycles since vblank and
  // the machine frame number go back to their values at the snapshot, so every replay starts from
  // the same ones.
  interrupts_set_cycles_since_vblank(sc.snap_csv);
  psx_machine_frame_set(sc.snap_host_frame);
  spu_cd_audio_reset();
  if (savestate_frontend_hooks().rb_snap_loaded) savestate_frontend_hooks().rb_snap_loaded();
  gpu_vblank_release_present_flush_guard();
  gpu_vblank_clear_deferred_present();
  sc.replay_idx = 0;
  sc.cpu = cpu;
  // A warm-up runs the same frames but raises no pass number and keeps no reference. Control
  // leaves through the scheduler here, so the code for counted replays below is not reached.
  if (sc.warming) {
    sc.phase = 5;
    say("psxvarn: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", sc.window_no, cpu->pc, sc.span,
        via);
    psx_scheduler_resume_at(cpu->pc);
  }
  // Cleared for the first counted replay alone. Replays #2 and #3 add their own counts, and
  // report() reads all of them at the end.
  if (sc.pass == 0) {
    sc.drift = sc.drift_first = sc.cold = sc.cold_first = sc.mismatches = sc.first_bad = 0;
    sc.drift_parts[0] = '\0';
    sc.post_load_valid = false;
  }
  sc.pass++;
  sc.phase = 5;
  // The digests are taken from a copy with pc zeroed, so cpu->pc keeps the address to resume at.
  // The pc is compared on its own further down.
  CPUState copy = *cpu;
  copy.pc = 0;
  FrameRecord now{};
  capture(&now, &copy);
  // The state right after the first counted load is the reference for the next two. A difference
  // there means the load itself did not give the same state twice, before any frame has run.
  if (sc.pass == 1) {
    sc.post_load = now;
    sc.post_load_valid = true;
    std::memcpy(sc.post_load_gpr, cpu->gpr, sizeof sc.post_load_gpr);
    sc.post_load_pc = cpu->pc;
    sc.post_load_cyc = psx_cycle_count;
    sc.post_load_host_frame = psx_machine_frame();
    say("psxvarn: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x "
        "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
        sc.window_no, cpu->pc, sc.span, now.core.core, now.core.ram, now.core.cpu, now.core.clk,
        (unsigned long long)psx_cycle_count, (unsigned long long)psx_machine_frame(),
        (int)psx_overlay_static_entry_count(), 0);
  } else if (sc.post_load_valid) {
    char parts[128];
    // The result of this comparison goes to the log and does not enter the window's verdict.
    const int n = diff_parts(sc.post_load, now, parts, sizeof parts);
    say("psxvarn: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
        "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
        sc.window_no, sc.pass, cpu->pc, sc.span, n ? "MISMATCH" : "MATCH", n ? parts : "-", sc.post_load.core.core,
        now.core.core, sc.post_load.core.ram, now.core.ram, sc.post_load.core.cpu, now.core.cpu, sc.post_load.core.clk,
        now.core.clk, (unsigned long long)sc.post_load_cyc, (unsigned long long)psx_cycle_count,
        (unsigned long long)sc.post_load_host_frame, (unsigned long long)psx_machine_frame(),
        (int)psx_overlay_static_entry_count(), 0);
    char label[48];
    if (n) {
      std::snprintf(label, sizeof label, "win#%u post_load", sc.window_no);
      dump_gpr_diff(label, sc.post_load_gpr, cpu);
    } else if (std::memcmp(sc.post_load_gpr, cpu->gpr, sizeof sc.post_load_gpr) != 0) {
      // Registers are compared directly even when all digests agree, and printed if they differ.
      std::snprintf(label, sizeof label, "win#%u post_load_gpr", sc.window_no);
      dump_gpr_diff(label, sc.post_load_gpr, cpu);
    }
    if (cpu->pc != sc.post_load_pc)
      say("psxvarn: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", sc.window_no, sc.post_load_pc, cpu->pc);
  }
  psx_scheduler_resume_at(cpu->pc);
}

// Runs at the end of each replayed frame. It matches frame replay_idx with the same index of the
// recording or of the previous replay, and after the last frame it asks for the next load or
// closes the window.
void replay_step() {
  const uint32_t c = sc.boundary;
  // A pending user save state ends the window here, as it does during recording.
  if (savestate_pending()) return cancel("user savestate during replay");
  if (sc.replay_idx >= sc.span) {
    sc.phase = 1;
    sc.next_window = c + sc.interval;
    return;
  }
  const uint32_t idx = sc.replay_idx;
  for (int port = 0; port < kPorts; port++) {
    // The recorded pads go in before the digests are taken, because the pad state is one of the
    // digested parts. Ports that were absent in the recording are left untouched.
    if (sc.rec[idx].pads[port].present) psx_pad_apply_to_sio(port, &sc.rec[idx].pads[port]);
  }
  FrameRecord fresh{};
  capture(&fresh, sc.cpu);
  std::memcpy(fresh.pads, sc.rec[idx].pads, sizeof fresh.pads);
  // Warm-up frames are compared with nothing. With prime 2 the first pass ends with prime_left
  // going from 2 to 1 and a reload; the second sets it to 0, clears warming and reloads for
  // counted replay #1.
  if (sc.warming) {
    if (++sc.replay_idx >= sc.span) {
      if (sc.prime_left > 1) {
        sc.prime_left--;
        say("psxvarn: selfcheck win#%u ambient-prime pass done (%u left)\n", sc.window_no, sc.prime_left);
      } else {
        sc.prime_left = 0;
        say("psxvarn: selfcheck win#%u ambient-prime done \xE2\x80\x94 starting counted resims\n", sc.window_no);
        sc.warming = false;
        sc.pass = 0;
      }
      reload();
    }
    return;
  }
  char parts[128];
  Replayed &prev = sc.r1[idx];
  if (sc.pass == 1) {
    prev.rec = fresh;
    std::memcpy(prev.gpr, sc.cpu->gpr, sizeof prev.gpr);
    prev.cyc = psx_cycle_count;
    prev.csv = interrupts_get_cycles_since_vblank();
    prev.pc = sc.cpu->pc;
    // Counts frames where replay #1 departs from the live recording. The parts are kept for the
    // first such frame, since later ones may just follow from it.
    if (diff_parts(sc.rec[idx], fresh, parts, sizeof parts)) {
      if (sc.drift++ == 0) {
        sc.drift_first = idx;
        std::snprintf(sc.drift_parts, sizeof sc.drift_parts, "%s", parts);
      }
    }
  } else if (sc.pass == 2) {
    // The order of the && matters: cold goes up for each frame that differs, while the block runs
    // only when it was still 0, so the details are logged once per window.
    if (diff_parts(prev.rec, fresh, parts, sizeof parts) && sc.cold++ == 0) {
      sc.cold_first = idx;
      say("psxvarn: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", sc.window_no, idx, parts, prev.pc,
          sc.cpu->pc);
      char label[48];
      std::snprintf(label, sizeof label, "win#%u cold idx=%u", sc.window_no, idx);
      dump_gpr_diff(label, prev.gpr, sc.cpu);
      interrupts_log_last_vblank_irqctx(label);
    }
    // Replay #2 takes the place of #1 frame by frame, after the comparison, so that #3 finds #2
    // here.
    prev.rec = fresh;
    std::memcpy(prev.gpr, sc.cpu->gpr, sizeof prev.gpr);
    prev.cyc = psx_cycle_count;
    prev.csv = interrupts_get_cycles_since_vblank();
    prev.pc = sc.cpu->pc;
  } else if (diff_parts(prev.rec, fresh, parts, sizeof parts)) {
    // Every differing frame is counted and logged, and one is enough to fail the window. The
    // longer register and interrupt dump is limited to the first.
    const bool first = sc.mismatches++ == 0;
    if (first) sc.first_bad = idx;
    say("psxvarn: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
        "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u host_f=%llu "
        "raw_pc=%08x/%08x\n",
        sc.window_no, idx, parts, prev.rec.core.core, fresh.core.core, prev.rec.core.ram, fresh.core.ram,
        prev.rec.core.cpu, fresh.core.cpu, prev.rec.core.clk, fresh.core.clk, prev.rec.av, fresh.av, prev.rec.cd,
        fresh.cd, prev.rec.sio.pacing, fresh.sio.pacing, (unsigned long long)prev.cyc,
        (unsigned long long)psx_cycle_count, (long long)(psx_cycle_count - prev.cyc), prev.csv,
        interrupts_get_cycles_since_vblank(), (unsigned long long)psx_machine_frame(), prev.pc, sc.cpu->pc);
    if (first) {
      char label[48];
      std::snprintf(label, sizeof label, "win#%u idx=%u", sc.window_no, idx);
      dump_gpr_diff(label, prev.gpr, sc.cpu);
      interrupts_log_last_vblank_irqctx(label);
    }
  }
  // The index moves on after the comparison. With a span of 32 the frames are 0 to 31, and the
  // step that makes it 32 goes on to end the replay.
  if (++sc.replay_idx < sc.span) return;
  // The last replay gives the verdict and releases the image. The next window is counted from
  // here, not from where this one began: ending at boundary 1100 with an interval of 600 sets it
  // to 1700.
  if (sc.pass == 3) {
    report();
    free_snapshot();
    sc.load_after_present = false;
    sc.phase = 1;
    sc.next_window = c + sc.interval;
    return;
  }
  if (sc.pass == 1 && sc.fault) {
    sc.r1[sc.span / 2].rec.core.ram ^= 1;
    say("psxvarn: selfcheck win#%u fault injected idx=%u\n", sc.window_no, sc.span / 2);
  }
  reload();
}

// Where the snapshot may resume: aligned, dispatchable, no exception vector, in the BIOS
// ROM or in RAM above the kernel's first page.
bool snap_pc_ok(uint32_t pc) {
  // Exception vectors are refused even if they are dispatchable, and psx_is_dispatchable is asked
  // last, after the cheap tests.
  if (pc & 3 || pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u || !psx_is_dispatchable(pc)) return false;
  if (pc >= 0xBFC00000u && pc < 0xBFD00000u) return true;
  // The mask drops the segment bits, so one range test covers the different views of RAM.
  // 0x80010000 becomes 0x10000 and passes; 0x80000500 becomes 0x500, below 0x1000, and is refused.
  // ROM addresses have been accepted before this.
  const uint32_t phys = pc & 0x1FFFFFFCu;
  return phys >= 0x1000 && phys < memory_get_ram_bytes();
}

void take_snapshot(CPUState *ctx, uint32_t pc) {
  // Tried in order, the caller's pc first. When one of the others is taken instead, the log line
  // ends with "(picked)".
  const uint32_t candidates[] = {pc, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), ctx->gpr[31], ctx->pc};
  // Zero can stand for nothing found because snap_pc_ok refuses address 0, which lies in the first
  // page.
  uint32_t chosen = 0;
  for (uint32_t c : candidates) {
    if (snap_pc_ok(c)) {
      chosen = c;
      break;
    }
  }
  if (!chosen) return;  // the next check tries again; the arm deadline ends the wait
  // The chosen pc goes into a copy, so the image resumes there while the running guest's registers
  // stay as they are.
  CPUState copy = *ctx;
  copy.pc = chosen;
  free_snapshot();
  if (!boot_state_save_buffer_raw(&copy, sc.bios, sc.entry, &sc.blob, &sc.blob_len)) return cancel("snap save failed");
  // This is the frame in progress, so it becomes record 0 when it ends.
  sc.snap_boundary = sc.boundary;
  sc.snap_csv = interrupts_get_cycles_since_vblank();
  sc.snap_host_frame = psx_machine_frame();
  sc.phase = 3;
  say("psxvarn: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n", sc.window_no,
      sc.boundary, chosen, sc.blob_len, sc.span, sc.snap_csv, (unsigned long long)sc.snap_host_frame,
      chosen != pc ? " (picked)" : "");
}

}  // namespace

// Starts from a shutdown, so a second call drops any open window and its image. The check stays
// off unless its switch is on and the HLE scheduler is enabled, as every load resumes the guest
// through that scheduler.
void psx_selfcheck_init(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc) {
  psx_selfcheck_shutdown();
  if (!psx_switch_on(PSX_SW_RB_SELFCHECK)) return;
  if (!psx_hle_scheduler_enabled()) {
    say("psxvarn: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
    return;
  }
  sc.cpu = cpu;
  sc.bios = bios_checksum;
  sc.entry = entry_pc;
  sc.interval = clamp_switch(PSX_SW_RB_SELFCHECK_INTERVAL, 120, 1000000);
  sc.span = clamp_switch(PSX_SW_RB_SELFCHECK_SPAN, 4, kMaxSpan);
  sc.fault = psx_switch_int(PSX_SW_RB_SELFCHECK_FAULT) != 0;
  // Zero means no warm-up: the first load after recording is then counted replay #1.
  sc.prime = clamp_switch(PSX_SW_RB_SELFCHECK_PRIME, 0, 4);
  sc.mash = psx_switch_int(PSX_SW_RB_SELFCHECK_MASH) != 0;
  const int64_t rate = psx_switch_int(PSX_SW_RB_SELFCHECK_MASH_RATE);
  // A percentage. Zero and negative values become 1 and 250 becomes 100; mashing is turned off by
  // its own switch, not by the rate.
  sc.mash_rate = rate == 0 ? 1 : (uint32_t)std::clamp<int64_t>(rate, 1, 100);
  const uint32_t seed = (uint32_t)psx_switch_int(PSX_SW_RB_SELFCHECK_MASH_SEED);
  sc.mash_rng = seed ? seed : 1;
  sc.mash_word = 0xFFFF;
  sc.mash_hold = 0;
  sc.mash_latched = -1;
  sc.mash_edges = 0;
  sc.phase = 1;
  // The boundary count was reset by the shutdown above, so the first window opens no sooner than
  // 900 frames from here.
  sc.next_window = 900;
  if (psx_idle_skip_is_enabled()) {
    psx_idle_skip_set_enabled(0);
    say("psxvarn: selfcheck \xE2\x80\x94 idle_skip forced off\n");
  }
  say("psxvarn: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n", sc.interval,
      sc.span, sc.fault ? 1 : 0, sc.prime, sc.mash ? 1 : 0, sc.mash_rate, sc.mash_rng);
}

// Drops the image, turns the check off and resets the counters and totals. The settings stay until
// the next psx_selfcheck_init writes them.
void psx_selfcheck_shutdown() {
  free_snapshot();
  sc.phase = 0;
  sc.boundary = 0;
  sc.window_no = 0;
  sc.windows_pass = sc.windows_fail = 0;
  sc.load_after_present = false;
  sc.warming = false;
}

int psx_selfcheck_enabled() { return sc.phase != 0 ? 1 : 0; }
// Covers recording and the wait for a load as well as the replays, so it stays 1 from the snapshot
// to the end of the window.
int psx_selfcheck_resim_active() { return sc.phase >= 3 ? 1 : 0; }
int psx_selfcheck_input_locked() { return sc.phase >= 3 ? 1 : 0; }
// Unlike the input lock above, this leaves out recording, when the pads still come from outside
// and are being noted.
int psx_selfcheck_replay_input() { return sc.phase >= 4 ? 1 : 0; }
int psx_selfcheck_defer_present() { return sc.phase >= 2 ? 1 : 0; }
uint32_t psx_selfcheck_windows_passed() { return sc.windows_pass; }
uint32_t psx_selfcheck_windows_failed() { return sc.windows_fail; }

// Phase 2 counts too, because the snapshot falls inside a frame whose pads become record 0 and may
// have been noted already. A later call for the same port in the same frame replaces the earlier
// one.
void psx_selfcheck_note_pad(uint32_t port, uint16_t buttons, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3,
                            uint8_t type) {
  if ((sc.phase != 2 && sc.phase != 3) || port >= kPorts) return;
  sc.staged[port] = PsxNetPad{buttons, {a0, a1, a2, a3}, type, 1};
}

// Returns 1 and sets the word when mashing applies, or 0 with `buttons` untouched. It stops after
// recording, since replays use the recorded pads.
int psx_selfcheck_mash_override(uint16_t *buttons) {
  if (!sc.mash || sc.phase < 1 || sc.phase > 3 || !buttons) return 0;
  // The generator moves at most once per boundary, so several reads in one frame get the same
  // word.
  if ((int64_t)sc.boundary != sc.mash_latched) {
    sc.mash_latched = sc.boundary;
    // A hold of 2 set at frame 1000 keeps the word for 1001 and 1002, and frame 1003 draws again.
    // A press sets 1 to 3 and so lasts 2 to 4 frames; a release sets 0 to 2 and lasts 1 to 3.
    if (sc.mash_hold) {
      sc.mash_hold--;
    } else {
      const uint16_t before = sc.mash_word;
      const uint32_t g = xorshift(sc.mash_rng);
      if (g % 100 < sc.mash_rate) {
        const uint32_t y = xorshift(g);
        // Up to two further buttons join the first. The same bit may be drawn twice, so three
        // draws can give fewer than three buttons.
        const uint32_t extra = y % 3;
        uint32_t z = xorshift(y);
        uint16_t bits = kMashBits[z % 12];
        for (uint32_t k = 0; k < extra; k++) {
          z = xorshift(z);
          bits |= kMashBits[z % 12];
        }
        const uint32_t v = xorshift(z);
        if (v % 100 < 8) bits |= 0x0008;  // Start
        // Inverted for the pad: 0x4000 with 0x0008 gives bits 0x4008 and the word 0xBFF7.
        sc.mash_word = (uint16_t)~bits;
        sc.mash_rng = xorshift(v);
        sc.mash_hold = sc.mash_rng % 3 + 1;
      } else {
        sc.mash_rng = xorshift(g);
        sc.mash_word = 0xFFFF;
        sc.mash_hold = sc.mash_rng % 3;
      }
      // Counts changes of the whole word, so a press of three buttons at once is one edge, and
      // drawing the same word again is none.
      if (sc.mash_word != before) sc.mash_edges++;
    }
  }
  *buttons = sc.mash_word;
  return 1;
}

// Advances the check by one frame. `hold` only keeps a new window from opening; one already open
// goes on.
void psx_selfcheck_finish_frame(int hold) {
  if (sc.phase == 0) return;
  if (sc.phase == 5) psx_scheduler_top_level_resume_clear();
  // b is the frame that just ended and c the one about to start: records are indexed by b,
  // deadlines and windows are tested with c.
  const uint32_t b = sc.boundary;
  const uint32_t c = ++sc.boundary;
  switch (sc.phase) {
    case 1:
      // Every condition must hold at the same frame end. Otherwise the window stays due and is
      // tried again at the next one, as next_window is not moved.
      if (!hold && c >= sc.next_window && fntrace_is_game_started() && !gpu_display_is_depth24() &&
          !savestate_pending()) {
        sc.window_no++;
        std::memset(sc.staged, 0, sizeof sc.staged);
        sc.phase = 2;
        // Armed at 900, the deadline is 910 and the window is cancelled at 911 if no snapshot was
        // taken.
        sc.arm_deadline = c + 10;
      }
      break;
    case 2:
      std::memset(sc.staged, 0, sizeof sc.staged);
      if (c > sc.arm_deadline) cancel("no BB-edge save opportunity");
      break;
    case 3: {
      if (savestate_pending()) return cancel("user savestate during record");
      // With a snapshot at boundary 901 and a span of 32, b runs from 901 to 932 and idx from 0 to
      // 31. At the last one c is 933, 32 past the snapshot, and recording ends.
      const uint32_t idx = b - sc.snap_boundary;
      if (idx < sc.span) {
        std::memcpy(sc.rec[idx].pads, sc.staged, sizeof sc.staged);
        capture(&sc.rec[idx], sc.cpu);
      }
      std::memset(sc.staged, 0, sizeof sc.staged);
      if (c - sc.snap_boundary >= sc.span) {
        sc.pass = 0;
        sc.prime_left = sc.prime;
        sc.warming = sc.prime != 0;
        reload();
      }
      break;
    }
    case 4:
      if (c > sc.arm_deadline) cancel("no BB-edge load opportunity");
      break;
    case 5: replay_step(); break;
    default: break;
  }
}

// Returns 1 just when this call took the snapshot. With no usable address the phase stays 2 and a
// later call tries again; a failed save has cancelled the window.
int psx_selfcheck_poll(CPUState *ctx, uint32_t pc) {
  if (!ctx) return 0;
  if (sc.phase == 4 && !sc.load_after_present) do_load(ctx, "poll");
  if (sc.phase != 2) return 0;
  take_snapshot(ctx, pc);
  return sc.phase == 3 ? 1 : 0;
}

// Carries out the load that reload() asked for. When it succeeds, control goes to the guest at the
// snapshot's pc and does not come back to the caller.
void psx_selfcheck_flush_load() {
  if (sc.phase == 4 && sc.load_after_present) do_load(sc.cpu, "present");
}
