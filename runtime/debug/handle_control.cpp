// The control and input commands: the pad overrides and the scripted input route the pad
// sampling reads, the pad, rewind, save-state and snapshot reports, save and load
// requests, turbo, the dirty-RAM break, and the answers of the execution-control requests
// this server no longer has (the host pause replaces them).
#include <cstdio>
#include <cstring>

#include "runtime/core/hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/debug_overrides.h"
#include "runtime/debug/debug_recorders.h"
#include "runtime/debug/handle_control.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/state/netplay.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate.h"
#include "runtime/support/diag_stamp.h"

// Turns control requests into calls on the pad overrides, the input route, the save-state code and
// the dirty-RAM break, which hold the state; nothing is kept here between requests. Arguments are
// checked first and a bad one ends the request with a single error reply, before any override or
// range changes. set_input and press both go through set_port, and clear_input undoes what they
// set by passing the automatic values. A route is built with append while idle, then started,
// which first lifts port 1's overrides.
static const char *yes(int v) { return v ? "true" : "false"; }

// The four stick arguments: whether any is given with a value of 0 or more, and the
// bytes (128 for a negative or absent one, else at most 255).
static bool stick_args(const char *line, uint8_t out[4]) {
  static const char *const keys[4] = {"lx", "ly", "rx", "ry"};
  bool on = false;
  for (int i = 0; i < 4; i++) {
    const long v = json_int_or(line, keys[i], -1);
    // Zero is a real stick position, so -1 marks an absent one. One given stick is enough to turn
    // the axes on and the rest stay centred: lx 0 alone yields 0, 128, 128, 128.
    on |= v >= 0;
    out[i] = v < 0 ? 128 : v > 255 ? 255 : (uint8_t)v;
  }
  return on;
}

// `connected` as given (-1 when absent); false for a value other than -1, 0 or 1.
static bool connected_arg(int id, const char *line, long *connected) {
  *connected = json_int_or(line, "connected", -1);
  // On failure the error reply has already been sent, so the caller must return without sending
  // another. pad_type_ok follows the same rule.
  if (*connected >= -1 && *connected <= 1) return true;
  send_error(id, "connected must be -1 (automatic), 0, or 1");
  return false;
}

static bool pad_type_ok(int id, long pad_type) {
  if (pad_type >= -1 && pad_type <= 2) return true;
  send_error(id, "pad_type must be -1 (automatic), 0, 1, or 2");
  return false;
}

// A button word for one port: port 2 takes the word and its connection only; port 1 also
// the pad type and the sticks.
static void set_port(const char *line, long port, int buttons, int frames, long pad_type, long connected) {
  // Only the exact value 2 selects the second port; a port of 0 or 3 lands on port 1. The override
  // functions count from 0, so port 2 is index 1.
  if (port == 2) {
    debug_override_set_pad_connected(1, (int)connected);
    // The mask keeps the word between 0 and 0xFFFF. That matters because -1 in this argument is
    // what the clear functions pass to drop the override; for port 1 the callers have masked it
    // already.
    debug_override_set_input(1, buttons & 0xFFFF, frames);
    return;
  }
  debug_override_set_pad_type((int)pad_type);
  debug_override_set_pad_connected(0, (int)connected);
  debug_override_set_input(0, buttons, frames);
  uint8_t sticks[4];
  const bool on = stick_args(line, sticks);
  // Called even when no stick was given. The flag is then false, as in clear_port1, so a request
  // without sticks ends an axis override left by an earlier one.
  debug_override_set_axes(on, sticks);
}

