// The debug commands' argument readers and the reply under construction. The reply
// belongs to the emulation thread while a command runs; the server hands it to its I/O
// thread by exchanging buffers once the command has ended.
#include "runtime/debug/debug_command.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/support/json_writer.h"

static std::string s_reply;
static int s_in_command = 0;
static int s_overflow = 0;

// The character after the quoted key, or null when the line has none.
static const char *after_key(const char *line, const char *key) {
  if (!line || !key) return nullptr;
  char quoted[72];
  const int n = std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
  if (n <= 0 || (size_t)n >= sizeof quoted) return nullptr;
  const char *p = std::strstr(line, quoted);
  return p ? p + n : nullptr;
}

static const char *skip_separators(const char *p) {
  while (*p == ' ' || *p == '\t' || *p == ':') p++;
  return p;
}

char *json_get_str(const char *line, const char *key, char *buf, size_t size) {
  const char *p = after_key(line, key);
  if (!p || !buf || !size) return nullptr;
  p = skip_separators(p);
  size_t n = 0;
  if (*p == '"') {
    for (p++; *p && *p != '"' && n + 1 < size; p++) buf[n++] = *p;
    buf[n] = 0;
    return buf;
  }
  for (; *p && *p != ' ' && *p != ',' && *p != '}' && n + 1 < size; p++) buf[n++] = *p;
  buf[n] = 0;
  bool digits = n > 0;
  for (size_t i = 0; i < n; i++) digits = digits && std::isdigit((unsigned char)buf[i]);
  // A bare decimal number keeps its decimal meaning for the readers that parse base 0 or
  // hexadecimal.
  if (digits) std::snprintf(buf, size, "0x%llX", std::strtoull(buf, nullptr, 10));
  return buf;
}

int json_get_int(const char *line, const char *key, long *out) {
  const char *p = after_key(line, key);
  if (!p) return 0;
  p = skip_separators(p);
  if (*p == '"') p++;
  if (*p != '-' && !std::isdigit((unsigned char)*p)) return 0;
  *out = std::strtol(p, nullptr, 0);
  return 1;
}

long json_int_or(const char *line, const char *key, long fallback) {
  long v = 0;
  return json_get_int(line, key, &v) ? v : fallback;
}

int json_get_hex(const char *line, const char *key, uint32_t *out) {
  char buf[64];
  if (!json_get_str(line, key, buf, sizeof buf)) return 0;
  const char *p = buf;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  *out = (uint32_t)std::strtoul(p, nullptr, 16);
  return 1;
}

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

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

void send_error(int id, const char *text) {
  char escaped[1024];
  psx_json_escape(escaped, sizeof escaped, text, true);
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, escaped);
}

void send_unavailable(int id, const char *command, const char *family) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s is not available in this build (%s)\"}", id, command,
                        family);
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
