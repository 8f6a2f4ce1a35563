// The profiling commands over the diagnostic rings: guest cycle profile, starvation ring,
// parity and device traces, latency ring, game options and the crossing probe.
#pragma once

void handle_starv_ring(int id, const char *line);
void handle_gcp_ring(int id, const char *line);
void handle_parity_ctl(int id, const char *line);
void handle_parity_dump(int id, const char *line);
void handle_devtrace_ctl(int id, const char *line);
void handle_devtrace_dump(int id, const char *line);
void handle_latency(int id, const char *line);
void handle_game_options(int id, const char *line);
void handle_xprobe(int id, const char *line);
void handle_xprobe_arm(int id, const char *line);
void handle_xprobe_watch(int id, const char *line);
