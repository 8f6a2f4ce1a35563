// Overlay capture: notices code that DMA places in RAM so native modules can be built for it.
#pragma once
#include <cstdint>

// Installs the two below as the DMA's capture hooks (at start-up).
void overlay_capture_install();
// Before a DMA overwrites [offset, offset + length): keeps what is known of code run there
// (the DMA itself clears the interpreter's marks of what ran there).
void overlay_capture_before_dma(uint32_t offset, uint32_t length);
// After a DMA placed `length` bytes at `offset` (`bytes` points at them in RAM).
void overlay_capture_on_dma(uint32_t offset, uint32_t length, const uint8_t *bytes);
