// HD textures in a game session: the texture session's hooks into the GPU model, the
// renderer that draws replacements (OpenGL only) and the save-state slots, and switching
// it on at start-up from the settings, with a notice when the pack cannot be used.
#pragma once

namespace PSXVarnV4 {
struct VideoSettings;
}

// After the renderer was chosen and before the machine's reset binds VRAM.
void hd_textures_host_install(int backend);
// Turns replacements and dumping on as the settings ask, on the pack folder they name.
void hd_textures_host_start(const PSXVarnV4::VideoSettings &video);
// After the session's plugins were activated: a pack the HD texture package switched on
// that gives less than it asked (no replacements in its folder, a renderer that draws
// none) is named in a notice, as the settings' pack is.
void hd_textures_host_report();
