// The render passes' plugin interface: in-between passes and their plan, guest spans,
// the render pose and view offset, stereo pairs and RGBA captures, each a transaction of
// render_pass.cpp over the module's session record.
#include <algorithm>
#include <cstring>

#include "runtime/core/interp_calls.h"
#include "runtime/core/timing.h"
#include "runtime/core/video_timing.h"
#include "runtime/render_passes/render_pass.h"
#include "runtime/render_passes/render_pass_internal.h"

namespace {

// Checks plugin requests against the shared RenderPassState before passing them to
// render_transaction, the graphics backend or the GTE setters. Most refusals return 0 before any
// guest code runs, while the two status calls return a code in which nonzero stops the work. The
// span and view calls take effect only while a render pass is active, so they belong inside a pass
// callback. Stereo pairs and captures share one staging area, and pair_busy keeps them from
// overlapping.
struct EyeCall {
  RenderStereoEyeFn fn;
  void *user;
  uint32_t eye;
};
// Adapts the eye callback to the pass callback's signature: the eye number comes from the EyeCall,
// which lives only for the duration of one transaction.
int stereo_eye_draw(CPUState *cpu, void *user, uint32_t) {
  const EyeCall *c = static_cast<const EyeCall *>(user);
  return c->fn(cpu, c->user, c->eye);
}

bool rect_fits(const RenderPassArgs *a) { return a->x + a->w <= 1024 && a->y + a->h <= 512; }

}  // namespace

int psx_mod_set_render_pass_netplay(int on) {
  RenderPassState &rp = render_pass_state();
  rp.netplay_allowed = on != 0;
  return 1;
}

// The -1 marks a pass that belongs to no stereo eye; the pair code passes 0 or 1.
int psx_mod_render_pass(CPUState *cpu, const RenderPassArgs *args, RenderPassFn callback, void *user) {
  return render_transaction(cpu, args, callback, user, -1);
}

int psx_mod_render_pass_status() { return render_pass_status(KIND_BETWEEN); }

int psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity) {
  RenderPassState &rp = render_pass_state();
  // Closed before the checks, so a refused request does not leave an earlier plan open.
  rp.open_generation = false;
  if (offset > 8 || period < 1 || period > 8 || !phases || !capacity || render_pass_status(KIND_BETWEEN)) return 0;
  uint32_t candidates = 0;
  const int n = rp.gl->pass_plan(period, offset, phases, capacity, &candidates);
  RenderPassStats &st = rp.stats;
  st.wanted += candidates;
  if (n > 0) {
    st.plans++;
    st.planned += (uint64_t)n;
    rp.plan_serial++;
    rp.open_generation = true;
    rp.plan_period = period;
    return n;
  }
  if (candidates) st.plan_refused++;
  return 0;
}

int psx_mod_set_render_pass_flip(uint32_t flip_shown) {
  RenderPassState &rp = render_pass_state();
  if (flip_shown > 1) return 0;
  rp.flip_shown = (int)flip_shown;
  return 1;
}

int psx_mod_run_guest_span(CPUState *cpu, uint32_t start, uint32_t end) {
  RenderPassState &rp = render_pass_state();
  if (!timing_render_pass_active() || !cpu) return 0;
  const int ok = interp_calls_run_span(cpu, start, end, kSpanBudget);
  (ok ? rp.stats.spans : rp.stats.span_failures)++;
  return ok;
}

int psx_mod_render_view(const void *pose_record) {
  if (!timing_render_pass_active() || !pose_record) return 0;
  PsxRenderPose pose;
  // The size is read alone first, because the record's length is unknown until then. The second
  // copy never reads past the size the caller gave, and a longer record is cut to PsxRenderPose.
  std::memcpy(&pose, pose_record, sizeof(uint32_t));
  if (pose.size < 76) return 0;
  std::memcpy(&pose, pose_record, std::min<size_t>(sizeof pose, pose.size));
  for (int32_t r : pose.rotation)
    if (r < -4096 || r > 4096) return 0;
  for (int32_t t : {pose.view_x, pose.view_y, pose.view_z})
    if (t < -65536 || t > 65536) return 0;
  if (pose.projection_mode < 0 || pose.projection_mode > 1 || pose.projection_divisor > 65535) return 0;
  if (pose.projection_mode == 1 && (pose.scale_x <= 0 || pose.scale_y <= 0)) return 0;
  gte_render_pose_set(&pose);
  return 1;
}

int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z) {
  if (!timing_render_pass_active()) return 0;
  const PsxRenderViewOffset view = {x, y, z};
  gte_render_view_set(&view);
  return 1;
}

int psx_mod_render_stereo_status() { return render_pass_state().pair_busy ? 6 : render_pass_status(KIND_STEREO); }

int psx_mod_set_stereo_presentation(uint32_t mode) {
  RenderPassState &rp = render_pass_state();
  if (mode > 1 || !rp.gl) return 0;
  return rp.gl->stereo_set_presentation(mode);
}

