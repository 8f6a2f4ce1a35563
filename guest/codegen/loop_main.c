/* Guest entry of the CPU-bound loop. */
#include "loop.h"

#define LOOP_ROUNDS 200

unsigned table[LOOP_TABLE];
unsigned result;

int main(void) {
  result = loop_run(table, LOOP_ROUNDS);
  return (int)(result & 0x7FFFFFFF);
}
