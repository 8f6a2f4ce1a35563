// The mod controller source, the mod pad transform and the pad resolution between the
// local capture and the serial port. Invalid mod answers never reach the game: they
// become neutral, are counted and reported once per 600.
#include "runtime/frontend/pad_ext.h"

#include <cstdio>
#include <cstring>

#include "runtime/debug/playtest_replay.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/savestate_input_guard.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"

namespace {

constexpr RODAdoControllerState kNeutralState = {28, 0xFFFF, 128, 128, 128, 128, 1};

struct {
  RODAdoControllerSourceFn fn = nullptr;
  uint8_t connected = 0, release = 0, cache_valid = 0, cache_released = 0;
  RODAdoControllerState cache = kNeutralState;
  uint32_t bad_count = 0;
} s_source;

struct {
  RODAdoPadTransform xf = {};
  uint8_t active = 0, release = 0;
  uint32_t bad_count = 0;
} s_transform;

RODAdoPadOutput neutral_output(uint32_t type) { return {40, 0xFFFF, type, {128, 128, 128, 128}, {0, 0, 0}}; }

}  // namespace

int psx_mod_set_controller_source(uint32_t player, RODAdoControllerSourceFn callback) {
  if (player != 0) return 0;
  if (s_source.fn || callback) {
    s_source.release = s_source.fn && !callback;
    s_source.connected = callback != nullptr;
    s_source.cache_valid = 0;
    s_source.bad_count = 0;
  }
  s_source.fn = callback;
  return 1;
}

int psx_mod_set_controller_source_connected(uint32_t player, uint32_t connected) {
  if (player != 0 || connected > 1 || !s_source.fn) return 0;
  s_source.connected = (uint8_t)connected;
  return 1;
}

int mod_controller_source_present(uint32_t player) { return player == 0 && s_source.fn; }
int mod_controller_source_connected(uint32_t player) {
  return mod_controller_source_present(player) && s_source.connected;
}

void mod_controller_source_reset() {
  s_source.release = s_source.fn != nullptr;
  s_source.fn = nullptr;
  s_source.connected = s_source.cache_valid = 0;
  s_source.bad_count = 0;
}

void mod_controller_source_begin_frame() { s_source.cache_valid = 0; }

static bool state_valid(const RODAdoControllerState &s) {
  return s.struct_size == 28 && s.buttons <= 0xFFFF && s.lx <= 255 && s.ly <= 255 && s.rx <= 255 && s.ry <= 255 &&
         s.analog <= 1;
}

int mod_controller_source_sample(uint32_t player, RODAdoControllerState *state, uint8_t *released) {
  if (released) *released = 0;
  if (player != 0 || !state) return 0;
  if (!s_source.fn && !s_source.cache_valid && !s_source.release) return 0;
  if (!s_source.cache_valid) {
    RODAdoControllerState st = kNeutralState;
    s_source.cache_released = 0;
    if (s_source.release) {
      s_source.release = 0;
      s_source.cache_released = 1;
    } else if (s_source.fn) {
      RODAdoControllerState got = kNeutralState;
      if (s_source.fn(0, &got)) {
        if (!state_valid(got)) {
          if (s_source.bad_count++ % 600 == 0)
            std::fprintf(stderr,
                         "psxvarn: mod controller source (player %u) returned an invalid state (struct_size %u, "
                         "expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so "
                         "far)\n",
                         0u, got.struct_size, 28u, got.buttons, got.lx, got.ly, got.rx, got.ry, got.analog,
                         s_source.bad_count);
        } else {
          st = got;
          if (!st.analog) st.lx = st.ly = st.rx = st.ry = 128;
        }
      }
    }
    s_source.cache = st;
    s_source.cache_valid = 1;
  }
  *state = s_source.cache;
  if (released) *released = s_source.cache_released;
  return 1;
}

int psx_mod_set_pad_transform(uint32_t player, const RODAdoPadTransform *d) {
  if (player != 0) return 0;
  if (!d) {
    s_transform.release = s_transform.active;
    s_transform.active = 0;
    return 1;
  }
  const bool ok = d->struct_size == 24 && d->callback && d->allowed_types >= 1 && d->allowed_types <= 15 &&
                  d->initial_type <= 3 && (d->allowed_types >> d->initial_type & 1);
  if (!ok) {
    std::fprintf(stderr,
                 "psxvarn: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                 "allowed_types 0x%x, initial_type %u\n",
                 0u, d->struct_size, 24u, d->callback ? "set" : "NULL", d->allowed_types, d->initial_type);
    return 0;
  }
  s_transform.xf = *d;
  s_transform.active = 1;
  s_transform.release = 0;
  s_transform.bad_count = 0;
  return 1;
}

int mod_pad_transform_reset() {
  const int was = s_transform.active;
  psx_mod_set_pad_transform(0, nullptr);
  s_transform.bad_count = 0;
  return was;
}

int mod_pad_transform_initial_type(uint32_t player) {
  return player == 0 && s_transform.active ? (int)s_transform.xf.initial_type : -1;
}

static bool output_valid(const RODAdoPadOutput &o, uint32_t allowed) {
  if (o.struct_size != 40 || o.buttons > 0xFFFF || o.type > 3 || !(allowed >> o.type & 1)) return false;
  for (uint32_t v : o.stick)
    if (v > 255) return false;
  for (uint32_t v : o.extra)
    if (v > 255) return false;
  return true;
}

