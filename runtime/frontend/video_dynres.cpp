// The frontend's dynamic resolution: owns the frame-time controller's record and the
// sampling bookkeeping between VBlanks (ledger baselines, step costs, holds), and turns
// controller levels into renderer steps.
#include "runtime/frontend/video_dynres.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "runtime/frontend/internal_res.h"
#include "runtime/platform/clock.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_passes/dynres.h"
#include "runtime/support/switches.h"

// Turns each VBlank's timing into a resolution level for the renderer. dynres_setup resets the
// shared record s_dr and picks the floor and ceiling; until it has enabled the feature, VBlanks
// and forced levels are ignored. dynres_vblank takes the differences in clock, pacer wait and
// renderer ledger since its last call, removes waits, drawing and step costs from the interval,
// and hands the rest to the controller as busy time. The level that comes back goes to
// dynres_apply_level, which steps the renderer and stores the step's cost for the next VBlank to
// subtract.
struct DynresFrontend {
  bool enabled = false;
  bool requested = false;
  int32_t ref_lines = 240;
  DynresController ctl = {};
  bool sampled = false;
  double prev_s = 0.0, prev_pacer_s = 0.0;
  GlHostLedger prev_ledger = {};
  double step_cost_s = 0.0;
  int32_t last_w = 0, last_h = 0;
  bool was_started = false;
  double pending_hold_s = 0.0;
  const char *hold_label = "";
  int32_t last_from = 0, last_to = 0;
  double last_step_ms = 0.0, last_interval_ms = 0.0;
  bool step_untraced = false;
  FILE *trace = nullptr;  // PSX_DYNRES_TRACE's file
  double trace_origin_s = 0.0;
  uint64_t traced_windows = 0;
};
static DynresFrontend s_dr;

int apply_internal_resolution(int32_t code, int32_t ref_lines, int32_t ss_milli, int32_t display_lines) {
  const int scale = psx_resolve_internal_scale_ss(code, ref_lines, display_lines, 32, ss_milli);
  // A result below 1 leaves the renderer's scale as it was, but the caller still receives it.
  if (scale >= 1) GL_BACKEND.set_scale(scale);
  return scale;
}

// Rounds up, so a level has at least the wanted lines unless the ceiling cuts it: with ref 240,
// 480 lines give (480 + 239) / 240 = 2 and 500 lines give 3. ref must not be 0; dynres_setup
// replaces values below 1 with 240.
static int lines_to_level(int64_t lines, int ref, int ceiling) {
  if (lines <= ref) return 1;
  const int64_t level = (lines + ref - 1) / ref;
  return (int)std::min<int64_t>(std::max<int64_t>(level, 1), ceiling);
}

// The trace's columns: samples at window closes, step lines in between.
static void trace_open() {
  const char *path = psx_switch_given(PSX_SW_DYNRES_TRACE);
  if (!path) return;
  s_dr.trace = std::fopen(path, "w");  // a file that cannot be opened only loses the trace
  if (!s_dr.trace) return;
  std::fputs("t_s,level,load,late,vblank_hz,decision\n", s_dr.trace);
  s_dr.trace_origin_s = (double)plat_monotonic_ns() / 1e9;
}

