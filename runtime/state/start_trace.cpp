// Start-button trace lines of the pad samples.
#include "runtime/state/start_trace.h"

#include <cstdio>

#include "runtime/platform/host_clock.h"
#include "runtime/support/psx_switch.h"

namespace {

// Writes two optional traces of the Start button to standard error, each behind its own switch and
// each numbering its own lines. Every entry point first asks its enabled check, which also prints
// the one-off announcement, so that text comes ahead of the first trace line. The consumer trace
// filters against the last state kept per slot, while the bisect trace writes on every call. The
// state is plain static data without locking, so calls must stay on one thread.
struct {
  bool bisect_announced = false, consumer_announced = false;
  uint32_t bisect_lines = 0, consumer_lines = 0, offline_frame = 0;
  struct {
    uint32_t sim = 0;
    int start = 0;
    bool seen = false;
  } slot[2];
} s;

// A switch on announces itself once, flushed at once.
int announced(PsxSwitch id, bool *done, const char *text) {
  // An off switch leaves the announcement pending, so it still appears if the switch reads on
  // later.
  if (!psx_switch_on(id)) return 0;
  if (!*done) {
    *done = true;
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
  return 1;
}

const char *stage(int v) { return v < 0 ? "na" : v ? "1" : "0"; }

}  // namespace

int psx_start_bisect_enabled() {
  return announced(PSX_SW_START_BISECT, &s.bisect_announced,
                   "psxvarn: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; "
                   "hold Start 1s offline + online; compare streams)\n");
}

int psx_start_consumer_enabled() {
  return announced(PSX_SW_START_CONSUMER, &s.consumer_announced,
                   "psxvarn: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; hold "
                   "Start offline + online; compare game-visible timelines)\n");
}

// The counter stands still while the trace is off and carries on from its old value afterwards.
uint32_t psx_start_consumer_offline_frame() { return psx_start_consumer_enabled() ? ++s.offline_frame : 0; }

void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons) {
  if (slot < 0 || slot > 1 || !psx_start_consumer_enabled()) return;
  auto &last = s.slot[slot];
  // The button word is active low: 0xFFF7 gives start=1 (held), 0xFFFF gives 0.
  const int start = (buttons & 0x0008) == 0;
  // Only a repeat with the same frame and the same state is dropped; an unchanged button still
  // gets a line in a new frame.
  if (last.seen && last.sim == sim && last.start == start) return;
  // A slot's first sample has nothing to compare with, so it shows "-" even when Start is held;
  // otherwise a press gives the down arrow and a release the up arrow.
  const char *edge = !last.seen || last.start == start ? "-" : start ? "\xE2\x86\x93" : "\xE2\x86\x91";
  std::fprintf(stderr,
               "psxvarn: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
               "resim=%d\n",
               ++s.consumer_lines, "offline", sim, slot, start, edge, buttons, (uint32_t)psx_host_mono_ms(), 0);
  std::fflush(stderr);
  last.sim = sim;
  last.start = start;
  last.seen = true;
}

void psx_start_bisect_log(const char *path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim) {
  if (!psx_start_bisect_enabled()) return;
  std::fprintf(stderr,
               "psxvarn: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
               "tip_hold=%d resim=%d\n",
               ++s.bisect_lines, "offline", path ? path : "?", (uint32_t)psx_host_mono_ms(), sim, stage(sdl),
               stage(cap), stage(deb), stage(sio), latch != 0, tip_hold != 0, resim != 0);
  std::fflush(stderr);
}

void psx_start_trace_reset() { s = {}; }
