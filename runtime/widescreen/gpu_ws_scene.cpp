// The frame's choice between the wide picture and 4:3: the game-mode test, the backdrop
// verdict and its latch, retained scenes and full-motion video, answered once per frame
// through the mode record widescreen.cpp owns, and the split-screen test the local
// viewport rests on. Emulation thread only.
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_internal.h"
#include "runtime/widescreen/ws_backdrop.h"

// The frame's decision before retained scenes and video: 1 for 4:3. The backdrop verdict,
// the latch and the switches decide.
static int scene_decision() {
  WsState &ws = widescreen_state();
  const int32_t f = widescreen_frame_now();
  if (!ws_game_mode()) {
    ws.latch_seen = ws.latch_engaged = false;
    return 1;
  }
  if ((ws.mode == 2 && ws.world_scene && ws.world_scene()) ||
      (ws.local_viewport_cfg && ws.local_viewport_native && ws_split_recent()))
    return 0;
  if (ws.full_2d || ws_forced_2d() || ws.gte_game_mode) return 0;
  if (ws_backdrop_verdict_fresh()) {
    ws.latch_engaged = false;
    return 1;
  }
  if (ws.latch_seen && f < ws.latch_last) ws.latch_engaged = false;
  ws.latch_seen = true;
  ws.latch_last = f;
  if (f - ws.sust_ovh < 7) ws.latch_engaged = true, ws.latch_frame = f;
  if (!ws.latch_engaged) return 1;
  if (f - ws.last_world3d < 3) ws.latch_frame = f;
  if (f - ws.latch_frame >= 7) {
    ws.latch_engaged = false;
    return 1;
  }
  return 0;
}

// Full-motion video (a 24-bit display or recent decoder output), once per frame.
static bool video_shown() {
  WsState &ws = widescreen_state();
  const int32_t f = widescreen_frame_now();
  if (f != ws.fmv_frame) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    ws.fmv_frame = f;
    ws.fmv = d.is_24bit || mdec_recently_active(30);
  }
  return ws.fmv;
}

int gpu_ws_present_native_43() {
  WsState &ws = widescreen_state();
  if (ws.mode == 0) return 0;
  if (ws.native_scene && ws.native_scene()) return 1;
  const int d = scene_decision();
  if (!ws.retained_scene || ws.mode != 2) return d ? 1 : video_shown();
  // A retained scene keeps the decision it was first shown with, so a menu drawn over a
  // held world frame does not flip the picture between wide and 4:3.
  const int answer = ws.retained_scene();
  if (video_shown()) {
    ws.hold_valid = ws.hold_43 = true;
    ws.base_latched = false;
    return 1;
  }
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  const uint32_t base = info.vram_y * 1024u + info.vram_x;
  const bool held = answer == 1 || (answer == 2 && ws.base_latched && ws.latched_base == base);
  if (!held) ws.base_latched = false;
  if (answer == 1) ws.base_latched = true, ws.latched_base = base;
  if (held && ws.hold_valid) return ws.hold_43;
  ws.hold_valid = true;
  ws.hold_43 = d != 0;
  return d;
}

int gpu_last_frame_vertical_split_screen() { return ws_split_recent() && ws_gate_matches(widescreen_state().local_viewport); }
