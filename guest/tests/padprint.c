/* Prints the pad as the game reads it: after every vertical blank it polls pad port 1
   through the serial port's registers (command 0x42), and whenever the answer changes
   it writes "pad" and the bytes received, in hexadecimal, to the debug TTY. Interrupts
   stay masked: the program waits on the interrupt flags itself. */
#include <stdint.h>

#include "psx_hw.h"
#include "sio.h"

static void put(char c) { TTY_TX = (uint8_t)c; }

static void put_hex(unsigned v) {
  static const char digits[] = "0123456789abcdef";
  put(digits[(v >> 4) & 15]);
  put(digits[v & 15]);
}

int main(void) {
  static const uint8_t command[9] = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
  uint8_t last[9] = {0};
  int last_n = -1;
  I_MASK = 0;
  SIO_MODE = 0x000D;
  SIO_BAUD = 0x0088;
  SIO_CTRL = 0;
  for (;;) {
    I_STAT = ~IRQ_VBLANK;
    while (!(I_STAT & IRQ_VBLANK)) {
    }
    uint8_t answer[9];
    int n = 0;
    SIO_CTRL = SIO_CTRL_SELECT_PORT1;
    while (n < 9) {
      const int more = sio_exchange(command[n], &answer[n]);
      n++;
      if (!more) break;
    }
    SIO_CTRL = 0;
    int same = n == last_n;
    for (int i = 0; same && i < n; i++) same = answer[i] == last[i];
    if (same) continue;
    put('p');
    put('a');
    put('d');
    for (int i = 0; i < n; i++) {
      put(' ');
      put_hex(answer[i]);
      last[i] = answer[i];
    }
    put('\n');
    last_n = n;
  }
}