void handle_set_input(int id, const char *line) {
  long connected = -1;
  const long pad_type = json_int_or(line, "pad_type", -1);
  // Checked ahead of the layer, so a bad connected value also refuses a host-layer request,
  // although that branch doesn't use it.
  if (!connected_arg(id, line, &connected)) return;
  char layer[16] = "";
  json_get_str(line, "layer", layer, sizeof layer);
  uint32_t buttons = 0;
  // Read as hex here, whereas press takes a plain integer under the same name. The host layer may
  // leave it out; the port overrides may not.
  const bool have_buttons = json_get_hex(line, "buttons", &buttons);
  if (!std::strcmp(layer, "host")) {
    // Each value unsigned and at most 255: a negative number is 255.
    auto byte = [&](const char *key, long fallback) {
      const unsigned long v = (unsigned long)json_int_or(line, key, fallback);
      return (uint8_t)(v > 255 ? 255 : v);
    };
    const uint8_t axes[4] = {byte("lx", 128), byte("ly", 128), byte("rx", 128), byte("ry", 128)};
    // Without buttons the word is 0xFFFF, which on this active-low pad means nothing pressed.
    // Absent sticks are centred at 128 and absent triggers are 0.
    debug_override_set_host_pad(1, have_buttons ? (uint16_t)buttons : 0xFFFF, axes, byte("lt", 0), byte("rt", 0));
    return send_ok(id);
  }
  if (!have_buttons) return send_error(id, "missing buttons");
  if (!pad_type_ok(id, pad_type)) return;
  const long port = json_int_or(line, "port", 1);
  // Passes 0 frames, the same value press sends when its frames argument is zero or negative.
  set_port(line, port, (int)(buttons & 0xFFFF), 0, pad_type, connected);
  // Triggers go with port 1 only. One of them is enough to turn the override on, and the other is
  // then passed as -1: lt 200 alone gives true, 200, -1.
  if (port != 2) {
    const long lt = json_int_or(line, "lt", -1), rt = json_int_or(line, "rt", -1);
    debug_override_set_triggers(lt >= 0 || rt >= 0, (int)lt, (int)rt);
  }
  send_ok(id);
}

void handle_press(int id, const char *line) {
  long connected = -1;
  if (!connected_arg(id, line, &connected)) return;
  long buttons = -1;
  if (!json_get_int(line, "buttons", &buttons) || buttons < 0) return send_error(id, "missing buttons");
  const long pad_type = json_int_or(line, "pad_type", -1);
  if (!pad_type_ok(id, pad_type)) return;
  // A press without a length lasts 2 frames by request; zero and negative lengths are both passed
  // on as 0.
  const long frames = json_int_or(line, "frames", 2);
  set_port(line, json_int_or(line, "port", 1), (int)(buttons & 0xFFFF), frames > 0 ? (int)frames : 0, pad_type,
           connected);
  send_ok(id);
}

// The -1 values hand connection and buttons back: -1 is "automatic" for the connection and no word
// for the buttons.
static void clear_port2() {
  debug_override_set_pad_connected(1, -1);
  debug_override_set_input(1, -1, 0);
}

static void clear_port1() {
  // The route is stopped along with the overrides, so clearing port 1 also ends scripted input.
  debug_input_route_stop(true);
  debug_override_set_input(0, -1, 0);
  debug_override_set_axes(0, nullptr);
  debug_override_set_pad_type(-1);
  debug_override_set_pad_connected(0, -1);
  const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
  // The leading 0 turns the host layer off; the rest are resting values, with 0x80 the same centre
  // of 128 that absent sticks get.
  debug_override_set_host_pad(0, 0xFFFF, centred, 0, 0);
}

void handle_clear_input(int id, const char *line) {
  long port = 0;
  json_get_int(line, "port", &port);
  // No port, or 0, clears both; 1 clears the first and 2 the second. Another number, such as 5,
  // fails only the first test's exclusion and so clears port 1.
  if (port != 2) clear_port1();
  if (port == 0 || port == 2) clear_port2();
  send_ok(id);
}

