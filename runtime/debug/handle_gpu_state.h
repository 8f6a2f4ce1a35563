// The GPU state command (display, drawing environment, GP0 counters, widescreen state)
// and the precise-geometry commands.
#pragma once

void handle_gpu_state(int id, const char *line);
void handle_geom_correction(int id, const char *line);
void handle_pgxp(int id, const char *line);
void handle_pgxp_tri_ring(int id, const char *line);
void handle_pgxp_store_ring(int id, const char *line);
void handle_pgxp_miss_ring(int id, const char *line);
void handle_pgxp_shadow(int id, const char *line);
void handle_nclip_stats(int id, const char *line);
