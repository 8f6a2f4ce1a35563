/* The ROM library's string, conversion and search functions (the kernel keeps the ones
   the boot and the kernel itself use). */
#include "kernel.h"

static int is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/* The value of a digit or letter as a digit of any base up to 36; 9999999 for others. */
int lib_todigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = k_toupper(c);
  return c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 9999999;
}

/* atof and strtod need the floating-point coprocessor the console does not have: they
   answer 0. */
uint32_t lib_no_fpu(const char *s) {
  (void)s;
  return 0;
}

/* strtoul: blanks, a sign, then digits of `base` (0: "0x" hexadecimal, "0" octal, else
   decimal); *end past the last digit (at `s` when there is none). */
uint32_t lib_strtoul(const char *s, char **end, int base) {
  const char *p = s;
  while (is_space(*p)) p++;
  int negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && lib_todigit(p[2]) < 16)
    p += 2, base = 16;
  else if (base == 0)
    base = *p == '0' ? 8 : 10;
  uint32_t value = 0;
  const char *digits = p;
  for (int d; (d = lib_todigit(*p)) < base; p++) value = value * (uint32_t)base + (uint32_t)d;
  if (end) *end = (char *)(p == digits ? s : p);
  return negative ? 0u - value : value;
}

int32_t lib_strtol(const char *s, char **end, int base) { return (int32_t)lib_strtoul(s, end, base); }

int lib_abs(int v) { return v < 0 ? -v : v; }

int lib_atoi(const char *s) { return lib_strtol(s, 0, 10); }

/* atob: the decimal number at `s` into *value; past its digits. */
char *lib_atob(const char *s, int *value) {
  char *end;
  *value = lib_strtol(s, &end, 10);
  return end;
}

char *lib_strncat(char *dst, const char *src, uint32_t n) {
  char *d = dst + k_strlen(dst);
  while (n-- && *src) *d++ = *src++;
  *d = 0;
  return dst;
}

char *lib_strrchr(const char *s, int c) {
  const char *last = 0;
  for (;; s++) {
    if (*s == (char)c) last = s;
    if (!*s) return (char *)last;
  }
}

char *lib_strpbrk(const char *s, const char *set) {
  for (; *s; s++)
    if (k_strchr(set, *s)) return (char *)s;
  return 0;
}

uint32_t lib_strspn(const char *s, const char *set) {
  uint32_t n = 0;
  while (s[n] && k_strchr(set, s[n])) n++;
  return n;
}

uint32_t lib_strcspn(const char *s, const char *set) {
  uint32_t n = 0;
  while (s[n] && !k_strchr(set, s[n])) n++;
  return n;
}

static char *s_token_next;

/* strtok: the next token of `s` (0: of the string before) between characters of `set`. */
char *lib_strtok(char *s, const char *set) {
  if (!s) s = s_token_next;
  if (!s) return 0;
  s += lib_strspn(s, set);
  if (!*s) return s_token_next = 0;
  char *end = s + lib_strcspn(s, set);
  s_token_next = *end ? end + 1 : 0;
  *end = 0;
  return s;
}

char *lib_strstr(const char *s, const char *part) {
  uint32_t n = k_strlen(part);
  for (; *s; s++)
    if (!k_strncmp(s, part, n)) return (char *)s;
  return n ? 0 : (char *)s;
}

void lib_bcopy(const void *src, void *dst, uint32_t n) { k_memmove(dst, src, n); }

void *lib_memchr(const void *s, int c, uint32_t n) {
  const uint8_t *p = s;
  for (; n; n--, p++)
    if (*p == (uint8_t)c) return (void *)p;
  return 0;
}

static void swap_bytes(uint8_t *a, uint8_t *b, uint32_t n) {
  while (n--) {
    uint8_t t = *a;
    *a++ = *b;
    *b++ = t;
  }
}

/* qsort: an insertion sort over the elements (stable, no recursion on the small kernel
   stack programs call it on). */
void lib_qsort(void *base, uint32_t count, uint32_t width, bios_compare_fn compare) {
  uint8_t *b = base;
  for (uint32_t i = 1; i < count; i++)
    for (uint32_t j = i; j > 0 && compare(b + (j - 1) * width, b + j * width) > 0; j--)
      swap_bytes(b + (j - 1) * width, b + j * width, width);
}

/* lsearch: the element equal to `key` (compare answers 0), else `key` appended (the
   table has room for it). */
void *lib_lsearch(const void *key, void *base, uint32_t count, uint32_t width, bios_compare_fn compare) {
  uint8_t *b = base;
  for (uint32_t i = 0; i < count; i++)
    if (!compare(key, b + i * width)) return b + i * width;
  return k_memcpy(b + count * width, key, width);
}

void *lib_bsearch(const void *key, const void *base, uint32_t count, uint32_t width, bios_compare_fn compare) {
  const uint8_t *b = base;
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    int order = compare(key, b + mid * width);
    if (!order) return (void *)(b + mid * width);
    if (order < 0) hi = mid;
    else lo = mid + 1;
  }
  return 0;
}
