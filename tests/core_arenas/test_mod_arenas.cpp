// Mod memory arenas from empty: allocation rules, the bus view of the used parts, the
// DMA address helpers, the snapshot section and the render-pass page log.
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "tests/core/fixtures/core_fixture.h"

using ModArenas = CoreTest;

static uint64_t fnv1a_through_bus() {
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint32_t a = 0x9F000000; psx_mod_arena_host_ptr(a & 0x1FFFFFFF, 1); a++)
    h = (h ^ (psx_read_byte(a) & 0xFF)) * 0x100000001B3ull;
  for (uint32_t a = 0x80800000; psx_mod_arena_host_ptr(a & 0x1FFFFFFF, 1); a++)
    h = (h ^ (psx_read_byte(a) & 0xFF)) * 0x100000001B3ull;
  return h;
}

// The arenas only grow for the life of the process, so one test walks their whole life.
TEST_F(ModArenas, LifecycleFromEmpty) {
  // Empty: expansion region 1 answers all ones, and there is no snapshot section.
  EXPECT_EQ(psx_read_word(0x1F000100), 0xFFFFFFFFu);
  EXPECT_EQ(psx_read_byte(0x1F000100), 0xFFu);
  EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
  EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);
  uint8_t header[16] = {1, 0, 0, 0, 0, 0, 0x80, 0};
  EXPECT_EQ(psx_mod_memory_snapshot_validate(header, sizeof header), 0);
  EXPECT_EQ(psx_mod_memory_snapshot_validate(nullptr, 0), 0);

  // Allocation rules.
  EXPECT_EQ(psx_mod_memory_alloc(0, 0), 0u);
  EXPECT_EQ(psx_mod_memory_alloc(4, 3), 0u);
  EXPECT_EQ(psx_mod_memory_alloc(4, 8192), 0u);
  EXPECT_EQ(psx_mod_memory_alloc(10, 0), 0x9F000000u);
  EXPECT_EQ(psx_mod_memory_alloc(4, 16), 0x9F000010u);
  psx_write_word(0x9F000000, 0x11223344);
  EXPECT_EQ(psx_read_word(0x1F000000), 0x11223344u);
  EXPECT_EQ(psx_read_half(0x1F000012), 0u);               // the last used bytes
  EXPECT_EQ(psx_read_word(0x1F000012), 0xFFFFFFFFu);      // runs past the used part
  EXPECT_EQ(psx_read_word(0x1F000014), 0xFFFFFFFFu);
  const uint32_t remaining = 0x100000 - 0x14;
  EXPECT_EQ(psx_mod_memory_alloc(remaining + 1, 0), 0u);
  EXPECT_EQ(psx_mod_memory_alloc(remaining, 0), 0x9F000014u);
  EXPECT_EQ(psx_mod_memory_alloc(1, 0), 0u);
  EXPECT_EQ(psx_read_word(0x1F0FFFFC), 0u);

  // The GPU-DMA arena and the addresses the DMA walk and the GPU use.
  EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(64, 4), 0x80800000u);
  EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80003C), 0x80003Cu);
  EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x800040), 0x000040u);
  EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x0180003C), 0x80003Cu);
  EXPECT_EQ(mod_memory_gpu_packet_key(0x8080003C), 0x80003Cu);
  EXPECT_EQ(mod_memory_gpu_packet_key(0x0180003C), 0x00003Cu);  // bits 23-28 must be exactly 1
  EXPECT_EQ(mod_memory_gpu_packet_key(0x80123456), 0x123454u);
  EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000, 64), 1);
  EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000, 65), 0);
  EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800010, 0), 0);
  EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x81800000, 4), 0);
  psx_write_word(0x80800010, 0xABCD);
  EXPECT_EQ(psx_read_word(0x00800010), 0xABCDu);
  EXPECT_EQ(psx_read_word(0x80800040), 0u);  // past the used part: unmapped

  // The snapshot section.
  const uint32_t size = psx_mod_memory_snapshot_bytes();
  ASSERT_EQ(size, 16u + 0x100000u + 64u);
  EXPECT_EQ(psx_mod_memory_layout_cookie(), 64u ^ (0x100000u * 16777619u) ^ 0x4D4F4402u);
  std::vector<uint8_t> snap(size);
  psx_mod_memory_snapshot_write(snap.data());
  EXPECT_EQ(snap[0], 1);
  EXPECT_EQ(snap[6], 0x80);
  EXPECT_EQ(snap[10], 0x10);
  EXPECT_EQ(snap[12], 64);
  EXPECT_EQ(psx_mod_memory_snapshot_validate(snap.data(), size), 1);
  EXPECT_EQ(psx_mod_memory_snapshot_validate(snap.data(), size - 1), 0);
  std::vector<uint8_t> bad = snap;
  bad[0] = 2;
  EXPECT_EQ(psx_mod_memory_snapshot_validate(bad.data(), size), 0);
  bad = snap;
  bad[12] = 60;  // other used sizes
  EXPECT_EQ(psx_mod_memory_snapshot_validate(bad.data(), size), 0);

  psx_write_word(0x9F000000, 0x55555555);
  psx_write_word(0x80800010, 0x66666666);
  ASSERT_EQ(psx_mod_memory_snapshot_read(snap.data(), size), 1);
  EXPECT_EQ(psx_read_word(0x9F000000), 0x11223344u);
  EXPECT_EQ(psx_read_word(0x80800010), 0xABCDu);

  // Digest over both used parts.
  EXPECT_EQ(render_pass_mod_arenas_hash(), fnv1a_through_bus());
  uint64_t digest = render_pass_mod_arenas_hash();

  // A render pass: arena stores go in after their page is saved once; other stores are
  // the pass's; rollback restores what was there before the first store.
  const uint64_t pages = g_render_pass_mod_pages;
  const uint64_t dropped = memory_render_pass_dropped_writes(5);
  timing_set_render_pass_active(1);
  psx_write_word(0x80800010, 1);
  psx_write_word(0x80800020, 2);
  psx_write_byte(0x9F000001, 3);
  psx_write_word(0x80001000, 4);
  timing_set_render_pass_active(0);
  EXPECT_EQ(g_render_pass_mod_pages, pages + 2);
  EXPECT_EQ(psx_read_word(0x80800010), 1u);
  EXPECT_EQ(psx_read_word(0x80800020), 2u);
  EXPECT_EQ(psx_read_word(0x80001000), 0u);
  EXPECT_EQ(memory_render_pass_dropped_writes(5), dropped + 1);
  EXPECT_NE(render_pass_mod_arenas_hash(), digest);
  render_pass_mod_arenas_rollback();
  EXPECT_EQ(psx_read_word(0x80800010), 0xABCDu);
  EXPECT_EQ(psx_read_word(0x80800020), 0u);
  EXPECT_EQ(psx_read_word(0x9F000000), 0x11223344u);
  EXPECT_EQ(render_pass_mod_arenas_hash(), digest);

  // A state restored inside a pass is undone by the rollback too.
  psx_write_word(0x9F000100, 0x77);
  timing_set_render_pass_active(1);
  ASSERT_EQ(psx_mod_memory_snapshot_read(snap.data(), size), 1);
  EXPECT_EQ(psx_read_word(0x9F000100), 0u);
  timing_set_render_pass_active(0);
  render_pass_mod_arenas_rollback();
  EXPECT_EQ(psx_read_word(0x9F000100), 0x77u);

  // Once a mod allocates more, older sections no longer fit.
  EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(4, 0), 0x80800040u);
  EXPECT_EQ(psx_mod_memory_snapshot_validate(snap.data(), size), 0);
  EXPECT_EQ(psx_mod_memory_snapshot_read(snap.data(), size), 0);
  EXPECT_EQ(psx_read_word(0x9F000100), 0x77u);
}
