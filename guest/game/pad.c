/* Pad 1's poll (see pad.h): the read command, then the two button bytes and, after an
   analog pad's ID (0x73), its right and left sticks. */
#include "pad.h"

#include "psx_hw.h"
#include "sio.h"

#define PAD_ID_ANALOG 0x73u

uint16_t pad_poll(uint8_t *right_x, uint8_t *right_y) {
  static const uint8_t command[9] = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
  uint8_t answer[9] = {0, 0, 0, 0xFF, 0xFF, 128, 128, 128, 128};
  SIO_MODE = 0x000D;
  SIO_BAUD = 0x0088;
  SIO_CTRL = SIO_CTRL_SELECT_PORT1;
  int n = 5;
  for (int i = 0; i < n; i++) {
    if (!sio_exchange(command[i], &answer[i]) && i < n - 1) break;
    if (i == 1 && answer[1] == PAD_ID_ANALOG) n = 9;
  }
  SIO_CTRL = 0;
  *right_x = answer[5];
  *right_y = answer[6];
  return (uint16_t)(answer[3] | (answer[4] << 8));
}
