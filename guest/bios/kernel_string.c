/* The kernel's memory and string functions and its pseudo-random numbers. */
#include "kernel.h"

/* Works one byte at a time, so no pointer needs alignment; the caller must supply enough room at
   the destination. The fills and copies share k_memset, k_memcpy and k_strcpy, and k_exec clears a
   program's BSS through k_bzero. Only the random numbers keep state between calls. */
char *k_strcat(char *dst, const char *src) {
  k_strcpy(dst + k_strlen(dst), src);
  return dst;
}

int k_strcmp(const char *a, const char *b) {
  while (*a && *a == *b) a++, b++;
  /* Unsigned bytes give the order, so 0x80 ranks above 0x7F even where char is signed. */
  return (unsigned char)*a - (unsigned char)*b;
}

int k_strncmp(const char *a, const char *b, uint32_t n) {
  for (; n; n--, a++, b++)
    if (*a != *b || !*a) return (unsigned char)*a - (unsigned char)*b;
  return 0;
}

char *k_strcpy(char *dst, const char *src) {
  char *d = dst;
  while ((*d++ = *src++)) {
  }
  return dst;
}

/* As C's strncpy: pads with zeros up to n and leaves a long source unterminated. */
char *k_strncpy(char *dst, const char *src, uint32_t n) {
  uint32_t i = 0;
  for (; i < n && src[i]; i++) dst[i] = src[i];
  for (; i < n; i++) dst[i] = 0;
  return dst;
}

uint32_t k_strlen(const char *s) {
  uint32_t n = 0;
  while (s[n]) n++;
  return n;
}

char *k_strchr(const char *s, int c) {
  for (;; s++) {
    /* Tested before the terminator, so c = 0 finds the end of the string. */
    if (*s == (char)c) return (char *)s;
    if (!*s) return 0;
  }
}

int k_toupper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

int k_tolower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

void k_bzero(void *dst, uint32_t n) { k_memset(dst, 0, n); }

void *k_memcpy(void *dst, const void *src, uint32_t n) {
  uint8_t *d = dst;
  const uint8_t *s = src;
  while (n--) *d++ = *s++;
  return dst;
}

void *k_memset(void *dst, int c, uint32_t n) {
  uint8_t *d = dst;
  while (n--) *d++ = (uint8_t)c;
  return dst;
}

void *k_memmove(void *dst, const void *src, uint32_t n) {
  uint8_t *d = dst;
  const uint8_t *s = src;
  /* A forward copy would overwrite source bytes not yet read when dst lies inside the source. With
     src 100, dst 104 and n 8, the loop below moves 107 to 111 first. */
  if (d <= s || d >= s + n) return k_memcpy(dst, src, n);
  while (n--) d[n] = s[n];
  return dst;
}

int k_memcmp(const void *a, const void *b, uint32_t n) {
  const uint8_t *x = a, *y = b;
  for (; n; n--, x++, y++)
    if (*x != *y) return *x - *y;
  return 0;
}

static uint32_t s_rand_state;

/* A linear congruential generator with 15-bit results; its state starts at 0. */
int k_rand(void) {
  /* Wraps modulo 2^32; from state 0 the first call stores 12345 and returns 0, as bits 16-30 are
     clear. */
  s_rand_state = s_rand_state * 1103515245u + 12345u;
  return (s_rand_state >> 16) & 0x7FFF;
}

void k_srand(uint32_t seed) { s_rand_state = seed; }
