// Guest access policy during render passes. Render passes are not built yet and never
// start, so no store arrives here: one that did would be dropped as unclassified, and
// every device read is allowed.
#include "runtime/render_passes/render_pass_access.h"

int render_pass_store_to(const RenderPassStoreContext *ctx, uint32_t address, uint32_t value, uint32_t width) {
  (void)ctx;
  (void)address;
  (void)value;
  (void)width;
  return 5;
}

int render_pass_mmio_read_allowed(uint32_t address, uint32_t width) {
  (void)address;
  (void)width;
  return 1;
}
