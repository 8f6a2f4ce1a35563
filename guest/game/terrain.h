/* The ground's field of cells, projected by the GTE from a camera that sways. */
#ifndef TERRAIN_H
#define TERRAIN_H

#include <stdint.h>

/* The field as the camera sees it at sway step `step`. */
void terrain_draw(uint32_t step);

#endif
