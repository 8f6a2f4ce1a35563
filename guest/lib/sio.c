/* The polled byte exchange on serial port 0: write the byte, wait for the answer, then
   watch the interrupt flags for the device's acknowledgement and clear it for the next
   byte. A device acknowledges within about 100 us; past the polls it is not there (or the
   byte was its last). */
#include "sio.h"

#include "psx_hw.h"

uint16_t sio_select_of(int port) { return SIO_CTRL_SELECT_PORT1 | (port ? SIO_CTRL_PORT2 : 0); }

int sio_exchange_on(uint16_t select, uint8_t out, uint8_t *in, int polls) {
  SIO_DATA = out;
  while (!(SIO_STAT & SIO_STAT_RX_READY)) {
  }
  *in = SIO_DATA;
  for (int i = 0; i < polls; i++)
    if (I_STAT & IRQ_SIO) {
      I_STAT = ~IRQ_SIO;
      SIO_CTRL = select | SIO_CTRL_ACK;
      return 1;
    }
  return 0;
}

int sio_exchange(uint8_t out, uint8_t *in) { return sio_exchange_on(SIO_CTRL_SELECT_PORT1, out, in, 4000); }
