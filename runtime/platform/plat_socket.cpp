// Loopback TCP over BSD sockets: listen, accept, read and send with time-outs; nothing
// here binds anything but 127.0.0.1.
#include "runtime/platform/plat_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "runtime/platform/plat_clock.h"

// Opens, accepts and drives stream sockets on the IPv4 loopback interface. A server listens, waits
// for the listener to become readable, accepts a peer and then exchanges bytes with it; a client
// connects and uses the same receive and send calls. The code keeps no state between calls, so the
// descriptors are all there is, and the caller owns each one until plat_tcp_close.
static sockaddr_in loopback(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int plat_tcp_listen_loopback(int port, int backlog, int *err) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (err) *err = errno;
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback(port);
  // A failed bind skips listen, so errno belongs to the call that failed; it is saved before
  // close, which may overwrite it.
  if (::bind(fd, (sockaddr *)&a, sizeof a) != 0 || ::listen(fd, backlog) != 0) {
    if (err) *err = errno;
    ::close(fd);
    return -1;
  }
  if (err) *err = 0;
  return fd;
}

int plat_tcp_local_port(int fd) {
  sockaddr_in a = {};
  socklen_t len = sizeof a;
  // After a bind to port 0 this is how the caller learns which port the system picked.
  if (::getsockname(fd, (sockaddr *)&a, &len) != 0) return 0;
  return ntohs(a.sin_port);
}

int plat_tcp_wait_readable(int fd, int timeout_ms) {
  pollfd p = {fd, POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms);
  if (r < 0) return errno == EINTR ? 0 : -1;
  if (r == 0) return 0;
  // A hang-up or socket error counts as readable, because the recv that follows reports it without
  // blocking.
  return (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

int plat_tcp_wait_any_readable(const int *fds, int count, int timeout_ms, uint8_t *ready) {
  std::vector<pollfd> p((size_t)(count > 0 ? count : 0));
  for (int i = 0; i < count; i++) p[(size_t)i] = {fds[i], POLLIN, 0};
  const int r = ::poll(p.data(), p.size(), timeout_ms);
  // Filled before the error check, so a time-out or a failed poll leaves zeros in ready, not old
  // values.
  for (int i = 0; i < count; i++) ready[i] = r > 0 && (p[(size_t)i].revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
  if (r < 0) return errno == EINTR ? 0 : -1;
  return r;
}

bool plat_ipv4_is_loopback(uint32_t address) { return (address >> 24) == 127; }

int plat_tcp_accept(int listen_fd) {
  sockaddr_storage peer = {};
  socklen_t len = sizeof peer;
  // accept4 gives a blocking socket whatever the listener is.
  int fd = ::accept4(listen_fd, (sockaddr *)&peer, &len, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  // Bound to 127.0.0.1, only local peers should ever arrive; anything else (a packet a
  // misconfigured route let in) is dropped before a byte of it is read.
  const bool local = peer.ss_family == AF_INET && len >= (socklen_t)sizeof(sockaddr_in) &&
                     plat_ipv4_is_loopback(ntohl(((const sockaddr_in *)&peer)->sin_addr.s_addr));
  if (!local) {
    ::close(fd);
    // Set after close so that close cannot replace it.
    errno = EACCES;
    return -1;
  }
  return fd;
}

long plat_tcp_recv(int fd, void *buf, size_t n) {
  ssize_t r = ::recv(fd, buf, n, 0);
  if (r >= 0) return (long)r;
  return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
}

size_t plat_tcp_send_all(int fd, const void *data, size_t n, size_t chunk, int chunk_timeout_ms, int total_ms,
                         uint64_t *elapsed_ms) {
  const uint64_t start = plat_monotonic_ns();
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. A zero
  // timeval means no time-out to the kernel.
  timeval tv = {chunk_timeout_ms / 1000, (chunk_timeout_ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  const uint8_t *p = (const uint8_t *)data;
  size_t sent = 0;
  while (sent < n) {
    // Checked only between sends, so one begun just inside the limit can overrun it by about one
    // chunk time-out.
    if ((plat_monotonic_ns() - start) / 1000000 > (uint64_t)total_ms) break;
    size_t want = n - sent < chunk ? n - sent : chunk;
    ssize_t w = ::send(fd, p + sent, want, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    // An expired chunk time-out ends here too; the caller sees it as a count below n.
    if (w <= 0) break;
    sent += (size_t)w;
  }
  if (elapsed_ms) *elapsed_ms = (plat_monotonic_ns() - start) / 1000000;
  return sent;
}

int plat_tcp_connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = loopback(port);
  if (::connect(fd, (sockaddr *)&a, sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void plat_tcp_close(int fd) {
  if (fd >= 0) ::close(fd);
}
