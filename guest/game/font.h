/* The game's text: a small 8x8 font of its own, uploaded into VRAM at start as a 4-bit
   texture, and a routine that prints a line of Shift-JIS text from RAM as 8x8 sprites,
   centred on the screen. */
#ifndef FONT_H
#define FONT_H

#include <stdint.h>

/* Where the font and its palette live in VRAM: 16 glyphs a row, 4 rows. */
#define FONT_X 704
#define FONT_Y 0
#define FONT_CLUT_X 656
#define FONT_CLUT_Y 480

/* Uploads the font and its palette. */
void font_init(void);
/* Links a line of `text` (Shift-JIS: full-width letters, digits, punctuation and the
   kana the game uses, or ASCII; up to the 0x00 byte) in front of everything drawn,
   centred at row `y`. Characters the font lacks are blanks. */
void font_print(const char *text, int32_t y);

#endif
