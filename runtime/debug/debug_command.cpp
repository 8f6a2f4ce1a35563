// The reply under construction of the running debug command (the argument readers are
// json_args.cpp, the standard replies send_reply.cpp). The reply belongs to the
// emulation thread while a command runs; the server hands it to its I/O thread by
// exchanging buffers once the command has ended.
#include "runtime/debug/debug_command.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/support/json_writer.h"

static std::string s_reply;
static int s_in_command = 0;
static int s_overflow = 0;

static void append_piece(const char *text, size_t n) {
  if (!s_in_command || s_overflow) return;
  if (s_reply.size() + n + 1 > kDebugReplyLimit) {
    s_overflow = 1;
    return;
  }
  s_reply.append(text, n);
  s_reply.push_back('\n');
}

void debug_server_send_fmt(const char *fmt, ...) {
  if (!s_in_command) return;
  char stack[65536];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(stack, sizeof stack, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if ((size_t)n < sizeof stack) {
    append_piece(stack, (size_t)n);
    return;
  }
  if ((size_t)n + 1 > kDebugReplyLimit) {
    s_overflow = 1;
    return;
  }
  std::string big((size_t)n + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  append_piece(big.data(), (size_t)n);
}

void debug_server_send_line(const char *text) {
  if (text) append_piece(text, std::strlen(text));
}

void debug_reply_begin() {
  s_reply.clear();
  s_overflow = 0;
  s_in_command = 1;
}

void debug_reply_end(int id) {
  s_in_command = 0;
  if (!s_overflow) return;
  // A cut reply would be broken JSON the client cannot tell from a whole one.
  s_reply.clear();
  char text[160];
  std::snprintf(text, sizeof text, "{\"id\":%d,\"ok\":false,\"error\":\"reply too large (more than %zu bytes)\"}\n", id,
                kDebugReplyLimit);
  s_reply = text;
  s_overflow = 0;
}

int debug_reply_in_command() { return s_in_command; }

void debug_reply_swap(std::string *buffer) { s_reply.swap(*buffer); }
