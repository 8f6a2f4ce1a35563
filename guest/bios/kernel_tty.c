/* TTY output: characters go to the debug UART's transmit register, which the guest TTY
   collects. printf knows %d %i %u %x %X %p %s %c and %%, with the '-' and '0' flags and
   a field width. */
#include <stdarg.h>

#include "kernel.h"
#include "psx_hw.h"

void k_putchar(int c) { TTY_TX = (uint8_t)c; }

void k_puts(const char *s) {
  while (*s) k_putchar(*s++);
  k_putchar('\n');
}

static int emit_field(const char *text, int len, int width, int left, char pad) {
  int n = 0;
  if (pad == '0' && len && text[0] == '-') {  /* the sign goes before the zeros */
    k_putchar('-');
    text++, len--, n++;
  }
  if (!left)
    for (; len + n < width; n++) k_putchar(pad);
  for (int i = 0; i < len; i++) k_putchar(text[i]);
  n += len;
  while (n < width) k_putchar(' '), n++;
  return n;
}

static int format_number(char *out, uint32_t value, uint32_t base, int upper) {
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[11];
  int n = 0;
  do {
    tmp[n++] = digits[value % base];
    value /= base;
  } while (value);
  for (int i = 0; i < n; i++) out[i] = tmp[n - 1 - i];
  return n;
}

int k_printf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int count = 0;
  for (const char *f = format; *f; f++) {
    if (*f != '%') {
      k_putchar(*f);
      count++;
      continue;
    }
    int left = 0, width = 0;
    char pad = ' ';
    for (f++; *f == '-' || *f == '0'; f++) {
      if (*f == '-') left = 1;
      else pad = '0';
    }
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    if (left) pad = ' ';
    char buf[12];
    const char *text = buf;
    int len;
    switch (*f) {
      case 'd':
      case 'i': {
        int32_t v = va_arg(ap, int32_t);
        uint32_t magnitude = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
        buf[0] = '-';
        len = (v < 0) + format_number(buf + (v < 0), magnitude, 10, 0);
        break;
      }
      case 'u': len = format_number(buf, va_arg(ap, uint32_t), 10, 0); break;
      case 'x':
      case 'p': len = format_number(buf, va_arg(ap, uint32_t), 16, 0); break;
      case 'X': len = format_number(buf, va_arg(ap, uint32_t), 16, 1); break;
      case 'c': buf[0] = (char)va_arg(ap, int); len = 1; break;
      case 's':
        text = va_arg(ap, const char *);
        if (!text) text = "(null)";
        len = (int)k_strlen(text);
        break;
      case '%': buf[0] = '%'; len = 1; break;
      case '\0': f--; len = 0; break;  /* a lone '%' at the end prints nothing */
      default: buf[0] = '%'; buf[1] = *f; len = 2; break;
    }
    count += emit_field(text, len, width, left, pad);
  }
  va_end(ap);
  return count;
}

/* The TTY driver's character rings: tty_circputc adds at the end, tty_circgetc takes the
   oldest (-1 when empty). */
int k_tty_circputc(int c, struct bios_circ *circ) {
  if (circ->count >= BIOS_CIRC_BYTES) return -1;
  circ->data[(circ->first + circ->count++) % BIOS_CIRC_BYTES] = (char)c;
  return c & 0xFF;
}

int k_tty_circgetc(struct bios_circ *circ) {
  if (!circ->count) return -1;
  const uint32_t at = circ->first % BIOS_CIRC_BYTES;  /* a ring a program filled in itself too */
  const int c = (uint8_t)circ->data[at];
  circ->first = (at + 1) % BIOS_CIRC_BYTES;
  circ->count--;
  return c;
}

/* A character typed at the TTY, into its input ring: backspace and delete take back the
   last one; 1 when taken, 0 when the ring is full. */
int k_tty_cdevinput(struct bios_circ *circ, int c) {
  if (c == '\b' || c == 0x7F) {
    if (circ->count) circ->count--;
    return 1;
  }
  return k_tty_circputc(c, circ) >= 0;
}

/* The debug TTY's UART has only its transmit line here: no character ever waits. */
int k_tty_cdevscan(void) { return 0; }
