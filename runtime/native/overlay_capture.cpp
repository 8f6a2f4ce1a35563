// Overlay capture (not active yet: transfers are not recorded). Told of CD-ROM transfers
// into RAM through the DMA's capture hooks.
#include "runtime/native/overlay_capture.h"

#include "runtime/devices/dma.h"

void overlay_capture_before_dma(uint32_t offset, uint32_t length) {
  (void)offset;
  (void)length;
}

void overlay_capture_on_dma(uint32_t offset, uint32_t length, const uint8_t *bytes) {
  (void)offset;
  (void)length;
  (void)bytes;
}

void overlay_capture_install() {
  const DmaCaptureHooks hooks = {overlay_capture_before_dma, overlay_capture_on_dma};
  dma_set_capture_hooks(&hooks);
}
