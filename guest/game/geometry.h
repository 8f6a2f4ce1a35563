/* The scene's 3-D part: the GTE's screen set-up and a textured cube turned by the frame
   number (or part of the way to the next), projected by the GTE and linked into the
   ordering table by depth. */
#ifndef GEOMETRY_H
#define GEOMETRY_H

#include <stdint.h>

/* Screen centre and projection distance into the GTE. */
void geometry_init(void);
/* The cube's visible faces for animation step `frame`, turned `phase` (0..65535, in
   1/65536 of a frame) of the way to the next: what a picture between two frames shows. */
void geometry_draw_cube(uint32_t frame, uint32_t phase);
/* Two beacons at the sides of the scene, just beyond the 4:3 screen's edges: each drawn
   only when its projected x passes the game's screen test. */
void geometry_draw_beacons(void);

/* Where the screen test runs from (see edge.S). */
#define EDGE_TEST_ADDRESS 0x8013F000u

#endif