void handle_pad_status(int id, const char *) {
  // Each slot is formatted as a complete JSON object first and then placed in the reply as is.
  // snprintf cuts off at 256 bytes, which would break the JSON, so members added to a slot must
  // still fit.
  char slot[2][256];
  for (int s = 0; s < 2; s++) {
    uint8_t sticks[4], negcon[3];
    sio_get_pad_sticks(s, sticks);
    sio_get_pad_negcon(s, negcon);
    const int type = sio_get_pad_analog(s);
    std::snprintf(slot[s], sizeof slot[s],
                  "{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],"
                  "\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
                  sio_get_pad_buttons_slot(s), yes(sio_get_pad_connected(s)), yes(type != 0), type, sticks[0],
                  sticks[1], sticks[2], sticks[3], negcon[0], negcon[1], negcon[2], yes(sio_get_pad_mode_locked(s)));
  }
  // The overrides are reported next to the slots, so a client can tell a forced value from what
  // the pad shows. "pad" repeats the buttons of slot 0.
  InputOverrideStatus o;
  debug_override_status(&o);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":%s,\"slot1\":%s,\"override\":%d,\"override_frames\":%d,"
      "\"override_pad_type\":%d,\"override_p2\":%d,\"override_p2_frames\":%d,\"override_axes\":[%u,%u,%u,%u],"
      "\"override_axes_valid\":%s,\"host_layer\":%s,\"host_buttons\":\"0x%04X\",\"host_axes\":[%u,%u,%u,%u],"
      "\"host_lt\":%u,\"host_rt\":%u}\n",
      id, sio_get_pad_buttons_slot(0), slot[0], slot[1], o.buttons, o.frames, o.pad_type, o.p2_buttons, o.p2_frames,
      o.axes[0], o.axes[1], o.axes[2], o.axes[3], yes(o.axes_on), yes(o.host_layer), o.host_buttons, o.host_axes[0],
      o.host_axes[1], o.host_axes[2], o.host_axes[3], o.host_lt, o.host_rt);
}

// ---- the input route ----------------------------------------------------------------------

void handle_input_route_clear(int id, const char *) {
  debug_input_route_clear();
  send_ok(id);
}

void handle_input_route_append(int id, const char *line) {
  InputRouteStatus st;
  debug_input_route_status(&st);
  // Steps can be added only while the route is idle; a running one must end or be stopped first.
  if (st.active) return send_error(id, "input route is active");
  long frames = 0, buttons = -1;
  if (!json_get_int(line, "frames", &frames) || frames <= 0) return send_error(id, "frames must be positive");
  if (!json_get_int(line, "buttons", &buttons) || buttons < 0 || buttons > 0xFFFF)
    return send_error(id, "buttons must be a 16-bit pad word");
  if (!debug_input_route_append((uint32_t)frames, (uint16_t)buttons)) return send_error(id, "input route is full");
  // st was read before the append, hence the + 1: with 3 steps before, the reply says 4.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, st.count + 1);
}

void handle_input_route_start(int id, const char *line) {
  InputRouteStatus st;
  debug_input_route_status(&st);
  // An empty route is refused before the overrides below are touched, so a failed start leaves
  // manual input in force.
  if (!st.count) return send_error(id, "input route is empty");
  // Lifts the port 1 overrides, or an earlier set_input would still be in force when the route
  // begins. Port 2 and the host layer are left as they are.
  debug_override_set_input(0, -1, 0);
  debug_override_set_axes(0, nullptr);
  debug_override_set_pad_type(-1);
  debug_override_set_pad_connected(0, -1);
  const uint64_t now = diag_frame();
  long at = -1;
  // Only a frame after the current one counts as a later start. At frame 500, at_frame 600 is
  // passed on as 600, while 500 or less passes 0 and the reply names frame 500.
  const bool later = json_get_int(line, "at_frame", &at) && at > 0 && (uint64_t)at > now;
  debug_input_route_start(later ? (uint64_t)at : 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%llu}\n", id, st.count,
                        (unsigned long long)(later ? (uint64_t)at : now));
}

void handle_input_route_stop(int id, const char *) {
  debug_input_route_stop();
  send_ok(id);
}

void handle_input_route_status(int id, const char *) {
  InputRouteStatus st;
  debug_input_route_status(&st);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}\n", id,
                        yes(st.active), st.count, st.index, st.remaining);
}

void handle_turbo(int id, const char *line) {
  long v = -1;
  // Accepts either name; "on" is looked at only when "enabled" is missing or negative. Any other
  // nonzero number counts as on.
  if (!(json_get_int(line, "enabled", &v) && v >= 0) && !(json_get_int(line, "on", &v) && v >= 0))
    return send_error(id, "missing enabled");
  debug_override_set_turbo(v != 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_server_turbo_enabled());
}

