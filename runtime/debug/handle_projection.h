// The debug commands over the GTE's widescreen projection (aspect squash, far-depth
// threshold, sky-dome expansion and its probe) and over the OpenXR bridge (statistics,
// views, input, hands, enabling and recentring). They change only live settings;
// nothing is saved.
#pragma once

void handle_ws_aspect(int id, const char *line);
void handle_ws_far_threshold(int id, const char *line);
void handle_ws_aspect_cone_site(int id, const char *line);
void handle_ws_margin(int id, const char *line);
void handle_ws_hud_mode(int id, const char *line);
void handle_ws_nw(int id, const char *line);
void handle_ws_dome(int id, const char *line);
void handle_ws_dome_probe(int id, const char *line);

void handle_openxr_stats(int id, const char *line);
void handle_openxr_views(int id, const char *line);
void handle_openxr_control(int id, const char *line);
void handle_openxr_input(int id, const char *line);
void handle_openxr_hands(int id, const char *line);
void handle_synth_recurse(int id, const char *line);
