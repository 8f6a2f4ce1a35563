// GTE precision services in neutral form: no geometry correction, no precise words and
// no frame-generation sources until the GTE's precision tracking replaces them.
#include "runtime/core/gte_gpu.h"

int gte_geometry_correction_enabled() { return 0; }

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *z) {
  (void)address;
  (void)word;
  (void)x;
  (void)y;
  (void)z;
  return 0;
}

int gte_fg_source_enabled() { return 0; }

void gte_fg_source_set(int on) { (void)on; }

int gte_fg_source_lookup(uint32_t sxy, GteFgSource out[2]) {
  (void)sxy;
  (void)out;
  return 0;
}
