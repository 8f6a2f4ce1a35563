// The mods' controller source and pad transform of player 0: a whole pad state a mod
// supplies each frame, and a mod's rewrite of each final sample (e.g. into a NeGcon or
// JogCon). Invalid mod answers never reach the game: they become neutral, are counted
// and reported once per 600. Emulation thread only.
#include "runtime/frontend/mod_pad.h"

#include <cstdio>
#include <cstring>

namespace {

// Two file-level records carry all state between calls, one for the source and one for the
// transform. The set and reset functions only change these records; the mod callbacks run from
// mod_controller_source_sample and mod_pad_transform_run. mod_controller_source_begin_frame must
// come before a frame's first sample, or the previous frame's cached state is served again.
// Removing a callback that was in use leaves a release flag, which the next sample or run turns
// into one neutral answer, so nothing the mod held stays pressed.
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
  // Removing a source when none is set skips this block, so a release still waiting to be
  // delivered survives a second removal.
  if (s_source.fn || callback) {
    // Only removal asks for a release; replacing one callback with another passes straight to the
    // new one.
    s_source.release = s_source.fn && !callback;
    s_source.connected = callback != nullptr;
    // Dropping the cache makes a callback set in mid-frame answer that frame's next sample.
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

// Returns 0 when there is nothing to deliver, leaving *state untouched. Otherwise the first call
// of a frame fills the cache and later calls repeat it, the released flag included. After a
// removal, samples return neutral with released 1 until the next begin_frame, then 0.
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
      // A callback that returns 0 gives a neutral state too, but is not counted as bad.
      if (s_source.fn(0, &got)) {
        if (!state_valid(got)) {
          // The count is tested before it is raised, so the 1st and 601st bad states are reported,
          // printed as 1 and 601.
          if (s_source.bad_count++ % 600 == 0)
            std::fprintf(stderr,
                         "psxvarn: mod controller source (player %u) returned an invalid state (struct_size %u, "
                         "expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so "
                         "far)\n",
                         0u, got.struct_size, 28u, got.buttons, got.lx, got.ly, got.rx, got.ry, got.analog,
                         s_source.bad_count);
        } else {
          st = got;
          // With analog 0 the sticks are centred, whatever valid positions the mod wrote.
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
  // allowed_types is a mask with one bit per type 0..3, and the initial type must be in it. Mask 5
  // (binary 0101) allows types 0 and 2; initial type 1 fails because 5 >> 1 is 2, whose low bit is
  // 0.
  const bool ok = d->struct_size == 24 && d->callback && d->allowed_types >= 1 && d->allowed_types <= 15 &&
                  d->initial_type <= 3 && (d->allowed_types >> d->initial_type & 1);
  if (!ok) {
    std::fprintf(stderr,
                 "psxvarn: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                 "allowed_types 0x%x, initial_type %u\n",
                 0u, d->struct_size, 24u, d->callback ? "set" : "NULL", d->allowed_types, d->initial_type);
    return 0;
  }
  // The descriptor is copied, so the caller's struct need not outlive the call. A rejected one
  // returns earlier and leaves the transform in use as it was.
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
  // The type is bounded before it is used as a shift count, since a shift by 32 or more is
  // undefined.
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
  // The one neutral sample after a removal keeps the frame's own type; the next run returns 0.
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
  // The callback may write to work before it declines by returning 0, so this copy is what gives
  // back the unchanged sample.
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
