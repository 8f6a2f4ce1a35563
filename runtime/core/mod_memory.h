// Mod memory arenas: guest memory the game does not know about, for mods' code, data
// and GPU packets. Two bump allocators mapped into free physical address space.
#pragma once
#include <cstdint>

#define PSX_MOD_MEMORY_BASE 0x1F000000u  // general arena, 1 MiB (guest 0x9F000000 + offset)
#define PSX_MOD_MEMORY_SIZE 0x100000u
#define PSX_MOD_GPU_DMA_BASE 0x00800000u  // GPU-DMA arena, 8 MiB (guest 0x80800000 + offset)
#define PSX_MOD_GPU_DMA_SIZE 0x800000u

extern uint64_t g_render_pass_mod_pages;  // arena pages saved for render-pass rollback

// Zeroed bytes; the guest address, or 0 for length 0, a bad alignment (0 or a power of
// two up to 4,096) or not enough room. There is no free.
uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);
// Both arenas empty again (before a new launch of the game; allocations start over).
void psx_mod_memory_reset();

// Canonical address for the DMA linked-list walk: arena addresses keep theirs, anything
// else is masked into RAM.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
// Canonical key of a GPU packet (as above, for addresses whose bits 23-28 equal 1).
uint32_t mod_memory_gpu_packet_key(uint32_t address);
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length);

// Host bytes behind an access of `width` bytes at physical `phys` when the whole access
// lies in the used part of an arena; null otherwise.
uint8_t *psx_mod_arena_host_ptr(uint32_t phys, uint32_t width);

// The snapshot section of the whole-machine state.
uint32_t psx_mod_memory_snapshot_bytes();
uint32_t psx_mod_memory_layout_cookie();
void psx_mod_memory_snapshot_write(uint8_t *buffer);
int psx_mod_memory_snapshot_validate(const uint8_t *buffer, uint32_t size);
int psx_mod_memory_snapshot_read(const uint8_t *buffer, uint32_t size);

// Render passes: a store into an arena page saves the page first (once per pass);
// 0 when the log cannot grow (the store must then be dropped).
int psx_mod_arena_save_page(uint8_t *host);
void render_pass_mod_arenas_rollback();
uint64_t render_pass_mod_arenas_hash();
