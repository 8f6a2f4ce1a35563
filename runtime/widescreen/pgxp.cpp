// Precise geometry in its neutral form: inactive, so every hand-off is ignored.
#include "runtime/widescreen/pgxp.h"

static int s_projection_tracking = 0;

int pgxp_set_enabled(int on) {
  (void)on;
  return 0;
}
void pgxp_set_projection_tracking(int on) { s_projection_tracking = on != 0; }
int pgxp_projection_tracking() { return s_projection_tracking; }

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t *px, int32_t *py,
                            uint16_t *depth) {
  (void)address, (void)word, (void)x, (void)y, (void)px, (void)py, (void)depth;
  return 0;
}
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y) {
  (void)address, (void)word, (void)x, (void)y;
  return 0;
}
int pgxp_load_projection(uint32_t address, uint32_t word, float out[4]) {
  (void)address, (void)word, (void)out;
  return 0;
}
void pgxp_note_rect_bypass(int through_triangles) { (void)through_triangles; }
void pgxp_note_triangle(int found) { (void)found; }
void pgxp_note_triangle_detail(const PgxpTriangleDetail *detail) { (void)detail; }
