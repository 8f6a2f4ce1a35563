// Input overrides: owns every forced input and the scripted route, in one state record.
#include "runtime/debug/debug_overrides.h"

#include <cstring>

#include "runtime/support/diag_stamp.h"

namespace {
// The two fields are read together: {-1, 0} is no override, {word, 0} holds the word until it is
// cleared, and {word, 3} gives it to three reads.
struct PortOverride {
  int buttons = -1;  // -1: none
  int frames = 0;    // reads left; 0: until cleared
};
struct RouteStep {
  uint32_t frames;
  uint16_t buttons;
};
struct Overrides {
  PortOverride port[2];
  int axis_on = 0;
  uint8_t axes[4] = {0x80, 0x80, 0x80, 0x80};
  int pad_type = -1;
  int pad_connected[2] = {-1, -1};
  uint8_t host_layer = 0;
  uint16_t host_buttons = 0xFFFF;
  uint8_t host_axes[4] = {0x80, 0x80, 0x80, 0x80};
  uint8_t host_lt = 0, host_rt = 0;
  int trigger_on = 0, trigger_lt = 0, trigger_rt = 0;
  int turbo = 0;
  RouteStep route[kInputRouteSteps] = {};
  // While the route is active, route_index is below route_count and route_remaining counts the
  // reads left in that step.
  uint32_t route_count = 0, route_index = 0, route_remaining = 0;
  uint8_t route_active = 0;
  uint64_t route_start = 0;
};
}  // namespace

static Overrides s_ov;

void debug_override_set_input(int port, int buttons, int frames) {
  if (port < 0 || port > 1) return;
  // Masking to 16 bits keeps a forced word from being negative, so -1 stays free to mean none. A
  // negative frame count becomes 0, which holds the word until it is cleared.
  s_ov.port[port] = buttons < 0 ? PortOverride{} : PortOverride{buttons & 0xFFFF, frames > 0 ? frames : 0};
}

void debug_override_set_axes(int on, const uint8_t axes[4]) {
  s_ov.axis_on = on != 0;
  const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
  // Null axes give centred sticks even with the override on.
  std::memcpy(s_ov.axes, on && axes ? axes : centred, 4);
}

void debug_override_set_triggers(int on, int lt, int rt) {
  s_ov.trigger_on = on != 0;
  // Values are clamped to a byte's range: -5 is stored as 0 and 300 as 255.
  s_ov.trigger_lt = lt < 0 ? 0 : lt > 255 ? 255 : lt;
  s_ov.trigger_rt = rt < 0 ? 0 : rt > 255 ? 255 : rt;
}

void debug_override_set_pad_type(int type) { s_ov.pad_type = type >= 0 && type <= 2 ? type : -1; }

void debug_override_set_pad_connected(int port, int on) {
  if (port >= 0 && port <= 1) s_ov.pad_connected[port] = on < 0 ? -1 : on != 0;
}

void debug_override_set_host_pad(int on, uint16_t buttons, const uint8_t axes[4], uint8_t lt, uint8_t rt) {
  s_ov.host_layer = on != 0;
  s_ov.host_buttons = buttons;
  // Null axes keep the sticks set earlier, while the other host fields are replaced.
  if (axes) std::memcpy(s_ov.host_axes, axes, 4);
  s_ov.host_lt = lt;
  s_ov.host_rt = rt;
}

void debug_override_set_turbo(int on) { s_ov.turbo = on != 0; }

void debug_input_route_clear() {
  // The old steps stay in the array but can't be reached with a count of 0; appending overwrites
  // them from slot 0.
  s_ov.route_count = s_ov.route_index = s_ov.route_remaining = 0;
  s_ov.route_active = 0;
}

int debug_input_route_append(uint32_t frames, uint16_t buttons) {
  if (s_ov.route_count >= kInputRouteSteps) return 0;
  s_ov.route[s_ov.route_count++] = RouteStep{frames, buttons};
  return 1;
}

