/* Distant hills above the wall: a strip of flat tiles (16 columns each, heights from a
   list) that the camera pans across at 0.4 of its own speed. The strip's code works out
   from the camera which stretch of the strip the screen shows (see hills.S), and the
   tiles there are drawn; widescreen recognises that arithmetic and widens the stretch. */
#ifndef HILLS_H
#define HILLS_H

#include <stdint.h>

/* Where the strip's code runs from (see hills.S). */
#define HILLS_CODE_ADDRESS 0x8013F200u
/* The strip's packets: a table of each tile's packet offset (bytes from here), then the
   end offset, then the packets. */
#define HILLS_PACKETS 0x8013A000u
#define HILLS_TILES 40
/* The camera, a halfword in the scratchpad in 1/32 pixels. */
#define HILLS_CAMERA 0x1F800176u
#define HILLS_BOTTOM 100
#define HILLS_COLOUR RGB(48, 56, 104)

/* Links the strip's tiles the screen shows, then pans the camera on. */
void hills_draw(void);

#endif
