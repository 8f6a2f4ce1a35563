// What the running plugin may ask of the plan and the program: the plan's resources of
// its own feature (path and loaded bytes), the HD texture pack of the built-in texture
// plugin, and the internal-resolution request a plugin may set for the session's video.
// Main (emulation) thread.
#pragma once
#include <stdint.h>

// The path (UTF-8) of the current plugin's feature resource: 1, or 0 (buffer emptied) for
// no plugin, no valid plan, no such resource, an empty path or one that does not fit.
extern "C" int psx_mod_current_resource_path(const char *resource_id, char *buffer, int size);
// The loaded bytes of that resource, owned by the committed plan: 1, or 0 (both 0).
extern "C" int psx_mod_current_resource_bytes(const char *resource_id, const uint8_t **data, uint64_t *size);

// The HD texture session on the current feature's resource folder: 1 when configured;
// 0 with a line on standard error.
extern "C" int psx_mod_set_hd_texture_pack(const char *resource_id, int replacements, int dumping);

// Texture dumping of the running pack session on or off: 1, or 0 without a session.
extern "C" int psx_mod_set_hd_texture_dump(int enabled);
// The pack read again from its folder: 1, or 0 with a line on standard error.
extern "C" int psx_mod_reload_hd_texture_pack();

// Display lines a plugin asks for: 0 clears (1); 120..8192 is kept (1); else 0, unchanged.
extern "C" int psx_mod_set_internal_resolution(unsigned lines);
extern "C" int psx_mod_internal_resolution_request();
// Before each new game session.
extern "C" void psx_mod_internal_resolution_reset();
