// Guest access policy during render passes: what happens to guest stores and device
// reads while a pass re-executes a guest span.
#pragma once
#include <cstdint>

// Built by the bus's store hook for every store during a pass.
struct RenderPassStoreContext {
  uint8_t *ram;
  uint32_t ram_size;
  uint8_t *scratchpad;
  uint32_t scratchpad_size;  // 1024
  uint32_t cache_isolated;   // the store belongs to the instruction-cache model
  void (*mmio_write)(uint32_t address, uint32_t value, uint32_t width);
};

// -1 when stored, forwarded or swallowed; else the dropped-write class 0..5.
int render_pass_store_to(const RenderPassStoreContext *ctx, uint32_t address, uint32_t value, uint32_t width);
// 1 to allow a device-register read (always outside a pass).
int render_pass_mmio_read_allowed(uint32_t address, uint32_t width);
