// Temporal frame blending: when the host presents faster than the guest makes frames,
// the display-area present hands each VBlank's frame here; it is captured, and the
// present slots of one guest-frame interval are filled with blends of the two newest
// captures (linear, or change-adaptive so that moving edges snap instead of ghosting),
// each slot waited for on the host clock, so blending owns the present cadence. Owns
// the settings, the two captures and the interval schedule; the slot arithmetic is the
// frame interpolation schedule's and the flip tracker's.
#include <cstdio>
#include <cstring>

#include "runtime/platform/plat_clock.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/rt_ring.h"
#include "runtime/render_passes/frame_schedule.h"
#include "runtime/render_passes/render_pass_plan.h"
#include "runtime/support/latency_ring.h"
#include "runtime/support/psx_switch.h"

// A captured frame lands in one of two textures, and the interval presenter then steps the
// schedule, waits for each slot's tick and draws the pair through the blend program. Both halves
// work on one static state, whose valid count (0 to 2) says how many captures may be shown.
// Capture has to run before the interval, because it sets the phase range and the texture indices
// that the interval reads. A change of rate, source or suspension goes through gl_interp_reset,
// which drops captures and schedule together, so frames from before and after the change are not
// blended.
static const double kFrequency = 1e9;  // the clock counts nanoseconds

struct GlInterpState {
  int enabled = 0;
  double host_hz = 0, target_hz = 0, source_hz = 0;
  int blend_mode = 0, hold = 0, suspended = 0, source = 0, diag = 0;
  // valid counts the captures held, 0 to 2. cur and prev index g_gl.interp_tex, newest and older;
  // while one capture is held both are 0, so a blend of the pair shows that frame alone.
  int valid = 0, cur = 0, prev = 0;
  GLuint fbo = 0;
  // Capture sizes in scaled output pixels. Zero means no capture has sized the textures since the
  // last reset.
  int w = 0, h = 0, src_w = 0, src_h = 0;
  int source_path = -1, force_4_3 = 0, linear = 0;
  int origin_x = -1, origin_y = -1;
  FrameFlipTracker flip = {0, 1, 0};
  // The part of a guest interval that the next present phase covers, handed to the schedule; 0 to
  // 1 is the whole interval.
  double phase_lo = 0.0, phase_hi = 1.0;
  FrameInterpolationSchedule sched = {};
  uint64_t captures = 0, duplicates = 0, swaps = 0;
  uint64_t intervals = 0, present_ticks = 0, idle_ticks = 0;
  double present_cost_ema = 0.0;
  uint64_t diag_t = 0, diag_captures = 0, diag_swaps = 0;  // cadence report baseline
  // Clock and sleep go through pointers so that both can be replaced together; ticks throughout
  // are nanoseconds.
  uint64_t (*now)() = plat_monotonic_ns;
  void (*sleep_ns)(uint64_t) = plat_sleep_ns;
};
static GlInterpState s_interp;

// A null pointer puts the platform function back, each of the two independently.
void gl_interp_set_clock(uint64_t (*now)(), void (*sleep_ns)(uint64_t)) {
  s_interp.now = now ? now : plat_monotonic_ns;
  s_interp.sleep_ns = sleep_ns ? sleep_ns : plat_sleep_ns;
}

uint64_t gl_interp_now() { return s_interp.now(); }

// Drops the frames and the timing but keeps the settings and the running counters, so the
// diagnostics stay cumulative across a reset.
void gl_interp_reset() {
  GlInterpState &s = s_interp;
  s.valid = 0;
  // A zero size cannot match a real capture, so the next interp_capture takes its geometry branch,
  // which sizes the textures again and puts cur and prev back to 0.
  s.w = s.h = s.src_w = s.src_h = 0;
  s.source_path = -1;
  frame_interpolation_schedule_reset(&s.sched);
  frame_flip_tracker_reset(&s.flip);
  s.origin_x = s.origin_y = -1;
  s.phase_lo = 0.0, s.phase_hi = 1.0;
  gl_pass_gen_close_all();
}

