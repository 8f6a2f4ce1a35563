// Code-modification tracking: dirty pages and the reference text of translated code.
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
