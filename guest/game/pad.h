/* Pad 1, polled through the serial port's registers each frame as the memory card look
   is: its button word, and its right stick while it answers as an analog pad. */
#ifndef PAD_H
#define PAD_H

#include <stdint.h>

/* Pad 1's button word (active low; 0xFFFF when no pad answers); an analog pad's right
   stick (0-255 each way, 128 centred) goes into *right_x and *right_y, which stay 128
   for any other pad. */
uint16_t pad_poll(uint8_t *right_x, uint8_t *right_y);

#endif
