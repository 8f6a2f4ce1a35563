// The pad resolution between the local capture and the serial port, driven by a table of
// hooks (the frontend's: the local capture, the mods' controller source and pad transform
// of mod_pad.cpp, host extras).
#include "runtime/frontend/pad_ext.h"

#include <cstdio>
#include <cstring>

#include "runtime/debug/playtest_replay.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/frontend/mod_pad.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/savestate_input_guard.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"

namespace {

// The final 0 leaves the sticks centred when the pad resolves to digital; hook_host_pad passes 1
// there to get them regardless.
int hook_capture_local(void *, int slot, PsxNetPad *pad, int suppress) {
  return player_input_capture_pad_slot_view(slot, pad, suppress, 0);
}

int hook_source_sample(void *, int slot, RODAdoControllerState *state, uint8_t *released) {
  return mod_controller_source_sample((uint32_t)slot, state, released);
}

// An installed controller policy decides alone. Without one, mode 2 means not capable, unless the
// device is a wheel.
bool config_capable(const PlayerInput &p) {
  uint32_t capable = 0;
  if (player_input_controller_policy_installed(0, nullptr, &capable)) return capable != 0;
  return player_effective_mode(&p) != 2 || p.is_wheel;
}

// Gives the port back to the player's own device settings and hands the game an idle but present
// pad for this frame. pad_ext_resolve returns straight after it, so the pad transform does not run
// on a release.
void hook_source_release(void *, int, PsxNetPad *pad) {
  const PlayerInput &p = player_input_slot(0);
  sio_set_pad_connected(0, player_input_dev_any_enabled() || p.device != 0);
  sio_set_pad_config_capable(0, config_capable(p));
  uint32_t mode = (uint32_t)player_effective_mode(&p);
  // Overwrites mode only when a policy is installed; otherwise the player's own mode stands.
  player_input_controller_policy_installed(0, &mode, nullptr);
  *pad = {0xFFFF, {128, 128, 128, 128}, (uint8_t)(mode == 1 ? 1 : 0), 1};
}

void hook_source_resolve(void *, int slot, const RODAdoControllerState *st, int guard, PsxNetPad *pad) {
  const PlayerInput &p = player_input_slot(0);
  // A disconnected source still fills the pad from its state, but the pad is marked absent and the
  // port unplugged. Mode policy and guard are not applied on this path.
  if (!mod_controller_source_connected(0)) {
    pad->buttons = (uint16_t)st->buttons;
    const uint32_t sticks[4] = {st->lx, st->ly, st->rx, st->ry};
    for (int i = 0; i < 4; i++) pad->axis[i] = (uint8_t)sticks[i];
    pad->type = (uint8_t)st->analog;
    pad->present = 0;
    sio_set_pad_connected(0, 0);
    return;
  }
  const uint32_t sticks[4] = {st->lx, st->ly, st->rx, st->ry};
  // The state's values are wider than a byte, and narrowing alone would turn 256 into 0, so they
  // are capped first.
  for (int i = 0; i < 4; i++) pad->axis[i] = (uint8_t)(sticks[i] > 255 ? 255 : sticks[i]);
  pad->present = 1;
  int32_t mode = player_effective_mode(&p);
  // A negative override means that no mod has chosen a mode.
  if (player_input_mod_controller_mode_override() >= 0) mode = player_input_mod_controller_mode_override();
  const uint32_t resolved = player_input_policy_resolve_mode(slot, slot + 1, st->analog ? (uint32_t)mode : 2u,
                                                           player_input_pad_sources(slot), &p, pad->buttons, pad->axis);
  // The policy may answer 1 even for a source that is not analog, so the source's own flag is
  // required as well.
  pad->type = st->analog && resolved == 1 ? 1 : 0;
  if (!pad->type) std::memset(pad->axis, 128, 4);
  if (guard) {
    pad->buttons = 0xFFFF;
    std::memset(pad->axis, 128, 4);
  }
  sio_set_pad_connected(0, 1);
  uint32_t capable = 0;
  const bool policy = player_input_controller_policy_installed(0, nullptr, &capable);
  sio_set_pad_config_capable(0, policy ? capable != 0 : (st->analog && mode != 2));
}

// Adding 16383, half the divisor, rounds to the nearest step: 16384 gives 4194303 / 32767 = 128.
// Negative readings count as released.
uint32_t trigger_byte(int v) { return v <= 0 ? 0 : v == 32767 ? 255 : (uint32_t)((v * 255 + 16383) / 32767); }

void hook_host_extras(void *, int guard, uint32_t *flags, uint32_t *lt, uint32_t *rt) {
  *flags = *lt = *rt = 0;
  const PlayerInput &p = player_input_slot(0);
  if (guard || p.device != 2 || !p.gamepad) return;
  *flags |= 1;
  // The flag tells an axis that rests at 0 from one the gamepad does not have.
  if (plat_sdl_gamepad_has_axis(p.gamepad, 4)) {
    *flags |= 2;
    *lt = trigger_byte(plat_sdl_gamepad_axis(p.gamepad, 4));
  }
  if (plat_sdl_gamepad_has_axis(p.gamepad, 5)) {
    *flags |= 4;
    *rt = trigger_byte(plat_sdl_gamepad_axis(p.gamepad, 5));
  }
}

int hook_pad_transform(void *, int slot, const RODAdoPadFrame *frame, const RODAdoPadOutput *current,
                       RODAdoPadOutput *out) {
  return mod_pad_transform_run((uint32_t)slot, frame, current, out);
}

int hook_host_pad(void *, int slot, PsxNetPad *pad) { return player_input_capture_pad_slot_view(slot, pad, 0, 1); }

// A playtest replay feeds the pad as the guest saw it when it was recorded, the guard's
// work already in it; guarding it again would make the replay depend on how fast the
// host ran the frames after the load.
int hook_guard_active(void *) { return playtest_replay_replaying() ? 0 : savestate_input_guard_active(); }

// A mod's mouse policy is folded into player 1's pad where the local capture samples it
// (player_input.cpp), so its two slots here stay empty.
const PadExtHooks kFrontendHooks = {
    nullptr, hook_guard_active, hook_capture_local, hook_source_sample, hook_source_release, hook_source_resolve,
    nullptr, nullptr, hook_host_extras,   hook_pad_transform, hook_host_pad};

}  // namespace

