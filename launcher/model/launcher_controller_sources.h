// Each player's input source (none, keyboard, one gamepad), its pad mode and deadzone, and
// the capture state machine with which the controller view learns a binding: the view
// starts a capture, the frame loop turns the next key, mouse button, gamepad button or
// stick direction into a binding and hands it on, and the capture ends or, in the
// PlayStation's map-all run, moves to the next input. Players are 0-based here.
#pragma once
#include <cstdint>

struct LauncherModel;

// type 0 none, 1 keyboard, 2 gamepad (with the pad's instance id, name and GUID).
void launcher_model_set_source(LauncherModel *model, int player, int type, uint32_t instance, const char *name,
                               const char *guid);
void launcher_model_cycle_player_src(LauncherModel *model, int player);
void launcher_model_set_pad_mode(LauncherModel *model, int player, int mode);
int launcher_model_active_button_count(LauncherModel *model, int player);
int launcher_model_deadzone_delta(LauncherModel *model, int player, int delta);
void launcher_model_set_deadzone(LauncherModel *model, int player, int value);
const char *launcher_model_player_src_label(LauncherModel *model, int player);

// Captures. The begin calls answer the profile's button count (12 without a profile).
int launcher_model_begin_capture(LauncherModel *model, int input);
int launcher_model_begin_capture_slot(LauncherModel *model, int input, int slot);
int launcher_model_begin_pad_capture(LauncherModel *model, int input);
void launcher_model_begin_assist_capture(LauncherModel *model, int index, int from_pad);
// PlayStation only: all 24 inputs in map-all order, from the gamepad when the selected
// player is on one with a GUID, else from the keyboard.
void launcher_model_begin_map_all(LauncherModel *model);
void launcher_model_map_all_advance(LauncherModel *model);
void launcher_model_set_captured_key(LauncherModel *model, int code);
void launcher_model_set_captured_pad(LauncherModel *model, int code);
int launcher_model_assist_pad_button_capture_binding(LauncherModel *model, int index, int button);
void launcher_model_cancel_capture(LauncherModel *model);
// A host hotkey's capture (0..17); it and a button capture end each other.
void launcher_model_begin_hk_capture(LauncherModel *model, int hotkey);
void launcher_model_cancel_hk_capture(LauncherModel *model);
// A camera key's capture (0..11); it ends button and hotkey captures.
void launcher_model_begin_camera_capture(LauncherModel *model, int key);
void launcher_model_cancel_camera_capture(LauncherModel *model);
// The game's own default binds back for player `player` (when it keeps its binds in the
// settings record and gave a defaults image), and the assist actions' defaults.
void launcher_model_reset_player_bindings(LauncherModel *model, int player);
void launcher_model_reset_assist_bindings(LauncherModel *model);

// Mouse and gyro input (only when the game takes them): player 1 on keyboard and mouse,
// the mouse's sensitivity (0.01..0.5), its inverted axes, the pad input each of its three
// buttons presses (-1 none), and the gyro's sensitivity (0.25..4).
void launcher_model_set_mouse_source(LauncherModel *model, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel *model, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel *model);
void launcher_model_toggle_mouse_invert_y(LauncherModel *model);
void launcher_model_set_mouse_bind(LauncherModel *model, int button, int input);
void launcher_model_set_gyro_sensitivity(LauncherModel *model, float value);

// Display names of generic button i, host hotkey i and launcher view i; "" past the end.
const char *launcher_button_name(int i);
const char *launcher_hotkey_name(int i);
const char *launcher_view_name(int i);

// PlayStation pad-input indices in map-all order (also the order of the bindings tables).
extern const int kPsxGamepadBindOrder[24];
