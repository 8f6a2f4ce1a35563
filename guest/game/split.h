/* The game's two-view mode: the world drawn once for each of two players, in the left and
   right halves of the screen, with a black divider on the centre line between them and
   the match timer both players share straddling it at the top. */
#ifndef SPLIT_H
#define SPLIT_H

#include <stdint.h>

/* How many views the game draws (1 or 2), kept at a fixed place in RAM as the game's
   state word (game.toml's [netplay] split gate names it). */
#define SPLIT_VIEWS 0x80139800u
/* The divider: two columns either side of the centre line, the whole height. */
#define SPLIT_DIVIDER_X 159
#define SPLIT_DIVIDER_W 2
/* The timer panel: a backing with a bar across the centre line that widens by two
   columns a second, for SPLIT_TIMER_STEPS seconds, then starts again. */
#define SPLIT_TIMER_X 136
#define SPLIT_TIMER_Y 8
#define SPLIT_TIMER_W 48
#define SPLIT_TIMER_H 16
#define SPLIT_TIMER_BACKING RGB(72, 16, 24)
#define SPLIT_TIMER_BAR RGB(224, 200, 64)
#define SPLIT_TIMER_STEPS 20

/* Sets and reads the number of views. */
void split_set_views(uint32_t views);
uint32_t split_views(void);
/* Sends the ordering table drawn for view 0 (the left half) or 1 (the right one): the
   world as the single view draws it, clipped to the half and centred in it. */
void split_end_view(int view);
/* Links the divider and the timer panel (`seconds` into the two views) into this frame's
   shared layer, drawn over both views. */
void split_draw_shared(uint32_t seconds);

#endif
