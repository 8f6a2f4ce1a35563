// Code-modification tracking: dirty pages and the reference text of translated code.
// Not built yet: nothing is tracked, so all translated code counts as current (the
// kernel bodies as blessed) and every store hook is empty.
#include "runtime/core/code_tracking.h"

void dirty_ram_mark_executable_range(uint32_t address, uint32_t length) {
  (void)address;
  (void)length;
}

void dirty_ram_register_text_image(uint32_t address, uint8_t *buffer, uint32_t length) {
  (void)address;
  (void)length;
  delete[] buffer;
}

void dirty_ram_reset_for_boot() {}

void psx_kernel_bless_reset_for_boot() {}

void dirty_ram_note_store(uint32_t phys, uint32_t value, uint32_t width) {
  (void)phys;
  (void)value;
  (void)width;
}

int dirty_ram_is_dirty(uint32_t address) {
  (void)address;
  return 0;
}

int dirty_ram_text_native_ok(uint32_t phys) {
  (void)phys;
  return 1;
}

int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange *ranges, uint32_t count) {
  return ranges && count > 0;
}

int psx_kernel_bless_dispatchable(uint32_t address) {
  (void)address;
  return 1;
}
