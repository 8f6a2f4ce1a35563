// Mod memory arenas: the 1 MiB general arena at physical 0x1F000000 and the 8 MiB
// GPU-DMA arena at physical 0x800000 (bump allocators), their snapshot section, and the
// page log that lets a render pass undo its arena stores.
#include "runtime/core/mod_memory.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/core/timing.h"

// Hands out guest addresses backed by two static host arrays, each with a count of used bytes.
// Allocation raises a count, a reset zeroes both, and address translation, snapshots and the hash
// look no further than these counts. During a render pass a page must be saved before it is stored
// into: saving copies the whole page and sets its bit, and rollback copies the pages back and
// clears the bits. Reading a snapshot inside a pass goes through the same log, so it can be undone
// too.
static uint8_t mod_memory[PSX_MOD_MEMORY_SIZE];
static uint32_t mod_memory_used = 0;
static uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_SIZE];
static uint32_t mod_gpu_dma_memory_used = 0;

// Render-pass page log: one bit per 4 KiB page (general arena pages 0-255, then the
// GPU-DMA arena's pages from 256), and the saved copies in order of saving.
enum : uint32_t {
  kPage = 4096,
  kGeneralPages = PSX_MOD_MEMORY_SIZE / kPage,
  kLogBits = kGeneralPages + PSX_MOD_GPU_DMA_SIZE / kPage
};
struct SavedPage {
  uint8_t *host;
  uint32_t bit;
  uint8_t bytes[kPage];
};
// A set bit means the log already holds the page as it was before the pass changed it; saving it
// again would capture changed bytes.
static uint32_t s_rp_mod_bits[kLogBits / 32];
static SavedPage *s_rp_mod_log = nullptr;
static uint32_t s_rp_mod_n = 0, s_rp_mod_cap = 0;
uint64_t g_render_pass_mod_pages = 0;

static const uint32_t kSnapshotVersion = 1;
static const uint32_t kSnapshotHeader = 16;

// A failed request leaves `used` as it was. Rounding the offset also aligns the guest address,
// because both bases are multiples of 4,096. With 0x13 bytes used, 8 bytes at alignment 16 start
// at offset 0x20 and leave 0x28 used.
static uint32_t arena_alloc(uint8_t *arena, uint32_t capacity, uint32_t *used, uint32_t base, uint32_t length,
                            uint32_t alignment) {
  if (length == 0 || alignment > 4096 || (alignment & (alignment - 1)) != 0) return 0;
  uint64_t offset = *used;
  if (alignment) offset = (offset + alignment - 1) & ~(uint64_t)(alignment - 1);
  // The first test keeps the subtraction from wrapping when rounding has gone past the end.
  if (offset > capacity || capacity - offset < length) return 0;
  // Bytes from before a reset can still be here, since the reset drops only the counts.
  std::memset(arena + offset, 0, length);
  *used = (uint32_t)offset + length;
  return base + (uint32_t)offset;
}

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment) {
  return arena_alloc(mod_memory, PSX_MOD_MEMORY_SIZE, &mod_memory_used, 0x80000000u | PSX_MOD_MEMORY_BASE, length,
                     alignment);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment) {
  return arena_alloc(mod_gpu_dma_memory, PSX_MOD_GPU_DMA_SIZE, &mod_gpu_dma_memory_used,
                     0x80000000u | PSX_MOD_GPU_DMA_BASE, length, alignment);
}

void psx_mod_memory_reset() {
  mod_memory_used = 0;
  mod_gpu_dma_memory_used = 0;
}

// The aligned word at `address` (24-bit form) lies in the used GPU-DMA arena.
static int gpu_dma_word_in_use(uint32_t address) {
  uint32_t word = address & 0xFFFFFC;
  // The whole word must fit: with 0x10 bytes used, 0x80000C is accepted and 0x800010 is not.
  return word >= PSX_MOD_GPU_DMA_BASE && word - PSX_MOD_GPU_DMA_BASE + 4 <= mod_gpu_dma_memory_used;
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) {
  // Bits above 23 play no part here. An address past the used part falls through and loses bit 23,
  // so it ends up in RAM.
  if ((address & 0x800000) && gpu_dma_word_in_use(address)) return address & 0xFFFFFC;
  return address & g_psx_ram_mask & 0x7FFFFC;
}

