// SPU diagnostics (not recording yet: the SPU logs its events here, nothing is kept).
#include "runtime/audio/spu_diag.h"

void spu_event_log(uint8_t kind, uint8_t voice, uint16_t pitch, uint32_t address, uint16_t adsr_lo,
                   uint16_t adsr_hi, uint16_t vol_l, uint16_t vol_r) {
  (void)kind;
  (void)voice;
  (void)pitch;
  (void)address;
  (void)adsr_lo;
  (void)adsr_hi;
  (void)vol_l;
  (void)vol_r;
}

void spu_event_reset() {}