// Draws both eyes from one guest state and publishes them together or not at all. Here
// args->argument is the number of VBlanks the pair may span, 1 to 8, and serves only the time
// budget.
int psx_mod_render_stereo(CPUState *cpu, const RenderPassArgs *args, RenderStereoEyeFn eye_callback, void *user) {
  RenderPassState &rp = render_pass_state();
  RenderStereoStats &so = rp.stereo;
  if (rp.pair_busy) return 0;
  so.attempts++;
  so.last_eye = -1;
  if (!cpu || !args || !eye_callback || args->struct_size < 16 || !args->w || !args->h || args->argument < 1 ||
      args->argument > 8 || !rect_fits(args)) {
    so.refused++;
    so.last_failure = "arguments";
    return 0;
  }
  if (render_pass_status(KIND_STEREO)) {
    so.refused++;
    so.last_failure = "status";
    return 0;
  }
  // The budget is 80 % of that span in milliseconds. A VBlank of 564480 cycles is 16.67 ms, so an
  // argument of 1 allows 13.33 ms.
  const double budget_ms = args->argument * (double)psx_video_timing_vblank_cycles() / 33868.8 * 0.8;
  if (so.avg_pair_ms > budget_ms) {
    // While the average is too high, 29 calls are shed and the 30th runs, since only a real pair
    // can bring the average down again.
    if (++rp.pair_retry <= 29) {
      so.shed++;
      return 0;
    }
  }
  rp.pair_retry = 0;
  // Taken before the first eye. If the cycle or store count differs when an eye starts, the two
  // pictures would show different guest states.
  const uint64_t cycle = psx_cycle_count, stores = g_guest_store_count;
  const uint64_t aborted = rp.stats.aborted, mismatches = rp.stats.verify_mismatch;
  so.last_failure = nullptr;
  so.eye_cycles[0] = so.eye_cycles[1] = so.eye_hashes[0] = so.eye_hashes[1] = 0;
  rp.gl->stereo_stage_reset();
  rp.pair_busy = true;
  rp.plan_serial++;  // the first eye never reuses an earlier pass's backups
  const uint64_t t0 = plat_monotonic_ns();
  bool ok = true;
  for (uint32_t eye = 0; eye < 2 && ok; eye++) {
    so.last_eye = (int32_t)eye;
    if (psx_cycle_count != cycle || g_guest_store_count != stores) {
      so.last_failure = "checkpoint_changed";
      ok = false;
      break;
    }
    const RenderPassArgs copy = {16, 0, args->x, args->y, args->w, args->h};
    EyeCall call = {eye_callback, user, eye};
    if (!render_transaction(cpu, &copy, stereo_eye_draw, &call, (int)eye)) {
      // An abort raises the counter saved above, which tells it apart from a refusal; a more exact
      // reason already set is kept.
      if (!so.last_failure)
        so.last_failure = rp.stats.aborted == aborted ? "eye_refused_or_discarded" : "eye_abort";
      ok = false;
    }
  }
  // Completing both eyes is not enough: they must also have used equal guest cycles, and equal
  // hashes when verification is on.
  if (ok && (rp.stats.verify_mismatch != mismatches || so.eye_cycles[0] != so.eye_cycles[1] ||
             (render_pass_verification_enabled() && so.eye_hashes[0] != so.eye_hashes[1]))) {
    so.last_failure = "eye_checkpoint_mismatch";
    ok = false;
  }
  // Failed pairs count towards the average too, so costly failures also lead to shedding.
  so.last_pair_ms = render_pass_ms_since(t0);
  render_pass_ema(&so.avg_pair_ms, so.last_pair_ms);
  if (ok) {
    if (rp.gl->stereo_publish(rp.attempt.attempt, cycle, so.eye_view)) {
      so.pairs++;
      so.last_pair_id = rp.attempt.attempt;
      so.last_guest_cycle = cycle;
      rp.pair_busy = false;
      return 1;
    }
    so.last_failure = "pair_publish";
  }
  // The last published pair stays on record while the staged eyes are dropped. pair_busy must be
  // cleared on this path as well, or every later pair would be refused.
  so.failed++;
  so.last_failed_attempt = rp.attempt.attempt;
  so.last_failed_eye = so.last_eye;
  so.last_failed_reason = so.last_failure;
  so.retained_pair_id = so.last_pair_id;
  rp.gl->stereo_stage_reset();
  rp.pair_busy = false;
  return 0;
}

// Runs one pass as eye 0 and reads it back as four bytes per pixel, so 320 by 240 needs a
// destination of 307200 bytes.
int psx_mod_render_capture_rgba(CPUState *cpu, const RenderPassArgs *args, RenderPassFn callback, void *user,
                                uint8_t *destination, uint32_t length) {
  RenderPassState &rp = render_pass_state();
  if (!cpu || !args || !callback || !destination || rp.pair_busy || args->struct_size < 16 || !args->w ||
      !args->h || !rect_fits(args) || length < (uint32_t)args->w * args->h * 4 || render_pass_status(KIND_STEREO))
    return 0;
  rp.pair_busy = true;
  rp.plan_serial++;
  rp.gl->stereo_stage_reset();
  const RenderPassArgs copy = {16, 0, args->x, args->y, args->w, args->h};
  int ok = render_transaction(cpu, &copy, callback, user, 0);
  // The readback must come before the stage reset below, which discards the picture.
  if (ok) ok = rp.gl->stereo_stage_readback(0, args->w, args->h, destination);
  rp.gl->stereo_stage_reset();
  rp.pair_busy = false;
  return ok;
}
