// The host profile, span and frame-stamp commands.
#pragma once

void handle_host_profile(int id, const char *line);
void handle_host_span_ring(int id, const char *line);
void handle_frame_wall_ring(int id, const char *line);
