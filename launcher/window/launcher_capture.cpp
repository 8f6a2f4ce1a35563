// Capture routing of the launcher's frame loop: the next key, mouse button, gamepad button
// or stick direction after a capture starts becomes the binding of the input being
// captured. Escape cancels, Backspace unbinds; PlayStation d-pad inputs take only their own
// direction button, other inputs refuse the d-pad, and the sticks bind only the stick
// directions, so a map-all run cannot leave two inputs on one control.
#include "launcher/window/launcher_capture.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "launcher/model/launcher_console_bind_model.h"
#include "launcher/model/launcher_controller_sources.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_input.h"

namespace {

constexpr int kAxisThreshold = 20000;
constexpr int kDpadFirst = SDL_CONTROLLER_BUTTON_DPAD_UP;  // up, down, left, right follow

bool is(const LauncherModel *m, const char *id) {
  return m->profile && m->profile->id && !std::strcmp(m->profile->id, id);
}
int key_slots(const LauncherModel *m) { return m->profile ? m->profile->key_slots : 0; }

void stored(LauncherModel *m) {
  if (m->map_all_active)
    launcher_model_map_all_advance(m);
  else
    launcher_model_cancel_capture(m);
}

void store_key(LauncherModel *m, int code) {
  const int player = m->config_player + 1, target = m->capture_index;
  if (m->capture_assist || m->binds_in_settings) {
    launcher_model_set_captured_key(m, code);
  } else if (key_slots(m) >= 2) {
    if (is(m, "n64"))
      launcher_binds_set_field(m, player, target, m->capture_slot, code ? 1 : 0, code ? code : -1);
    else
      launcher_binds_set_button_slot(m, player, target, m->capture_slot, code);
  } else {
    launcher_binds_set_button(m, player, target, code);
  }
  stored(m);
}

// The pad a player's capture listens to: its own, else the connected pad of its
// remembered name; null when none.
const LauncherGamepadInfo *accepted_pad(const LauncherModel *m, const LauncherGamepadInfo *pads, int count) {
  const int p = m->config_player;
  for (int i = 0; i < count; i++)
    if (m->pad_instance_id[p] && pads[i].instance_id == m->pad_instance_id[p]) return &pads[i];
  if (m->settings.source[p] == 2 && m->pad_name[p][0])
    for (int i = 0; i < count; i++)
      if (!std::strcmp(pads[i].name, m->pad_name[p])) return &pads[i];
  return nullptr;
}

void route_pad(LauncherModel *m, const SDL_Event &e, const LauncherGamepadInfo *pads, int count) {
  const bool axis = e.type == SDL_CONTROLLERAXISMOTION;
  const bool down = e.type == SDL_CONTROLLERBUTTONDOWN, up = e.type == SDL_CONTROLLERBUTTONUP;
  if (!axis && !down && !up) return;
  const uint32_t which = (uint32_t)(axis ? e.caxis.which : e.cbutton.which);
  const int player = m->config_player + 1, target = m->capture_index;
  // Assist shortcuts live in the settings record whatever the game does with its other
  // binds: routed like a pad input, they would overwrite that input's binding.
  if (m->capture_assist) {
    if (axis && std::abs((int)e.caxis.value) >= kAxisThreshold) {
      launcher_model_set_captured_pad(m, 100 + e.caxis.axis * 2 + (e.caxis.value > 0 ? 1 : 0));
      launcher_model_cancel_capture(m);
    } else if (down && e.cbutton.button < 32) {
      const uint32_t mask = launcher_input_gamepad_button_mask(which) | 1u << e.cbutton.button;
      if (mask & (mask - 1)) {
        launcher_model_set_captured_pad(m, 1000 + (int)mask);
      } else if (e.cbutton.button == SDL_CONTROLLER_BUTTON_BACK) {
        return;  // Select is the shortcut's modifier, never a shortcut alone
      } else {
        launcher_model_set_captured_pad(m,
                                        launcher_model_assist_pad_button_capture_binding(m, target, e.cbutton.button));
      }
      launcher_model_cancel_capture(m);
    }
    return;
  }
  // A game that keeps its binds in the settings record takes the binding code itself.
  if (m->binds_in_settings) {
    if (axis && std::abs((int)e.caxis.value) >= kAxisThreshold)
      launcher_model_set_captured_pad(m, 100 + e.caxis.axis * 2 + (e.caxis.value > 0 ? 1 : 0));
    else if (down && e.cbutton.button < 32)
      launcher_model_set_captured_pad(m, e.cbutton.button + 1);
    else
      return;
    return stored(m);
  }
  const LauncherGamepadInfo *pad = accepted_pad(m, pads, count);
  if (pad ? pad->instance_id != which : is(m, "psx") || is(m, "n64")) return;
  if (m->map_all_from_pad) {  // waiting for the previous button to be let go
    if (launcher_input_gamepad_at_rest(which)) m->map_all_from_pad = 0;
    return;
  }
  if (axis) {
    if (std::abs((int)e.caxis.value) < kAxisThreshold) return;
    if (is(m, "psx") && e.caxis.axis <= SDL_CONTROLLER_AXIS_RIGHTY && (target < 16 || target > 23)) return;
    launcher_binds_set_pad_button(m, player, target, 2, e.caxis.axis, e.caxis.value >= 0 ? 1 : -1);
    return stored(m);
  }
  if (!down) return;
  const int b = e.cbutton.button;
  if (is(m, "psx")) {
    const bool dpad_button = b >= kDpadFirst && b < kDpadFirst + 4;
    if (target >= 0 && target <= 3 ? b != kDpadFirst + target : dpad_button) return;
  }
  launcher_binds_set_pad_button(m, player, target, 1, b, 0);
  stored(m);
}

}  // namespace

