// Rewind (see rewind.h).
#include "runtime/state/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_slots.h"
#include "runtime/state/rbe_snap_ring.h"
#include "runtime/support/psx_switch.h"

namespace {

constexpr int kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
// Delay before a held direction first repeats, then the time between later repeats.
constexpr double kFirstRepeatMs = 280.0, kRepeatMs = 70.0;

struct Thumb {
  uint32_t tick;
  uint32_t px[kThumbPixels];
};

// The whole state of rewind. The ring holds the machine images and `thumbs` the matching pictures,
// joined by tick, so code that drops from one must drop from the other.
struct Rewind {
  // Preferences from the settings; -1 unset.
  int pref_enabled = -1, pref_interval = -1, pref_depth = -1;
  // Effective configuration, decided at the first query.
  int enabled = -1;
  uint32_t interval = 15, fmv_interval = 4, depth = 50;
  // History.
  bool configured = false;
  // Given at configure and passed to each image save and load.
  uint32_t bios = 0, entry = 0;
  RbeSnapRing *ring = nullptr;
  std::vector<Thumb> thumbs;  // `depth` records, the first `count` in use, oldest first
  int count = 0, selected = 0;
  // The count of played frames, used as the tick of a capture. It stands still while the browser
  // is open or rewind is blocked, and goes back to the loaded tick after a load.
  uint32_t frame = 0;
  // Signed and 64 bits wide so that -1 can mean no capture yet beside the full range of 32-bit
  // ticks.
  int64_t last_capture = -1;
  // Stays set until a capture succeeds, so a poll at an unsuitable moment merely delays it.
  bool capture_due = false;
  // Input code only leaves a request; psx_rewind_poll serves it, since the load needs the CPU
  // state.
  bool load_requested = false;
  uint32_t load_tick = 0;
  bool blocked = false;
  RewindBrowser browser{};
} w;

// An empty variable counts as unset.
const char *env(PsxSwitch id) {
  const char *v = psx_switch_text(id);
  return v && *v ? v : nullptr;
}

// An environment integer: 0 gives `zero`, negatives and values from `big` give `big`.
int env_int(const char *text, int zero_to, int big, bool big_inclusive) {
  // Text without leading digits parses as 0 and therefore gives `zero_to`.
  const long v = std::strtol(text, nullptr, 10);
  if (v == 0) return zero_to;
  if (v < 0 || (big_inclusive ? v >= big : v > big)) return big;
  return (int)v;
}

// The strict comparison keeps the earlier entry on a tie: an interval of 6 is 2 away from both 4
// and 8 and becomes 4.
int snap(int value, const int *set, int n) {
  int best = set[0];
  for (int i = 1; i < n; i++) {
    if (std::abs(value - set[i]) < std::abs(value - best)) best = set[i];
  }
  return best;
}

// Decides the configuration once and caches it until shutdown resets `enabled` to -1. Environment
// values win over preferences, and preferences over defaults.
bool wanted() {
  if (w.enabled >= 0) return w.enabled == 1;
  const char *on = env(PSX_SW_REWIND);
  // Only the first character counts, so "0" and "01" both turn rewind off.
  w.enabled = on ? (on[0] != '0') : (w.pref_enabled == 1);
  const char *iv = env(PSX_SW_REWIND_INTERVAL);
  w.interval =
      (uint32_t)psx_rewind_snap_interval(iv ? env_int(iv, 1, 60, true) : (w.pref_interval > 0 ? w.pref_interval : 15));
  const char *fmv = env(PSX_SW_REWIND_FMV_INTERVAL);
  // Not snapped to a set, unlike the normal interval: values from 1 to 16 stand as given.
  w.fmv_interval = fmv ? (uint32_t)env_int(fmv, 1, 16, true) : 4;
  const char *depth = env(PSX_SW_REWIND_DEPTH);
  // An environment "0" becomes 4 here and then 50 through the snap; "120" becomes 100.
  const int d = depth ? env_int(depth, 4, 200, false) : (w.pref_depth > 0 ? w.pref_depth : 50);
  w.depth = (uint32_t)psx_rewind_snap_depth(d);
  return w.enabled == 1;
}

bool active() { return wanted() && w.configured && w.ring; }

void notice(const char *text, int ms) {
  if (savestate_frontend_hooks().notice) savestate_frontend_hooks().notice(text, ms);
}

void free_history() {
  rbe_snap_ring_destroy(w.ring);
  w.ring = nullptr;
  // Swapping with an empty vector releases the storage, which clear() would keep.
  std::vector<Thumb>().swap(w.thumbs);
  w.count = w.selected = 0;
  w.configured = false;
  w.last_capture = -1;
  w.capture_due = false;
  w.load_requested = false;
}

void close_browser() {
  if (!w.browser.open) return;
  w.browser.open = 0;
  w.browser.anim_dir = -1;
  w.browser.anim_start_ms = 0;
}

// Stops at both ends instead of wrapping. The panel is invalidated only when the selection really
// moves.
void select(int index) {
  if (w.count == 0) return;
  const int clamped = index < 0 ? 0 : (index >= w.count ? w.count - 1 : index);
  if (clamped != w.selected) w.browser.panel_valid = 0;
  w.selected = clamped;
}

// Callers must check that count is above 0, because the selected entry is read unconditionally.
// Keeping its tick makes the request independent of later shifts in the list.
void request_load_selected() {
  w.load_requested = true;
  w.load_tick = w.thumbs[(size_t)w.selected].tick;
  close_browser();
}

bool movie_showing() { return gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active(); }

// Drops list entries after `tick`, keeping the order of the rest.
void drop_entries_after(uint32_t tick) {
  // Compacts in place; entries past the new count keep old data until a capture overwrites them.
  int kept = 0;
  for (int i = 0; i < w.count; i++) {
    if (w.thumbs[(size_t)i].tick <= tick) {
      if (kept != i) w.thumbs[(size_t)kept] = w.thumbs[(size_t)i];
      kept++;
    }
  }
  w.count = kept;
  if (w.selected >= w.count) w.selected = w.count > 0 ? w.count - 1 : 0;
  w.browser.panel_valid = 0;
}

void serve_load(CPUState *cpu) {
  const uint32_t tick = w.load_tick;
  // Cleared before anything can fail, so a failed load is not retried at each poll. A successful
  // one never comes back here to clear it.
  w.load_requested = false;
  close_browser();
  if (!cpu) return;
  if (!psx_hle_scheduler_enabled()) {
    std::fputs("psxvarn: rewind load needs HLE scheduler\n", stderr);
    return;
  }
  size_t len = 0;
  // Still owned by the ring, so the ring must not change until the image has been loaded.
  const uint8_t *image = rbe_snap_ring_peek(w.ring, tick, &len);
  if (!image) return;
  // Kept in case the image loads but holds no PC to resume at: the machine then goes
  // back to where it was instead of staying half-restored.
  uint8_t *undo = nullptr;
  size_t undo_len = 0;
  boot_state_save_buffer_raw(cpu, w.bios, w.entry, &undo, &undo_len);
  if (!boot_state_load_buffer(image, len, w.bios, w.entry, cpu)) {
    std::free(undo);
    return;
  }
  if (!boot_state_resume_pc_ok(cpu->pc)) {
    // Without an undo image, should its save have failed, the loaded state is left in place.
    if (undo) boot_state_load_buffer(undo, undo_len, w.bios, w.entry, cpu);
    std::free(undo);
    return;
  }
  // This and the bookkeeping below must come before boot_state_resume, after which nothing here
  // runs.
  std::free(undo);
  // Later snapshots go because play continues from `tick` and will count those frames again.
  // Loading 60 from 45, 60 and 75 drops 75; at interval 15 the next capture falls due at 75.
  rbe_snap_ring_drop_after(w.ring, tick);
  drop_entries_after(tick);
  w.frame = tick;
  cdrom_accelerate_after_savestate();
  w.last_capture = tick;
  if (savestate_frontend_hooks().loaded) savestate_frontend_hooks().loaded();
  notice("Rewind loaded", 1200);
  boot_state_resume(cpu);  // resynchronises the core and the devices; does not return
}

void capture(const CPUState *cpu, uint32_t hint) {
  const uint32_t tick = w.frame;
  const uint32_t pc = savestate_choose_resume_pc(cpu, hint);
  if (!pc || !psx_irq_resume_context_snapshot_safe_at(pc)) return;  // still due
  // The chosen PC goes into a copy, leaving the running CPU untouched.
  CPUState copy = *cpu;
  copy.pc = pc;
  uint8_t *image = nullptr;
  size_t len = 0;
  if (!boot_state_save_buffer_raw(&copy, w.bios, w.entry, &image, &len)) return;
  if (!rbe_snap_ring_store(w.ring, tick, image, len)) return;  // the ring freed it
  // A tick already listed reuses its entry, just as the ring replaces its image, so the list has
  // no duplicates.
  int at = -1;
  for (int i = 0; i < w.count; i++) {
    if (w.thumbs[(size_t)i].tick == tick) at = i;
  }
  if (at < 0) {
    // When full, the oldest entry is shifted out to make room, as the ring evicts its oldest tick.
    if (w.count == (int)w.depth) {
      for (int i = 1; i < w.count; i++) w.thumbs[(size_t)i - 1] = w.thumbs[(size_t)i];
      w.count--;
    }
    at = w.count++;
    w.thumbs[(size_t)at].tick = tick;
    w.selected = at;
  }
  savestate_sample_thumb(w.thumbs[(size_t)at].px, 0);
  w.browser.panel_valid = 0;
  w.last_capture = w.frame;
  w.capture_due = false;
}

}  // namespace

