// The widescreen layer's mode record as its own files share it (widescreen.cpp owns it;
// ws_mode.cpp derives the layer's numbers from it, gpu_ws_scene.cpp the frame's choice
// of 4:3, gpu_ws_config.cpp holds the configuration's setters, mod_widescreen.cpp the
// plugins').
#pragma once
#include <cstdint>

constexpr int kGateValues = 16;
constexpr int kWidthSites = 16;
constexpr int32_t kWsNever = -1000;

struct WsGate {
  uint32_t address = 0;
  int32_t values[kGateValues] = {};
  int count = 0;
};

struct WsState {
  int mode = 0;
  int cfg_num = 4, cfg_den = 3;
  int xnum = 1, xden = 1;
  uint32_t anchor_addr = 0;
  int hud_sprt = 0;
  int margin_override = -1;
  int cull_guard = 0, activation_guard = 0;
  int full_2d = 0, gte_game_mode = 0, precise_nclip = 0, clear_reveal = 0;
  int local_view_only = 0, local_view_scope = 0;
  WsGate gameplay, local_viewport;
  int local_viewport_cfg = 0, local_viewport_native = 0, local_viewport_slot = 0;
  uint32_t width_sites[kWidthSites] = {};
  int width_site_count = 0;
  int (*world_scene)() = nullptr;
  int (*native_scene)() = nullptr;
  // Retained scenes: the predicate (0 none, 1 hold and latch the display base, 2 hold while
  // the base is unchanged), the held decision and the latched base.
  int (*retained_scene)() = nullptr;
  bool hold_valid = false, hold_43 = false, base_latched = false;
  uint32_t latched_base = 0;
  int32_t fmv_frame = -1;  // the frame the video test below was last evaluated in
  bool fmv = false;
  // Activity stamps (frame numbers).
  int32_t last_world3d = kWsNever, sust_world3d = kWsNever, last_gte = kWsNever, last_tag = kWsNever, sust_ovh = kWsNever;
  int32_t gte_count = 0, gte_frame = -1, gte_prev_verts = 0;
  // The 4:3 fallback latch.
  bool latch_seen = false, latch_engaged = false;
  int32_t latch_last = 0, latch_frame = 0;
  int force_2d = -1;  // PSX_WS_FORCE_2D, read once
};

// The one mode record.
WsState &widescreen_state();
// The machine's frame number, the clock of the record's stamps.
int32_t widescreen_frame_now();
// The configured aspect is wider than 4:3.
bool widescreen_wider_than_43();
// Whether the mode, the aspect and the margin override can give the picture margins at
// all (the frame's own 4:3 decisions aside): precise NCLIP has nothing to decide otherwise.
bool widescreen_margin_possible();

// The tests the game-mode test and the scene decision share (ws_mode.cpp): a state gate
// holds (one of its values at its address, or no address), both split-screen halves were
// drawn in the last 8 frames, PSX_WS_FORCE_2D is on.
bool ws_gate_matches(const WsGate &gate);
bool ws_split_recent();
bool ws_forced_2d();
