// Overlay capture (not active yet: transfers are not recorded).
#include "runtime/native/overlay_capture.h"

void overlay_capture_before_dma(uint32_t offset, uint32_t length) {
  (void)offset;
  (void)length;
}
void overlay_capture_on_dma(uint32_t offset, uint32_t length, const uint8_t *bytes) {
  (void)offset;
  (void)length;
  (void)bytes;
}
