// The bounded background writer behind a playtest recording's CSV files: the emulation
// thread hands it one fixed-width row of integers per VBlank without blocking, locking or
// allocating; a worker thread formats the rows and writes them. When the worker cannot
// keep up the writer does not wait: it records a failure and stops capturing. Only the
// first failure is kept; the owner reports it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace psx_playtest_diagnostic {

enum WriterStatus : int32_t {
  kWriterHealthy = 0,
  kWriterQueueFull = 1,    // a row arrived while the ring was full
  kWriterWriteFailed = 2,  // opening, writing, flushing or closing the file failed
  kWriterStartFailed = 3,  // the ring or the worker could not be made
};

// The text a recording reports for a status; null for healthy or unknown values.
inline const char *writer_status_text(int32_t status) {
  switch (status) {
    case kWriterQueueFull: return "background diagnostic queue full; capture stopped";
    case kWriterWriteFailed: return "diagnostic file write failed";
    case kWriterStartFailed: return "cannot start diagnostic background writer";
    default: return nullptr;
  }
}

template <size_t Capacity, size_t N>
class Writer {
 public:
  using Row = std::array<int64_t, N>;
  static constexpr uint32_t kData = 0;
  static constexpr uint32_t kFlush = 1;

  struct Slot {
    Row values;
    uint32_t kind;
  };

  ~Writer() { close(); }

  void open(const std::filesystem::path &path, const std::string &header, const std::string &prefix) {
    close();
    out_.clear();
    status.store(kWriterHealthy);
    stop_.store(false);
    read_index.store(0);
    write_index.store(0);
    flush_markers_done.store(0);
    prefix_ = prefix;
    out_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    out_ << header;
    out_.flush();
    if (!out_) {
      fail(kWriterWriteFailed);
      close_file();
      return;
    }
    try {
      ring_ = std::make_unique<Slot[]>(Capacity);
      worker_ = std::thread([this] { run(); });
    } catch (...) {
      fail(kWriterStartFailed);
      close_file();
      ring_.reset();
      return;
    }
    is_open = true;
  }

  void close() {
    stop_.store(true);
    if (worker_.joinable()) {
      worker_.join();  // the worker closes the file
    } else if (out_.is_open()) {
      close_file();
      if (!out_) fail(kWriterWriteFailed);
    }
    is_open = false;
    ring_.reset();
  }

  // The producer step: appends a data row, or records a full ring and drops it.
  void push(const Row &row) {
    if (status.load(std::memory_order_relaxed) != kWriterHealthy) return;
    const uint64_t w = write_index.load(std::memory_order_relaxed);
    const uint64_t next = (w + 1) % Capacity;
    if (next == read_index.load(std::memory_order_acquire)) {
      fail(kWriterQueueFull);
      return;
    }
    if (!ring_) return;
    ring_[w].values = row;
    ring_[w].kind = kData;
    write_index.store(next, std::memory_order_release);
  }

  // Read by the owner to decide whether capture goes on.
  std::atomic<uint64_t> read_index{0};
  std::atomic<uint64_t> write_index{0};
  std::atomic<uint32_t> flush_markers_done{0};
  std::atomic<int32_t> status{kWriterHealthy};
  bool is_open = false;

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kFlushEvery = std::chrono::milliseconds(100);

  void fail(int32_t code) {
    int32_t healthy = kWriterHealthy;
    status.compare_exchange_strong(healthy, code);
  }

  void close_file() {
    if (!out_.is_open()) return;
    out_.flush();
    out_.close();
  }

  void write_row(const Row &row) {
    char text[24 * N + 2];
    size_t len = 0;
    for (size_t i = 0; i < N; i++) {
      if (i) text[len++] = ',';
      const int64_t v = row[i];
      uint64_t mag = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
      char digits[20];
      int n = 0;
      do {
        digits[n++] = (char)('0' + mag % 10);
        mag /= 10;
      } while (mag);
      if (v < 0) text[len++] = '-';
      while (n) text[len++] = digits[--n];
    }
    text[len++] = '\n';
    out_ << prefix_;
    out_.write(text, (std::streamsize)len);
  }

  // Flushes when rows waited long enough; false when the stream failed.
  bool flush_if_due(bool *dirty, Clock::time_point *last) {
    if (!*dirty || Clock::now() - *last < kFlushEvery) return true;
    out_.flush();
    if (!out_) return false;
    *last = Clock::now();
    *dirty = false;
    return true;
  }

  void run() {
    Clock::time_point last = Clock::now();
    bool dirty = false;
    for (;;) {
      const uint64_t r = read_index.load(std::memory_order_relaxed);
      if (r == write_index.load(std::memory_order_acquire)) {
        if (stop_.load() || status.load() != kWriterHealthy) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!flush_if_due(&dirty, &last)) {
          fail(kWriterWriteFailed);
          break;
        }
        continue;
      }
      const Slot &slot = ring_[r];
      if (slot.kind == kFlush) {
        out_.flush();
        flush_markers_done.fetch_add(1);
      } else if (slot.kind == kData) {
        write_row(slot.values);
      }
      read_index.store((r + 1) % Capacity, std::memory_order_release);
      if (!out_) {
        fail(kWriterWriteFailed);
        break;
      }
      dirty = true;
      if (!flush_if_due(&dirty, &last)) {
        fail(kWriterWriteFailed);
        break;
      }
    }
    close_file();
    if (!out_) fail(kWriterWriteFailed);
  }

  std::unique_ptr<Slot[]> ring_;
  std::ofstream out_;
  std::string prefix_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
};

}  // namespace psx_playtest_diagnostic
