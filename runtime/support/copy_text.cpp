// Bounded, always terminated text copies.
#include "runtime/support/copy_text.h"

#include <cstring>

void psx_copy_text(char *out, size_t size, const char *text) {
  if (!out || size == 0) return;
  const size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) std::memcpy(out, text, n);  // never from a null text
  out[n] = 0;
}

void psx_copy_text_utf8(char *out, size_t size, const char *text) {
  if (!out || size == 0) return;
  size_t n = text ? strnlen(text, size - 1) : 0;
  // A cut text: step back over continuation bytes to the lead byte of the last character
  // and drop it unless it was complete.
  if (n == size - 1 && text[n] != 0) {
    size_t lead = n;
    while (lead > 0 && ((unsigned char)text[lead] & 0xC0) == 0x80) lead--;
    n = lead;
  }
  if (n) std::memcpy(out, text, n);  // never from a null text
  out[n] = 0;
}
