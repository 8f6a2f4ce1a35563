// The SNES profile's gamepad layouts: one line per player in GamepadMap of the launcher
// settings file listing which pad control drives each of the 12 SNES buttons, and one
// Controller.<guid> section per pad with its saved layout, deadzone and name.
#pragma once
#include <cstddef>
#include <string>

// Tokens in config order Up Down Left Right Select Start A B X Y L R.
void snes_gamepad_read_config_order(int player, std::string out[12]);
// The layout in the controller view's order Up Down Left Right A B X Y L R Start Select.
void snes_gamepad_read_controls(int player, std::string out[12]);
void snes_gamepad_reset_player(int player);
// The display label of a token, at most 31 characters.
std::string snes_gamepad_label(const std::string &token);
// The view input's token (view order as snes_gamepad_read_controls) replaced, the layout
// written back.
void snes_gamepad_set_control(int player, int input, const std::string &token);
// The whole layout as its key holds it ("DpadUp, DpadDown, ..."), and written as given.
std::string snes_gamepad_layout_text(int player);
void snes_gamepad_write_layout_text(int player, const char *text);
// One key of section Controller.<guid>: 1 when the value is non-empty.
int snes_profile_get(const char *guid, const char *key, char *out, size_t size);
// Writes one key of section Controller.<guid> (an empty value empties it).
void snes_profile_set(const char *guid, const char *key, const char *value);
