// Input overrides the control commands set and the pad sampling reads: a forced button
// word per port for a number of frames (or until cleared), a scripted button route, the
// sticks, the analogue triggers, the pad type and connection, the host-layer pad and
// turbo. Getters answer "no override" (-1 or 0) while nothing is set. Emulation thread.
#pragma once
#include <cstdint>

constexpr uint32_t kInputRouteSteps = 4096;

// ---- set by the control commands --------------------------------------------------------

// Forces `buttons` on port 0 or 1 for `frames` reads (0: until cleared); -1 clears.
void debug_override_set_input(int port, int buttons, int frames);
// Stick override: left x, left y, right x, right y; off restores the centred sticks.
void debug_override_set_axes(int on, const uint8_t axes[4]);
void debug_override_set_triggers(int on, int lt, int rt);
void debug_override_set_pad_type(int type);               // -1 automatic, else 0..2
void debug_override_set_pad_connected(int port, int on);  // -1 automatic, 0, 1
void debug_override_set_host_pad(int on, uint16_t buttons, const uint8_t axes[4], uint8_t lt, uint8_t rt);
void debug_override_set_turbo(int on);
// The scripted route: steps of {frames, buttons}; append returns 0 once 4,096 are held.
void debug_input_route_clear();
int debug_input_route_append(uint32_t frames, uint16_t buttons);
// Starts at step 0 once the presented frame reaches `start_frame`.
void debug_input_route_start(uint64_t start_frame);
// Deactivates the route with no frames left; `rewind` also returns it to step 0.
void debug_input_route_stop(bool rewind = false);
struct InputRouteStatus {
  int active;
  uint32_t count, index, remaining;
  uint64_t start_frame;
};
void debug_input_route_status(InputRouteStatus *out);

// Everything set, as the status command reports it, read without using up a frame.
struct InputOverrideStatus {
  int buttons, frames, pad_type, p2_buttons, p2_frames;
  int axes_on;
  uint8_t axes[4];
  int host_layer;
  uint16_t host_buttons;
  uint8_t host_axes[4], host_lt, host_rt;
};
void debug_override_status(InputOverrideStatus *out);

// ---- read by the pad sampling -----------------------------------------------------------

// Port 1's button word to force, or -1; each call is one frame of a limited override or
// of the route.
int debug_server_get_input_override();
int debug_server_get_input_override_port2();
// 1 and the four stick bytes while the stick override is on.
int debug_server_get_axis_override(uint8_t out[4]);
// 1 and the host-layer pad while it is on; every output may be null.
int debug_server_get_host_pad(uint16_t *buttons, uint8_t axes[4], uint8_t *lt, uint8_t *rt);
int debug_server_get_pad_type_override();
int debug_server_get_pad_connected_override(int port);  // -1 for a port above 1
int debug_server_get_trigger_override(int *lt, int *rt);
int debug_server_turbo_enabled();
