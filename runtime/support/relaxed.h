// A variable one thread writes and others only sample: every load and store is a relaxed
// atomic access (a plain move on the host), so a sampling thread reads a whole value
// without a data race and the writer pays nothing.
#pragma once
#include <atomic>

template <class T>
class PsxRelaxed {
  std::atomic<T> v_;

 public:
  constexpr PsxRelaxed(T v = T()) : v_(v) {}
  // Copies carry the value (state records holding one are reset by assignment).
  PsxRelaxed(const PsxRelaxed &o) : v_((T)o) {}
  PsxRelaxed &operator=(const PsxRelaxed &o) { return *this = (T)o; }
  operator T() const { return v_.load(std::memory_order_relaxed); }
  PsxRelaxed &operator=(T v) {
    v_.store(v, std::memory_order_relaxed);
    return *this;
  }
};
