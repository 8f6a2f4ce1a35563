/* A string of flags across the sky at the world's left end, drawn as a second background
   layer of the cloud layer's engine (its record follows the clouds' in the layer table)
   that scrolls at half the clouds' speed. Its packets go up between two functions of
   their own, as a 2D engine brackets each layer it draws: game.toml names them as the
   layer brackets, so a wide view gives the layer a view of its own, which reveals nothing
   past its ends. */
#ifndef BUNTING_H
#define BUNTING_H

#include <stdint.h>

/* The layer's index in the layer table and its record (84 bytes on from the clouds'). */
#define BUNTING_LAYER_INDEX 1
#define BUNTING_LAYER (0x8013B000u + 84u)
/* The layer spans two map pages: 512 pixels; the rope runs from its left end. */
#define BUNTING_LAYER_WIDTH 512
#define BUNTING_ROPE_WIDTH 480
#define BUNTING_ROPE_Y 32
#define BUNTING_FLAG_TOP 34
#define BUNTING_FLAG_BOTTOM 40

/* The clouds, then the bunting in front of them. */
void bunting_draw(void);
/* The brackets around a layer's packets: its index, the command word of its first packet
   and the mask of layers with a view of their own; then its index and the address past
   its last packet. They do nothing themselves. */
void bunting_layer_begin(uint32_t index, const uint32_t *first, uint32_t independent);
void bunting_layer_end(uint32_t index, const uint32_t *end);

#endif
