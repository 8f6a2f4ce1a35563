// Code-modification tracking: which RAM pages still hold the code that was translated.
#pragma once
#include <cstdint>

// DMA or host writes into RAM: translated code in the touched 4 KiB pages is no longer
// trusted (it runs in the interpreter until proven unchanged). Ranges outside RAM are ignored.
void dirty_ram_mark_executable_range(uint32_t address, uint32_t length);
// Takes ownership of `buffer` (new[]) as the pristine text image at `address`.
void dirty_ram_register_text_image(uint32_t address, uint8_t *buffer, uint32_t length);
