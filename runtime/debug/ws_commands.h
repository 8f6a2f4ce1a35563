// The debug commands over the widescreen layer's tags, UI pre-pass, backdrop ring and
// primitive census. They read the layer's state; the census switch and its dump are the
// only effects, and the dump writes a plain file name into the diagnostics folder only.
#pragma once

void handle_ws_tag_stats(int id, const char *line);
void handle_ws_ui_groups(int id, const char *line);
void handle_ws_backdrop_ring(int id, const char *line);
void handle_ws_census(int id, const char *line);
