// The diagnostics reports' JSON text writer over a fixed buffer, and JSON string escaping.
#include "runtime/support/json_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// A null buffer counts as size 0, so the room test that opens each append returns before buf is
// touched.
PsxJsonWriter::PsxJsonWriter(char *buffer, size_t capacity) : buf(buffer), size(buffer ? capacity : 0) {
  if (size) buf[0] = 0;
}

void PsxJsonWriter::add(const char *format, ...) {
  if (len + 1 >= size) return;
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the whole piece wanted, not what it stored. With size 16 and len
  // 10, a result of 9 is not below 6, so len becomes 15, the terminator's place.
  const int n = std::vsnprintf(buf + len, size - len, format, args);
  va_end(args);
  if (n < 0) return;
  // A cut piece fills the buffer: nothing later can follow it.
  len = (size_t)n < size - len ? len + (size_t)n : size - 1;
}

void PsxJsonWriter::add_text(const char *text, size_t n) {
  if (len + 1 >= size) return;
  const size_t room = size - len - 1;
  const size_t k = n < room ? n : room;
  std::memcpy(buf + len, text, k);
  len += k;
  buf[len] = 0;
}

void PsxJsonWriter::add_hex_bytes(const uint8_t *bytes, size_t n) {
  if (len + 1 >= size) return;
  const size_t room = size - len - 1;
  // Two digits per byte: with room 5 and n 4, two bytes go in whole and the odd place takes the
  // third's high digit.
  const size_t whole = n < room / 2 ? n : room / 2;
  char *out = buf + len;
  for (size_t i = 0; i < whole; i++) out = psx_hex_format(out, bytes[i], 2, false);
  // A cut run ends with the high digit of the byte that no longer fits whole.
  if (whole < n && room % 2) out = psx_hex_format(out, bytes[whole] >> 4, 1, false);
  len = (size_t)(out - buf);
  buf[len] = 0;
}

void PsxJsonWriter::add_hex32(uint32_t word) {
  // Exactly ten characters with no terminator, hence the explicit length passed to add_text.
  char text[10] = {'0', 'x'};
  psx_hex_format(text + 2, word, 8, true);
  add_text(text, sizeof text);
}

size_t psx_json_escape(char *out, size_t size, const char *text, bool control_to_blank) {
  if (!out || !size) return 0;
  size_t n = 0;
  for (const char *p = text ? text : ""; *p; p++) {
    const unsigned char c = (unsigned char)*p;
    if (c < 0x20 && !control_to_blank) continue;
    const bool escaped = c == '"' || c == '\\';
    // An escape pair is never split, and one place stays for the terminator: with size 4 and n 2 a
    // quote stops the copy, while a plain letter still fits.
    if (n + (escaped ? 2 : 1) >= size) break;
    if (escaped) out[n++] = '\\';
    out[n++] = c < 0x20 ? ' ' : (char)c;
  }
  out[n] = 0;
  return n;
}

std::string psx_json_escaped(const std::string &text) {
  std::string out;
  // Unsigned, so bytes from 0x80 up do not compare as negative and fall into the control branch.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out += (char)c;
    }
  }
  return out;
}
