/* A copy of the shown picture drawn into the new one, as a game draws a trail or a
   mirrored strip: the shown picture's bottom band goes up into a strip across the screen.
   It is two textured rectangles of 15-bit texels read from the frame buffer on show (a
   texture page is 256 texels wide), submitted through a function that game.toml names
   as a feedback margin fill, so a native-wide picture copies the shown margins too. */
#ifndef FEEDBACK_INCLUDED
#define FEEDBACK_INCLUDED

#include <stdint.h>

/* The strip's packets, at a fixed place in RAM after the edge elements'. */
#define FEEDBACK_PACKETS 0x8013D300u
#define FEEDBACK_Y 64
#define FEEDBACK_ROWS 4
/* The shown picture's rows it copies (the edge elements' bottom band). */
#define FEEDBACK_SOURCE_Y 236

/* Links the strip in front of everything for this frame. */
void feedback_draw(void);
/* The submission (node header, word count), called once the rectangle is filled. */
void feedback_add(uint32_t *header, uint32_t words);

#endif
