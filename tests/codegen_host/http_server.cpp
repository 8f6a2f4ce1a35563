// The loopback HTTP server of the toolchain download tests (see http_server.h).
#include "tests/codegen_host/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackHttpServer::LoopbackHttpServer(std::map<std::string, std::string> bodies) : bodies_(std::move(bodies)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, (sockaddr *)&addr, sizeof addr) != 0 || ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, (sockaddr *)&addr, &len) != 0)
    return;
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string LoopbackHttpServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackHttpServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string request;
    char buf[2048];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 2000) <= 0) break;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, (size_t)n);
    }
    const size_t sp = request.find(' '), sp2 = request.find(' ', sp + 1);
    const std::string method = request.substr(0, sp);
    const std::string path = sp == std::string::npos ? "" : request.substr(sp + 1, sp2 - sp - 1);
    auto it = bodies_.find(path);
    const std::string body = it == bodies_.end() ? "not found" : it->second;
    std::string reply = std::string(it == bodies_.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    if (method != "HEAD") reply += body;
    // Counted before the reply goes: a client that has read it may ask for the count at once.
    requests_++;
    for (size_t sent = 0; sent < reply.size();) {
      const ssize_t n = ::send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += (size_t)n;
    }
    ::close(c);
  }
}