void handle_turbo_state(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_server_turbo_enabled());
}

// ---- state reports and save states --------------------------------------------------------

void handle_rewind_status(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%u}\n", id,
                        yes(psx_rewind_enabled()), yes(psx_rewind_is_open()), yes(psx_rewind_title_blocked()),
                        (unsigned)psx_rewind_snap_count());
}

void handle_savestate(int id, const char *line) {
  long slot = -1;
  if (!json_get_int(line, "slot", &slot) || slot < 0) return send_error(id, "missing slot");
  // Slots run from 0 to 11. This error is formatted by hand so that it can name the refused slot.
  if (slot > 11)
    return (void)debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %ld out of range (0..%d)\"}", id, slot,
                                       11);
  char op[16];
  if (!json_get_str(line, "op", op, sizeof op)) return send_error(id, "missing op");
  const bool save = !std::strcmp(op, "save");
  // From here on save being false means load, since any other word has been refused.
  if (!save && std::strcmp(op, "load") != 0) return send_error(id, "op must be save|load");
  int accepted = 0;
  // During netplay the request goes through the netplay code, and only the host may make it; a
  // guest is refused before anything is requested.
  if (psx_netplay_active()) {
    if (!psx_netplay_is_host()) return send_error(id, "savestate refused (netplay guest; host-only)");
    accepted = save ? psx_netplay_request_save((int32_t)slot) : psx_netplay_request_load((int32_t)slot);
  } else {
    accepted = save ? savestate_request_save((int)slot) : savestate_request_load((int)slot);
  }
  if (!accepted)
    return send_error(id,
                      "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
  // ok reports that the request was accepted. All refusals from the calls above share the one
  // error text, as they return no reason.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%ld}", id, op, slot);
}

void handle_savestate_status(int id, const char *) {
  char fragment[256] = "";
  savestate_status_json(fragment, sizeof fragment);
  // The comma is fixed, so the fragment must hold at least one member and not start with a comma.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, fragment);
}

void handle_snapshot_status(int id, const char *) {
  // The hook is optional; without it callback_active is false.
  const int active = psx_hooks_mod().function_entry_active ? psx_hooks_mod().function_entry_active() : 0;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%u,\"site\":%d,\"pc\":\"0x%08X\","
      "\"safe\":%s}",
      id, yes(active), psx_snapshot_host_call_depth(), psx_irq_resume_context_snapshot_site(),
      psx_irq_resume_context_snapshot_pc(), yes(psx_irq_resume_context_snapshot_safe()));
}

// ---- execution control: removed ----------------------------------------------------------

void handle_pause(int id, const char *) {
  send_error(id,
             "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
             "synthesizing a snapshot");
}

void handle_continue(int id, const char *) { send_error(id, "continue is removed (pause is removed; nothing to resume)"); }

void handle_step(int id, const char *) {
  send_error(id,
             "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
             "synchronously");
}

void handle_run_to_frame(int id, const char *) {
  send_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead");
}

// ---- the dirty-RAM break --------------------------------------------------------------------

void handle_dirty_break_range(int id, const char *line) {
  uint32_t lo = 0, hi = 0;
  if (!json_get_hex(line, "lo", &lo)) return send_error(id, "missing lo");
  if (!json_get_hex(line, "hi", &hi)) return send_error(id, "missing hi");
  // Equal bounds are refused too, so lo 0x1000 with hi 0x1000 is an error. The break is set only
  // after all three checks, and a refused request leaves the earlier range in place.
  if (lo >= hi) return send_error(id, "invalid range");
  debug_dirty_break_set(lo, hi);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_dirty_break_clear(int id, const char *) {
  debug_dirty_break_clear();
  send_ok(id);
}

void handle_dirty_break_state(int id, const char *) {
  DirtyBreakState b;
  debug_dirty_break_state(&b);
  // "paused" is a constant in the format and not part of the state read.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,\"target\":\"0x%08X\","
      "\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\","
      "\"frame\":%u,\"paused\":false}",
      id, yes(b.active), b.lo, b.hi, (unsigned long long)b.hits, b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.sp, b.frame);
}
