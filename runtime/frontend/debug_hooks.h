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