void dynres_setup(const DynresConfig &config) {
  // Must precede the reset below, which clears the only pointer to the open file.
  if (s_dr.trace) std::fclose(s_dr.trace);
  s_dr = DynresFrontend{};
  s_dr.requested = config.requested;
  s_dr.ref_lines = config.ref_lines >= 1 ? config.ref_lines : 240;
  const int ceiling = config.requested ? gl_renderer_dynamic_resolution_ceiling() : 0;
  if (ceiling <= 1) {
    if (config.requested)
      std::printf(
          "psxvarn: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution window, or dual "
          "raster)\n");
    return;
  }
  int32_t code = config.floor_code;
  // A floor code of -1 defers to the internal code if that is set; if the result is still -1, the
  // display's lines decide. Codes of 2 and up are line counts, and what remains (0, 1) leaves
  // lines at 0 and so the floor at 1.
  if (code == -1 && config.internal_code != 0) code = config.internal_code;
  int64_t lines = 0;
  if (code == -1)
    lines = config.display_lines;
  else if (code >= 2)
    lines = code;
  const int floor = lines > 0 ? lines_to_level(lines, s_dr.ref_lines, ceiling) : 1;
  DynresParams params;
  dynres_default_params(&params);
  dynres_init(&s_dr.ctl, &params, floor, ceiling, ceiling);
  s_dr.enabled = floor < ceiling;
  const int64_t forced = psx_switch_int(PSX_SW_DYNRES_FORCE);
  if (forced > 0) {
    // A forced level has to keep the VBlank path running even where floor and ceiling are equal.
    s_dr.enabled = true;
    gl_renderer_step_internal_scale_now(dynres_force(&s_dr.ctl, (int)std::min<int64_t>(forced, DYNRES_LEVELS - 1)));
  }
  trace_open();
  std::printf("psxvarn: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
              floor < ceiling ? "on" : "inert (floor = ceiling)", floor, ceiling, floor * s_dr.ref_lines,
              ceiling * s_dr.ref_lines);
}

static int current_level() {
  GlDynresStats st;
  gl_renderer_dynres_stats(&st);
  return st.scale;
}

// Does nothing when the renderer is already at the level, so dynres_vblank can call it each time.
// The duration goes both to the controller and into step_cost_s, which adds up over several steps
// between two VBlanks.
void dynres_apply_level(int level) {
  const int from = current_level();
  if (from == level) return;
  const uint64_t t0 = plat_monotonic_ns();
  if (!gl_renderer_step_internal_scale_now(level)) return;  // a refused step is not recorded
  const double secs = (double)(plat_monotonic_ns() - t0) / 1e9;
  dynres_note_step_cost(&s_dr.ctl, secs);
  s_dr.step_cost_s += secs;
  s_dr.last_from = from, s_dr.last_to = level, s_dr.last_step_ms = secs * 1000.0;
  s_dr.step_untraced = true;
}

// Only leaves a request: the next sampled VBlank turns it into a hold with its own clock value and
// clears it.
void dynres_note_state_load() { s_dr.pending_hold_s = 2.0; }

// Seconds between two counter readings. The subtraction is unsigned, so a must not be below b or
// the result wraps to a huge value.
static double ns_s(uint64_t a, uint64_t b) { return (double)(a - b) / 1e9; }

