// The one way the renderer, the render passes, the mod interface and the diagnostics reach
// a head-mounted display, through the Khronos OpenXR loader: an enable asks the loader for
// a runtime, an instance with OpenGL and a head-mounted system, and records what it
// answered (the step reached, the loader's result by name, the runtime's name). Headset
// sessions (swapchains, frames) are not part of this build: a system found is released
// again and the enable refused. The records are reset on the emulation thread and read
// from the render and present threads, so every call takes the bridge's lock.
#pragma once
#include <cstdint>

struct PsxOpenXrInput {
  uint32_t size;  // 96
  uint32_t focused;
  uint32_t active[2];
  uint32_t synthetic;
  float stick[2][2];
  uint64_t sequence;
  float trigger[2], squeeze[2];
  uint32_t trigger_active[2], squeeze_active[2], buttons[2], buttons_active[2];
};

struct PsxOpenXrHandPose {
  uint32_t active, flags;
  float position[3], orientation[4];
};

struct PsxOpenXrHands {
  uint32_t size;  // 240
  uint32_t focused, synthetic, origin_valid;
  uint64_t sequence, predicted_time;
  uint32_t age_ms;
  float origin_position[3], origin_orientation[4];
  PsxOpenXrHandPose poses[2][2];  // per hand: grip, aim
  uint8_t reserved[32];
};

struct PsxOpenXrSurface {
  uint32_t size;  // 64
  uint32_t slot;  // 0 or 1
  uint32_t width, height;  // 1..1024
  uint32_t flags;          // bit 0: face the viewer
  float position[3];
  float orientation[4];
  float quad_width, quad_height;  // metres, 0.001..2
  const uint8_t *pixels;          // width x height RGBA8
};

struct PsxOpenXrEye {
  float position[3], orientation[4], fov[4];
};

struct PsxOpenXrStats {
  uint32_t compiled, enabled, initialized, running;  // any set: a session is active
  uint32_t state, tracking, frame_open;
  int32_t result;
  char stage[32], runtime[64], last_failure[64];
  int32_t last_failure_result;
  uint64_t view_flags, waits, submitted, empty, failures;
  uint64_t predicted_time;
  double ipd_m, units_per_meter;
  int32_t gl_major_min, gl_minor_min, gl_major_max, gl_minor_max;
  int64_t swapchain_format;
  PsxOpenXrEye eyes[2];
  uint32_t layer_width, layer_height, quad_submitted, native_frames;
  uint64_t native_frame;
  double quad_distance_m, quad_width_m, quad_height_m;
  uint64_t losses, submitted_surfaces, surface_uploads, surface_failures;
};

// Resets the bridge; 1 for a disable request; for an enable, 1 while a headset session
// runs (never in this build), else 0 with the step that stopped it and its result.
int psx_openxr_enable(int enable);
void psx_openxr_shutdown();
int psx_openxr_session_active();
void psx_openxr_stats(PsxOpenXrStats *out);
// 1 with a neutral record and a new sequence when the record's size is 96; else 0.
int psx_openxr_input(PsxOpenXrInput *io);
void psx_openxr_input_snapshot(PsxOpenXrInput *out);
// 1 with the hand record when the record's size is 240; else 0 (nothing written).
int psx_openxr_hands(PsxOpenXrHands *io);
// Forgets the hands; the new pose sequence.
uint64_t psx_openxr_recenter();
struct PsxVrView;
// The guest view of eye 0 or 1 while a headset frame is open (the recentred origin as the
// reference); 0 otherwise.
int psx_openxr_view(int eye, PsxVrView *out);
int psx_openxr_begin(uint32_t width, uint32_t height, double units_per_meter);
int psx_openxr_quad(double distance, double width, double height);
int psx_openxr_end(int publish, int (*copy)(int eye, uint32_t texture, uint32_t width, uint32_t height));
void psx_openxr_pair_metadata(uint64_t pair_id, uint64_t guest_cycle);
void psx_openxr_native_metadata(uint64_t frame);
int psx_openxr_interp_gate(int a, int b, int c, int d);
int psx_openxr_surface_valid(const PsxOpenXrSurface *surface);
int psx_openxr_surface(const PsxOpenXrSurface *surface);
int psx_openxr_surface_get(uint32_t slot, PsxOpenXrSurface *out);