int psx_rewind_snap_depth(int depth) {
  static const int kDepths[] = {50, 100, 150, 200};
  return snap(depth, kDepths, 4);
}

int psx_rewind_snap_interval(int interval) {
  static const int kIntervals[] = {1, 4, 8, 12, 15};
  return snap(interval, kIntervals, 5);
}

void psx_rewind_set_enabled(int enabled) {
  w.pref_enabled = enabled ? 1 : 0;
  // Before the first decision only the preference is recorded; afterwards it applies at once
  // unless the environment variable is set.
  if (w.enabled >= 0 && !env(PSX_SW_REWIND)) w.enabled = w.pref_enabled;
}

void psx_rewind_set_depth(int depth) {
  w.pref_depth = psx_rewind_snap_depth(depth);
  if (w.enabled >= 0) w.depth = (uint32_t)w.pref_depth;
}

void psx_rewind_set_interval(int interval) {
  w.pref_interval = psx_rewind_snap_interval(interval);
  // Once the configuration is decided this takes effect at the next counted frame, in place of an
  // environment value too.
  if (w.enabled >= 0) w.interval = (uint32_t)w.pref_interval;
}

// Starts an empty history for a game. `configured` is set only after both allocations succeed, so
// active() stays false on every earlier exit.
void psx_rewind_configure(uint32_t bios, uint32_t entry) {
  if (!wanted()) return;
  free_history();
  w.browser = RewindBrowser{};
  w.bios = bios;
  w.entry = entry;
  w.ring = rbe_snap_ring_create(w.depth);
  try {
    w.thumbs.assign(w.depth, Thumb{});
  } catch (const std::bad_alloc &) {
    // Leaves a size that differs from the depth, so the check below handles this failure together
    // with a failed ring.
    w.thumbs.clear();
  }
  if (!w.ring || w.thumbs.size() != w.depth) {
    free_history();
    std::fputs("psxvarn: rewind alloc failed \xE2\x80\x94 disabled\n", stderr);
    // Caches the failure as off, so a later configure does not try to allocate again while this
    // holds.
    w.enabled = 0;
    return;
  }
  w.configured = true;
  w.frame = 0;
  w.last_capture = -1;
  // The time shown assumes 60 frames a second: depth 50 at interval 15 gives 12.5 s.
  std::fprintf(stderr, "psxvarn: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) \xE2\x80\x94 F8 / View / L3\n",
               w.interval, w.fmv_interval, w.depth, w.depth * w.interval / 60.0);
}

