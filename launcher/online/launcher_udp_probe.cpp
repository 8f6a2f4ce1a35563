// The UDP port probe and endpoint texts. A probe binds a datagram socket and closes it at
// once; it binds the loopback address only, so probing never opens a port to the network
// (a port taken on any address is taken on loopback too). Nothing here is printed.
#include "launcher/online/launcher_udp_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int launcher_udp_port_available(int port) {
  if (port < 1 || port > 65535) return 0;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
  ::close(fd);
  return ok ? 1 : 0;
}

int launcher_udp_find_free_port(int start, int tries) {
  if (start < 1 || start > 65535) start = 7777;
  if (tries <= 0) tries = 32;
  for (int k = 0; k < tries && start + k <= 65535; k++)
    if (launcher_udp_port_available(start + k)) return start + k;
  return -1;
}

int launcher_udp_prepare_guest_bind(char *buffer, size_t size) {
  if (!buffer || size < 16) return -1;
  const int port = launcher_udp_find_free_port(7778, 32);
  if (port < 0) return -1;
  const int n = std::snprintf(buffer, size, "0.0.0.0:%d", port);
  return n > 0 && (size_t)n < size ? 0 : -1;
}

int launcher_endpoint_port(const char *text) {
  const char *colon = text ? std::strrchr(text, ':') : nullptr;
  if (!colon || !colon[1]) return 7777;
  const long port = std::strtol(colon + 1, nullptr, 10);
  return port >= 1 && port <= 65535 ? (int)port : 7777;
}

int launcher_endpoint_set_port(char *text, size_t size, int port) {
  if (!text || size < 4 || port < 1 || port > 65535) return -1;
  char host[64];
  const char *colon = std::strrchr(text, ':');
  const size_t n = std::min<size_t>(colon ? (size_t)(colon - text) : std::strlen(text), sizeof host - 1);
  std::memcpy(host, text, n);
  host[n] = 0;
  if (!host[0]) std::snprintf(host, sizeof host, "0.0.0.0");
  char out[96];
  const int w = std::snprintf(out, sizeof out, "%s:%d", host, port);
  if (w < 0 || (size_t)w >= size) return -1;
  std::memcpy(text, out, (size_t)w + 1);
  return 0;
}
