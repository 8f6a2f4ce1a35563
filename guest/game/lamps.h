/* A row of lamp posts along the ground's far edge, from the right of the screen towards
   its centre, one post every 256 units of the game's draw distance (at most 16), each
   under a lamp. The count and the lamps' colour come from a routine the game calls where
   it lies in the executable (lamps.S), whose instructions game.toml names as mod sites. */
#ifndef LAMPS_H
#define LAMPS_H

#include <stdint.h>

/* The draw distance the game starts with: all 16 posts. A word of the executable's data
   (its address is in the symbol table), which a mod may set before the game starts. */
extern uint32_t lamps_draw_distance;

/* Links the posts this frame's draw distance reaches behind the cube, in front of the wall. */
void lamps_draw(void);

#endif
