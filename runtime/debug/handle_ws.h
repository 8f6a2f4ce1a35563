// The debug commands over the widescreen layer's tags, UI pre-pass, backdrop ring,
// primitive census and background column refill. They read the layer's state; the census
// and refill switches and the census dump are the only effects, and the dump writes a
// plain file name into the diagnostics folder only.
#pragma once

void handle_ws_tag_stats(int id, const char *line);
void handle_ws_ui_groups(int id, const char *line);
void handle_ws_backdrop_ring(int id, const char *line);
void handle_ws_census(int id, const char *line);
void handle_vxq6_freshfix(int id, const char *line);
void handle_ws_backdrop_margin(int id, const char *line);
void handle_ws_backdrop_stretch(int id, const char *line);
void handle_ws_dbg_stretch(int id, const char *line);
