/* Control flow a compiler makes: recursion, calls through function pointers, a dense
   switch (a jump table), loops over arrays and structures. Built for the guest and, by
   the translation tests, for the host as well, whose results are the expected ones. */
#include "calls.h"

typedef int (*binop)(int, int);

static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }
static int mul(int a, int b) { return a * b; }
static int mix(int a, int b) { return (a << 3) ^ (b >> 1) ^ 0x5A5A; }

static const binop ops[4] = {add, sub, mul, mix};

static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static unsigned gcd(unsigned a, unsigned b) {
  while (b) {
    unsigned t = a % b;
    a = b;
    b = t;
  }
  return a;
}

static int classify(int v) {
  switch (v & 7) {
    case 0: return v * 3;
    case 1: return v + 11;
    case 2: return v ^ 0x55;
    case 3: return -v;
    case 4: return v >> 2;
    case 5: return v * v;
    case 6: return v - 100;
    default: return 7;
  }
}

struct point {
  short x, y;
  signed char tag;
  unsigned char flags;
};

static int sum_points(const struct point *p, int n) {
  int s = 0;
  for (int i = 0; i < n; i++) s += p[i].x * 3 - p[i].y + p[i].tag + (p[i].flags & 0x81);
  return s;
}

int calls_run(int *results) {
  int k = 0;
  results[k++] = fib(15);
  results[k++] = (int)gcd(1071u * 7u, 462u * 7u);
  for (int i = 0; i < 4; i++) results[k++] = ops[i](1000 + i, 37 - i);
  unsigned acc = 0;
  for (int v = -20; v < 40; v++) acc = acc * 31u + (unsigned)classify(v);
  results[k++] = (int)acc;
  struct point pts[5];
  for (int i = 0; i < 5; i++) {
    pts[i].x = (short)(i * 1000 - 1500);
    pts[i].y = (short)(i * -777);
    pts[i].tag = (signed char)(i * 50 - 100);
    pts[i].flags = (unsigned char)(0xF0 + i);
  }
  results[k++] = sum_points(pts, 5);
  unsigned long long wide = 0x123456789ULL;
  for (int i = 0; i < 10; i++) wide = wide * 6364136223846793005ULL + 1442695040888963407ULL;
  results[k++] = (int)(wide >> 32);
  results[k++] = (int)wide;
  int q = -1234567;
  results[k++] = q / 1000;
  results[k++] = q % 1000;
  return k;
}
