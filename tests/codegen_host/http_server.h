// A loopback HTTP server for tests: serves fixed bodies by path on 127.0.0.1 (any other
// path answers 404) from a thread of its own, and counts the requests it answered.
#pragma once
#include <atomic>
#include <map>
#include <string>
#include <thread>

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::map<std::string, std::string> bodies);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer &) = delete;
  LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;
  // "http://127.0.0.1:<port>"
  std::string base() const;
  int requests() const { return requests_.load(); }

 private:
  void serve();
  std::map<std::string, std::string> bodies_;
  int listener_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};
