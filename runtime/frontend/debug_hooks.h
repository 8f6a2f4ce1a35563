// What the debug commands need of the frontend, filled into the debug library's host
// record once the window and the pause stack exist.
#pragma once
#include <cstdint>
#include <string>

// Installs the frontend's debug host hooks (the pause stack, the window size, the display
// aspect, the menu host's state, the orderly quit, the present counters).
void debug_hooks_install();
// The game configuration read at start-up, for the movie-skip report.
void debug_hooks_set_config_path(const std::string &path);
// The movie-skip settings and the configuration path ("(null)" without one); each output
// may be null.
void debug_get_fmv_config(int32_t *auto_skip, uint32_t *total_table, uint32_t *movie_id, int32_t *no_xa_hold,
                          const char **config_path);

// Debug injection of synthetic host input into the host event queue; 0 for unknown names.
int psx_debug_push_host_key(const char *name, int down);
int psx_debug_push_host_button(const char *name, int down);
int psx_debug_push_host_mouse(int x, int y, int wheel);
int psx_debug_toggle_key(int id, char *buf, int size);

extern "C" {
// The debug path's aspect: adaptive forwards to psx_mod_set_adaptive_display_aspect; fixed
// also tells the renderers and the presentation and refreshes the projection. 1 when
// accepted.
int psx_debug_display_aspect(uint32_t num, uint32_t den, int adaptive);
// 64..16384 each, with a window: resizes it (1); else 0.
int psx_debug_window_size(int width, int height);
}
