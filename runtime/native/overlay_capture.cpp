// Overlay capture (not active yet: transfers are not recorded).
#include "runtime/native/overlay_capture.h"

#include "runtime/core/dirty_ram_dispatch.h"

// What the interpreter knew it ran in the range no longer holds once DMA overwrites it.
void overlay_capture_before_dma(uint32_t offset, uint32_t length) { dirty_ram_exec_bitmaps_clear_range(offset, length); }
void overlay_capture_on_dma(uint32_t offset, uint32_t length, const uint8_t *bytes) {
  (void)offset;
  (void)length;
  (void)bytes;
}
