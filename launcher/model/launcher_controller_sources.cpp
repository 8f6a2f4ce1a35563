// Player sources, pad modes, deadzones and the bind capture state machine over the
// launcher model: idle, a key or gamepad capture of one input (primary or alternate
// slot), an assist capture, the map-all run, or a host hotkey's capture (which a button
// capture ends, and the reverse). A stored binding or a cancel returns to
// idle, except in the map-all run,
// which moves to the next input. The setters refuse input of the wrong kind and indices
// out of range, so a stray event never writes outside the bind tables.
#include "launcher/model/launcher_controller_sources.h"

#include <algorithm>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"

// Keeps each player's input choice in the settings record and runs binding captures as a set of
// flags on the model. A begin call raises the flags for one input and drops those of the other
// capture kinds. The captured-key and captured-pad setters then store a code but leave the flags
// up, so the caller must follow with a cancel or, in a map-all run, with
// launcher_model_map_all_advance. That run walks this table, which holds each of 0 to 23 once:
// step 4 asks for input 16.
const int kPsxGamepadBindOrder[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                      20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

// A player out of range is moved to the nearest valid one, not refused: -1 acts on player 0 and 9
// on player 7.
static int clamp_player(int p) { return std::clamp(p, 0, 7); }
static bool psx(const LauncherModel *m) { return m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx"); }

// Capped at 24, the length of the map-all table. The 12 used without a profile matches the generic
// names in launcher_button_name.
static int profile_buttons(const LauncherModel *m) {
  return m->profile ? std::min(m->profile->pad_button_count, 24) : 12;
}

// Keyboard players play digital, gamepad players analog, where the player chooses.
static void follow_source(LauncherModel *m, int p) {
  // A profile with its own list of pad modes is left alone, since the ids 1 and 2 used below need
  // not mean analog and digital there.
  if (!m->pad_modes_offered || !m->pad_mode_choice_offered || (m->profile && m->profile->pad_modes)) return;
  if (m->settings.source[p] == 1) m->settings.pad_mode[p] = 2;
  if (m->settings.source[p] == 2) m->settings.pad_mode[p] = 1;
}

void launcher_model_set_source(LauncherModel *m, int player, int type, uint32_t instance, const char *name,
                               const char *guid) {
  if (!m) return;
  const int p = clamp_player(player);
  VarnLauncherCSettings &s = m->settings;
  s.source[p] = std::clamp(type, 0, 2);
  if (s.source[p] == 2) {
    m->pad_instance_id[p] = instance;
    // Stored one higher than the instance id, so that 0 can mean no pad: SDL's instance 0 is
    // recorded as 1.
    s.pad_instance[p] = (int32_t)(instance + 1u);
    lm_copy(m->pad_name[p], name ? name : "Gamepad");
    lm_copy(s.gamepad_guid[p], guid ? guid : "");
  } else {
    // Leaving the gamepad clears all traces of it, so lookups by GUID, such as deleting an N64 pad
    // profile, don't find this player any more.
    m->pad_instance_id[p] = 0;
    s.pad_instance[p] = 0;
    m->pad_name[p][0] = 0;
    s.gamepad_guid[p][0] = 0;
  }
  // Has to follow the change of source, which it reads to choose the mode.
  follow_source(m, p);
}

void launcher_model_cycle_player_src(LauncherModel *m, int player) {
  if (!m) return;
  const int p = clamp_player(player);
  // Goes none, keyboard, gamepad and back to none.
  const int next = (std::clamp(m->settings.source[p], 0, 2) + 1) % 3;
  // The source is set directly because no pad is known yet; launcher_model_set_source with
  // instance 0 would record pad_instance 1, as if the pad with id 0 had been chosen.
  if (next == 2) {
    m->settings.source[p] = 2;  // the pad itself is attached by the next sync
    follow_source(m, p);
  } else {
    launcher_model_set_source(m, p, next, 0, nullptr, nullptr);
  }
}

void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode) {
  if (!m || !m->pad_mode_choice_offered) return;
  const int p = clamp_player(player);
  // With a profile list, only an id found in it is taken; another mode leaves the setting as it
  // was.
  if (m->profile && m->profile->pad_modes) {
    for (int k = 0; k < m->profile->pad_mode_count; k++)
      if (m->profile->pad_modes[k].id == mode) m->settings.pad_mode[p] = mode;
    return;
  }
  // A keyboard player stays digital (2), in line with follow_source. For the others, modes below 2
  // become 1 and the rest 2.
  if (m->settings.source[p] == 1 && mode != 2) return;
  m->settings.pad_mode[p] = mode < 2 ? 1 : 2;
}

int launcher_model_active_button_count(LauncherModel *m, int player) {
  if (!m || !m->profile) return 12;
  const int p = clamp_player(player);
  int n = m->profile->pad_button_count;
  // The player's current pad mode can have its own number of inputs, which replaces the profile's
  // count; with no matching mode the profile's count stands.
  for (int k = 0; m->profile->pad_modes && k < m->profile->pad_mode_count; k++)
    if (m->profile->pad_modes[k].id == m->settings.pad_mode[p]) n = m->profile->pad_modes[k].inputs;
  return std::min(n, 24);
}

int launcher_model_deadzone_delta(LauncherModel *m, int player, int delta) {
  if (!m) return 0;
  const int p = clamp_player(player);
  m->settings.deadzone[p] = std::clamp(m->settings.deadzone[p] + delta, 0, 100);
  return m->settings.deadzone[p];
}

void launcher_model_set_deadzone(LauncherModel *m, int player, int value) {
  if (m) m->settings.deadzone[clamp_player(player)] = std::clamp(value, 0, 100);
}

const char *launcher_model_player_src_label(LauncherModel *m, int player) {
  static const char *const kSrcNames[3] = {"None", "Keyboard", "Gamepad"};
  if (!m) return kSrcNames[0];
  const int p = clamp_player(player);
  const int s = std::clamp(m->settings.source[p], 0, 2);
  // Only the first player can use the mouse, so only that label mentions it.
  if (p == 0 && m->mouse_offered && s == 1) return m->settings.mouse_enabled ? "Keyboard + Mouse" : "Keyboard";
  if (s == 2) {
    // Prefers the pad's real name, then its GUID, then plain "Gamepad". The first two point into
    // the model, so the text lasts only until the source changes.
    if (m->pad_name[p][0] && std::strcmp(m->pad_name[p], "Gamepad")) return m->pad_name[p];
    if (m->settings.gamepad_guid[p][0]) return m->settings.gamepad_guid[p];
  }
  return kSrcNames[s];
}

// ---- captures -----------------------------------------------------------------------

static void start_button_capture(LauncherModel *m, int input, int slot, int from_pad) {
  // Ends a camera, hotkey or assist capture but leaves the map_all fields alone, because a map-all
  // run calls this for each of its steps.
  m->camera_capture_active = 0;
  m->capture_active = 1;
  m->capture_index = input;
  m->capture_slot = slot == 1 ? 1 : 0;
  m->capture_from_pad = from_pad;
  m->capture_mouse_ok = 1;
  m->capture_assist = 0;
  m->hotkey_capture_active = 0;
}

// Answers the button count whether or not a capture began; an input out of range leaves the
// present state untouched.
int launcher_model_begin_capture(LauncherModel *m, int input) {
  if (!m) return 0;
  const int n = profile_buttons(m);
  if (input >= 0 && input < n) start_button_capture(m, input, 0, 0);
  return n;
}

// Answers the slot taken (0 or 1) once the capture has begun, but the button count when the input
// is refused: input 30 of 12 buttons returns 12.
int launcher_model_begin_capture_slot(LauncherModel *m, int input, int slot) {
  if (!m) return 0;
  const int n = profile_buttons(m);
  if (input < 0 || input >= n) return n;
  start_button_capture(m, input, slot, 0);
  return m->capture_slot;
}

int launcher_model_begin_pad_capture(LauncherModel *m, int input) {
  if (!m) return 0;
  const int n = profile_buttons(m);
  // An input out of range starts nothing new, but a capture already running is switched to the
  // gamepad and keeps its input.
  if (input >= 0 && input < n)
    start_button_capture(m, input, 0, 1);
  else if (m->capture_active)
    m->capture_from_pad = 1;
  return n;
}

void launcher_model_begin_assist_capture(LauncherModel *m, int index, int from_pad) {
  if (!m || index < 0 || index >= std::clamp(m->assist_count, 0, 8)) return;
  m->capture_active = 1;
  // Decides what capture_index means: with it set, the setters write to the assist tables instead
  // of a player's binds.
  m->capture_assist = 1;
  m->capture_from_pad = from_pad ? 1 : 0;
  m->capture_index = index;
  m->capture_slot = 0;
  m->hotkey_capture_active = m->camera_capture_active = 0;
}

static bool gamepad_player(const LauncherModel *m) {
  const int p = clamp_player(m->config_player);
  // Both are required: a gamepad player whose pad has no GUID yet is mapped from the keyboard.
  return m->settings.source[p] == 2 && m->settings.gamepad_guid[p][0];
}

void launcher_model_begin_map_all(LauncherModel *m) {
  if (!m || !psx(m)) return;
  m->map_all_active = 1;
  m->map_all_from_pad = 0;
  m->map_all_step = 0;
  if (profile_buttons(m) < 1) return;
  start_button_capture(m, kPsxGamepadBindOrder[0], 0, gamepad_player(m) ? 1 : 0);
}

void launcher_model_map_all_advance(LauncherModel *m) {
  if (!m || !m->map_all_active) return;
  // s is the step just finished, while the stored step already names the next one. After step 4
  // (input 16), s is 4 and the next input is entry 5, which is 17.
  const int s = m->map_all_step++;
  // Step 23 was the last entry. Stopping here also keeps the s + 1 below within the table.
  if (s >= 23) {
    m->map_all_active = m->map_all_from_pad = m->map_all_step = 0;
    m->capture_active = m->capture_from_pad = 0;
    return;
  }
  const int next = kPsxGamepadBindOrder[s + 1];
  // The table covers 24 inputs, but a profile may have fewer; a step beyond its count starts no
  // new capture, yet still counts as a step.
  const bool inside = next < profile_buttons(m);
  // Asked anew at each step, so a change of source during the run moves the remaining steps to the
  // other device.
  if (gamepad_player(m)) {
    m->map_all_from_pad = 1;  // the screens ask for the button to be released first
    if (inside)
      start_button_capture(m, next, 0, 1);
    else if (m->capture_active)
      m->capture_from_pad = 1;
  } else {
    m->map_all_from_pad = 0;
    if (inside) start_button_capture(m, next, 0, 0);
  }
}

void launcher_model_set_captured_key(LauncherModel *m, int code) {
  // A key arriving during a pad capture is ignored; launcher_model_set_captured_pad does the
  // reverse.
  if (!m || !m->capture_active || m->capture_from_pad) return;
  const int i = m->capture_index;
  if (m->capture_assist) {
    if (i >= 0 && i < std::clamp(m->assist_count, 0, 8)) m->settings.assist_key_binds[i] = code;
    return;
  }
  const int p = clamp_player(m->config_player);
  // Checked against the count for the current pad mode, which can be lower than the profile count
  // used to begin the capture; an input that mode lacks is not stored.
  if (i >= 0 && i < launcher_model_active_button_count(m, p)) m->settings.key_binds[p][i] = code;
}

void launcher_model_set_captured_pad(LauncherModel *m, int code) {
  if (!m || !m->capture_active || !m->capture_from_pad) return;
  const int i = m->capture_index;
  if (m->capture_assist) {
    if (i >= 0 && i < std::clamp(m->assist_count, 0, 8)) m->settings.assist_pad_binds[i] = code;
    return;
  }
  const int p = clamp_player(m->config_player);
  if (i >= 0 && i < launcher_model_active_button_count(m, p)) m->settings.pad_binds[p][i] = code;
}

int launcher_model_assist_pad_button_capture_binding(LauncherModel *m, int index, int button) {
  if (button < 0 || button >= 32) return 0;
  // The action at assist_pad_index gets a bit mask raised by 1000, the others the button number
  // plus one, which leaves 0 for no binding. Button 3 gives 1008 for the former and 4 for the
  // latter. The index >= 0 test keeps a negative assist_pad_index from matching.
  if (m && index >= 0 && index == m->assist_pad_index) return 1000 + (int)(1u << button);
  return button + 1;
}

void launcher_model_cancel_capture(LauncherModel *m) {
  if (!m) return;
  // Hotkey and camera captures have their own cancel calls and stay active here.
  m->capture_active = m->capture_from_pad = m->capture_assist = 0;
  m->map_all_active = m->map_all_from_pad = m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel *m, int hotkey) {
  if (!m || hotkey < 0 || hotkey > 17) return;
  // Also ends a map-all run, so a later advance call returns at once and can't start a button
  // capture over this one.
  launcher_model_cancel_capture(m);
  m->camera_capture_active = 0;
  m->hotkey_capture_active = 1;
  m->hotkey_capture_index = hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel *m) {
  if (m) m->hotkey_capture_active = 0;
}

void launcher_model_begin_camera_capture(LauncherModel *m, int key) {
  if (!m || key < 0 || key > 11) return;
  launcher_model_cancel_capture(m);
  m->hotkey_capture_active = 0;
  m->camera_capture_active = 1;
  m->camera_capture_index = key;
}

void launcher_model_cancel_camera_capture(LauncherModel *m) {
  if (m) m->camera_capture_active = 0;
}

void launcher_model_reset_player_bindings(LauncherModel *m, int player) {
  // Applies only to a game that keeps its binds in the settings record;
  // launcher_binds_reset_player resets the separate stores.
  if (!m || !m->binds_in_settings || !m->defaults_available) return;
  const int p = clamp_player(player);
  std::memcpy(m->settings.key_binds[p], m->defaults.key_binds[p], sizeof m->settings.key_binds[p]);
  std::memcpy(m->settings.pad_binds[p], m->defaults.pad_binds[p], sizeof m->settings.pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel *m) {
  if (!m) return;
  std::memcpy(m->settings.assist_key_binds, m->assist_key_defaults, sizeof m->settings.assist_key_binds);
  std::memcpy(m->settings.assist_pad_binds, m->assist_pad_defaults, sizeof m->settings.assist_pad_binds);
}

void launcher_model_set_mouse_source(LauncherModel *m, int on) {
  if (!m || !m->mouse_offered) return;
  // Puts player 1 on the keyboard even when on is 0, dropping a gamepad attached there; on decides
  // only whether the mouse is added.
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  m->settings.mouse_enabled = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel *m, float value) {
  if (m) m->settings.mouse_sensitivity = std::clamp(value, 0.01f, 0.5f);
}
void launcher_model_toggle_mouse_invert_x(LauncherModel *m) {
  if (m) m->settings.mouse_invert_x = !m->settings.mouse_invert_x;
}
void launcher_model_toggle_mouse_invert_y(LauncherModel *m) {
  if (m) m->settings.mouse_invert_y = !m->settings.mouse_invert_y;
}
void launcher_model_set_mouse_bind(LauncherModel *m, int button, int input) {
  // Any negative input is stored as -1, the one value for a button that presses nothing.
  if (m && button >= 0 && button <= 2) m->settings.mouse_bind[button] = input < 0 ? -1 : input;
}
void launcher_model_set_gyro_sensitivity(LauncherModel *m, float value) {
  if (m && m->gyro_offered) m->settings.gyro_sensitivity = std::clamp(value, 0.25f, 4.0f);
}

const char *launcher_button_name(int i) {
  static const char *const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A",     "B",
                                               "X",  "Y",    "L",    "R",     "Start", "Select"};
  return i >= 0 && i < 12 ? kButtonNames[i] : "";
}

const char *launcher_hotkey_name(int i) {
  // Must keep the order of kHotkeyKey in the bind model, since both are indexed by the same hotkey
  // number.
  static const char *const kHotkeyNames[18] = {"Fullscreen",
                                               "Reset",
                                               "Pause",
                                               "Pause (dimmed)",
                                               "Fast-forward",
                                               "Window bigger",
                                               "Window smaller",
                                               "Volume up",
                                               "Volume down",
                                               "FPS readout",
                                               "Toggle renderer",
                                               "Solar level up",
                                               "Solar level down",
                                               "Resume live solar",
                                               "Rewind",
                                               "Save states menu",
                                               "Open launcher",
                                               "Fast-forward toggle"};
  return i >= 0 && i < 18 ? kHotkeyNames[i] : "";
}

const char *launcher_view_name(int i) {
  static const char *const kViewNames[8] = {"Dashboard", "Settings", "Controller",   "Netplay",
                                            "Mods",      "Assist Tools", "Credits", "Lobby"};
  return i >= 0 && i < 8 ? kViewNames[i] : "";
}