int mod_pad_transform_run(uint32_t player, const RODAdoPadFrame *frame, const RODAdoPadOutput *current,
                          RODAdoPadOutput *out) {
  if (player != 0 || !frame || !out) return 0;
  if (s_transform.release && !s_transform.active) {
    s_transform.release = 0;
    *out = neutral_output(frame->type);
    return 1;
  }
  if (!s_transform.active) return 0;
  RODAdoPadOutput work = current ? *current
                                 : RODAdoPadOutput{40,
                                                   frame->buttons,
                                                   frame->type,
                                                   {frame->stick[0], frame->stick[1], frame->stick[2], frame->stick[3]},
                                                   {0, 0, 0}};
  const RODAdoPadOutput prepared = work;
  if (!s_transform.xf.callback(frame, &work, current, out)) {
    *out = prepared;
  } else if (output_valid(work, s_transform.xf.allowed_types)) {
    *out = work;
  } else {
    if (s_transform.bad_count++ % 600 == 0)
      std::fprintf(stderr,
                   "psxvarn: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, "
                   "buttons 0x%x); delivering neutral (%u so far)\n",
                   0u, work.struct_size, work.type, work.buttons, s_transform.bad_count);
    *out = neutral_output(frame->type);
  }
  return 1;
}

// ---- The frontend's hooks ----

namespace {

int hook_capture_local(void *, int slot, PsxNetPad *pad, int suppress) {
  return capture_pad_slot_view(slot, pad, suppress, 0);
}

int hook_source_sample(void *, int slot, RODAdoControllerState *state, uint8_t *released) {
  return mod_controller_source_sample((uint32_t)slot, state, released);
}

bool config_capable(const PlayerInput &p) {
  uint32_t capable = 0;
  if (player_input_controller_policy_installed(0, nullptr, &capable)) return capable != 0;
  return player_effective_mode(&p) != 2 || p.is_wheel;
}

void hook_source_release(void *, int, PsxNetPad *pad) {
  const PlayerInput &p = player_input_slot(0);
  sio_set_pad_connected(0, dev_any_input_enabled() || p.device != 0);
  sio_set_pad_config_capable(0, config_capable(p));
  uint32_t mode = (uint32_t)player_effective_mode(&p);
  player_input_controller_policy_installed(0, &mode, nullptr);
  *pad = {0xFFFF, {128, 128, 128, 128}, (uint8_t)(mode == 1 ? 1 : 0), 1};
}

void hook_source_resolve(void *, int slot, const RODAdoControllerState *st, int guard, PsxNetPad *pad) {
  const PlayerInput &p = player_input_slot(0);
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
  for (int i = 0; i < 4; i++) pad->axis[i] = (uint8_t)(sticks[i] > 255 ? 255 : sticks[i]);
  pad->present = 1;
  int32_t mode = player_effective_mode(&p);
  if (player_input_mod_controller_mode_override() >= 0) mode = player_input_mod_controller_mode_override();
  const uint32_t resolved = controller_policy_resolve_mode(slot, slot + 1, st->analog ? (uint32_t)mode : 2u,
                                                           player_input_pad_sources(slot), &p, pad->buttons, pad->axis);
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

uint32_t trigger_byte(int v) { return v <= 0 ? 0 : v == 32767 ? 255 : (uint32_t)((v * 255 + 16383) / 32767); }

void hook_host_extras(void *, int guard, uint32_t *flags, uint32_t *lt, uint32_t *rt) {
  *flags = *lt = *rt = 0;
  const PlayerInput &p = player_input_slot(0);
  if (guard || p.device != 2 || !p.gamepad) return;
  *flags |= 1;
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

int hook_host_pad(void *, int slot, PsxNetPad *pad) { return capture_pad_slot_view(slot, pad, 0, 1); }

// A playtest replay feeds the pad as the guest saw it when it was recorded, the guard's
// work already in it; guarding it again would make the replay depend on how fast the
// host ran the frames after the load.
int hook_guard_active(void *) { return playtest_replay_replaying() ? 0 : savestate_input_guard_active(); }

// The local mouse policy joins here when it is built.
const PadExtHooks kFrontendHooks = {
    nullptr, hook_guard_active, hook_capture_local, hook_source_sample, hook_source_release, hook_source_resolve,
    nullptr, nullptr, hook_host_extras,   hook_pad_transform, hook_host_pad};

}  // namespace

const PadExtHooks *pad_ext_frontend_hooks() { return &kFrontendHooks; }

int pad_ext_resolve(const PadExtHooks *h, int slot, PsxNetPad *pad) {
  if (!h || !pad) return 0;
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
    if (!sourced && !guard && pad->type == 0 && h->host_pad && h->host_pad(h->user, slot, &host)) {
      frame.buttons = host.buttons;
      for (int i = 0; i < 4; i++) frame.stick[i] = host.axis[i];
    }
    if (h->host_extras) h->host_extras(h->user, guard, &frame.extras_flags, &frame.left_trigger, &frame.right_trigger);
    if (sourced) frame.extras_flags |= 8;
    if (guard) frame.left_trigger = frame.right_trigger = 0;
    RODAdoPadOutput out;
    if (h->pad_transform(h->user, slot, &frame, &current, &out) == 1) {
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
        const uint32_t v[4] = {out.stick[0], out.extra[2], out.extra[0], out.extra[1]};
        for (int i = 0; i < 4; i++) pad->axis[i] = (uint8_t)(v[i] > 255 ? 255 : v[i]);
      } else {
        for (int i = 0; i < 4; i++) pad->axis[i] = (uint8_t)(out.stick[i] > 255 ? 255 : out.stick[i]);
      }
    }
  }
  if (slot != 0) return 1;
  if (!guard && pad->type != PSX_PAD_NEGCON) {
    if (h->mouse_fold) h->mouse_fold(h->user, pad->present, pad->type != 0, pad->buttons, &pad->axis[2], &pad->axis[3]);
  } else if (h->mouse_reset) {
    h->mouse_reset(h->user);
  }
  return 1;
}
