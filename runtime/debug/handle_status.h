// The status commands of the runtime services around the emulation: the mod runtime's
// named counters, the resident disc-file packs, the online-play session and the kernel
// blessing check. They only read.
#pragma once

void handle_mod_counters(int id, const char *line);
void handle_resident_status(int id, const char *line);
void handle_resident_events(int id, const char *line);
void handle_netplay_status(int id, const char *line);
void handle_kernel_bless(int id, const char *line);
