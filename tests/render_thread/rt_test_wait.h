// Waiting in the render-thread tests for something another thread does.
#pragma once
#include <chrono>
#include <thread>

// Polls `cond` for up to ten seconds (the threads under test answer in microseconds; the
// bound only keeps a broken build from hanging the test run).
template <class C>
bool eventually(C cond) {
  for (int i = 0; i < 10000; i++) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}
