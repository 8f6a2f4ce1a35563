// A marker command for the render queue's hand-over tests: held in the queue well inside a
// batch (so nothing but a hand-over gives it to the worker), and a wait, without syncing,
// for the worker to run it.
#pragma once
#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/gpu/gr_queue.h"

inline std::atomic<int> &queue_marker_ran() {
  static std::atomic<int> ran{0};
  return ran;
}

inline void queue_marker_post() {
  auto post = [](void (*run)(const GrCommand &)) {
    gr_queue_reserve()->run = run;
    gr_queue_publish();
  };
  gr_sync();
  // The marker and the next command the test issues both land short of a batch's end.
  while (gr_queue_commands() % 64 != 1) post([](const GrCommand &) {});
  queue_marker_ran() = 0;
  post([](const GrCommand &) { queue_marker_ran() = 1; });
}

// 1 once the worker has run the marker, 0 if it has not within ten seconds.
inline int queue_marker_wait() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!queue_marker_ran() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return queue_marker_ran().load();
}
