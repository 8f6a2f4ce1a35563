// The widescreen snapshot (see ws_debug.h), from the modes, the activity stamps and the
// cull statistics. Tagging, the UI pre-pass and the backdrop judgement are not kept by
// this layer yet, so those fields read as never seen.
#include "runtime/widescreen/ws_debug.h"

#include "runtime/core/machine.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_cull.h"

void gpu_ws_get_debug(GpuWsDebugInfo *out) {
  if (!out) return;
  *out = GpuWsDebugInfo{};
  gpu_ws_ratio(&out->xnum, &out->xden);
  out->mode = gpu_ws_mode();
  out->present_native_43 = gpu_ws_present_native_43();
  out->active = out->xnum != out->xden;
  out->projection_active = out->active && !out->present_native_43;
  out->game_mode = out->mode ? ws_game_mode() : 0;
  out->x_margin = psx_ws_x_margin();
  out->activation_margin = psx_ws_activation_margin();
  out->nw_extra = ws_nw_extra();
  out->ui_top_rank = -1;
  out->frame = s_frame_count;
  ws_activity_debug(&out->gte_verts_prev, &out->last_world3d_frame, &out->last_ovh_frame);
  WsCullStats c{};
  ws_cull_stats(&c);
  out->cone_calls = c.cone[0], out->cone_identity = c.cone[1], out->cone_vanilla_keep = c.cone[2];
  out->cone_visible_keep = c.cone[3], out->cone_guard_keep = c.cone[4], out->cone_hysteresis_keep = c.cone[5];
  out->cone_outside_reject = c.cone[6], out->cone_queue_reject = c.cone[7];
  for (int q = 0; q < 3; q++) out->cone_queue_highwater[q] = c.queue_highwater[q];
  out->angle_calls = c.angle_calls, out->angle_identity = c.angle_identity;
  out->angle_max_vanilla = (float)c.angle_max_vanilla, out->angle_max_widened = (float)c.angle_max_widened;
}
