/* A cube of textured quads: its rotation built from the sine table, each face's corners
   projected with RTPT and RTPS, back faces dropped by NCLIP, and the face linked at the
   depth AVSZ4 gives. */
#include "geometry.h"

#include "assets.h"
#include "causeway.h"
#include "display.h"
#include "gte.h"
#include "psx_bios.h"

#define CUBE_HALF 200     /* model units */
#define CUBE_DISTANCE 1400 /* in front of the camera */
#define PROJECTION 300    /* screen distance (H) */
#define GP0_TEXTURED_QUAD 0x2C000000u

typedef int32_t matrix[3][3];

/* Corners: bit 0 x, bit 1 y, bit 2 z (set: positive). */
static int32_t corner(int index, int axis) { return (index >> axis) & 1 ? CUBE_HALF : -CUBE_HALF; }

/* Each face's corners in the order a textured quad takes them (top left, top right,
   bottom left, bottom right seen from outside), and its tint. */
static const struct {
  uint8_t corners[4];
  uint32_t tint;
} kFaces[6] = {
    {{0, 1, 2, 3}, RGB(128, 128, 128)}, /* z- */
    {{5, 4, 7, 6}, RGB(128, 96, 96)},   /* z+ */
    {{4, 0, 6, 2}, RGB(96, 128, 96)},   /* x- */
    {{1, 5, 3, 7}, RGB(96, 96, 128)},   /* x+ */
    {{4, 5, 0, 1}, RGB(128, 128, 80)},  /* y- */
    {{2, 3, 6, 7}, RGB(80, 128, 128)},  /* y+ */
};

#define BEACON_X 887 /* at the cube's depth: screen x 160 -+ 190 */
#define BEACON_Y 327 /* screen y 190 */
#define BEACON_W 10
#define BEACON_H 16
#define GP0_FLAT_QUAD 0x28000000u

extern const uint32_t edge_test_code[], edge_test_code_end[];
typedef int (*edge_test_fn)(int32_t x);

/* The screen test goes where it runs from; the cache must not answer with old code. */
static void install_edge_test(void) {
  uint32_t *to = (uint32_t *)EDGE_TEST_ADDRESS;
  for (const uint32_t *w = edge_test_code; w != edge_test_code_end; w++) *to++ = *w;
  bios_flush_cache();
}

void geometry_init(void) {
  install_edge_test();
  gte_ctrl_write(24, (uint32_t)(SCREEN_W / 2) << 16); /* OFX, 16.16 */
  gte_ctrl_write(25, (uint32_t)(SCREEN_H / 2) << 16); /* OFY */
  gte_ctrl_write(26, PROJECTION);                     /* H */
  gte_ctrl_write(30, 128);                            /* ZSF4: OTZ = the average depth / 8 */
}

static void multiply(matrix out, const matrix a, const matrix b) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      int32_t sum = 0;
      for (int k = 0; k < 3; k++) sum += a[i][k] * b[k][j];
      out[i][j] = sum >> 12;
    }
}

/* sin and cos of an angle in 1/65536 of a step, between the table's steps on a straight
   line (a whole step gives the table's value). The angle wraps with the table. */
static int32_t sin_fine(uint32_t angle) {
  const int32_t a = (int32_t)(angle >> 16), f = (int32_t)(angle & 0xFFFFu);
  const int32_t s0 = assets_sin(a), s1 = assets_sin(a + 1);
  return s0 + (((s1 - s0) * f) >> 16);
}
static int32_t cos_fine(uint32_t angle) { return sin_fine(angle + ((uint32_t)SINE_STEPS << 14)); }

/* Turned about y by `yaw`, then about x by `pitch` (both in 1/65536 steps), into the GTE
   with the translation that puts the cube in front of the camera. */