void psx_rewind_shutdown() {
  free_history();
  w.browser = RewindBrowser{};
  w.enabled = -1;  // decided again for the next game run
}

// Keeps the ring, the configuration and the frame count, so later ticks continue upward. Resetting
// `last_capture` makes the next counted frame due for capture.
int psx_rewind_discard_history() {
  if (!w.configured) return 0;
  const int n = w.count;
  rbe_snap_ring_clear(w.ring);
  w.count = w.selected = 0;
  w.load_requested = false;
  w.last_capture = -1;
  w.browser.panel_valid = 0;
  return n;
}

int psx_rewind_enabled() { return active() ? 1 : 0; }
int psx_rewind_snap_count() { return w.count; }
int psx_rewind_is_open() { return w.browser.open; }
int psx_rewind_title_blocked() { return w.blocked ? 1 : 0; }

// Blocking cancels a due capture and closes the browser but keeps the history for later.
void psx_rewind_set_title_blocked(int blocked) {
  w.blocked = blocked != 0;
  if (w.blocked) {
    w.capture_due = false;
    close_browser();
  }
}

void psx_rewind_note_frame() {
  if (!active() || w.browser.open || w.blocked) return;
  w.frame++;
  // The movie interval applies only when it is shorter: with interval 1 and movie interval 4,
  // captures stay at 1.
  const uint32_t every = movie_showing() && w.fmv_interval < w.interval ? w.fmv_interval : w.interval;
  if (w.last_capture < 0 || (int64_t)w.frame - w.last_capture >= (int64_t)every) w.capture_due = true;
}

