// The debug commands' argument readers (declared in debug_command.h): a request is read
// by text search for the quoted key, not by a JSON parser.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/debug/debug_command.h"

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
