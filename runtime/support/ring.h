// The one ring type of the diagnostics: a preallocated ring of N entries and a 64-bit
// count of entries ever recorded. Entry n lives in slot n % N; the newest overwrites the
// oldest. Recording is a store of the count and of one slot, so the hot paths that feed
// the rings stay cheap; the readers walk the kept entries oldest first.
//
// The count is read by other threads (the freeze watchdog, the debug server), so it is
// an atomic used with relaxed order: a plain load and store on the machines we build
// for. A ring with one writer advances it with push(); a ring written from several
// threads takes its slots with push_shared(), which hands out distinct slots.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

template <typename T, size_t N>
struct PsxRing {
  static_assert(N > 0, "a ring holds at least one entry");
  static constexpr size_t kCapacity = N;

  T slots[N]{};
  std::atomic<uint64_t> count{0};  // entries ever recorded; the next entry's sequence number
  // Slots written before the last forget(): clear() rewrites only those and the kept
  // ones, so the untouched rest of a large ring costs neither time nor memory.
  size_t stale = 0;

  uint64_t total() const { return count.load(std::memory_order_relaxed); }
  static size_t slot_of(uint64_t seq) { return (size_t)(seq % N); }

  // The slot of a new entry (its sequence number in *seq when asked); the count is
  // advanced before the caller fills the slot. One writer only.
  T &push(uint64_t *seq = nullptr) {
    const uint64_t n = total();
    count.store(n + 1, std::memory_order_relaxed);
    if (seq) *seq = n;
    return slots[slot_of(n)];
  }
  // Fills the next entry through fill(entry, seq), then moves the count past it, so a
  // reader on another thread sees the new count only with the entry written. One writer.
  template <typename F>
  void append(F &&fill) {
    const uint64_t n = total();
    fill(slots[slot_of(n)], n);
    count.store(n + 1, std::memory_order_release);
  }
  // The slot of a new entry for rings written from several threads at once.
  T &push_shared(uint64_t *seq = nullptr) {
    const uint64_t n = count.fetch_add(1, std::memory_order_relaxed);
    if (seq) *seq = n;
    return slots[slot_of(n)];
  }
  // How many entries the ring still holds.
  size_t kept() const {
    const uint64_t c = total();
    return c < N ? (size_t)c : N;
  }
  // Whether entry `seq` was written and is still kept.
  bool holds(uint64_t seq) const {
    const uint64_t c = total();
    return seq < c && c - seq <= N;
  }
  // Sequence number of the oldest of the newest `n` kept entries.
  uint64_t first_of_newest(size_t n) const {
    const size_t k = n < kept() ? n : kept();
    return total() - k;
  }
  // The entry with sequence number `seq` (which must be among the kept ones).
  const T &at(uint64_t seq) const { return slots[slot_of(seq)]; }
  T &at(uint64_t seq) { return slots[slot_of(seq)]; }
  // A copy of entry `seq` while it is kept (true), else false.
  bool get(uint64_t seq, T *out) const {
    if (!holds(seq)) return false;
    *out = at(seq);
    return true;
  }
  // Copies the newest `n` kept entries into out[], oldest first; how many were copied.
  size_t copy_newest(T *out, size_t n) const {
    size_t copied = 0;
    for_newest(n, [&](uint64_t, const T &entry) { out[copied++] = entry; });
    return copied;
  }
  // Calls f(seq, entry) for the newest `n` kept entries, oldest first.
  template <typename F>
  void for_newest(size_t n, F &&f) const {
    const uint64_t end = total();
    for (uint64_t s = first_of_newest(n); s < end; s++) f(s, at(s));
  }
  // Count 0, the slots left as they are: every reader goes by the count, so the old
  // entries are no longer seen. For rings too large to rewrite at every reset.
  void forget() {
    if (kept() > stale) stale = kept();
    count.store(0, std::memory_order_relaxed);
  }
  // Count 0 and every slot back to its initial value (only the written ones need it).
  void clear() {
    const size_t written = kept() > stale ? kept() : stale;
    count.store(0, std::memory_order_relaxed);
    stale = 0;
    for (size_t i = 0; i < written; i++) slots[i] = T{};
  }
};