// A load goes before a due capture. It may not return, so the caller must not rely on code after
// this call to release anything.
void psx_rewind_poll(CPUState *cpu, uint32_t hint) {
  if (!active()) return;
  if (w.load_requested) return serve_load(cpu);
  if (w.capture_due && !w.browser.open && !w.blocked && cpu) capture(cpu, hint);
}

int psx_rewind_toggle() {
  if (!active()) {
    notice("Rewind is off \xE2\x80\x94 enable it in Settings", 1800);
    return 0;
  }
  // An open browser passes this test, so it can still be closed.
  if (w.blocked && !w.browser.open) {
    notice("Rewind is off in this mode", 1500);
    return 0;
  }
  if (w.browser.open) {
    close_browser();
    return 1;
  }
  w.browser.open = 1;
  w.browser.anim_dir = 1;
  w.browser.anim_start_ms = 0;
  for (int &p : w.browser.prev) p = 1;  // inputs held now act only after release
  w.browser.repeat_dir = 0;
  if (w.count > 0) w.selected = w.count - 1;
  w.browser.panel_valid = 0;
  notice(w.count > 0 ? "Rewind" : "Rewind (no snaps yet)", 1200);
  return 1;
}

// Takes held levels and finds the presses itself by comparing with the previous call. Cancel wins
// over accept, accept over a direction, and left over right.
void psx_rewind_nav_held(int left, int right, int accept, int cancel, double now_ms) {
  if (!w.browser.open) return;
  const int now[4] = {left ? 1 : 0, right ? 1 : 0, accept ? 1 : 0, cancel ? 1 : 0};
  bool pressed[4];
  for (int i = 0; i < 4; i++) {
    pressed[i] = now[i] && !w.browser.prev[i];
    w.browser.prev[i] = now[i];
  }
  if (pressed[3]) {
    close_browser();
  } else if (pressed[2]) {
    if (w.count > 0) request_load_selected();
  } else if (pressed[0] || pressed[1]) {
    const int dir = pressed[0] ? -1 : 1;
    select(w.selected + dir);
    w.browser.repeat_dir = dir;
    // A press at 1000 ms moves at once, then repeats from 1280 ms and again 70 ms after each
    // repeat.
    w.browser.next_repeat_ms = now_ms + kFirstRepeatMs;
  } else if (now[0] || now[1]) {
    const int dir = now[0] ? -1 : 1;
    // Only the direction whose press was seen repeats. One held since the browser opened does
    // nothing until released and pressed again, as opening sets `repeat_dir` to 0.
    if (dir == w.browser.repeat_dir && now_ms >= w.browser.next_repeat_ms) {
      select(w.selected + dir);
      w.browser.next_repeat_ms = now_ms + kRepeatMs;
    }
  } else {
    w.browser.repeat_dir = 0;
  }
}

void psx_rewind_move(int delta) {
  if (w.browser.open && w.count > 0) {
    select(w.selected + delta);
    w.browser.panel_valid = 0;
  }
}

// A result of 1 means the load was requested; it happens at a later poll.
int psx_rewind_accept() {
  if (!w.browser.open || w.count == 0) return 0;
  request_load_selected();
  return 1;
}

int psx_rewind_cancel() {
  if (!w.browser.open) return 0;
  close_browser();
  return 1;
}

uint32_t psx_rewind_interval() { return w.interval; }
uint32_t psx_rewind_fmv_interval() { return w.fmv_interval; }
uint32_t psx_rewind_depth() { return w.depth; }
int psx_rewind_selected() { return w.selected; }
uint32_t psx_rewind_tick_at(int i) { return i >= 0 && i < w.count ? w.thumbs[(size_t)i].tick : 0; }
// Points into the list, whose entries shift when a full history takes a capture, so fetch it again
// instead of keeping it.
const uint32_t *psx_rewind_thumb_at(int i) { return i >= 0 && i < w.count ? w.thumbs[(size_t)i].px : nullptr; }
RewindBrowser *psx_rewind_browser() { return &w.browser; }
