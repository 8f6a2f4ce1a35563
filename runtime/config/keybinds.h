// Keyboard binds: for up to five keyboard players, a primary and an alternate key (or
// mouse button) for each of the 24 pad controls, kept in keybinds.ini beside the
// executable, and the per-frame questions the frontend asks of them.
#pragma once
#include <cstdint>
#include <string>

constexpr int kKeybindPlayers = 5;
constexpr int kKeybindButtons = 24;  // 16 pad buttons, then 8 stick directions
// Control codes: 0 unbound, 1..511 SDL scancodes, 513..517 mouse buttons (Mouse1..Mouse5).
constexpr int kKeybindMouseFirst = 513;
constexpr int kKeybindCodeLimit = 518;

struct KeybindRow {
  int32_t codes[kKeybindButtons];
};

// Reads keybinds.ini from the folder of `base` (an executable path or a folder); writes
// it from the current binds when it does not exist. Controls a line names change, the
// rest keep their binds; a player left without any primary gets the default row.
void psx_keybinds_init(const char *base);
// Writes the file (keybinds.ini in the current folder when no path is known yet),
// replacing it atomically; 0 when it cannot be written.
int psx_keybinds_save();
// Control code for a key name ("X", "Right Shift", "Mouse1", "LMB", "None" ...).
int name_to_scancode(const char *name);
// The name a control code is written as: "None" for 0 or a code without a name, "Mouse1"..
// "Mouse5", "Comma" and "Keypad Comma" (their own names hold the value separator), else
// SDL's name. name_to_scancode reads every one of them back.
std::string psx_keybinds_code_name(int code);

// Per-frame queries for player 1..5 over SDL's 512-entry keyboard state.
// The active-low pad button word, or -1 for a bad player or no state.
int psx_keybinds_pad_word(const uint8_t *state, int player);
// Drives the preset axes (left X, left Y, right X, right Y) to 0 or 255 from held keys.
void psx_keybinds_sticks(const uint8_t *state, int player, uint8_t axes[4]);
int psx_keybinds_dpad_active(const uint8_t *state, int player);
// The keyboard state with every key suppressed for player 1 cleared (for hotkeys).
void psx_keybinds_host_keys(const uint8_t *state, uint8_t out[512]);

// Suppression of one control code for a player, until the key is next released.
void psx_keybinds_suppress_control(int player, int code);
void psx_keybinds_release_control(int player, int code);
int psx_keybinds_control_suppressed(int player, int code);

// Fixed binds for an online seat (24 codes); while set, only they count for the player.
int psx_keybinds_set_session_player(int player, const int32_t *row);
void psx_keybinds_clear_session_players();

// Editing, for binding screens.
const KeybindRow *psx_keybinds_get();  // the five primary rows
int psx_keybinds_button_count();
const char *psx_keybinds_button_name(int index);   // "" past the end
const char *psx_keybinds_button_label(int index);  // "" past the end
int psx_keybinds_get_button(int player, int control);
// Stores a primary; a nonzero code is first taken off the player's other controls.
void psx_keybinds_set_button(int player, int control, int code);
int psx_keybinds_get_button_alt(int player, int control);  // a bad player reads player 1
// Stores an alternate; a bad player is ignored.
void psx_keybinds_set_button_alt(int player, int control, int code);
void psx_keybinds_reset_player(int player);