void gl_interp_forget() {
  // The framebuffer is deleted while a context exists; without one the name is merely dropped, as
  // it died with its context.
  if (g_gl.ctx && s_interp.fbo) gl.DeleteFramebuffers(1, &s_interp.fbo);
  s_interp.fbo = 0;
  gl_interp_reset();
}

// ---- Settings ----

void gl_renderer_set_interpolation(int on, double host_hz, double target_hz, double guest_hz, int type) {
  gl_renderer_render_thread_sync("set_interpolation");
  GlInterpState &s = s_interp;
  // The present rate falls back to the host rate and is never below the guest rate. Host 144,
  // target 0 and guest 60 give 144; target 30 with guest 60 gives 60. Rates outside the limits
  // below turn blending off instead of being clamped.
  double target = target_hz > 0.0 ? target_hz : host_hz;
  if (guest_hz > target) target = guest_hz;
  const int enabled = on != 0 && guest_hz >= 1.0 && guest_hz <= 1000.0 && target <= 1000.0;
  s.diag = psx_switch_on(PSX_SW_GL_INTERP_DIAG);
  // Both rates are stored as 0 while disabled, so repeated calls that leave blending off compare
  // equal and do not reset. A change of blend type alone keeps the captures too.
  const double new_target = enabled ? target : 0.0, new_source = enabled ? guest_hz : 0.0;
  if (enabled != s.enabled || new_target != s.target_hz || new_source != s.source_hz) gl_interp_reset();
  s.enabled = enabled;
  s.host_hz = host_hz;
  s.target_hz = new_target;
  s.source_hz = new_source;
  s.blend_mode = type == 1;
  s.hold = type == 2;
  if (!enabled)
    std::printf("psxvarn: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
  else
    std::printf(
        "psxvarn: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the render thread "
        "(%s; no motion vectors)\n",
        s.target_hz, s.source_hz,
        s.hold         ? "hold, in-between frames from render passes"
        : s.blend_mode ? "change-adaptive blend"
                       : "linear blend");
}

// A mode other than 1 or 2 selects the linear blend. The result tells the caller whether hold is
// now on. Captures stay valid, since the mode is read at draw time.
int gl_renderer_set_interpolation_blend(int mode) {
  gl_renderer_render_thread_sync("set_interpolation_blend");
  s_interp.blend_mode = mode == 1;
  s_interp.hold = mode == 2;
  return s_interp.hold;
}

void gl_interp_apply_suspended(int on) {
  // Resets on a change in either direction; repeating the current value must leave the captures
  // alone, because this arrives before every present.
  if ((on != 0) != (s_interp.suspended != 0)) gl_interp_reset();
  s_interp.suspended = on != 0;
}

// Called before every present: recorded for the render thread rather than taking its
// context each frame.
void gl_renderer_set_interpolation_suspended(int on) {
  if (rth_record_mode()) {
    // If no command space is handed out, control falls through to the synchronous path, so the
    // setting is not lost.
    if (void *p = rt_cmd_begin(RTH_OP_SET_INTERP_SUSPENDED, 0, sizeof(int32_t))) {
      const int32_t v = on != 0;
      std::memcpy(p, &v, sizeof v);
      rt_cmd_commit();
      return;
    }
  }
  gl_renderer_render_thread_sync("set_interpolation_suspended");
  gl_interp_apply_suspended(on);
}

void gl_renderer_set_interpolation_source(int source) {
  gl_renderer_render_thread_sync("set_interpolation_source");
  // Captures made under the other source rule carry a different phase meaning, so a switch starts
  // over.
  if ((source == 1) != (s_interp.source == 1)) gl_interp_reset();
  s_interp.source = source == 1;
  if (s_interp.source && s_interp.enabled)
    std::printf("psxvarn: GL temporal blending follows guest frame flips (flip-aware source)\n");
}

void gl_renderer_interpolation_source_diag(int *source, uint32_t *per_frame, uint64_t *captures, uint64_t *duplicates) {
  if (source) *source = s_interp.source;
  if (per_frame) *per_frame = s_interp.flip.per_frame;
  if (captures) *captures = s_interp.captures;
  if (duplicates) *duplicates = s_interp.duplicates;
}

void gl_renderer_interpolation_diag(int *enabled, int *suspended, int *valid, double *host_hz, double *target_hz,
                                    uint64_t *swaps) {
  if (enabled) *enabled = s_interp.enabled;
  if (suspended) *suspended = s_interp.suspended;
  if (valid) *valid = s_interp.valid;
  if (host_hz) *host_hz = s_interp.host_hz;
  if (target_hz) *target_hz = s_interp.target_hz;
  if (swaps) *swaps = s_interp.swaps;
}

bool gl_interp_enabled() { return s_interp.enabled != 0; }

// Copies the state that render pass generation plans from. It counts as on under the flip-aware
// source alone, where real guest frames are told apart from repeated VBlanks.
void gl_interp_pass_view(GlInterpPassView *out) {
  const GlInterpState &s = s_interp;
  out->on = s.enabled && !s.suspended && s.source == 1 && s.source_hz > 0.0;
  out->valid = s.valid;
  out->hold = s.hold, out->blend_mode = s.blend_mode;
  out->wide = s.source_path == GL_PRESENT_WIDE;
  out->capture_w = s.w, out->capture_h = s.h;
  out->frequency = kFrequency, out->source_hz = s.source_hz;
  out->next_present = s.sched.next, out->present_interval = s.sched.interval, out->interval_end = s.sched.phase_end;
  out->intervals = s.intervals, out->idle_ticks = s.idle_ticks, out->present_ticks = s.present_ticks;
  out->present_cost_ema = s.present_cost_ema;
  // Each accepted interp_capture call raises exactly one of these two counters, so their sum is
  // the number of VBlanks taken in.
  out->vblanks = s.captures + s.duplicates;
  out->now = s.now();
}

int gl_interp_present_due(uint64_t *tick) {
  GlInterpState &s = s_interp;
  // The rate test also guards the division below. The limit handed to the schedule lies one guest
  // interval past the current phase end, about 16.67 ms at 60 Hz.
  if (!s.enabled || s.suspended || s.source_hz <= 0.0) return 0;
  return frame_interpolation_schedule_due(&s.sched, (double)s.now(), s.sched.phase_end + kFrequency / s.source_hz,
                                          tick);
}

void gl_interp_present_consume() { frame_interpolation_schedule_consume(&s_interp.sched); }

int gl_renderer_interpolation_owns_cadence() { return g_gl.ctx && s_interp.enabled && !s_interp.suspended; }

// ---- Capture ----

int interp_capture(GLuint fbo, int src_x, int src_y, int src_w, int src_h, int linear, int force_4_3, int source_path,
                   int origin_x, int origin_y, int dirty) {
  GlInterpState &s = s_interp;
  // A return of 0 tells the caller that the frame was not taken and that no state changed.
  if (!s.enabled || src_w <= 0 || src_h <= 0 || !fbo || s.suspended) return 0;
  // Source coordinates are in guest pixels and the textures in scaled ones: 320x240 at scale 4 is
  // captured as 1280x960.
  const int sc = g_gl.out_scale, sw = src_w * sc, sh = src_h * sc;
  const bool geometry = sw != s.w || sh != s.h || sw != s.src_w || sh != s.src_h || source_path != s.source_path ||
                        force_4_3 != s.force_4_3;
  if (s.source) {
    // The stored origin is compared before it is overwritten, so this test must come ahead of the
    // assignment below.
    const int fresh =
        frame_flip_is_new_frame(geometry, s.valid == 0, dirty, origin_x, origin_y, s.origin_x, s.origin_y);
    s.origin_x = origin_x, s.origin_y = origin_y;
    float lo = 0.0f, hi = 1.0f;
    // The tracker is told of duplicates as well as fresh frames, because it works out which share
    // of the guest interval this VBlank covers.
    frame_flip_tracker_vblank(&s.flip, fresh, &lo, &hi);
    s.phase_lo = lo, s.phase_hi = hi;
    if (!fresh) {  // the interval is shown from the frames held
      s.duplicates++;
      return 1;
    }
    gl_pass_gen_new_frame(origin_x, origin_y, source_path == GL_PRESENT_WIDE, sw, sh);
  } else {
    s.phase_lo = 0.0, s.phase_hi = 1.0;
  }
  // Captures of another size, path or aspect cannot be blended with the new frame, so both
  // textures get fresh storage and the count restarts.
  if (geometry) {
    s.valid = 0;
    s.w = s.src_w = sw, s.h = s.src_h = sh;
    s.cur = s.prev = 0;
    for (int i = 0; i < 2; i++) {
      glBindTexture(GL_TEXTURE_2D, g_gl.interp_tex[i]);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // The write goes to the texture that holds the oldest frame. The first capture uses 0, the
  // second 1 - 0 = 1, the third goes back to prev, which is 0, and from then on the two alternate.
  const int dst = s.valid == 0 ? 0 : s.valid == 1 ? 1 - s.cur : s.prev;
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.interp_tex[dst]);
  // Reads from the framebuffer bound for reading above, so the frame reaches the texture without
  // passing through the CPU.
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, src_x * sc, src_y * sc, sw, sh);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (s.valid >= 1) {
    // prev has to take the old cur before cur moves to dst below; the other way round both would
    // name the same texture and nothing would blend.
    s.prev = s.cur;
    s.valid = 2;
  } else {
    s.valid = 1;
  }
  s.cur = dst;
  s.linear = linear, s.force_4_3 = force_4_3, s.source_path = source_path;
  s.captures++;
  return 1;
}

// ---- Presenting ----

int interp_present_pair(GLuint prev_tex, GLuint cur_tex, float alpha, int blend_mode) {
  GlInterpState &s = s_interp;
  // Returns 0 with nothing drawn or swapped when no capture is held or blending is off.
  if (!g_gl.ctx || !s.enabled || s.suspended || !s.valid) return 0;
  const uint64_t start = s.now();
  int win_w = 0, win_h = 0;
  g_gl.host->window_size_in_pixels(g_gl.win, &win_w, &win_h);
  const GlRect dst = gl_present_letterbox(win_w, win_h, s.force_4_3);
  gl_present_begin(win_w, win_h, dst);
  const GlPresentProgram &p = g_gl.prog.interp;
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(dst.x, dst.y, dst.w, dst.h);
  // Filtering belongs to the texture object and either texture may be passed in, so it is set on
  // both for each present.
  const GLint filter = s.linear ? GL_LINEAR : GL_NEAREST;
  for (int unit = 0; unit < 2; unit++) {
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    // Unit 0 carries the older frame and unit 1 the newer, matching the sampler uniforms below.
    glBindTexture(GL_TEXTURE_2D, unit ? cur_tex : prev_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  }
  gl.UseProgram(p.id);
  gl.Uniform1i(p.prev, 0);
  gl.Uniform1i(p.curr, 1);
  gl.Uniform1f(p.alpha, alpha);
  gl.Uniform1i(p.blend_mode, blend_mode);
  gl.Uniform1i(p.expand5, gl_accurate());
  gl.Uniform1f(p.gamma, gl_renderer_get_post_gamma());
  gl.Uniform4f(p.uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
  float strength = 0.0f;
  const int lines = s.src_h;
  // The line count is the captured height in scaled pixels, so 960 lines in a 1440 pixel high
  // picture give a scale of 1.5. The tests also keep the division from seeing zero lines.
  if (lines >= 1 && gl_renderer_get_scanlines(&strength) && dst.h >= 1) {
    gl.Uniform1i(p.scanline, 1);
    gl.Uniform1f(p.scanline_strength, strength);
    gl.Uniform1f(p.scanline_lines, (float)lines);
    gl.Uniform1f(p.scanline_scale, (float)dst.h / (float)lines);
  } else {
    gl.Uniform1i(p.scanline, 0);
  }
  gl.BindVertexArray(g_gl.present_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
  // Unit 0 comes last so that it is left as the active unit.
  for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
    gl.ActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  if (gl_postfx_wanted()) postfx_present(0, 1, dst.x, dst.y, dst.w, dst.h);
  gl_present_record(GL_PRESENT_BLEND, 0, 0, s.w, s.h, dst);
  // Swap time is measured apart, because a swap can block on the display. If drawing takes 3 ms
  // and the swap 8 ms, the present cost is 11 ms, while the blend cost reported below is 3 ms.
  const uint64_t swap_start = s.now();
  gl_swap_with_osd();
  const uint64_t swap_end = s.now();
  gl_dynres_note_swap(swap_end - swap_start);
  s.swaps++;
  const uint64_t elapsed = swap_end - start;
  s.present_ticks += elapsed;
  s.present_cost_ema = render_pass_ema(s.present_cost_ema, (double)elapsed);
  gl_dynres_note_blend(elapsed - (swap_end - swap_start));
  return 1;
}

// Sleeps while more than 300 us remain, spins the last of it.
static void wait_until(uint64_t tick) {
  GlInterpState &s = s_interp;
  const uint64_t start = s.now();
  for (uint64_t now = start; now < tick; now = s.now()) {
    const uint64_t remaining = tick - now;
    // Sleeping stops 200 us short to allow for a late wake-up. With 5 ms left it sleeps 4.8 ms and
    // spins the rest; a tick already past returns at once.
    if (remaining > 300000) s.sleep_ns(remaining - 200000);
  }
  const uint64_t waited = s.now() - start;
  s.idle_ticks += waited;
  gl_dynres_note_blend_wait(waited);
}

void interp_present_source_interval() {
  GlInterpState &s = s_interp;
  // When the schedule refuses the phase, nothing is presented and no interval is counted.
  if (!frame_interpolation_schedule_begin_phase(&s.sched, (double)s.now(), kFrequency, s.source_hz, s.target_hz,
                                                s.phase_lo, s.phase_hi))
    return;
  s.intervals++;
  gl_pass_gen_interval_begin(s.sched.phase_start, s.sched.phase_end);
  uint64_t tick = 0;
  float weight = 0.0f;
  while (frame_interpolation_schedule_next(&s.sched, (double)s.now(), &tick, &weight)) {
    wait_until(tick);
    latency_ring_mark(2);
    // A generated in-between frame takes the slot if there is one. Otherwise the captures are
    // blended, and hold uses weight 1 to show the newest one unmixed.
    if (!pass_gen_present(tick))
      interp_present_pair(g_gl.interp_tex[s.prev], g_gl.interp_tex[s.cur], s.hold ? 1.0f : weight, s.blend_mode);
    latency_ring_mark(3);
  }
  // Waits out the rest of the phase even if the last slot came early, so this call also paces its
  // caller.
  wait_until(frame_interpolation_schedule_end(&s.sched));
  const uint64_t now = s.now();
  // The first interval just sets the baseline. Later reports divide the counts by the elapsed
  // time: 300 captures and 720 swaps over 5 s print as 60.00 and 144.00 per second.
  if (!s.diag_t) {
    s.diag_t = now, s.diag_captures = s.captures, s.diag_swaps = s.swaps;
  } else if (s.diag && now - s.diag_t >= 5000000000ull) {
    const double secs = (double)(now - s.diag_t) / kFrequency;
    std::printf("psxvarn: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
                (double)(s.captures - s.diag_captures) / secs, (double)(s.swaps - s.diag_swaps) / secs);
    std::fflush(stdout);
    s.diag_t = now, s.diag_captures = s.captures, s.diag_swaps = s.swaps;
  }
}
