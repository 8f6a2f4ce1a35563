/* The scene's 3-D part: the GTE's screen set-up and a textured cube turned by the frame
   number, projected by the GTE and linked into the ordering table by depth. */
#ifndef GEOMETRY_H
#define GEOMETRY_H

#include <stdint.h>

/* Screen centre and projection distance into the GTE. */
void geometry_init(void);
/* The cube's visible faces for animation step `frame`. */
void geometry_draw_cube(uint32_t frame);

#endif
