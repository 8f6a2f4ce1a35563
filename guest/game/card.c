/* Memory-card access through the serial port's registers, polled: the pad and card
   share the port, and a read is a fixed exchange of 140 bytes (address, 'R', the
   card's ID bytes, the frame number, then its 128 data bytes, checksum and end
   status). Interrupts from the port stay masked; the acknowledgement is seen in the
   interrupt flags. */
#include "card.h"

#include <stdint.h>

#include "psx_hw.h"
#include "sio.h"

static int read_frame(uint16_t frame, uint8_t data[128]) {
  const uint8_t head[10] = {0x81, 'R', 0, 0, (uint8_t)(frame >> 8), (uint8_t)frame, 0, 0, 0, 0};
  uint8_t in = 0;
  int ok = 1;
  SIO_MODE = 0x000D;
  SIO_BAUD = 0x0088;
  SIO_CTRL = SIO_CTRL_SELECT_PORT1;
  for (int i = 0; ok && i < 10; i++) {
    ok = sio_exchange(head[i], &in);
    /* The card's ID bytes and its confirmation of the frame number. */
    if ((i == 2 && in != 0x5A) || (i == 3 && in != 0x5D) || (i == 6 && in != 0x5C) || (i == 7 && in != 0x5D)) ok = 0;
  }
  uint8_t sum = (uint8_t)(frame >> 8) ^ (uint8_t)frame;
  for (int i = 0; ok && i < 128; i++) {
    ok = sio_exchange(0, &data[i]);
    sum ^= data[i];
  }
  uint8_t checksum = 0, status = 0;
  if (ok) ok = sio_exchange(0, &checksum);
  if (ok) sio_exchange(0, &status);
  SIO_CTRL = 0;
  return ok && checksum == sum && status == 'G';
}

int card_probe(void) {
  uint8_t data[128];
  if (!read_frame(0, data)) return -1;
  return data[0] == 'M' && data[1] == 'C';
}
