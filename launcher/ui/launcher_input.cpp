// The launcher's open-gamepad table: eight slots, each an SDL game controller with its
// instance id and whether its gyroscope was switched on. Only the launcher's thread
// touches it. Also the frame loop's last poll of them, which the views read.
#include "launcher/ui/launcher_input.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/stores/launcher_text.h"

namespace {

// Each poll lists SDL's game controllers into the caller's array, pairs every record with an open
// slot by instance id, opens the newcomers it has room for and closes slots whose gamepad is no
// longer listed. The button mask and the rest test look in that same table, so they answer only
// for gamepads an earlier poll opened. launcher_input_poll_frame keeps its result in a file-level
// array, which launcher_pads hands out until the next such poll overwrites it.
constexpr int kSlots = 8;
constexpr int kButtons = 26;
constexpr int kRestLimit = 7999;

// A slot is free exactly when pad is null; a zeroed id could equal a real one, so slot_of tests
// both.
struct Slot {
  uint32_t id;
  SDL_GameController *pad;
  bool gyro_on;
};
Slot s_slots[kSlots];

Slot *slot_of(uint32_t id) {
  for (Slot &s : s_slots)
    if (s.pad && s.id == id) return &s;
  return nullptr;
}

// The gyroscope is switched off while the handle is still open. Resetting the slot marks it free,
// and an empty slot passes through unchanged.
void close_slot(Slot &s) {
  if (s.pad && s.gyro_on) SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_FALSE);
  if (s.pad) SDL_GameControllerClose(s.pad);
  s = Slot{};
}

}  // namespace

int launcher_input_poll(LauncherGamepadInfo *list, int capacity, bool want_gyro) {
  if (!list || capacity < 1) return 0;
  const int cap = std::min(capacity, kSlots);
  std::memset(list, 0, sizeof *list * (size_t)cap);
  int n = 0;
  const int joysticks = SDL_NumJoysticks();
  for (int i = 0; i < joysticks && n < cap; i++) {
    if (!SDL_IsGameController(i)) continue;
    // The record is counted before opening is tried, so a gamepad that cannot be opened is still
    // listed, with gyro_valid left at 0.
    LauncherGamepadInfo &info = list[n++];
    info.instance_id = (uint32_t)SDL_JoystickGetDeviceInstanceID(i);
    const char *name = SDL_GameControllerNameForIndex(i);
    lm_copy(info.name, name && *name ? name : "Gamepad");
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), info.guid, sizeof info.guid);
    Slot *s = slot_of(info.instance_id);
    if (!s) {
      Slot *free_slot = nullptr;
      for (Slot &f : s_slots)
        if (!f.pad) {
          free_slot = &f;
          break;
        }
      if (!free_slot) continue;  // listed, not opened
      free_slot->pad = SDL_GameControllerOpen(i);
      if (!free_slot->pad) continue;
      free_slot->id = info.instance_id;
      s = free_slot;
      char *mapping = SDL_GameControllerMapping(s->pad);
      std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", info.instance_id,
                   info.name, info.guid[0] ? info.guid : "unknown", mapping ? mapping : "");
      SDL_free(mapping);
    }
    if (!want_gyro && s->gyro_on) {
      SDL_GameControllerSetSensorEnabled(s->pad, SDL_SENSOR_GYRO, SDL_FALSE);
      s->gyro_on = false;
    }
    if (want_gyro) {
      // gyro_on follows SDL's answer, so a refused switch-on is tried again at the next poll.
      if (!s->gyro_on && SDL_GameControllerHasSensor(s->pad, SDL_SENSOR_GYRO))
        s->gyro_on = SDL_GameControllerSetSensorEnabled(s->pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
      float v[3];
      if (s->gyro_on && SDL_GameControllerGetSensorData(s->pad, SDL_SENSOR_GYRO, v, 3) == 0) {
        info.gyro_valid = 1;
        info.gyro = v[2];
      }
    }
  }
  // Compares against this poll's records only: a gamepad left out because capacity was small is
  // closed too.
  for (Slot &s : s_slots) {
    if (!s.pad) continue;
    bool listed = false;
    for (int i = 0; i < n; i++) listed |= list[i].instance_id == s.id;
    if (!listed) close_slot(s);
  }
  return n;
}

uint32_t launcher_input_gamepad_button_mask(uint32_t id) {
  const Slot *s = slot_of(id);
  if (!s) return 0;
  uint32_t mask = 0;
  // Buttons 0 and 3 held give 1 + 8 = 9.
  for (int b = 0; b < kButtons && b < SDL_CONTROLLER_BUTTON_MAX; b++)
    if (SDL_GameControllerGetButton(s->pad, (SDL_GameControllerButton)b)) mask |= 1u << b;
  return mask;
}

int launcher_input_gamepad_at_rest(uint32_t id) {
  const Slot *s = slot_of(id);
  // A gamepad not open here counts as at rest, so a caller waiting for release is not held up by
  // one that was unplugged.
  if (!s) return 1;
  if (launcher_input_gamepad_button_mask(id)) return 0;
  for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++) {
    const int v = SDL_GameControllerGetAxis(s->pad, (SDL_GameControllerAxis)a);
    // 7999 is still rest, 8000 is not.
    if (v < -kRestLimit || v > kRestLimit) return 0;
  }
  return 1;
}

void launcher_input_shutdown() {
  for (Slot &s : s_slots) close_slot(s);
}

static LauncherGamepadInfo s_pads[8];
static int s_pad_count;

const LauncherGamepadInfo *launcher_input_poll_frame(bool want_gyro, int *count) {
  s_pad_count = launcher_input_poll(s_pads, 8, want_gyro);
  return launcher_pads(count);
}

const LauncherGamepadInfo *launcher_pads(int *count) {
  *count = s_pad_count;
  return s_pads;
}
