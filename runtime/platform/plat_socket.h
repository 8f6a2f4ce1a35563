// Loopback TCP: a listening socket bound to 127.0.0.1 only, waits and reads with
// time-outs, and sends that never raise SIGPIPE (MSG_NOSIGNAL on every send). The debug
// command server's transport stands on it; tests connect as its clients.
#pragma once
#include <cstddef>
#include <cstdint>

// A non-blocking listening socket on 127.0.0.1:port (0: a free port the system picks)
// with SO_REUSEADDR, not inherited by child processes. The descriptor, or -1 with the
// errno value in *err.
int plat_tcp_listen_loopback(int port, int backlog, int *err);
// The local port a socket is bound to; 0 when unknown.
int plat_tcp_local_port(int fd);
// Waits until `fd` can be read (or accepted from): 1 ready, 0 time-out or interrupted,
// -1 error.
int plat_tcp_wait_readable(int fd, int timeout_ms);
// The same for `count` descriptors at once: how many are ready (ready[i] set to 1 for
// each, 0 for the rest), 0 on time-out or interruption, -1 on an error.
int plat_tcp_wait_any_readable(const int *fds, int count, int timeout_ms, uint8_t *ready);
// Whether an IPv4 address (host byte order) is one of this machine's loopback addresses
// (127.0.0.0/8).
bool plat_ipv4_is_loopback(uint32_t address);
// Takes a pending connection as a blocking socket: its descriptor, -1 when none is
// pending, the system refused (errno kept), or the peer is not on the loopback network
// (closed at once, errno EACCES).
int plat_tcp_accept(int listen_fd);
// One recv: bytes read (> 0), 0 when the peer closed, -1 on an error; interrupted or
// would-block reads answer -2 so the caller retries.
long plat_tcp_recv(int fd, void *buf, size_t n);
// Sends all `n` bytes in chunks of at most `chunk` bytes, each send waiting at most
// `chunk_timeout_ms`, the whole at most `total_ms`; stops at the first failure. The bytes
// sent; the elapsed milliseconds in *elapsed_ms when asked.
size_t plat_tcp_send_all(int fd, const void *data, size_t n, size_t chunk, int chunk_timeout_ms, int total_ms,
                         uint64_t *elapsed_ms);
// A blocking connection to 127.0.0.1:port (clients); -1 when refused.
int plat_tcp_connect_loopback(int port);
void plat_tcp_close(int fd);
