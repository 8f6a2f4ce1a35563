// The widescreen layer's state as diagnostics see it: one snapshot record that the
// presentation ring copies once per presented frame and the debug commands report.
// Reading it changes nothing.
#pragma once
#include <cstdint>

struct GpuWsDebugInfo {
  int32_t active;             // the widescreen ratio is not 1/1
  int32_t projection_active;  // and the picture is not held at 4:3
  int32_t game_mode;          // the game is in a widescreen-eligible state
  int32_t present_native_43;  // the frame is presented at 4:3
  int32_t x_margin, activation_margin;
  int32_t xnum, xden;  // the horizontal squash
  int32_t mode;
  int32_t nw_extra;  // native-wide extra width (twice the offset while native wide runs)
  int32_t view_applies;
  int32_t view_left, view_right, view_shift, view_pad_left, view_pad_right;
  uint64_t frame;
  uint64_t bg2d_generation;
  uint32_t last_tag_frame;  // the last sprite-tag frame
  uint32_t last_3d_frame;   // the last frame a gouraud polygon ended the backdrop phase
  uint32_t gte_verts_prev;  // the previous frame's projected vertices
  uint32_t last_world3d_frame;
  uint32_t ovh_prev;                                    // the previous frame's overhanging polygons (ws_ovh_prev)
  uint32_t last_ovh_frame;                              // the sustained-overhang frame
  int32_t auto_ui, ui_in_place, ui_proportional, ui_dense, ui_top_rank;  // rank -1: none
  uint64_t ui_candidates, ui_transforms;
  uint64_t cone_calls, cone_identity, cone_vanilla_keep, cone_visible_keep, cone_guard_keep, cone_hysteresis_keep,
      cone_outside_reject, cone_queue_reject;
  uint32_t cone_queue_highwater[3];
  uint64_t angle_calls, angle_identity;
  float angle_max_vanilla, angle_max_widened;
  // The backdrop coverage judgement.
  int32_t backdrop_fresh;  // a confirmed verdict under 7 frames old
  uint32_t backdrop_frame, backdrop_rects, backdrop_verdict_frame;
  int32_t backdrop_centre_covered, backdrop_verdict;
  int32_t backdrop_min_x, backdrop_max_x, backdrop_offset;
  int32_t backdrop_centre_pct, backdrop_left_pct, backdrop_right_pct;
  uint64_t backdrop_evaluations, backdrop_verdicts;
};

// Fills the snapshot; nothing for a null pointer.
void gpu_ws_get_debug(GpuWsDebugInfo *out);
