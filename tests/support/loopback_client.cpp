// Loopback test clients over the platform's socket layer.
#include "tests/support/loopback_client.h"

#include <sys/socket.h>
#include <unistd.h>


#include "runtime/platform/plat_socket.h"

// A port below the range the system hands out for outgoing connections: a port from that
// range, free when asked, can be taken by any test's client connection before the program
// under test binds it. Picked at random so parallel test programs rarely meet.
int free_loopback_port() {
  // Test programs run side by side and each takes its port some time before its server
  // binds it: a sequence of its own from a start spread by the process id keeps two
  // programs off the same port far better than random picks, which met often enough to
  // leave a server without its port.
  static uint32_t next = (uint32_t)::getpid() * 37u;
  for (int i = 0; i < 200; i++) {
    const int port = 20000 + (int)(next++ % 12000);
    int err = 0;
    const int fd = plat_tcp_listen_loopback(port, 1, &err);
    if (fd < 0) continue;
    plat_tcp_close(fd);
    return port;
  }
  int err = 0;
  const int fd = plat_tcp_listen_loopback(0, 1, &err);
  const int port = plat_tcp_local_port(fd);
  plat_tcp_close(fd);
  return port;
}

std::string send_raw(int port, const std::string &bytes) {
  const int fd = plat_tcp_connect_loopback(port);
  if (fd < 0) return "(no connection)";
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (w <= 0) break;
    sent += (size_t)w;
  }
  std::string reply;
  char buf[65536];
  for (;;) {
    const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    reply.append(buf, (size_t)r);
  }
  plat_tcp_close(fd);
  return reply;
}
