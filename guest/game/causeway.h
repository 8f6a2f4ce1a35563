/* A causeway running off to the right of the scene, far past the screen's edge. */
#ifndef CAUSEWAY_H
#define CAUSEWAY_H

/* Its one long triangle, drawn when the game's facing test finds it facing the camera. */
void causeway_draw(void);

/* Where the facing test runs from (see facing.S). */
#define FACING_TEST_ADDRESS 0x8013F100u

#endif
