// The frontend's dynamic resolution: owns the two controllers' records (frame time while
// the renderer draws on this thread, render cost while the render thread runs), the
// sampling bookkeeping between VBlanks (ledger and cost baselines, step costs, holds), and
// turns controller levels into renderer steps.
#include "runtime/frontend/dynres_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/frontend/internal_res.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/rt_ring.h"
#include "runtime/render_passes/dynres.h"
#include "runtime/render_passes/dynrt.h"
#include "runtime/support/psx_switch.h"

// Turns the time between VBlanks into samples, feeds them to one of two controllers and applies
// the level that comes back to the renderer. All state sits in one static record, which
// dynres_setup rebuilds. Most inputs are running totals, so dynres_vblank works on differences
// from the previous call, and the first enabled VBlank only takes baselines. rt_active selects the
// controller, and rt_switch restarts it when the render thread comes or goes. Time spent changing
// the scale is carried into the next frame-time sample and subtracted there.
struct DynresFrontend {
  bool enabled = false;
  bool requested = false;
  int32_t ref_lines = 240;
  int32_t floor = 1, ceiling = 1;  // as configured
  DynresController ctl = {};
  DynrtController rt = {};
  bool rt_active = false;  // the render-cost controller is the active one
  bool sampled = false;
  double prev_s = 0.0, prev_pacer_s = 0.0;
  GlHostLedger prev_ledger = {};
  // Seconds spent changing the scale since the last sample; more than one step can add to it
  // before dynres_vblank subtracts and clears it.
  double step_cost_s = 0.0;
  int32_t last_w = 0, last_h = 0;
  bool was_started = false;
  double pending_hold_s = 0.0;
  // Holds just the pointer, so labels must outlive the record; those passed in are string
  // literals.
  const char *hold_label = "";
  int32_t last_from = 0, last_to = 0;
  double last_step_ms = 0.0, last_interval_ms = 0.0;
  // Set by a step and cleared at the next VBlank, when the length of the interval containing that
  // step is known.
  bool step_untraced = false;
  FILE *trace = nullptr;  // PSX_DYNRES_TRACE's file
  double trace_origin_s = 0.0;
  uint64_t traced_windows = 0;
  // The render thread's cost totals and the emulation thread's wait on it at the previous
  // sample, and the CPU and GPU time summed until the controller closes a window.
  uint64_t rt_prev[GL_RTH_COSTS] = {};
  uint64_t rt_prev_wait_ns = 0;
  uint64_t rt_prev_gen_ns = 0;  // frame generation's summed picture cost at the previous sample
  double rt_cpu_ms_sum = 0.0, rt_gpu_ms_sum = 0.0;
  uint64_t rt_cpu_frames = 0, rt_gpu_frames = 0;
  double rt_cpu_ms = 0.0, rt_gpu_ms = 0.0;  // per frame, over the last closed window
  // The window count last acted on; a different count in the controller means a window has closed.
  uint64_t rt_seen_windows = 0;
  bool rt_trace_header = false;
};
static DynresFrontend s_dr;

