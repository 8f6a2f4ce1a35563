// Code-modification tracking: which RAM pages still hold the code that was translated.
// Dirty pages and a reference image of the game's text with per-page modified and
// diverged bits; kernel bless (kernel_bless.h) and the overlay watch (overlay_watch.h)
// keep the rest. Every RAM store of the bus feeds it.
#pragma once
#include <cstdint>

#include "psx_dispatch.h"

// Steps whenever dirty bits may have changed (hot readers keep the reference).
const uint32_t &dirty_ram_code_gen();
// The game's layout in physical RAM: where its text starts and where the overlay region
// (always treated as dirty) starts. Start-up sets both from the game's image and config.
uint32_t dirty_ram_overlay_region_floor();
uint32_t dirty_ram_text_image_lo();
void dirty_ram_set_overlay_region_floor(uint32_t phys);
void dirty_ram_set_text_image_lo(uint32_t phys);

// DMA or host writes into RAM: translated code in the touched 4 KiB pages is no longer
// trusted (it runs in the interpreter until proven unchanged). Ranges outside RAM are ignored.
void dirty_ram_mark_executable_range(uint32_t address, uint32_t length);
// The game image between its text start and the overlay floor is clean (game start).
void dirty_ram_clear_image_baseline();
// Save, restore and inspect the dirty bitmap (16 words for 2 MiB of RAM, 64 for 8 MiB).
const uint32_t *dirty_ram_get_bitmap();
uint32_t dirty_ram_get_bitmap_word(uint32_t index);
uint32_t dirty_ram_get_bitmap_word_count();
void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t count);

// Takes ownership of `buffer` (new[]) as the pristine text image at `address`; the
// runtime may rewrite it (text bless).
void dirty_ram_register_text_image(uint32_t address, uint8_t *buffer, uint32_t length);
int dirty_ram_text_image_registered();
// The runtime itself rewrote game text: the image follows.
void dirty_ram_text_bless(uint32_t address, const uint8_t *bytes, uint32_t length);
// Rebuilds the modified bits from RAM (after a state restore).
void dirty_ram_text_guard_resync_after_restore();

// Clears all tracking (boot): dirty, text and overlay-watch bitmaps, page generations
// and the interpreter's page caches; steps the code generation.
void dirty_ram_reset_for_boot();
// Reads "PSX_FORCE_INTERP" and "PSX_SHELLWIN_INTERP" and has kernel bless read its own
// (the machine reset does); kernel bless starts anew.
void dirty_ram_tracking_read_switches();
// "PSX_FORCE_INTERP" is on: no game code above the kernel's area runs translated.
int dirty_ram_force_interp();
// The store hooks, run by the bus for every RAM store at physical `phys`, in order:
// kernel area, text guard, interpreter page caches, overlay watch.
void dirty_ram_note_store(uint32_t phys, uint32_t value, uint32_t width);

// Whether code at the address must not run translated.
int dirty_ram_is_dirty(uint32_t address);
// Why stores into RAM page `page` (physical address >> 12) must reach the store hook:
// 0 they need not; kStoreHookExecuted only because the interpreter ran code there (a
// store forgets it); kStoreHookWatched for kernel pages, overlay-watched pages and text
// pages not yet known modified, whatever else holds.
enum : int { kStoreHookExecuted = 1, kStoreHookWatched = 2 };
int dirty_ram_page_store_hook(uint32_t page);
// May the game code starting at physical `phys` run translated.
int dirty_ram_text_native_ok(uint32_t phys);
// May a translated function whose source covers these ranges run: 0 no, 1 yes, 2 yes
// until the code generation steps (found from the page bits alone).
int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange *ranges, uint32_t count);

struct DirtyRamTextMismatch {
  uint32_t range_start, range_length, address;
  uint8_t ram_byte, image_byte;
};
uint64_t dirty_ram_text_native_blocked();
uint64_t dirty_ram_text_diverged_pages();
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);
void dirty_ram_text_exact_mismatch_stats(uint64_t *count, DirtyRamTextMismatch *last);
