// The server's own commands: ping (the emulation thread's answer), quit, the guest
// event ring's dump, tail and clear, and the text translation's report.
#pragma once

void handle_ping(int id, const char *line);
void handle_quit(int id, const char *line);
void handle_event_ring_dump(int id, const char *line);
void handle_event_ring_tail(int id, const char *line);
void handle_event_ring_clear(int id, const char *line);
void handle_xlate(int id, const char *line);