void dynres_vblank(const DynresVblank &in) {
  if (!s_dr.enabled) return;
  GlHostLedger ledger;
  gl_renderer_host_ledger(&ledger);
  // The first call after setup has nothing to subtract from, so it stores the baselines and
  // produces no sample.
  if (!s_dr.sampled) {
    s_dr.sampled = true;
    s_dr.prev_s = in.now_s, s_dr.prev_ledger = ledger, s_dr.prev_pacer_s = in.pacer_wait_s;
    s_dr.last_w = in.win_w, s_dr.last_h = in.win_h;
    s_dr.was_started = in.game_started;
    return;
  }
  // A reference, not a copy: once prev_ledger is overwritten below, p shows the new ledger, so the
  // differences must be taken before that.
  const GlHostLedger &p = s_dr.prev_ledger;
  const double interval = in.now_s - s_dr.prev_s;
  const double d0 = ns_s(ledger.blend_wait_ticks, p.blend_wait_ticks), d1 = ns_s(ledger.pass_ticks, p.pass_ticks);
  const double d2 = ns_s(ledger.blend_ticks, p.blend_ticks), d3 = ns_s(ledger.swap_ticks, p.swap_ticks);
  const uint64_t n = ledger.blend_presents - p.blend_presents;
  // Leaves the cost of one blend present in the busy time and removes the repeats: 3 presents
  // taking 6 ms give f = 4 ms. With fewer than 2 nothing is removed, which also avoids dividing by
  // 0.
  const double f = n >= 2 ? d2 * (double)(n - 1) / (double)n : 0.0;
  // Swap time is taken out when there was pass work or the interval was not late. In a late
  // interval without pass work it stays in the busy time.
  const double m = d1 > 0.0 || interval <= s_dr.ctl.params.late_factor * in.frame_period_s ? d3 : 0.0;
  const double busy = interval - (in.pacer_wait_s - s_dr.prev_pacer_s) - d0 - m - d1 - f - s_dr.step_cost_s;
  s_dr.prev_s = in.now_s, s_dr.prev_ledger = ledger, s_dr.prev_pacer_s = in.pacer_wait_s;
  // Cleared before dynres_apply_level runs at the end, because a step made there falls into the
  // next interval.
  s_dr.step_cost_s = 0.0;
  // A step's line waits until here because the interval that contains the step is known only at
  // the following VBlank. Load, late and rate stay empty in it to keep the six columns.
  if (s_dr.step_untraced) {
    s_dr.last_interval_ms = interval * 1000.0;
    s_dr.step_untraced = false;
    if (s_dr.trace)
      std::fprintf(s_dr.trace, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", in.now_s - s_dr.trace_origin_s,
                   s_dr.last_to, s_dr.last_from, s_dr.last_to, s_dr.last_step_ms, s_dr.last_interval_ms);
  }

  const char *label = nullptr;
  double hold = 0.0;
  bool discard = false;
  // Later cases replace the label and hold of earlier ones. discard marks this one sample for the
  // controller, while hold covers a span of seconds; boot discards without holding, and game entry
  // and a resize hold without discarding.
  if (!in.game_started) label = "boot", discard = true;
  if (in.game_started && !s_dr.was_started) label = "game entry", hold = 5.0;
  s_dr.was_started = in.game_started;
  if (in.fast_forward) label = "fast-forward", hold = 1.0, discard = true;
  if (in.no_display) label = "FMV or no display", hold = 1.0, discard = true;
  if (in.overlay_compile) label = "overlay compile", hold = 1.0, discard = true;
  // The size checks keep a first real size after 0 x 0 from counting as a resize.
  if ((in.win_w != s_dr.last_w || in.win_h != s_dr.last_h) && s_dr.last_w > 0 && s_dr.last_h > 0)
    label = "window resize", hold = 1.0;
  s_dr.last_w = in.win_w, s_dr.last_h = in.win_h;
  if (s_dr.pending_hold_s > 0.0) {
    // Takes the longer hold, so a state load during game entry keeps 5 s instead of 2.
    label = "savestate load", hold = std::max(s_dr.pending_hold_s, hold);
    s_dr.pending_hold_s = 0.0;
  }

  // The hold is set before the sample is handed over, so that it is in force for this VBlank too.
  if (hold > 0.0) dynres_hold(&s_dr.ctl, in.now_s, hold);
  // Without a new cause the old label stays until its hold has run out, so the status can still
  // name it.
  if (label)
    s_dr.hold_label = label;
  else if (s_dr.ctl.hold_until <= in.now_s)
    s_dr.hold_label = "";
  DynresSample sample = {in.frame_period_s, interval, busy, discard ? 1 : 0};
  const int level = dynres_sample(&s_dr.ctl, in.now_s, &sample);
  const DynresController &c = s_dr.ctl;
  if (s_dr.trace && c.windows != s_dr.traced_windows) {
    s_dr.traced_windows = c.windows;
    // last_reason outlasts its decision; only a time equal to this VBlank's marks it as new, and
    // otherwise the column is left empty.
    const bool decided = c.last_reason && c.last_reason_time == in.now_s;
    std::fprintf(s_dr.trace, "%.3f,%d,%.3f,%d,%.2f,%s\n", in.now_s - s_dr.trace_origin_s, level, c.load, c.late,
                 c.vblank_hz, decided ? c.last_reason : "");
    std::fflush(s_dr.trace);
  }
  dynres_apply_level(level);
}

