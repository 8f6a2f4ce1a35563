// High-quality shadow mixer (not built yet: off, the exact mix is always heard).
#include "runtime/audio/spu_shadow.h"

int spu_shadow_enabled() { return 0; }

void spu_shadow_reset() {}

void spu_shadow_process(int16_t *batch, int n) {
  (void)batch;
  (void)n;
}
