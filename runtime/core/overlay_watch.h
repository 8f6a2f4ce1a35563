// Overlay watch: the RAM pages that hold overlay code and their write generations.
#pragma once
#include <cstdint>

// Whether RAM page `page` (physical address >> 12) is watched.
int overlay_watch_page_watched(uint32_t page);
// Clears the watched pages and their generations (boot).
void overlay_watch_reset_for_boot();
// Overlay pages: registration, the per-page write generations and their sum over a range.
void overlay_watch_set_range(uint32_t address, uint32_t length);
void overlay_watch_clear_range(uint32_t address, uint32_t length);
void overlay_watch_note_write(uint32_t address, uint32_t width);
uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length);
void overlay_watch_invalidate_after_ram_restore();
