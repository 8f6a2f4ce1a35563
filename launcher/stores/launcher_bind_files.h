// Where this visit's bind stores live: the launcher settings file the binds were loaded
// with ("config.ini" unless the game names another), each profile's keyboard-binds file
// (the game's path, else the profile's own default name) and the gamepad mapping files
// beside them. The bind model's load sets them; every store call names its file here.
#pragma once

void launcher_bind_files_set(const char *config_path, const char *keybinds_path);
// The launcher settings file the binds were loaded with ("config.ini" by default).
const char *launcher_binds_config_path();
// The keyboard-binds file of a console profile ("psx", "snes", "n64", "nes", ...).
const char *launcher_bind_files_keys(const char *profile_id);
// The gamepad mapping store beside the N64 keyboard binds, and beside the PlayStation's
// (input.ini, worked out anew for every use).
const char *launcher_bind_files_n64_pads();
const char *launcher_bind_files_psx_pads();
// The NES light gun's two switches (aimed with the mouse, crosshair drawn) in the NES binds.
void launcher_binds_set_zapper(int mouse, int crosshair);