bool launcher_capture_running(const LauncherModel *m) {
  return m && (m->capture_active || m->hotkey_capture_active || m->camera_capture_active);
}

static bool modifier(SDL_Scancode s) { return s >= SDL_SCANCODE_LCTRL && s <= SDL_SCANCODE_RGUI; }

void launcher_capture_route(LauncherModel *m, const SDL_Event &e, const LauncherGamepadInfo *pads, int count) {
  if (!launcher_capture_running(m)) return;
  if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
    launcher_model_cancel_capture(m);
    launcher_model_cancel_camera_capture(m);
    return launcher_model_cancel_hk_capture(m);
  }
  if (m->camera_capture_active && !m->capture_active) {
    if (e.type != SDL_KEYDOWN || e.key.repeat) return;
    const bool unbind = e.key.keysym.scancode == SDL_SCANCODE_BACKSPACE;
    launcher_binds_set_camera(m, m->camera_capture_index, unbind ? 0 : (int)e.key.keysym.scancode);
    return launcher_model_cancel_camera_capture(m);
  }
  if (m->hotkey_capture_active && !m->capture_active) {
    if (e.type != SDL_KEYDOWN || e.key.repeat || modifier(e.key.keysym.scancode)) return;
    const bool unbind = e.key.keysym.scancode == SDL_SCANCODE_BACKSPACE;
    launcher_binds_set_hotkey(m, m->hotkey_capture_index, unbind ? 0 : e.key.keysym.sym, unbind ? 0 : e.key.keysym.mod);
    return launcher_model_cancel_hk_capture(m);
  }
  if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_BACKSPACE) {
    if (e.key.repeat) return;
    if (m->capture_from_pad) {
      if (m->capture_assist || m->binds_in_settings)
        launcher_model_set_captured_pad(m, 0);
      else
        launcher_binds_set_pad_button(m, m->config_player + 1, m->capture_index, 0, 0, 0);
      return stored(m);
    }
    return store_key(m, 0);
  }
  if (m->capture_from_pad) return route_pad(m, e, pads, count);
  if (e.type == SDL_MOUSEBUTTONDOWN) {
    if (key_slots(m) >= 2 && m->capture_mouse_ok && e.button.button >= 1 && e.button.button <= 5)
      store_key(m, 0x200 + e.button.button);
    return;
  }
  if (e.type != SDL_KEYDOWN || (e.key.repeat && m->map_all_active)) return;
  store_key(m, (int)e.key.keysym.scancode);
}

void launcher_capture_poll(LauncherModel *m) {
  if (!launcher_capture_running(m) || !m->capture_from_pad || m->capture_assist) return;
  const int p = m->config_player;
  const uint32_t id = m->pad_instance_id[p];
  if (!id) return;
  if (m->map_all_from_pad) {
    if (launcher_input_gamepad_at_rest(id)) m->map_all_from_pad = 0;
    return;
  }
  const int target = m->capture_index;
  if (!is(m, "psx") || target < 0 || target > 3) return;
  if (launcher_input_gamepad_button_mask(id) >> (kDpadFirst + target) & 1) {
    launcher_binds_set_pad_button(m, p + 1, target, 1, kDpadFirst + target, 0);
    stored(m);
  }
}
