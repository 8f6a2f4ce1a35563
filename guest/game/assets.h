/* The game's data files, read from its disc at start: the cube's texture (uploaded to
   VRAM with its palette) and the sine table the animation turns by. */
#ifndef ASSETS_H
#define ASSETS_H

#include <stdint.h>

/* Where the texture and its palette live in VRAM. */
#define TEX_X 640
#define TEX_Y 0
#define CLUT_X 640
#define CLUT_Y 480
#define TEX_PAGE (TEX_X / 64 | (TEX_Y / 256) << 4) /* 4-bit texels */
#define TEX_CLUT ((CLUT_Y) << 6 | (CLUT_X) / 16)

/* One turn is SINE_STEPS steps; sine values are fixed point with SINE_ONE = 1.0. */
#define SINE_STEPS 1024
#define SINE_ONE 4096

/* Reads both files from the disc and uploads the texture; 0 with the name of the file
   that failed in *failed. */
int assets_load(const char **failed);
/* Reads the panel overlay from the disc to its address; 0 when it is missing or too big. */
int assets_load_panel(void);
/* The texture's size in texels (square). */
uint32_t assets_texture_size(void);
/* sin and cos of `angle` steps (any integer; it wraps). */
int32_t assets_sin(int32_t angle);
int32_t assets_cos(int32_t angle);

#endif
