/* The polled byte exchange on serial port 0: write the byte, wait for the answer, then
   watch the interrupt flags for the device's acknowledgement and clear it for the next
   byte. */
#include "sio.h"

#include "psx_hw.h"

int sio_exchange(uint8_t out, uint8_t *in) {
  SIO_DATA = out;
  while (!(SIO_STAT & SIO_STAT_RX_READY)) {
  }
  *in = SIO_DATA;
  for (int i = 0; i < 4000; i++)
    if (I_STAT & IRQ_SIO) {
      I_STAT = ~IRQ_SIO;
      SIO_CTRL = SIO_CTRL_SELECT_PORT1 | SIO_CTRL_ACK;
      return 1;
    }
  return 0;
}