// Returns -1 when disabled, else the level the controller settled on. Requests of 0 or less are
// passed on as 0, and high ones are cut to DYNRES_LEVELS - 1.
int psx_dynres_force(int level) {
  if (!s_dr.enabled) return -1;
  const int out = dynres_force(&s_dr.ctl, level > 0 ? std::min(level, DYNRES_LEVELS - 1) : 0);
  dynres_apply_level(out);
  return out;
}

// Null pointers are skipped. Level and ceiling come from the renderer and are filled in even when
// the feature is off; the floor is then 0.
void psx_dynres_summary(int *enabled, int *level, int *floor, int *ceiling) {
  if (enabled) *enabled = s_dr.enabled;
  if (level) *level = current_level();
  if (floor) *floor = s_dr.enabled ? s_dr.ctl.floor : 0;
  if (ceiling) *ceiling = gl_renderer_dynamic_resolution_ceiling();
}

double dynres_current_load() { return s_dr.enabled ? s_dr.ctl.load : 0.0; }

int psx_dynres_status_json(char *buf, size_t size) {
  const DynresController &c = s_dr.ctl;
  const double now = (double)plat_monotonic_ns() / 1e9;
  std::string blocked;
  // Builds entries such as "3":4.5, the seconds for which a level stays blocked. No entry is added
  // once the text has 232 characters, which bounds the list.
  for (int l = c.floor; s_dr.enabled && l <= c.ceiling && l < DYNRES_LEVELS && blocked.size() < 232; l++) {
    const double b = dynres_up_blocked_s(&c, l, now);
    if (b <= 0.0) continue;
    char item[48];
    std::snprintf(item, sizeof item, "%s\"%d\":%.1f", blocked.empty() ? "" : ",", l, b);
    blocked += item;
  }
  GlDynresStats st;
  gl_renderer_dynres_stats(&st);
  const double hold_s = c.hold_until > now ? c.hold_until - now : 0.0;
  const double down_blocked = c.down_blocked_until > now ? c.down_blocked_until - now : 0.0;
  // Writes members without the enclosing braces, which the caller must add. The result is the full
  // length even when the buffer was too small, and a null buffer only measures.
  return std::snprintf(
      buf, buf ? size : 0,
      "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,\"forced\":%d,"
      "\"load\":%.3f,\"late\":%d,\"vblank_hz\":%.2f,\"scaled_share\":%.3f,\"hold\":\"%s\",\"hold_s\":%.2f,"
      "\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,\"windows\":%llu,"
      "\"held_windows\":%llu,\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,"
      "\"last_interval_ms\":%.3f,\"last_prep_ms\":%.3f,\"last_seed_ms\":%.3f,\"last_rects_ms\":%.3f,"
      "\"last_wide_ms\":%.3f,\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,\"step_cost_ms\":%.3f,"
      "\"down_blocked_s\":%.1f,\"up_blocked\":{%s}",
      s_dr.enabled, s_dr.requested, st.ceiling, s_dr.enabled ? c.floor : 0, st.scale, st.scale * s_dr.ref_lines,
      c.forced, c.load, c.late, c.vblank_hz, c.scaled_share, s_dr.hold_label, hold_s,
      c.last_reason ? c.last_reason : "", (unsigned long long)c.downs, (unsigned long long)c.ups,
      (unsigned long long)c.undos, (unsigned long long)c.relapses, (unsigned long long)c.windows,
      (unsigned long long)c.held_windows, (unsigned long long)st.steps, (unsigned long long)st.deferred, st.last_from,
      st.last_to, st.last_ms, s_dr.last_interval_ms, st.last_prep_ms, st.last_seed_ms, st.last_rects_ms,
      st.last_wide_ms, (unsigned long long)st.hr_reallocs, (unsigned long long)st.wide_reallocs, c.step_cost * 1000.0,
      down_blocked, blocked.c_str());
}