void debug_input_route_start(uint64_t start_frame) {
  s_ov.route_index = 0;
  // The first step's frames are loaded here because route_word loads a count only when it moves to
  // a later step. An empty route stays inactive.
  s_ov.route_remaining = s_ov.route_count ? s_ov.route[0].frames : 0;
  s_ov.route_start = start_frame;
  s_ov.route_active = s_ov.route_count != 0;
}

void debug_input_route_stop(bool rewind) {
  s_ov.route_active = 0;
  s_ov.route_remaining = 0;
  if (rewind) s_ov.route_index = 0;
}

void debug_override_status(InputOverrideStatus *out) {
  *out = InputOverrideStatus{s_ov.port[0].buttons, s_ov.port[0].frames, s_ov.pad_type, s_ov.port[1].buttons,
                             s_ov.port[1].frames, s_ov.axis_on, {}, s_ov.host_layer, s_ov.host_buttons,
                             {}, s_ov.host_lt, s_ov.host_rt};
  // Arrays can't be initialised from other arrays, so the sticks are left empty above and copied
  // here.
  std::memcpy(out->axes, s_ov.axes, 4);
  std::memcpy(out->host_axes, s_ov.host_axes, 4);
}

void debug_input_route_status(InputRouteStatus *out) {
  *out =
      InputRouteStatus{s_ov.route_active, s_ov.route_count, s_ov.route_index, s_ov.route_remaining, s_ov.route_start};
}

// One frame of the route: the current step's word, advancing when its frames run out.
static int route_word() {
  // The reference is taken before the index moves, so the read that uses up a step still returns
  // that step's buttons. Steps {2, A} and {1, B} give A, A, B, and the third read ends the route.
  const RouteStep &step = s_ov.route[s_ov.route_index];
  if (s_ov.route_remaining && --s_ov.route_remaining == 0) {
    if (++s_ov.route_index < s_ov.route_count)
      s_ov.route_remaining = s_ov.route[s_ov.route_index].frames;
    else
      s_ov.route_active = 0;
  }
  return step.buttons;
}

// One frame of a port's override: the word, which lapses after its last frame.
static int port_word(PortOverride &o) {
  // The word is saved before the override lapses: with frames at 1, this read returns it and the
  // next returns -1.
  const int word = o.buttons;
  if (word >= 0 && o.frames > 0 && --o.frames == 0) o.buttons = -1;
  return word;
}

int debug_server_get_input_override() {
  // A running route hides port 0's override without using up its frames. Before the start frame
  // the override answers and the route doesn't advance.
  if (s_ov.route_active && s_ov.route_index < s_ov.route_count && diag_frame() >= s_ov.route_start) return route_word();
  return port_word(s_ov.port[0]);
}

int debug_server_get_input_override_port2() { return port_word(s_ov.port[1]); }

int debug_server_get_axis_override(uint8_t out[4]) {
  if (!s_ov.axis_on) return 0;
  std::memcpy(out, s_ov.axes, 4);
  return 1;
}

// With the layer off, the outputs are left untouched, so the caller must test the result before
// using them.
int debug_server_get_host_pad(uint16_t *buttons, uint8_t axes[4], uint8_t *lt, uint8_t *rt) {
  if (!s_ov.host_layer) return 0;
  if (buttons) *buttons = s_ov.host_buttons;
  if (axes) std::memcpy(axes, s_ov.host_axes, 4);
  if (lt) *lt = s_ov.host_lt;
  if (rt) *rt = s_ov.host_rt;
  return 1;
}

int debug_server_get_pad_type_override() { return s_ov.pad_type; }

int debug_server_get_pad_connected_override(int port) { return port >= 0 && port <= 1 ? s_ov.pad_connected[port] : -1; }

int debug_server_get_trigger_override(int *lt, int *rt) {
  if (!s_ov.trigger_on) return 0;
  if (lt) *lt = s_ov.trigger_lt;
  if (rt) *rt = s_ov.trigger_rt;
  return 1;
}

int debug_server_turbo_enabled() { return s_ov.turbo != 0; }
