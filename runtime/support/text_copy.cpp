// Bounded, always terminated text copies.
#include "runtime/support/text_copy.h"

#include <cstring>

// Copies at most size - 1 characters and ends them with a zero; null text gives an empty string.
void psx_copy_text(char *out, size_t size, const char *text) {
  if (!out || size == 0) return;
  const size_t n = text ? strnlen(text, size - 1) : 0;
  std::memcpy(out, text, n);
  out[n] = 0;
}
