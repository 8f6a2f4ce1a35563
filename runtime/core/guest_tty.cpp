// Guest TTY output: everything the guest prints, kept in a 64 KiB ring, and echoed
// line by line to standard error.
#include <cstdio>

#include "runtime/core/memory.h"

static uint64_t s_guest_tty_total = 0;
static char s_guest_tty_ring[65536];
static char s_guest_tty_line[257];
static uint32_t s_guest_tty_line_len = 0;

static void flush_line() {
  s_guest_tty_line[s_guest_tty_line_len] = '\0';
  std::fprintf(stderr, "tty: %s\n", s_guest_tty_line);
  s_guest_tty_line_len = 0;
}

void psx_guest_tty_putchar(int c) {
  char ch = (char)c;
  s_guest_tty_ring[s_guest_tty_total & 0xFFFF] = ch;
  s_guest_tty_total++;
  if (ch == '\n') {
    flush_line();
    return;
  }
  if (s_guest_tty_line_len == 256) flush_line();  // the overflowing character starts the next line
  if (ch == '\r') return;
  s_guest_tty_line[s_guest_tty_line_len++] = ch;
}

size_t psx_guest_tty_snapshot(char *buffer, size_t capacity, uint64_t *total) {
  if (total) *total = s_guest_tty_total;
  uint64_t n = capacity;
  if (n > s_guest_tty_total) n = s_guest_tty_total;
  if (n > sizeof s_guest_tty_ring) n = sizeof s_guest_tty_ring;
  if (buffer && capacity) {
    uint64_t start = s_guest_tty_total - n;
    for (uint64_t i = 0; i < n; i++) buffer[i] = s_guest_tty_ring[(start + i) & 0xFFFF];
  }
  return (size_t)n;
}

void psx_guest_tty_reset() {
  s_guest_tty_total = 0;
  s_guest_tty_line_len = 0;
}
