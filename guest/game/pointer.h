/* The game's pointer: a small crosshair that an analog pad's right stick places on the
   screen (the stick's full travel spans the screen), hidden while the stick is centred. */
#ifndef POINTER_H
#define POINTER_H

#include <stdint.h>

#define POINTER_COLOUR RGB(255, 255, 255)
#define POINTER_ARM 4 /* pixels from the centre to each arm's end */

/* Links the pointer in front of everything for this frame's stick. */
void pointer_draw(uint8_t right_x, uint8_t right_y);

#endif