static void load_transform(uint32_t yaw, uint32_t pitch) {
  int32_t sy = sin_fine(yaw), cy = cos_fine(yaw), sx = sin_fine(pitch), cx = cos_fine(pitch);
  const matrix about_y = {{cy, 0, sy}, {0, SINE_ONE, 0}, {-sy, 0, cy}};
  const matrix about_x = {{SINE_ONE, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
  matrix m;
  multiply(m, about_x, about_y);
  gte_ctrl_write(0, gte_pack(m[0][0], m[0][1]));
  gte_ctrl_write(1, gte_pack(m[0][2], m[1][0]));
  gte_ctrl_write(2, gte_pack(m[1][1], m[1][2]));
  gte_ctrl_write(3, gte_pack(m[2][0], m[2][1]));
  gte_ctrl_write(4, (uint32_t)(m[2][2] & 0xFFFF));
  gte_ctrl_write(5, 0);
  gte_ctrl_write(6, 0);
  gte_ctrl_write(7, CUBE_DISTANCE);
}

static void draw_face(int f, uint32_t uv_max) {
  const uint8_t *c = kFaces[f].corners;
  gte_vertex0(corner(c[0], 0), corner(c[0], 1), corner(c[0], 2));
  gte_vertex1(corner(c[1], 0), corner(c[1], 1), corner(c[1], 2));
  gte_vertex2(corner(c[2], 0), corner(c[2], 1), corner(c[2], 2));
  gte_command(GTE_RTPT);
  gte_command(GTE_NCLIP);
  int32_t winding;
  gte_data_read(24, winding); /* MAC0 */
  if (winding <= 0) return;   /* facing away */
  uint32_t xy[4];
  gte_data_read(12, xy[0]);
  gte_data_read(13, xy[1]);
  gte_data_read(14, xy[2]);
  gte_vertex0(corner(c[3], 0), corner(c[3], 1), corner(c[3], 2));
  gte_command(GTE_RTPS);
  gte_data_read(14, xy[3]);
  gte_command(GTE_AVSZ4);
  int32_t depth;
  gte_data_read(7, depth); /* OTZ */
  uint32_t *p = display_packet(9, depth);
  if (!p) return;
  p[0] = GP0_TEXTURED_QUAD | kFaces[f].tint;
  p[1] = xy[0];
  p[2] = (uint32_t)TEX_CLUT << 16;
  p[3] = xy[1];
  p[4] = (uint32_t)TEX_PAGE << 16 | uv_max;
  p[5] = xy[2];
  p[6] = uv_max << 8;
  p[7] = xy[3];
  p[8] = uv_max << 8 | uv_max;
}

void geometry_draw_beacons(void) {
  gte_ctrl_write(0, gte_pack(SINE_ONE, 0));
  gte_ctrl_write(1, 0);
  gte_ctrl_write(2, gte_pack(SINE_ONE, 0));
  gte_ctrl_write(3, 0);
  gte_ctrl_write(4, SINE_ONE);
  gte_ctrl_write(5, 0);
  gte_ctrl_write(6, 0);
  gte_ctrl_write(7, CUBE_DISTANCE);
  for (int side = -1; side <= 1; side += 2) {
    gte_vertex0(side * BEACON_X, BEACON_Y, 0);
    gte_command(GTE_RTPS);
    uint32_t xy;
    gte_data_read(14, xy);
    const int32_t x = (int16_t)xy, y = (int16_t)(xy >> 16);
    if (!((edge_test_fn)EDGE_TEST_ADDRESS)(x)) continue;
    uint32_t *p = display_packet(5, OT_LENGTH - 3);
    if (!p) return;
    p[0] = GP0_FLAT_QUAD | RGB(250, 210, 40);
    p[1] = XY(x - BEACON_W / 2, y - BEACON_H);
    p[2] = XY(x + BEACON_W / 2, y - BEACON_H);
    p[3] = XY(x - BEACON_W / 2, y);
    p[4] = XY(x + BEACON_W / 2, y);
  }
}

void geometry_draw_cube(uint32_t frame, uint32_t phase) {
  /* The causeway first: the cube's transform is the one the GTE keeps. */
  causeway_draw();
  phase &= 0xFFFFu;
  load_transform((frame * 6u << 16) + 6u * phase, ((frame * 4u + 96u) << 16) + 4u * phase);
  uint32_t uv_max = assets_texture_size() - 1;
  for (int f = 0; f < 6; f++) draw_face(f, uv_max);
}
