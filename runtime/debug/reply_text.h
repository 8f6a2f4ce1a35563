// A reply text built in one buffer of a size the command works out from its count, filled
// while the text stays below the command's stop mark and then sent as one line. The buffer
// comes from malloc so that a count too large for the memory left is answered as an error,
// not a crash.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/debug/debug_command.h"
#include "runtime/support/json_writer.h"

class DebugReplyText {
  char empty_ = 0;  // what the writer writes into when the buffer could not be had
  char *buf_;

 public:
  PsxJsonWriter w;

  explicit DebugReplyText(size_t size)
      : buf_((char *)std::malloc(size ? size : 1)), w(buf_ ? buf_ : &empty_, buf_ ? size : 1) {}
  ~DebugReplyText() { std::free(buf_); }
  DebugReplyText(const DebugReplyText &) = delete;
  DebugReplyText &operator=(const DebugReplyText &) = delete;

  bool ok() const { return buf_ != nullptr; }
  size_t len() const { return w.len; }
  void send() { debug_server_send_line(w.buf); }
};

// The `count` argument of a ring listing: `fallback` when absent, a value below 2 taken as
// 1 (the newest record alone) and one above `max` as `max`.
inline long debug_count_arg(const char *line, const char *key, long fallback, long max) {
  const long n = json_int_or(line, key, fallback);
  return n < 2 ? 1 : n > max ? max : n;
}

// Where a listing of a ring stands: the oldest sequence number still kept (of `total`
// ever written into `capacity` slots) and, for a listing of the newest `count` oldest
// first, the first one it examines.
struct DebugRingSpan {
  uint64_t oldest, start;
};
inline DebugRingSpan debug_ring_span(uint64_t total, uint64_t capacity, uint64_t count) {
  const uint64_t oldest = total > capacity ? total - capacity : 0;
  const uint64_t newest = count > total ? 0 : total - count;
  return {oldest, newest > oldest ? newest : oldest};
}

// The opening every ring listing shares, up to its entry list.
inline void debug_ring_head(PsxJsonWriter &w, int id, uint64_t total, uint64_t oldest) {
  w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)oldest);
}

// A path or name for the inside of a JSON string as the device replies write it: a control
// byte as \u00XX (upper case), a quotation mark or backslash behind a backslash; cut
// before the piece that would take the escaped text past `limit` bytes.
inline void debug_add_escaped(PsxJsonWriter &w, const char *text, size_t limit) {
  size_t n = 0;
  for (const char *p = text ? text : ""; *p; p++) {
    char piece[8];
    const unsigned char c = (unsigned char)*p;
    if (c < 0x20) std::snprintf(piece, sizeof piece, "\\u00%02X", c);
    else if (c == '"' || c == '\\') std::snprintf(piece, sizeof piece, "\\%c", c);
    else piece[0] = (char)c, piece[1] = 0;
    const size_t k = std::strlen(piece);
    if (n + k > limit) break;
    w.add_text(piece, k);
    n += k;
  }
}