const PadExtHooks *pad_ext_frontend_hooks() { return &kFrontendHooks; }

int pad_ext_resolve(const PadExtHooks *h, int slot, PsxNetPad *pad) {
  if (!h || !pad) return 0;
  // Read once, so that all steps of this resolution agree on whether input is held back.
  const int guard = h->guard_active ? h->guard_active(h->user) : 0;
  RODAdoControllerState st;
  uint8_t released = 0;
  const bool sourced = h->source_sample && h->source_sample(h->user, slot, &st, &released);
  if (sourced && released) {
    if (h->source_release) h->source_release(h->user, slot, pad);
    if (slot == 0 && h->mouse_reset) h->mouse_reset(h->user);
    return 1;
  }
  if (sourced) {
    PsxNetPad local;
    const bool have_local = h->capture_local && h->capture_local(h->user, slot, &local, guard);
    *pad = {0xFFFF, {128, 128, 128, 128}, 0, 0};
    // Buttons are active low, so AND merges presses: 0xFFFE from the source and 0xFFF7 from the
    // local pad give 0xFFF6, with both held. Without a local capture the mask changes nothing.
    pad->buttons = (uint16_t)(st.buttons & (have_local ? local.buttons : 0xFFFF));
    if (h->source_resolve) h->source_resolve(h->user, slot, &st, guard, pad);
  } else if (!h->capture_local || !h->capture_local(h->user, slot, pad, guard)) {
    if (slot == 0 && h->mouse_reset) h->mouse_reset(h->user);
    return 0;
  }
  if (h->pad_transform) {
    RODAdoPadFrame frame = {
        44, (uint32_t)slot, pad->buttons, {pad->axis[0], pad->axis[1], pad->axis[2], pad->axis[3]}, pad->type, 0, 0, 0};
    const RODAdoPadOutput current = {
        40, pad->buttons, pad->type, {pad->axis[0], pad->axis[1], pad->axis[2], pad->axis[3]}, {0, 0, 0}};
    PsxNetPad host;
    // A digital pad carries centred sticks, which would hide the real ones from the transform. The
    // second capture goes into frame alone; current keeps the pad as resolved. It is skipped under
    // the guard because hook_host_pad does not suppress input.
    if (!sourced && !guard && pad->type == 0 && h->host_pad && h->host_pad(h->user, slot, &host)) {
      frame.buttons = host.buttons;
      for (int i = 0; i < 4; i++) frame.stick[i] = host.axis[i];
    }
    if (h->host_extras) h->host_extras(h->user, guard, &frame.extras_flags, &frame.left_trigger, &frame.right_trigger);
    // Set after host_extras, whose frontend version assigns the flags from zero and would wipe
    // this bit.
    if (sourced) frame.extras_flags |= 8;
    if (guard) frame.left_trigger = frame.right_trigger = 0;
    RODAdoPadOutput out;
    if (h->pad_transform(h->user, slot, &frame, &current, &out) == 1) {
      // The transform can produce presses of its own, so its output is neutralised again. The type
      // is kept, so the guest sees no change of controller while the guard lasts.
      if (guard) {
        out.buttons = 0xFFFF;
        for (uint32_t &v : out.stick) v = 128;
        for (uint32_t &v : out.extra) v = 0;
      }
      pad->buttons = (uint16_t)out.buttons;
      pad->type = (uint8_t)out.type;
      if (out.type == PSX_PAD_DIGITAL) {
        std::memset(pad->axis, 128, 4);
      } else if (out.type == PSX_PAD_NEGCON) {
        // The order differs from the output's: axis 1 comes from extra[2], axis 2 from extra[0]
        // and axis 3 from extra[1]. The remaining stick values are not used for this type.
        const uint32_t v[4] = {out.stick[0], out.extra[2], out.extra[0], out.extra[1]};
        for (int i = 0; i < 4; i++) pad->axis[i] = (uint8_t)(v[i] > 255 ? 255 : v[i]);
      } else {
        for (int i = 0; i < 4; i++) pad->axis[i] = (uint8_t)(out.stick[i] > 255 ? 255 : out.stick[i]);
      }
    }
  }
  if (slot != 0) return 1;
  // On a neGcon, axes 2 and 3 hold the values placed above instead of a right stick, so mouse
  // movement must not be folded into them.
  if (!guard && pad->type != PSX_PAD_NEGCON) {
    if (h->mouse_fold) h->mouse_fold(h->user, pad->present, pad->type != 0, pad->buttons, &pad->axis[2], &pad->axis[3]);
  } else if (h->mouse_reset) {
    h->mouse_reset(h->user);
  }
  return 1;
}