// Rounds up, so the level covers at least the lines asked for unless the ceiling cuts it: 1080
// lines over a reference of 240 give 1319 / 240 = 5, or 4 under a ceiling of 4.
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
  // The file must be closed and measurement stopped before the record is replaced, since the
  // assignment below wipes both the handle and the flag.
  if (s_dr.trace) std::fclose(s_dr.trace);
  if (s_dr.rt_active) gl_renderer_render_thread_measure(0);  // measured for the controller only
  s_dr = DynresFrontend{};
  // Stored ahead of the early return because the status report reads both values even when the
  // feature is off.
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
  // A floor of -1 takes the chosen resolution if there is one, and otherwise the display's height.
  // With -1, a choice of 720 and a reference of 240, the floor becomes level 3. A code of 1 leaves
  // lines at 0 and gives level 1.
  if (code == -1 && config.internal_code != 0) code = config.internal_code;
  int64_t lines = 0;
  if (code == -1)
    lines = config.display_lines;
  else if (code >= 2)
    lines = code;
  const int floor = lines > 0 ? lines_to_level(lines, s_dr.ref_lines, ceiling) : 1;
  DynresParams params;
  dynres_default_params(&params);
  // Both controllers start at the ceiling. The render-cost one is prepared even if no render
  // thread runs yet, because rt_switch later reuses its parameters.
  dynres_init(&s_dr.ctl, &params, floor, ceiling, ceiling);
  DynrtParams rt_params;
  dynrt_default_params(&rt_params);
  dynrt_init(&s_dr.rt, &rt_params, floor, ceiling, ceiling);
  s_dr.floor = floor, s_dr.ceiling = ceiling;
  s_dr.enabled = floor < ceiling;
  const int64_t forced = psx_switch_int(PSX_SW_DYNRES_FORCE);
  // A forced level turns sampling on even when floor and ceiling are equal. Both controllers
  // receive it, so it survives the render thread starting or stopping.
  if (forced > 0) {
    s_dr.enabled = true;
    const int level = (int)std::min<int64_t>(forced, DYNRES_LEVELS - 1);
    dynrt_force(&s_dr.rt, level);
    // Steps the renderer directly instead of through dynres_apply_level, so this first change is
    // neither charged to a sample nor traced.
    gl_renderer_step_internal_scale_now(dynres_force(&s_dr.ctl, level));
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

void dynres_apply_level(int level) {
  // Compares with the renderer's own scale and not the controller's level, so a step refused
  // earlier is tried again when the same level is next applied.
  const int from = current_level();
  if (from == level) return;
  const uint64_t t0 = plat_monotonic_ns();
  if (!gl_renderer_step_internal_scale_now(level)) return;  // a refused step is not recorded
  const double secs = (double)(plat_monotonic_ns() - t0) / 1e9;
  // The frame-time controller is told the cost even while the render-cost controller is the active
  // one.
  dynres_note_step_cost(&s_dr.ctl, secs);
  s_dr.step_cost_s += secs;
  s_dr.last_from = from, s_dr.last_to = level, s_dr.last_step_ms = secs * 1000.0;
  s_dr.step_untraced = true;
  // The frames right after a step down are no measure of what in-between pictures cost.
  if (level < from) gl_renderer_frame_gen_hold(0, 0.25);
}

// Just leaves a note: the hold starts at the next sampled VBlank, which also clears it.
void dynres_note_state_load() { s_dr.pending_hold_s = 2.0; }

// The subtraction is unsigned, so a must be the later total; a smaller a would wrap to a huge
// span. 2,500,000,000 minus 1,000,000,000 gives 1.5 s.
static double ns_s(uint64_t a, uint64_t b) { return (double)(a - b) / 1e9; }

// The emulation thread's wait on the render thread so far: the frames-ahead limit and a
// full ring.
static uint64_t render_thread_wait_ns() {
  RtStats st;
  rt_get_stats(&st);
  return st.frame_wait_ns + st.full_wait_ns;
}

// Moves the baselines to the present totals, so cost built up before a switch is not charged to
// the first sample after it.
static void rt_take_baselines() {
  gl_renderer_render_thread_costs(s_dr.rt_prev);
  s_dr.rt_prev_wait_ns = render_thread_wait_ns();
  gl_renderer_frame_gen_costs(nullptr, nullptr, &s_dr.rt_prev_gen_ns);
  s_dr.rt_cpu_ms_sum = s_dr.rt_gpu_ms_sum = 0.0;
  s_dr.rt_cpu_frames = s_dr.rt_gpu_frames = 0;
}

// The render thread started or stopped since the previous sample: measurement follows it
// and the controller that becomes active starts afresh at the renderer's level (a forced
// level stays). Returns whether it switched; the hold is then at least 1 s.
static bool rt_switch(double &hold) {
  const bool now_on = gl_renderer_render_thread_active() != 0;
  if (now_on == s_dr.rt_active) return false;
  s_dr.rt_active = now_on;
  gl_renderer_render_thread_measure(now_on);
  const int level = current_level();
  if (now_on) {
    // Parameters and forced level are copied out first, because the init call below rewrites the
    // record they live in.
    const DynrtParams params = s_dr.rt.params;
    const int forced = s_dr.rt.forced;
    dynrt_init(&s_dr.rt, &params, s_dr.floor, s_dr.ceiling, level);
    if (forced > 0) dynrt_force(&s_dr.rt, forced);
  } else {
    const DynresParams params = s_dr.ctl.params;
    const int forced = s_dr.ctl.forced;
    dynres_init(&s_dr.ctl, &params, s_dr.floor, s_dr.ceiling, level);
    if (forced > 0) dynres_force(&s_dr.ctl, forced);
  }
  rt_take_baselines();
  // Read after the init, so that the next window to close is seen as new.
  s_dr.rt_seen_windows = s_dr.rt.windows;
  hold = std::max(hold, 1.0);
  return true;
}

// Without a new label the old one stays until its hold runs out, so the status keeps naming the
// cause for as long as the hold lasts.
static void store_label(const char *label, double hold_until, double now) {
  if (label)
    s_dr.hold_label = label;
  else if (hold_until <= now)
    s_dr.hold_label = "";
}

// The render-cost controller's sample: the render thread's frames since the previous
// sample with what they cost it, and how long this thread waited on it.
static int rt_sample(const DynresVblank &in, double interval, const char *label, double hold, bool descent,
                     bool discard) {
  DynrtController &c = s_dr.rt;
  // After a game entry or a state load this controller may act sooner: holds of 5 s or 2 s are cut
  // to 0.5 s here, while the frame-time controller keeps them whole.
  if (descent) hold = std::min(hold, 0.5);
  // The label texts decide behaviour here, so rewording one in dynres_vblank without changing it
  // here would stop the descent from being armed.
  if (label && (!std::strcmp(label, "savestate load") || !std::strcmp(label, "game entry") ||
                !std::strcmp(label, "window resize")))
    dynrt_arm_descent(&c);
  if (hold > 0.0) dynrt_hold(&c, in.now_s, hold);
  store_label(label, c.hold_until, in.now_s);

  uint64_t costs[GL_RTH_COSTS];
  gl_renderer_render_thread_costs(costs);
  const uint64_t wait_ns = render_thread_wait_ns();
  const uint64_t frames = costs[0] - s_dr.rt_prev[0];
  // Nanoseconds to milliseconds. GPU time is summed with a frame count of its own (index 4), as it
  // need not match the count of frames at index 0.
  s_dr.rt_cpu_ms_sum += (double)(costs[2] - s_dr.rt_prev[2]) / 1e6;
  s_dr.rt_gpu_ms_sum += (double)(costs[3] - s_dr.rt_prev[3]) / 1e6;
  s_dr.rt_cpu_frames += frames;
  s_dr.rt_gpu_frames += costs[4] - s_dr.rt_prev[4];
  // In-between pictures drawn on the render thread are part of its frames' cost; what
  // they cost is charged to the sample as well, so the controller can tell the load the
  // real frames make on their own.
  uint64_t gen_ns = 0;
  gl_renderer_frame_gen_costs(nullptr, nullptr, &gen_ns);
  // With no frames since the last sample the cost is -1, which keeps "nothing measured" apart from
  // a cost of zero.
  const DynrtSample sample = {in.frame_period_s,
                              interval,
                              (int32_t)std::min<uint64_t>(frames, INT32_MAX),
                              frames ? ns_s(costs[1], s_dr.rt_prev[1]) : -1.0,
                              ns_s(wait_ns, s_dr.rt_prev_wait_ns),
                              discard ? 1 : 0,
                              ns_s(gen_ns, s_dr.rt_prev_gen_ns)};
  // Baselines advance for discarded samples as well, so the next sample covers its own interval
  // alone.
  std::copy(costs, costs + GL_RTH_COSTS, s_dr.rt_prev);
  s_dr.rt_prev_wait_ns = wait_ns;
  s_dr.rt_prev_gen_ns = gen_ns;
  // Taken before sampling, which may change the level; the test below needs to know whether a step
  // down has just been made.
  const int before = c.level;
  const int level = dynrt_sample(&c, in.now_s, &sample);
  // Over budget without a step down yet: in-between pictures would only add to the load.
  if (level >= before && c.over && c.load >= 1.0 - c.params.budget_margin) gl_renderer_frame_gen_hold(1, 0.1);
  // While the window is still open the sums keep growing. Once it closes they become averages and
  // restart: 48 ms over 12 frames is reported as 4 ms per frame.
  if (c.windows == s_dr.rt_seen_windows) return level;
  s_dr.rt_seen_windows = c.windows;
  s_dr.rt_cpu_ms = s_dr.rt_cpu_frames ? s_dr.rt_cpu_ms_sum / (double)s_dr.rt_cpu_frames : 0.0;
  s_dr.rt_gpu_ms = s_dr.rt_gpu_frames ? s_dr.rt_gpu_ms_sum / (double)s_dr.rt_gpu_frames : 0.0;
  s_dr.rt_cpu_ms_sum = s_dr.rt_gpu_ms_sum = 0.0;
  s_dr.rt_cpu_frames = s_dr.rt_gpu_frames = 0;
  if (s_dr.trace) {
    // The file opens with the frame-time columns, so the different column set is announced once,
    // before the first line that uses it.
    if (!s_dr.rt_trace_header)
      std::fputs("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n", s_dr.trace);
    s_dr.rt_trace_header = true;
    // The controller keeps its last reason, so the exact time match stops an old decision from
    // being printed again with a later window.
    const bool decided = c.last_reason && c.last_reason_time == in.now_s;
    std::fprintf(s_dr.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", in.now_s - s_dr.trace_origin_s, level, c.load,
                 c.bp_share, c.guest_hz, s_dr.rt_cpu_ms, s_dr.rt_gpu_ms, c.guest_bound, decided ? c.last_reason : "");
    // Flushed at each closed window, so the lines so far are in the file even if the process ends
    // abruptly.
    std::fflush(s_dr.trace);
  }
  return level;
}

// The frame-time controller's sample: this thread's busy time against the frame period.
static int frame_time_sample(const DynresVblank &in, double interval, double busy, const char *label, double hold,
                             bool discard) {
  DynresController &c = s_dr.ctl;
  if (hold > 0.0) dynres_hold(&c, in.now_s, hold);
  store_label(label, c.hold_until, in.now_s);
  DynresSample sample = {in.frame_period_s, interval, busy, discard ? 1 : 0};
  const int level = dynres_sample(&c, in.now_s, &sample);
  // Several samples can fall into one window, so a line is written only when the window count
  // moves.
  if (s_dr.trace && c.windows != s_dr.traced_windows) {
    s_dr.traced_windows = c.windows;
    const bool decided = c.last_reason && c.last_reason_time == in.now_s;
    std::fprintf(s_dr.trace, "%.3f,%d,%.3f,%d,%.2f,%s\n", in.now_s - s_dr.trace_origin_s, level, c.load, c.late,
                 c.vblank_hz, decided ? c.last_reason : "");
    std::fflush(s_dr.trace);
  }
  return level;
}

void dynres_vblank(const DynresVblank &in) {
  if (!s_dr.enabled) return;
  GlHostLedger ledger;
  gl_renderer_host_ledger(&ledger);
  // No difference can be formed yet. Taking over game_started here also means that a game already
  // running at the first sample is not treated as a game entry.
  if (!s_dr.sampled) {
    s_dr.sampled = true;
    s_dr.prev_s = in.now_s, s_dr.prev_ledger = ledger, s_dr.prev_pacer_s = in.pacer_wait_s;
    s_dr.last_w = in.win_w, s_dr.last_h = in.win_h;
    s_dr.was_started = in.game_started;
    return;
  }
  const GlHostLedger &p = s_dr.prev_ledger;
  const double interval = in.now_s - s_dr.prev_s;
  // ns_s divides by 1e9, so the ledger's ticks are handled as nanoseconds and these four
  // differences are in seconds.
  const double d0 = ns_s(ledger.blend_wait_ticks, p.blend_wait_ticks), d1 = ns_s(ledger.pass_ticks, p.pass_ticks);
  const double d2 = ns_s(ledger.blend_ticks, p.blend_ticks), d3 = ns_s(ledger.swap_ticks, p.swap_ticks);
  const uint64_t n = ledger.blend_presents - p.blend_presents;
  // Leaves one present's average share in the busy time and takes out the rest: four presents
  // costing 8 ms in all remove 6 ms and leave 2 ms. With none or one, nothing is removed.
  const double f = n >= 2 ? d2 * (double)(n - 1) / (double)n : 0.0;
  // Swap time is taken out when passes took time or the interval is not late. In a late interval
  // without pass time it stays in and counts as load.
  const double m = d1 > 0.0 || interval <= s_dr.ctl.params.late_factor * in.frame_period_s ? d3 : 0.0;
  // For example, a 16 ms interval with 5 ms of pacer wait, 1 ms of blend wait and 2 ms of swap
  // leaves 8 ms busy. The cost of a scale change is removed too, since it would otherwise read as
  // load.
  const double busy = interval - (in.pacer_wait_s - s_dr.prev_pacer_s) - d0 - m - d1 - f - s_dr.step_cost_s;
  // p refers to prev_ledger itself, so this overwrite has to come after the differences above.
  s_dr.prev_s = in.now_s, s_dr.prev_ledger = ledger, s_dr.prev_pacer_s = in.pacer_wait_s;
  // Cleared before the new level is applied below, so that step's cost falls to the next sample,
  // whose interval contains it.
  s_dr.step_cost_s = 0.0;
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
  // From here on a later condition replaces the label and hold of an earlier one, while discard,
  // once set, stays set. Fast-forward during boot is therefore labelled "fast-forward" and held
  // for 1 s.
  if (!in.game_started) label = "boot", discard = true;
  if (in.game_started && !s_dr.was_started) label = "game entry", hold = 5.0;
  s_dr.was_started = in.game_started;
  if (in.fast_forward) label = "fast-forward", hold = 1.0, discard = true;
  if (in.no_display) label = "FMV or no display", hold = 1.0, discard = true;
  if (in.overlay_compile) label = "overlay compile", hold = 1.0, discard = true;
  // A change from a zero size is not counted as a resize.
  if ((in.win_w != s_dr.last_w || in.win_h != s_dr.last_h) && s_dr.last_w > 0 && s_dr.last_h > 0)
    label = "window resize", hold = 1.0;
  s_dr.last_w = in.win_w, s_dr.last_h = in.win_h;
  bool descent = label && std::strcmp(label, "game entry") == 0;
  // A state load takes over the label but keeps the longer hold: its 2 s beat a 1 s resize, while
  // a 5 s game entry stays at 5 s.
  if (s_dr.pending_hold_s > 0.0) {
    descent = descent || s_dr.pending_hold_s > hold;
    label = "savestate load", hold = std::max(s_dr.pending_hold_s, hold);
    s_dr.pending_hold_s = 0.0;
  }
  // A discarded sample says nothing about the load, so it cannot start a descent.
  descent = descent && !discard;
  // rt_switch stands first so that it runs at each sampled VBlank whether or not a label is set.
  // It can raise the hold, and it must settle rt_active before the controller is chosen below.
  if (rt_switch(hold) && !label) label = s_dr.rt_active ? "render thread started" : "render thread stopped";

  const int level = s_dr.rt_active ? rt_sample(in, interval, label, hold, descent, discard)
                                   : frame_time_sample(in, interval, busy, label, hold, discard);
  dynres_apply_level(level);
}

int psx_dynres_force(int level) {
  if (!s_dr.enabled) return -1;
  const int want = level > 0 ? std::min(level, DYNRES_LEVELS - 1) : 0;
  const int out = s_dr.rt_active ? dynrt_force(&s_dr.rt, want) : dynres_force(&s_dr.ctl, want);
  // Applied at once instead of at the next VBlank; the time it takes still goes into step_cost_s.
  dynres_apply_level(out);
  return out;
}

void psx_dynres_summary(int *enabled, int *level, int *floor, int *ceiling) {
  if (enabled) *enabled = s_dr.enabled;
  // The renderer's scale is reported even when dynamic resolution is off.
  if (level) *level = current_level();
  if (floor) *floor = s_dr.enabled ? (s_dr.rt_active ? s_dr.rt.floor : s_dr.ctl.floor) : 0;
  if (ceiling) *ceiling = gl_renderer_dynamic_resolution_ceiling();
}

double dynres_current_load() {
  if (!s_dr.enabled) return 0.0;
  return s_dr.rt_active ? s_dr.rt.load : s_dr.ctl.load;
}

// The levels whose step up is blocked, with the seconds left: "level":seconds,...
template <class Controller, class Blocked>
static std::string up_blocked_list(const Controller &c, Blocked blocked_s, double now) {
  std::string out;
  // The length test limits the list: an item is added only while the text is under 232 characters,
  // and each adds at most 47. When the feature is off the list is empty.
  for (int l = c.floor; s_dr.enabled && l <= c.ceiling && l < DYNRES_LEVELS && out.size() < 232; l++) {
    const double b = blocked_s(&c, l, now);
    if (b <= 0.0) continue;
    char item[48];
    // The comma goes before each item but the first, giving for instance "2":1.5,"3":4.0 with no
    // trailing comma.
    std::snprintf(item, sizeof item, "%s\"%d\":%.1f", out.empty() ? "" : ",", l, b);
    out += item;
  }
  return out;
}

// A deadline already past gives 0 and not a negative time.
static double left_s(double until, double now) { return until > now ? until - now : 0.0; }

static int render_thread_status_json(char *buf, size_t size, double now) {
  const DynrtController &c = s_dr.rt;
  const std::string blocked = up_blocked_list(c, dynrt_up_blocked_s, now);
  // Level and step figures come from the renderer, load and reasons from the controller, so the
  // level shown is the one in effect.
  GlDynresStats st;
  gl_renderer_dynres_stats(&st);
  uint64_t costs[GL_RTH_COSTS];
  gl_renderer_render_thread_costs(costs);
  // With a null buffer the size becomes 0 and just the length is computed. A result of size or
  // more means the text was cut short.
  return std::snprintf(
      buf, buf ? size : 0,
      "\"mode\":\"render_thread\",\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
      "\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,"
      "\"cpu_ms\":%.3f,\"gpu_ms\":%.3f,\"guest_bound\":%d,\"over\":%d,\"scaled_share\":%.3f,\"hold\":\"%s\","
      "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
      "\"windows\":%llu,\"held_windows\":%llu,\"guest_bound_windows\":%llu,\"thin_windows\":%llu,\"steps\":%llu,"
      "\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,\"frames_measured\":%llu,\"gpu_frames\":%llu,"
      "\"frames_dropped\":%llu,\"down_blocked_s\":%.1f,\"up_blocked\":{%s},\"fast_downs\":%llu,"
      "\"descent_armed\":%d",
      s_dr.enabled, s_dr.requested, st.ceiling, s_dr.enabled ? c.floor : 0, st.scale, st.scale * s_dr.ref_lines,
      c.forced, c.load, 1.0 - c.params.budget_margin, c.bp_share, c.guest_hz, s_dr.rt_cpu_ms, s_dr.rt_gpu_ms,
      c.guest_bound, c.over, c.scaled_share, s_dr.hold_label, left_s(c.hold_until, now),
      c.last_reason ? c.last_reason : "", (unsigned long long)c.downs, (unsigned long long)c.ups,
      (unsigned long long)c.undos, (unsigned long long)c.relapses, (unsigned long long)c.windows,
      (unsigned long long)c.held_windows, (unsigned long long)c.guest_bound_windows, (unsigned long long)c.thin_windows,
      (unsigned long long)st.steps, st.last_from, st.last_to, st.last_ms, (unsigned long long)costs[0],
      (unsigned long long)costs[4], (unsigned long long)costs[5], left_s(c.down_blocked_until, now), blocked.c_str(),
      (unsigned long long)c.fast_downs, c.descent_armed);
}

int psx_dynres_status_json(char *buf, size_t size) {
  // Must be the same clock as now_s in the VBlank samples, because the controllers' hold and block
  // deadlines are compared with it.
  const double now = (double)plat_monotonic_ns() / 1e9;
  // The two forms share many members, but "mode" appears only in the render thread's, so a reader
  // can tell them apart by it.
  if (s_dr.rt_active) return render_thread_status_json(buf, size, now);
  const DynresController &c = s_dr.ctl;
  const std::string blocked = up_blocked_list(c, dynres_up_blocked_s, now);
  GlDynresStats st;
  gl_renderer_dynres_stats(&st);
  const double hold_s = left_s(c.hold_until, now);
  const double down_blocked = left_s(c.down_blocked_until, now);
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
