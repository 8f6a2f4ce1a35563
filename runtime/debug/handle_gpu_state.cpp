// The GPU state command: the display the GPU scans out, its drawing environment and GP0
// counters, and the widescreen layer's snapshot. Reading it changes nothing. This build
// has no vertical split of the picture, so that member always reports it inactive.
#include "runtime/debug/debug_command.h"
#include "runtime/debug/handle_gpu_state.h"
#include "runtime/debug/reply_text.h"
#include "runtime/gpu/gpu.h"
#include "runtime/widescreen/gpu_ws_debug.h"
#include "runtime/widescreen/widescreen.h"

// One command takes a snapshot of the display, drawing area, GP0 counters and widescreen layer and
// prints it as a single JSON object. handle_gpu_state reads the GPU's values into locals, writes
// its own members, then lets add_ws append the "ws" object to the same writer before it closes the
// outer brace and sends. The pieces are plain text joined in order, so the commas and braces at
// their ends must match what follows.
static void add_ws(PsxJsonWriter &w) {
  GpuWsDebugInfo d;
  gpu_ws_get_debug(&d);
  // Some reply names do not match the fields: "configured" prints active, while "active" prints
  // projection_active. The vertex and overhead counts come from the fields ending in _prev. The
  // text ends in a comma and leaves "ws" open for the groups below.
  w.add("\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
        "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,\"view_left\":%d,"
        "\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d],\"bg2d_generations\":%llu,\"cur_frame\":%llu,"
        "\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,\"last_world3d_frame\":%u,\"ovh_prims\":%u,"
        "\"last_ovh_frame\":%u,",
        d.active, d.projection_active, d.game_mode, d.present_native_43, d.x_margin, d.activation_margin, d.xnum,
        d.xden, d.mode, d.nw_extra, d.view_applies, d.view_left, d.view_right, d.view_shift, d.view_pad_left,
        d.view_pad_right, (unsigned long long)d.bg2d_generation, (unsigned long long)d.frame, d.last_tag_frame,
        d.last_3d_frame, d.gte_verts_prev, d.last_world3d_frame, d.ovh_prev, d.last_ovh_frame);
  // This group and the next three are nested inside "ws". Here "ot_rank" prints ui_top_rank.
  w.add("\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"proportional\":%d,\"dense\":%d,\"ot_rank\":%d,"
        "\"candidates\":%llu,\"transforms\":%llu},",
        d.auto_ui, d.ui_in_place, d.ui_proportional, d.ui_dense, d.ui_top_rank, (unsigned long long)d.ui_candidates,
        (unsigned long long)d.ui_transforms);
  // The 64-bit counters are cast to unsigned long long because %llu requires that type, whatever
  // uint64_t is on the platform.
  w.add("\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,"
        "\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,"
        "\"queue_highwater\":[%u,%u,%u]},",
        (unsigned long long)d.cone_calls, (unsigned long long)d.cone_identity,
        (unsigned long long)d.cone_vanilla_keep, (unsigned long long)d.cone_visible_keep,
        (unsigned long long)d.cone_guard_keep, (unsigned long long)d.cone_hysteresis_keep,
        (unsigned long long)d.cone_outside_reject, (unsigned long long)d.cone_queue_reject,
        d.cone_queue_highwater[0], d.cone_queue_highwater[1], d.cone_queue_highwater[2]);
  w.add("\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%.3f,\"max_widened\":%.3f},",
        (unsigned long long)d.angle_calls, (unsigned long long)d.angle_identity, (double)d.angle_max_vanilla,
        (double)d.angle_max_widened);
  // "short" is the plain negation of the verdict, while "veto" also needs a fresh one. With
  // verdict 0 and fresh 0 the reply has short 1 and veto 0; with fresh 1 both are 1. The final two
  // braces close "backdrop" and "ws".
  w.add("\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":%u,\"full\":%d,\"short\":%d,\"x\":[%d,%d],"
        "\"reveal\":%d,\"canon_pct\":%d,\"left_pct\":%d,\"right_pct\":%d,\"last_short\":%u,\"evaluations\":%llu,"
        "\"short_frames\":%llu}}",
        d.backdrop_fresh && !d.backdrop_verdict, d.backdrop_frame, d.backdrop_rects, d.backdrop_centre_covered,
        !d.backdrop_verdict, d.backdrop_min_x, d.backdrop_max_x, d.backdrop_offset, d.backdrop_centre_pct,
        d.backdrop_left_pct, d.backdrop_right_pct, d.backdrop_verdict_frame,
        (unsigned long long)d.backdrop_evaluations, (unsigned long long)d.backdrop_verdicts);
}

void handle_gpu_state(int id, const char *) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  // The zeros are what the reply shows for any value the getter leaves alone.
  uint32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, hres1 = 0, hres2 = 0;
  gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
  uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
  gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
  GpuDrawArea a;
  gpu_get_draw_area(&a);
  // The split-screen detector as widescreen judges it (gate included) and the half ages.
  int left_age = 255, right_age = 255;
  // Both ages start at 255, so that is what is reported if the call leaves them untouched.
  gpu_split_ages(&left_age, &right_age);
  const int split = gpu_last_frame_vertical_split_screen();
  DebugReplyText t(8192);
  // Checked before the first add, so a failed allocation gives a short error reply in place of the
  // object.
  if (!t.ok()) return send_error(id, "oom");
  // "depth" and "depth24" come from one flag: 1 prints 24 and 1, 0 prints 15 and 0. The trailing
  // comma is needed because add_ws comes next.
  t.w.add("{\"id\":%d,\"ok\":true,\"display_x\":%u,\"display_y\":%u,\"width\":%u,\"height\":%u,\"screen_offset_y\":%d,"
          "\"depth\":%d,\"depth24\":%u,\"disabled\":%u,\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,"
          "\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,"
          "\"gp0_draw\":%llu,\"gp0_env\":%llu,\"gp0_copy\":%llu,\"draw_area\":[%d,%d,%d,%d],\"draw_offset\":[%d,%d],"
          "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},",
          id, info.vram_x, info.vram_y, info.width, info.height, info.center_offset, info.is_24bit ? 24 : 15,
          info.is_24bit, info.disabled, x1, x2, y1, y2, hres1, hres2, gpu_read_gpustat(),
          (unsigned long long)gpu_get_gp0_count(), (unsigned long long)nop, (unsigned long long)fill,
          (unsigned long long)draw, (unsigned long long)env, (unsigned long long)copy, a.draw_area_left,
          a.draw_area_top, a.draw_area_right, a.draw_area_bottom, a.draw_offset_x, a.draw_offset_y, split, left_age,
          right_age);
  add_ws(t.w);
  // add_ws has closed its own object, so this brace ends the whole reply.
  t.w.add("}");
  t.send();
}
