/* The ground: a field of flat cells in front of the camera, which sways from side to
   side and a little to and fro, a step at a time (a sway every 30 steps). Each corner of the field is
   projected once a frame by the GTE from its place on the field, and the cells are
   drawn from the projected corners, so the whole field moves as the camera does (the
   picture a 3-D game's terrain gives). One cell is marked in its own colour. */
#include "terrain.h"

#include "assets.h"
#include "display.h"
#include "gte.h"

#define TERRAIN_COLS 8 /* corners across */
#define TERRAIN_ROWS 5 /* corners from near to far */
#define TERRAIN_STEP_X 160
#define TERRAIN_STEP_Z 350
#define TERRAIN_BELOW 400     /* the field below the camera */
#define TERRAIN_DISTANCE 2000 /* the field's centre in front of it */
#define SWAY_X 120
#define SWAY_Z 80
#define SWAY_STEPS 30 /* the clouds pass in 150 steps: whole sways */
#define MARK_ROW 1
#define MARK_COL 3
#define GP0_FLAT_QUAD 0x28000000u

void terrain_draw(uint32_t step) {
  const int32_t angle = (int32_t)(step % SWAY_STEPS) * SINE_STEPS / SWAY_STEPS;
  const int32_t tx = SWAY_X * assets_sin(angle) / SINE_ONE;
  const int32_t tz = TERRAIN_DISTANCE + SWAY_Z * assets_sin(angle + SINE_STEPS / 4) / SINE_ONE;
  gte_ctrl_write(0, gte_pack(SINE_ONE, 0));
  gte_ctrl_write(1, 0);
  gte_ctrl_write(2, gte_pack(SINE_ONE, 0));
  gte_ctrl_write(3, 0);
  gte_ctrl_write(4, SINE_ONE);
  gte_ctrl_write(5, tx);
  gte_ctrl_write(6, TERRAIN_BELOW);
  gte_ctrl_write(7, tz);
  uint32_t xy[TERRAIN_ROWS][TERRAIN_COLS];
  for (int r = 0; r < TERRAIN_ROWS; r++)
    for (int c = 0; c < TERRAIN_COLS; c++) {
      const int32_t x = (2 * c - (TERRAIN_COLS - 1)) * TERRAIN_STEP_X / 2;
      const int32_t z = (2 * r - (TERRAIN_ROWS - 1)) * TERRAIN_STEP_Z / 2;
      gte_vertex0(x, 0, z);
      gte_command(GTE_RTPS);
      gte_data_read(14, xy[r][c]);
    }
  for (int r = 0; r + 1 < TERRAIN_ROWS; r++)
    for (int c = 0; c + 1 < TERRAIN_COLS; c++) {
      uint32_t *p = display_packet(5, OT_LENGTH - 3);
      if (!p) return;
      const uint32_t colour = r == MARK_ROW && c == MARK_COL ? RGB(40, 60, 250)
                              : (r + c) & 1                  ? RGB(50, 110, 60)
                                                             : RGB(30, 80, 45);
      p[0] = GP0_FLAT_QUAD | colour;
      p[1] = xy[r + 1][c];
      p[2] = xy[r + 1][c + 1];
      p[3] = xy[r][c];
      p[4] = xy[r][c + 1];
    }
}