uint32_t mod_memory_gpu_packet_key(uint32_t address) {
  // Bits 29-31 are ignored, so 0x80800010 and 0x00800010 share a key. The scratchpad's 0x1F800010
  // also has bit 23 set, but its field is 0x3F, which keeps it from being taken for an arena
  // address.
  if (((address >> 23) & 0x3F) == 1 && gpu_dma_word_in_use(address)) return address & 0xFFFFFC;
  return address & g_psx_ram_mask & 0x7FFFFC;
}

int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length) {
  if (length == 0 || ((address >> 23) & 0x3F) != 1) return 0;
  // The test above guarantees bit 23, so the subtraction cannot go below zero, and the 64-bit sum
  // below cannot wrap for a huge length.
  uint64_t offset = (address & 0xFFFFFF) - PSX_MOD_GPU_DMA_BASE;
  return offset + length <= mod_gpu_dma_memory_used;
}

uint8_t *psx_mod_arena_host_ptr(uint32_t phys, uint32_t width) {
  if (phys >= PSX_MOD_GPU_DMA_BASE && phys <= 0xFFFFFF) {
    uint64_t offset = phys - PSX_MOD_GPU_DMA_BASE;
    return offset + width <= mod_gpu_dma_memory_used ? mod_gpu_dma_memory + offset : nullptr;
  }
  // This needs no upper bound: the used count never exceeds the arena's size, so an address beyond
  // the arena fails the check below.
  if (phys >= PSX_MOD_MEMORY_BASE) {
    uint64_t offset = phys - PSX_MOD_MEMORY_BASE;
    return offset + width <= mod_memory_used ? mod_memory + offset : nullptr;
  }
  return nullptr;
}

// ---- snapshot section --------------------------------------------------------------

static void put_le32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

