/* The kite (see kite.h). Its four corners stay fixed in its own frame and the GTE's
   translation carries it round a circle at one depth, 83 units (8 % of its depth) a
   frame: each frame projects the same model points moved far more than the camera's
   motion explains, so a picture between two frames draws it anew halfway along. */
#include "kite.h"

#include "assets.h"
#include "display.h"
#include "gte.h"

#define KITE_DEPTH 1000
#define KITE_CENTRE_X (-200) /* screen (100, 118) at the kite's depth */
#define KITE_CENTRE_Y (-7)
#define KITE_RADIUS 213 /* 64 pixels */
#define KITE_STEP 64    /* of the sine table's 1024 steps a frame: 25 pixels */
#define KITE_HALF_W 16  /* 10 pixels across, 13 from tip to tail */
#define KITE_UP 18
#define KITE_DOWN 24
#define KITE_TINT RGB(255, 32, 32) /* the stones turned a kite's rust red */
#define GP0_TEXTURED_QUAD 0x2C000000u

void kite_draw(uint32_t frame) {
  const int32_t angle = (int32_t)(frame * KITE_STEP % SINE_STEPS);
  gte_ctrl_write(0, gte_pack(SINE_ONE, 0));
  gte_ctrl_write(1, 0);
  gte_ctrl_write(2, gte_pack(SINE_ONE, 0));
  gte_ctrl_write(3, 0);
  gte_ctrl_write(4, SINE_ONE);
  gte_ctrl_write(5, KITE_CENTRE_X + KITE_RADIUS * assets_sin(angle + SINE_STEPS / 4) / SINE_ONE);
  gte_ctrl_write(6, KITE_CENTRE_Y + KITE_RADIUS * assets_sin(angle) / SINE_ONE);
  gte_ctrl_write(7, KITE_DEPTH);
  /* Top, right, left, bottom: the order a textured quad takes its corners. */
  gte_vertex0(0, -KITE_UP, 0);
  gte_vertex1(KITE_HALF_W, 0, 0);
  gte_vertex2(-KITE_HALF_W, 0, 0);
  gte_command(GTE_RTPT);
  uint32_t xy[4];
  gte_data_read(12, xy[0]);
  gte_data_read(13, xy[1]);
  gte_data_read(14, xy[2]);
  gte_vertex0(0, KITE_DOWN, 0);
  gte_command(GTE_RTPS);
  gte_data_read(14, xy[3]);
  gte_command(GTE_AVSZ4);
  int32_t depth;
  gte_data_read(7, depth); /* OTZ: in front of the cube */
  uint32_t *p = display_packet(9, depth);
  if (!p) return;
  p[0] = GP0_TEXTURED_QUAD | KITE_TINT;
  p[1] = xy[0];
  p[2] = (uint32_t)TEX_CLUT << 16 | 20u << 8 | 20u; /* u, v inside the stones */
  p[3] = xy[1];
  p[4] = (uint32_t)TEX_PAGE << 16 | 32u << 8 | 30u;
  p[5] = xy[2];
  p[6] = 32u << 8 | 10u;
  p[7] = xy[3];
  p[8] = 44u << 8 | 20u;
}
