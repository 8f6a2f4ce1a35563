// The widescreen snapshot (see gpu_ws_debug.h), from the modes, the activity stamps, the cull
// statistics, the tags, the UI pre-pass and the backdrop judgement.
#include "runtime/widescreen/gpu_ws_debug.h"

#include "runtime/core/machine.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_prepass.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_cull.h"
#include "runtime/widescreen/ws_hud.h"
#include "runtime/widescreen/ws_view.h"

// Collects the state of the widescreen layer into one flat record by asking each part for its
// values. The record is cleared first, then the ratio, mode and 4:3 answer are fetched, because
// active, projection_active and game_mode are worked out from them. Parts that report several
// values at once fill a zeroed local structure, whose fields are then copied across. The caller
// owns the record, and no pointer into the layer's own state is left in it.
void gpu_ws_get_debug(GpuWsDebugInfo *out) {
  if (!out) return;
  *out = GpuWsDebugInfo{};
  widescreen_ratio(&out->xnum, &out->xden);
  out->mode = widescreen_mode();
  out->present_native_43 = gpu_ws_present_native_43();
  // Tests the ratio and not the mode: 3/4 gives 1, while 1/1 gives 0 even when the mode is
  // nonzero.
  out->active = out->xnum != out->xden;
  out->projection_active = out->active && !out->present_native_43;
  // With mode 0 the game-mode test is not run and the field reads 0.
  out->game_mode = out->mode ? ws_game_mode() : 0;
  out->x_margin = psx_ws_x_margin();
  out->activation_margin = psx_ws_activation_margin();
  out->nw_extra = ws_nw_extra();
  out->view_applies = ws_view_camera_applies();
  // One copy serves all five view fields, so they describe the same view.
  const WsView v = ws_view_current();
  out->view_left = v.left, out->view_right = v.right, out->view_shift = v.shift;
  out->view_pad_left = v.pad_left, out->view_pad_right = v.pad_right;
  out->bg2d_generation = ws_bg2d_host_generation();
  WsUiPrepassView ui{};
  widescreen_prepass_ui_view(&ui);
  out->auto_ui = widescreen_prepass_auto_ui_squash(), out->ui_in_place = widescreen_prepass_auto_ui_in_place(),
  out->ui_proportional = widescreen_prepass_auto_ui_proportional(), out->ui_dense = ui.dense;
  out->ui_top_rank = ui.rank;
  ws_hud_counters(&out->ui_candidates, &out->ui_transforms);
  out->last_tag_frame = (uint32_t)widescreen_last_sprite_tag_stamp();
  out->last_3d_frame = ws_last_3d_stamp();
  out->ovh_prev = ws_overhang_prev();
  WsBackdropVerdict b{};
  ws_backdrop_verdict(&b);
  out->backdrop_fresh = b.fresh, out->backdrop_frame = b.frame, out->backdrop_rects = b.rects;
  out->backdrop_verdict_frame = b.verdict_frame, out->backdrop_centre_covered = b.centre_covered;
  out->backdrop_verdict = b.verdict, out->backdrop_min_x = b.min_x, out->backdrop_max_x = b.max_x;
  out->backdrop_offset = b.offset, out->backdrop_centre_pct = b.centre_pct, out->backdrop_left_pct = b.left_pct;
  out->backdrop_right_pct = b.right_pct, out->backdrop_evaluations = b.evaluations, out->backdrop_verdicts = b.verdicts;
  out->frame = psx_machine_frame();
  widescreen_activity_debug(&out->gte_verts_prev, &out->last_world3d_frame, &out->last_ovh_frame);
  WsCullStats c{};
  ws_cull_stats(&c);
  // The eight counters are matched to their names by position alone. Inserting or reordering a
  // counter in the statistics means changing these indexes with it, or the values appear under the
  // wrong names.
  out->cone_calls = c.cone[0], out->cone_identity = c.cone[1], out->cone_vanilla_keep = c.cone[2];
  out->cone_visible_keep = c.cone[3], out->cone_guard_keep = c.cone[4], out->cone_hysteresis_keep = c.cone[5];
  out->cone_outside_reject = c.cone[6], out->cone_queue_reject = c.cone[7];
  // The bound is the length of cone_queue_highwater in the record, so the two must change
  // together.
  for (int q = 0; q < 3; q++) out->cone_queue_highwater[q] = c.queue_highwater[q];
  out->angle_calls = c.angle_calls, out->angle_identity = c.angle_identity;
  out->angle_max_vanilla = (float)c.angle_max_vanilla, out->angle_max_widened = (float)c.angle_max_widened;
}
