/* The picture: the GPU's display (320x240, two buffers one above the other in VRAM),
   the ordering table each frame's primitives are linked into by depth, the primitive
   buffer, and the uploads into VRAM. */
#ifndef DISPLAY_H
#define DISPLAY_H

#include <stdint.h>

#define SCREEN_W 320
#define SCREEN_H 240
/* Depth slots: 0 is drawn last (front), OT_LENGTH - 1 first (back). */
#define OT_LENGTH 256

/* GP0 words */
#define RGB(r, g, b) ((uint32_t)(r) | (uint32_t)(g) << 8 | (uint32_t)(b) << 16)
#define XY(x, y) (((uint32_t)(y) & 0xFFFF) << 16 | ((uint32_t)(x) & 0xFFFF))

/* Resets the GPU, sets the display mode and turns the display on. */
void display_init(void);
/* Starts a frame drawn into buffer 0 or 1: an empty ordering table and primitive buffer. */
void display_begin(int buffer);
/* Room for a primitive of `words` GP0 words, linked at depth slot `depth` (clamped to the
   table); null when the frame's primitive buffer is full. */
uint32_t *display_packet(uint32_t words, int32_t depth);
/* Links a primitive the caller keeps elsewhere (`words` GP0 words after its header word
   at `header`) at depth slot `depth`, as display_packet does. */
void display_link(uint32_t *header, uint32_t words, int32_t depth);
/* Sends the frame's ordering table to the GPU and waits until it is drawn. */
void display_end(void);
/* The same, drawn only into columns `left`..`right` of the screen and moved `offset_x`
   columns to the right. */
void display_end_area(int32_t left, int32_t right, int32_t offset_x);
/* Shows buffer 0 or 1. */
void display_show(int buffer);
/* Copies `w` x `h` halfwords (w even) to VRAM at (x, y). */
void display_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t *pixels);

#endif
