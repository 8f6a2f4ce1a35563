// The one ring type of the diagnostics: a preallocated ring of N entries (N a power of
// two) and a 64-bit count of entries ever recorded. Entry n lives in slot n % N; the
// newest overwrites the oldest. Recording is a store of the count and of one slot, so
// the hot paths that feed the rings stay cheap; the readers walk the kept entries
// oldest first.
#pragma once
#include <cstddef>
#include <cstdint>

template <typename T, size_t N>
struct PsxRing {
  static_assert(N && (N & (N - 1)) == 0, "ring sizes are powers of two");
  static constexpr size_t kCapacity = N;

  T slots[N]{};
  uint64_t count = 0;  // entries ever recorded; the next entry's sequence number

  // The slot of a new entry (its sequence number in *seq when asked); the count is
  // advanced before the caller fills the slot.
  T &push(uint64_t *seq = nullptr) {
    const uint64_t n = count++;
    if (seq) *seq = n;
    return slots[n & (N - 1)];
  }
  // How many entries the ring still holds.
  size_t kept() const { return count < N ? (size_t)count : N; }
  // Sequence number of the oldest of the newest `n` kept entries.
  uint64_t first_of_newest(size_t n) const {
    const size_t k = n < kept() ? n : kept();
    return count - k;
  }
  // The entry with sequence number `seq` (which must be among the kept ones).
  const T &at(uint64_t seq) const { return slots[seq & (N - 1)]; }
  // Calls f(seq, entry) for the newest `n` kept entries, oldest first.
  template <typename F>
  void for_newest(size_t n, F &&f) const {
    for (uint64_t s = first_of_newest(n); s < count; s++) f(s, at(s));
  }
  void clear() {
    count = 0;
    for (T &slot : slots) slot = T{};
  }
};
