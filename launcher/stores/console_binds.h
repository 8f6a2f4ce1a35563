// The keyboard and gamepad bind files of the launcher's cartridge-console profiles, each in
// the format that console's runtime reads: NES keybinds.ini (players, light gun, camera
// keys), the Game Boy runtime_prefs.ini, the N64 input.cfg, the Genesis sections of
// settings.ini and the generic two-player keybinds.ini (SNES, GBA and the rest). Each store
// is process-wide, fills itself from its file on first use and writes every file through a
// temporary name and a rename. Key codes are SDL scancodes; 0 is unbound.
#pragma once
#include <cstdint>

// NES: players 0..3, inputs up, down, left, right, a, b, start, select.
void rui_nes_binds_init(const char *path);
int rui_nes_binds_get(const char *path, int player, int input);
void rui_nes_binds_set(const char *path, int player, int input, int scancode);
void rui_nes_binds_reset(const char *path, int player);
void rui_nes_zapper_get(const char *path, int *mouse, int *crosshair);
void rui_nes_zapper_set(const char *path, int mouse, int crosshair);
int rui_nes_camera_bind_get(const char *path, int i);
void rui_nes_camera_bind_set(const char *path, int i, int scancode);
void rui_nes_camera_bind_reset(const char *path);
int nes_kb_name_to_scancode(const char *name);

// Game Boy: actions up, down, left, right, a, b, start, select; slot 0 primary, 1 secondary.
void rui_gb_binds_init(const char *path);
int rui_gb_binds_get(const char *path, int action);
int rui_gb_binds_get_slot(const char *path, int action, int slot);
void rui_gb_binds_set(const char *path, int action, int scancode);
void rui_gb_binds_set_slot(const char *path, int action, int slot, int scancode);
void rui_gb_binds_reset(const char *path);

// N64: device 0 keyboard, 1 gamepad; 18 inputs; 2 slots; kinds 0 none, 1 key, 2 button,
// 3 axis+, 4 axis-, 5 joybtn, 6 joyaxis+, 7 joyaxis-. Null or empty path: "input.cfg".
void rui_n64_binds_init(const char *path);
void rui_n64_binds_get(const char *path, int device, int input, int slot, int *kind, int *value);
void rui_n64_binds_set(const char *path, int device, int input, int slot, int kind, int value);
void rui_n64_binds_reset_device(const char *path, int device);
void rui_n64_binds_label(int kind, int value, char *out, int size);

// Genesis: players 0..3, buttons Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode; pad
// kinds 0 none, 1 button, 2 axis (direction -1/+1).
void rui_genesis_binds_init(const char *path);
int rui_genesis_binds_get_key(const char *path, int player, int button);
void rui_genesis_binds_get_pad(const char *path, int player, int button, int *kind, int *control, int *direction);
void rui_genesis_binds_set_key(const char *path, int player, int button, int code);
void rui_genesis_binds_set_pad(const char *path, int player, int button, int kind, int control, int direction);
void rui_genesis_binds_reset(const char *path, int player);
int gen_button_by_name(const char *name);

// Generic two-player binds (player 2 the second record, any other number the first), 16
// buttons a b x y l r start select up down left right l2 r2 l3 r3.
void varnui_keybinds_init(const char *source_path);
int varnui_keybinds_button_count();
const char *varnui_keybinds_button_name(int i);
int varnui_keybinds_get_button(int player, int i);
void varnui_keybinds_set_button(int player, int i, int code);
void varnui_keybinds_reset_player(int player);
void varnui_keybinds_save();
// A profile's controller view lists the store's buttons in its own order: the number of
// its inputs (the GBA's ten, else twelve) and the store's button of view input i.
int varnui_keybinds_view_count(const char *profile_id);
int varnui_keybinds_view_index(const char *profile_id, int input);
// 12-bit mask of the pressed buttons in the SNES controller's serial order (b in bit 11).
int varnui_keybinds_read_player(const uint8_t *keyboard_state, int player);

// SDL's name of a scancode, or "None" for 0 or a code without a name.
const char *rui_console_binds_scancode_name(int scancode);
// The label of a key code: "(unbound)", "Mouse1".."Mouse5" for 513..517, else SDL's name.
const char *scancode_label(int code);
