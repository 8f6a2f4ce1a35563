/* A CPU-bound loop for the translated-against-interpreted comparison: integer
   arithmetic, loads and stores over a small table, and branches. */
#include "loop.h"

unsigned loop_run(unsigned *table, int rounds) {
  unsigned x = 12345;
  for (int i = 0; i < LOOP_TABLE; i++) table[i] = (unsigned)i * 2654435761u;
  for (int round = 0; round < rounds; round++) {
    for (int i = 0; i < LOOP_TABLE; i++) {
      x = (x ^ table[(x >> 3) & (LOOP_TABLE - 1)]) * 33u + (unsigned)i;
      if (x & 1) table[i] += x;
    }
  }
  return x;
}
