// Local UDP ports for the online-play settings: whether a port is free, a search for a
// free one, the bind address of a joining player's game socket, and the port of a
// "host:port" endpoint text.
#pragma once
#include <cstddef>

// 1 when a UDP socket can be bound to the loopback address at `port` (1..65535).
int launcher_udp_port_available(int port);
// The first free port of start, start + 1, ... (at most `tries`, never past 65535), or -1.
// A start outside 1..65535 means 7777; tries of 0 or less mean 32.
int launcher_udp_find_free_port(int start, int tries);
// 0 after writing "0.0.0.0:<port>" with the first free port of 7778..7809; -1 when none is
// free, the buffer is null or below 16 bytes, or the text did not fit.
int launcher_udp_prepare_guest_bind(char *buffer, size_t size);
// The number after the last ":" when it is 1..65535, else 7777.
int launcher_endpoint_port(const char *text);
// Rewrites `text` in place to "<host>:<port>"; 0, or -1 when it cannot.
int launcher_endpoint_set_port(char *text, size_t size, int port);
