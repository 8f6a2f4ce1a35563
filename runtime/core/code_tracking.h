// Code-modification tracking: which RAM pages still hold the code that was translated.
#pragma once
#include <cstdint>

#include "psx_dispatch.h"

// DMA or host writes into RAM: translated code in the touched 4 KiB pages is no longer
// trusted (it runs in the interpreter until proven unchanged). Ranges outside RAM are ignored.
void dirty_ram_mark_executable_range(uint32_t address, uint32_t length);
// Takes ownership of `buffer` (new[]) as the pristine text image at `address`.
void dirty_ram_register_text_image(uint32_t address, uint8_t *buffer, uint32_t length);

// Clears all tracking (boot): dirty, text and overlay-watch bitmaps, page generations
// and the interpreter's page caches; steps the code generation.
void dirty_ram_reset_for_boot();
// Kernel bless back to not configured (boot).
void psx_kernel_bless_reset_for_boot();
// The store hooks, run by the bus for every RAM store at physical `phys`, in order:
// kernel area, text guard, interpreter page caches, overlay watch.
void dirty_ram_note_store(uint32_t phys, uint32_t value, uint32_t width);

// Whether code at the address must not run translated.
int dirty_ram_is_dirty(uint32_t address);
// May the game code starting at physical `phys` run translated.
int dirty_ram_text_native_ok(uint32_t phys);
// May a translated function whose source covers these ranges run.
int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange *ranges, uint32_t count);
// May the translated kernel body entered at this RAM address run (its RAM copy still
// equals the ROM).
int psx_kernel_bless_dispatchable(uint32_t address);
