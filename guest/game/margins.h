/* Things a game draws at the screen's edges that a native-wide picture must carry on into
   its margins, each submitted through a function of its own that game.toml names: a dark
   band along the bottom (a screen mask whose colour fills the margins beside it), a tile
   at either edge (repeated on into the margins) and a tile whose rows the margins beside
   it are cleared over (a reveal-clear rectangle). */
#ifndef MARGINS_INCLUDED
#define MARGINS_INCLUDED

#include <stdint.h>

#define MARGINS_PACKETS 0x8013D200u
#define MARGINS_BAND_Y 236
#define MARGINS_BAND_COLOUR RGB(40, 16, 24)
#define MARGINS_REPEAT_Y 44
#define MARGINS_REVEAL_Y 52
#define MARGINS_REVEAL_X 152

/* Links the band and the tiles in front of everything for this frame. */
void margins_draw(void);
/* The submissions (node header, word count), each called once its packet is filled. */
void margins_mask_add(uint32_t *header, uint32_t words);
void margins_repeat_add(uint32_t *header, uint32_t words);
void margins_reveal_add(uint32_t *header, uint32_t words);

#endif
