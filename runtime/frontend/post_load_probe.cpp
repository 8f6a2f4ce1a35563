// The post-load probe (see post_load_probe.h). Owns the probe's countdown, the baselines
// of every counter it reports as a per-VBlank difference, the totals, the stall run and
// the two guest-PC histograms. Emulation thread only.
#include "runtime/frontend/post_load_probe.h"

#include <cstdio>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/mmio.h"
#include "runtime/core/timing.h"
#include "runtime/core/vsync_hle.h"
#include "runtime/devices/cdrom.h"
#include "runtime/gpu/gpu.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/psx_switch.h"

namespace {

// ARMED_VBLANKS is the length of one run, and the arming message spells the same 300 out as text,
// so the two change together. HIST is the number of distinct PCs a histogram can hold.
enum { ARMED_VBLANKS = 300, HIST = 8 };

// Every counter the line reports as growth since the previous VBlank.
struct Counters {
  uint64_t gp0, vb_raise, vb_deliver, vb_ack, dirty_blocks, dirty_insns, dirty_pumps, stores, cycles, host_ns;
  uint64_t chk[6], ci[6], idle_n, idle_cyc, hz_n, hz_cyc;
};

// The first `used` entries are valid, in the order their PCs were first seen; pc[i] and n[i]
// belong together.
struct Histogram {
  uint32_t pc[HIST], n[HIST];
  int used;
};

// While armed, left + index stays 300: left counts down and index numbers the report lines from 1.
// A left of 0 means idle. The base holds the previous VBlank's reading, the totals cover the whole
// run, and stall_run and both histograms cover only the current stall.
struct Probe {
  int left = 0, index = 0;
  Counters base{};
  uint64_t swap_tot = 0, skip_tot = 0, dirty_tot = 0, gp0_tot = 0;
  int stall_run = 0;
  bool in_stall = false;
  Histogram stall{}, live{};
};
Probe s_probe;

Counters read_counters() {
  Counters c{};
  c.gp0 = gpu_get_gp0_count();
  c.vb_raise = exception_delivery_counts().vblank_raises, c.vb_deliver = exception_delivery_counts().vblank_deliveries, c.vb_ack = mmio_counts().vblank_acks;
  c.dirty_blocks = dirty_ram_dispatch_counts().blocks_run, c.dirty_insns = interp_insns_run(),
  c.dirty_pumps = dirty_ram_dispatch_counts().pump_count;
  c.stores = g_guest_store_count;
  c.cycles = psx_get_cycle_count();
  c.host_ns = plat_monotonic_ns();
  exception_delivery_check_path_diag(&c.chk[0], &c.chk[1], &c.chk[2], &c.chk[3], &c.chk[4], &c.chk[5]);
  // The checks generated code answers inline, then the delivery decisions: cooldown and
  // nesting suppress, no line or a masked SR skip, a delivery, an entry deferred.
  uint64_t defer = 0, irq = 0, none = 0, sr = 0, cool = 0, nested = 0;
  exception_delivery_diag(&defer, &irq, &none, &sr, &cool, &nested);
  // Put into the order in which the report's ci(...) group prints them, which is not the order of
  // the call above. Cooldown and nesting share one field: 3 and 2 print as supp=5.
  const uint64_t ci[6] = {g_psx_irq_quiet_checks, cool + nested, none, sr, irq, defer};
  for (int i = 0; i < 6; i++) c.ci[i] = ci[i];
  c.idle_n = psx_idle_skip_stats().count, c.idle_cyc = psx_idle_skip_stats().cycles;
  psx_vsync_query_hle_horizon_totals(&c.hz_n, &c.hz_cyc);
  return c;
}

// A counter the load put back behind its baseline grew by nothing.
unsigned long long grew(uint64_t now, uint64_t base) { return now > base ? (unsigned long long)(now - base) : 0ull; }

// Keeps the first eight distinct PCs rather than the most frequent ones. Once the table is full a
// new PC is dropped without a trace, while those already in it go on counting. A count stops at
// 0xFFFFFFFF instead of wrapping to 0.
void hist_note(Histogram &h, uint32_t pc) {
  for (int i = 0; i < h.used; i++) {
    if (h.pc[i] != pc) continue;
    if (h.n[i] != 0xFFFFFFFFu) h.n[i]++;
    return;
  }
  if (h.used < HIST) h.pc[h.used] = pc, h.n[h.used] = 1, h.used++;
}

void hist_dump(const Histogram &h, const char *name, const char *tag) {
  if (!h.used) return;
  std::fprintf(stderr, "post_load_probe %s (%s):", name, tag ? tag : "");
  for (int i = 0; i < h.used; i++) std::fprintf(stderr, " 0x%08X×%u", h.pc[i], h.n[i]);
  std::fputc('\n', stderr);
}

// A guest word for the report (0 outside RAM), read without touching the bus.
int32_t guest_word(uint32_t address) {
  // Drops the segment bits and aligns down to a word, so 0x80000108 and 0x108 read the same place.
  const uint32_t phys = address & 0x1FFFFFFCu;
  const uint8_t *ram = memory_get_ram_ptr();
  if (!ram || phys >= 0x800000u) return 0;
  // The 2 MB of RAM repeat through the 8 MB window accepted above: 0x200108 reads offset 0x108.
  const uint8_t *p = ram + (phys & 0x1FFFFCu);
  // Assembled byte by byte as little-endian, so the result does not depend on the host's byte
  // order: 78 56 34 12 gives 0x12345678.
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// The kernel's current thread: the process table's first word (read like guest_word).
uint32_t current_tcb() {
  const uint32_t table = (uint32_t)guest_word(0x108);
  // A zero table pointer yields 0 instead of being followed to address 0.
  return table ? (uint32_t)guest_word(table) : 0;
}

// Read at every load (loads are rare), so a test's override takes effect.
bool enabled() {
  // Only the first character decides: "1" and "10" switch the probe on, while "0", "on" and an
  // unset switch leave it off.
  const char *v = psx_switch_text(PSX_SW_POST_LOAD_PROBE);
  return v && v[0] == '1';
}

}  // namespace

void post_load_probe_arm() {
  if (!enabled()) {
    // Only the countdown is cleared, which is enough to silence the per-VBlank part; histograms
    // left by an earlier run can still be dumped.
    s_probe.left = 0;
    return;
  }
  // A load during an armed run starts over: numbering, totals and any open stall are dropped
  // before the new baselines are taken.
  s_probe = Probe{};
  s_probe.base = read_counters();
  s_probe.left = ARMED_VBLANKS;
  gl_renderer_present_probe_reset();
  std::printf("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

int post_load_probe_left() { return s_probe.left; }

void post_load_probe_stall_pc_dump(const char *tag) { hist_dump(s_probe.stall, "stall_pcs", tag); }
void post_load_probe_live_pc_dump(const char *tag) { hist_dump(s_probe.live, "live_pcs", tag); }

void post_load_probe_vblank(bool turbo, bool reached) {
  Probe &p = s_probe;
  if (p.left <= 0) return;
  // Counted down before the work, so the 300th call runs with left at 0; that forces its report
  // line and prints the closing summary.
  p.left--;
  p.index++;
  uint64_t skips = 0, swaps = 0, dirty_marks = 0;
  int forced = 0;
  // Taken on every VBlank, also when no line is printed, so the totals miss nothing and a printed
  // line shows its own VBlank alone.
  gl_renderer_present_probe_take(&skips, &swaps, &dirty_marks, &forced);
  p.skip_tot += skips, p.swap_tot += swaps, p.dirty_tot += dirty_marks;
  const Counters now = read_counters();
  const Counters &b = p.base;
  p.gp0_tot += grew(now.gp0, b.gp0);

  const CPUState *cpu = psx_machine_cpu();
  const uint32_t live = cpu ? cpu->pc : 0, ra = cpu ? cpu->gpr[31] : 0;
  const uint32_t irq_pc = psx_last_irq_check_pc(), resume = psx_compiled_irq_resume_pc();
  const uint32_t func = memory_current_function();
  int disp = 0, exc = 0;
  uint64_t cooldown = 0;
  psx_get_freeze_diag(nullptr, &disp, &exc, &cooldown, nullptr, nullptr);
  const int unit = psx_dispatch_call_unit_depth();

  // A stall is a VBlank in which the GP0 count did not grow; a count that fell behind its baseline
  // qualifies too.
  const bool stall = grew(now.gp0, b.gp0) == 0;
  if (stall) {
    p.stall_run++;
    p.in_stall = true;
    // Each stalled VBlank adds two notes here, the interrupt-check PC (the resume PC when that is
    // 0) and the current function. Ten VBlanks stuck in one place give two entries of 10, or one
    // of 20 if both addresses are equal.
    hist_note(p.stall, irq_pc ? irq_pc : resume);
    hist_note(p.stall, func);
    hist_note(p.live, live);
  } else if (p.in_stall) {
    // The addresses printed here are those of the VBlank that ended the stall; where the guest sat
    // during it is in the two histograms, dumped before they are cleared.
    std::fprintf(stderr,
                 "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                 "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                 p.index, p.stall_run, irq_pc, resume, func, live, ra, unit, disp);
    post_load_probe_stall_pc_dump("end");
    post_load_probe_live_pc_dump("end");
    p.stall = Histogram{}, p.live = Histogram{};
    p.stall_run = 0;
    p.in_stall = false;
  }

  // Without a stall a run prints 50 lines: #1 to #32, then every 15th from #45 to #300. Stalled
  // VBlanks are all printed.
  if (stall || p.index <= 32 || p.index % 15 == 0 || p.left == 0) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    CdromDebugSnapshot cd;
    cdrom_debug_snapshot(&cd);
    const uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0, cause = cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0;
    const uint32_t gp = cpu ? cpu->gpr[28] : 0;
    std::fprintf(
        stderr,
        "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
        "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
        "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d "
        "wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d "
        "gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d cause=0x%08X cyc=%llu "
        "host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) ci(unit=%llu supp=%llu none=%llu "
        "sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) "
        "hz(n=%llu cyc=%llu)\n",
        p.index, live, ra, irq_pc, resume, func, g_debug_last_store_pc, psx_idle_skip_stats().last_pc, unit, disp,
        turbo ? 1 : 0, reached ? 1 : 0, (unsigned long long)swaps, (unsigned long long)skips,
        (unsigned long long)dirty_marks, forced, gl_renderer_present_rect_dirty(d.vram_x, d.vram_y, d.width, d.height),
        d.width, d.height, d.vram_x, d.vram_y, d.disabled ? 1 : 0, d.is_24bit ? 1 : 0, grew(now.gp0, b.gp0),
        (int)cd.pending_active, cd.pending_cmd, (int)cd.irq_delay_cycles, (int)cd.reading, (int)cd.read_delay,
        cdrom_xa_stream_active(), cdrom_savestate_cd_wait_active(), cdrom_savestate_boost_vblanks_remaining(), exc,
        cooldown > 0 ? 1 : 0, i_stat, i_mask, grew(now.vb_raise, b.vb_raise), grew(now.vb_deliver, b.vb_deliver),
        grew(now.vb_ack, b.vb_ack), current_tcb(), guest_word(gp + 0x9F8), guest_word(gp + 0xA48),
        grew(now.dirty_blocks, b.dirty_blocks), grew(now.dirty_insns, b.dirty_insns),
        grew(now.dirty_pumps, b.dirty_pumps), grew(now.stores, b.stores), sr, (int)(sr & 1), (int)((sr >> 10) & 1),
        cause, grew(now.cycles, b.cycles), (double)(now.host_ns - b.host_ns) / 1e6, grew(now.chk[0], b.chk[0]),
        grew(now.chk[1], b.chk[1]), grew(now.chk[2], b.chk[2]), grew(now.chk[3], b.chk[3]), grew(now.chk[4], b.chk[4]),
        grew(now.chk[5], b.chk[5]), grew(now.ci[0], b.ci[0]), grew(now.ci[1], b.ci[1]), grew(now.ci[2], b.ci[2]),
        grew(now.ci[3], b.ci[3]), grew(now.ci[4], b.ci[4]), grew(now.ci[5], b.ci[5]),
        // The scheduler charges cycles inline without a per-call advance ledger, so the
        // advance calls, their sum, the largest chunk and the service calls have no
        // counter here.
        0ull, 0ull, 0u, 0ull, grew(now.idle_n, b.idle_n), grew(now.idle_cyc, b.idle_cyc), grew(now.hz_n, b.hz_n),
        grew(now.hz_cyc, b.hz_cyc));
  }
  // Must follow the report, since b refers to p.base and every difference would otherwise be 0. It
  // also runs when no line was printed, so line #45 covers one VBlank, not the 13 since #32.
  p.base = now;

  // Reached once per arming, because later calls return at the top. A stall still open has had no
  // STALL_END, so its histograms are printed here.
  if (p.left == 0) {
    if (p.in_stall) {
      post_load_probe_stall_pc_dump("done-still-stalled");
      post_load_probe_live_pc_dump("done-still-stalled");
    }
    std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                 p.index, (unsigned long long)p.swap_tot, (unsigned long long)p.skip_tot,
                 (unsigned long long)p.dirty_tot, (unsigned long long)p.gp0_tot);
  }
}
