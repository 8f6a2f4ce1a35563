// VRAM dirty-row tracking in neutral form: tracking stays off, so every row counts as
// dirty and marks record nothing.
#include "runtime/gpu/gpu_vram_dirty.h"

uint32_t g_psx_vram_dirty_tracking = 0;

void gpu_vram_dirty_mark_row_impl(uint32_t row) { (void)row; }
void gpu_vram_dirty_mark_all() {}
