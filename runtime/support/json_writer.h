// Diagnostics reports written as JSON text into a caller's fixed buffer: printf-style
// pieces appended while they fit, never past the end, always terminated. Reports that
// list many records stop adding them once the room left falls below a margin.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct PsxJsonWriter {
  char *buf;
  size_t size;
  size_t len = 0;  // characters written (the terminator not counted)

  PsxJsonWriter(char *buffer, size_t capacity);
  // Appends a formatted piece; a piece that does not fit whole is cut at the end of the
  // buffer and everything after it is dropped.
  void add(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // The pieces the reports repeat thousands of times, formatted without printf and cut
  // exactly as add() cuts them: n characters as they are; each byte as two lower-case
  // hexadecimal digits (a run of "%02x"); a word as "0x%08X".
  void add_text(const char *text, size_t n);
  void add_hex_bytes(const uint8_t *bytes, size_t n);
  void add_hex32(uint32_t word);
  // Room left for further pieces, the terminator excluded.
  size_t room() const { return size > len + 1 ? size - len - 1 : 0; }
  int written() const { return (int)len; }
};

// Writes the low `digits` hexadecimal digits of `value` (upper or lower case) at `out`,
// without a terminator; the end of what it wrote.
inline char *psx_hex_format(char *out, uint64_t value, int digits, bool upper) {
  const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (int i = digits - 1; i >= 0; i--, value >>= 4) out[i] = set[value & 15];
  return out + digits;
}

// Copies `text` (null: empty) into `out` as the inside of a JSON string: a double quote
// or backslash gets a backslash in front, control bytes (below 0x20) are dropped or,
// with `control_to_blank`, become a blank. Copying stops where the next piece would not
// fit; `out` is always terminated. Returns the length written. It allocates nothing, so
// the reports written inside a fault handler use it.
size_t psx_json_escape(char *out, size_t size, const char *text, bool control_to_blank);
// Text for the inside of a JSON string: a double quote and a backslash get a backslash,
// bytes 0-31 become \u00XX (lowercase hexadecimal), every other byte is kept as it is.
std::string psx_json_escaped(const std::string &text);