static uint32_t get_le32(const uint8_t *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint32_t psx_mod_memory_snapshot_bytes() {
  if (mod_memory_used == 0 && mod_gpu_dma_memory_used == 0) return 0;
  return kSnapshotHeader + mod_memory_used + mod_gpu_dma_memory_used;
}

// Depends on the two used counts alone, not on the contents. The multiplication keeps equal
// non-zero counts from simply cancelling in the XOR.
uint32_t psx_mod_memory_layout_cookie() {
  if (mod_memory_used == 0 && mod_gpu_dma_memory_used == 0) return 0;
  return mod_gpu_dma_memory_used ^ (mod_memory_used * 16777619u) ^ 0x4D4F4402u;
}

void psx_mod_memory_snapshot_write(uint8_t *buffer) {
  if (!buffer || psx_mod_memory_snapshot_bytes() == 0) return;
  put_le32(buffer, kSnapshotVersion);
  put_le32(buffer + 4, PSX_MOD_GPU_DMA_SIZE);
  put_le32(buffer + 8, mod_memory_used);
  put_le32(buffer + 12, mod_gpu_dma_memory_used);
  std::memcpy(buffer + kSnapshotHeader, mod_memory, mod_memory_used);
  std::memcpy(buffer + kSnapshotHeader + mod_memory_used, mod_gpu_dma_memory, mod_gpu_dma_memory_used);
}

// Accepts a section only while the arenas have the used counts it was written with, so the same
// allocations must be in place before a restore. With both arenas empty the expected size is 0 and
// nothing passes.
int psx_mod_memory_snapshot_validate(const uint8_t *buffer, uint32_t size) {
  if (!buffer || size < kSnapshotHeader || size != psx_mod_memory_snapshot_bytes()) return 0;
  return get_le32(buffer) == kSnapshotVersion && get_le32(buffer + 4) == PSX_MOD_GPU_DMA_SIZE &&
         get_le32(buffer + 8) == mod_memory_used && get_le32(buffer + 12) == mod_gpu_dma_memory_used;
}

// Saves every not yet saved page of an arena's used part for the render pass.
static int save_used_pages(uint8_t *arena, uint32_t used) {
  // Stepping from the arena's start also catches a partly used last page: 5,000 used bytes save
  // pages 0 and 1.
  for (uint32_t off = 0; off < used; off += kPage)
    if (!psx_mod_arena_save_page(arena + off)) return 0;
  return 1;
}

int psx_mod_memory_snapshot_read(const uint8_t *buffer, uint32_t size) {
  if (!psx_mod_memory_snapshot_validate(buffer, size)) return 0;
  // Both arenas are saved before either is overwritten, so a failure here returns with their
  // contents unchanged.
  if (timing_render_pass_active() &&
      !(save_used_pages(mod_memory, mod_memory_used) &&
        save_used_pages(mod_gpu_dma_memory, mod_gpu_dma_memory_used)))
    return 0;
  std::memcpy(mod_memory, buffer + kSnapshotHeader, mod_memory_used);
  std::memcpy(mod_gpu_dma_memory, buffer + kSnapshotHeader + mod_memory_used, mod_gpu_dma_memory_used);
  return 1;
}

// ---- render-pass page log ----------------------------------------------------------

int psx_mod_arena_save_page(uint8_t *host) {
  uint32_t bit;
  uint8_t *page;
  if (host >= mod_memory && host < mod_memory + PSX_MOD_MEMORY_SIZE) {
    bit = (uint32_t)(host - mod_memory) / kPage;
    page = mod_memory + (size_t)bit * kPage;
  } else if (host >= mod_gpu_dma_memory && host < mod_gpu_dma_memory + PSX_MOD_GPU_DMA_SIZE) {
    uint32_t p = (uint32_t)(host - mod_gpu_dma_memory) / kPage;
    bit = kGeneralPages + p;
    page = mod_gpu_dma_memory + (size_t)p * kPage;
  } else {
    return 0;
  }
  if (s_rp_mod_bits[bit / 32] & (1u << (bit % 32))) return 1;
  if (s_rp_mod_n == s_rp_mod_cap) {
    uint32_t cap = s_rp_mod_cap ? s_rp_mod_cap * 2 : 64;
    // When realloc fails the old block stays valid, so the pages already logged can still be
    // rolled back.
    void *grown = std::realloc(s_rp_mod_log, (size_t)cap * sizeof(SavedPage));
    if (!grown) return 0;
    s_rp_mod_log = (SavedPage *)grown;
    s_rp_mod_cap = cap;
  }
  SavedPage &e = s_rp_mod_log[s_rp_mod_n++];
  e.host = page;
  e.bit = bit;
  std::memcpy(e.bytes, page, kPage);
  s_rp_mod_bits[bit / 32] |= 1u << (bit % 32);
  g_render_pass_mod_pages++;
  return 1;
}

void render_pass_mod_arenas_rollback() {
  // Emptying the log this way also leaves the bitmap clear, so the next pass saves its pages
  // afresh. The buffer is kept for reuse, and the arenas' used counts are not touched.
  while (s_rp_mod_n > 0) {
    SavedPage &e = s_rp_mod_log[--s_rp_mod_n];
    std::memcpy(e.host, e.bytes, kPage);
    s_rp_mod_bits[e.bit / 32] &= ~(1u << (e.bit % 32));
  }
}

uint64_t render_pass_mod_arenas_hash() {
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint32_t i = 0; i < mod_memory_used; i++) h = (h ^ mod_memory[i]) * 0x100000001B3ull;
  for (uint32_t i = 0; i < mod_gpu_dma_memory_used; i++) h = (h ^ mod_gpu_dma_memory[i]) * 0x100000001B3ull;
  return h;
}
