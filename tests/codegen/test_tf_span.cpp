// What a region's entry finds for its copies' loads and stores: the span of its bounded
// accesses (psx_tf_ram_span), refused wherever one of its bytes would not be plain RAM
// of one window and mirror, or a hook watches a page it stores into; and the window
// around a pointer (psx_tf_window_find), which never holds a watched page either.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/include/psx_cpu.h"

namespace {

// Pages 0x11 and 0x20 (the first of the bitmap's second word) watched, nothing else; the
// 2 MiB of RAM the machine starts with.
class TfSpan : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(saved_, g_psx_store_hook_pages, sizeof saved_);
    saved_mask_ = g_psx_ram_mask;
    memset(g_psx_store_hook_pages, 0, sizeof g_psx_store_hook_pages);
    g_psx_store_hook_pages[0] = 1u << 0x11;
    g_psx_store_hook_pages[1] = 1u;
    g_psx_ram_mask = 0x1FFFFF;
  }
  void TearDown() override {
    memcpy(g_psx_store_hook_pages, saved_, sizeof saved_);
    g_psx_ram_mask = saved_mask_;
  }

 private:
  uint32_t saved_[64];
  uint32_t saved_mask_;
};

constexpr int64_t kRefused = -1;

TEST_F(TfSpan, TheSpanIsPlainRamOfOneWindowAndMirror) {
  struct Case {
    const char *name;
    uint32_t base, lo, len, align;
    int stores;
    int64_t offset;  // where in RAM it starts, or refused
  } const cases[] = {
      {"a table in KSEG0", 0x80010000u, 0, 64, 3, 0, 0x10000},
      {"the same RAM through KUSEG", 0x00010000u, 0, 64, 3, 0, 0x10000},
      {"and through KSEG1", 0xA0010000u, 0, 64, 3, 0, 0x10000},
      {"offsets below the base", 0x80010040u, 0xFFFFFFC0u, 64, 3, 0, 0x10000},
      {"a base the words would be misaligned from", 0x80010002u, 0, 64, 3, 0, kRefused},
      {"a base bytes may use", 0x80010002u, 0, 64, 0, 0, 0x10002},
      {"the scratchpad", 0x1F800000u, 0, 64, 3, 0, kRefused},
      {"KSEG2", 0xC0000000u, 0, 64, 3, 0, kRefused},
      {"across the end of the first mirror", 0x801FFFF0u, 0, 32, 3, 0, kRefused},
      {"in the second mirror", 0x80200010u, 0, 16, 3, 0, 0x10},
      {"across the end of the RAM window", 0x807FFFF0u, 0, 32, 3, 0, kRefused},
      {"an address that wraps round into RAM", 0xFFFFFFF0u, 0x20, 16, 3, 0, 0x10},
      {"stores into a watched page", 0x80010F00u, 0, 0x200, 3, 1, kRefused},
      {"loads from it", 0x80010F00u, 0, 0x200, 3, 0, 0x10F00},
      {"stores beside it", 0x80010000u, 0, 0x1000, 3, 1, 0x10000},
      {"stores past it", 0x80012000u, 0, 0x1000, 3, 1, 0x12000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t *host = psx_tf_ram_span(c.base, c.lo, c.len, c.align, c.stores);
    if (c.offset == kRefused)
      EXPECT_EQ(host, nullptr);
    else
      EXPECT_EQ(host, g_psx_ram + c.offset);
  }
}

TEST_F(TfSpan, TheWindowIsTheMirrorOrTheUnwatchedPagesAroundThePointer) {
  struct Case {
    const char *name;
    uint32_t address;
    int stores;
    uint32_t first, len;  // len 0: no window
  } const cases[] = {
      {"loads: the whole first mirror", 0x80012345u, 0, 0x80000000u, 0x200000u},
      {"loads: the second", 0x80212345u, 0, 0x80200000u, 0x200000u},
      {"loads through KUSEG", 0x00012345u, 0, 0x00000000u, 0x200000u},
      {"not RAM", 0x1F800000u, 0, 0, 0},
      {"stores: between the watched pages", 0x80015000u, 1, 0x80012000u, 0xE000u},
      {"stores: in a watched page", 0x80011004u, 1, 0, 0},
      {"stores: below the first", 0x80010004u, 1, 0x80000000u, 0x11000u},
      {"stores: past the second, in the next word", 0x80021000u, 1, 0x80021000u, 0x1F000u},
      {"stores: at the end of RAM", 0x801FF000u, 1, 0x801E0000u, 0x20000u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t w = psx_tf_window_find(c.address, c.stores);
    EXPECT_EQ((uint32_t)w, c.len);
    if (c.len) {
      EXPECT_EQ((uint32_t)(w >> 32), c.first);
      uint32_t first = 0, len = 0;
      EXPECT_EQ(psx_tf_window(c.address, c.stores, 0, &first, &len), g_psx_ram + (c.first & 0x1FFFFFu));
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(len, c.len);
    }
    // One that must be aligned where the address is not: none.
    uint32_t first = 1, len = 1;
    psx_tf_window(c.address | 2, c.stores, 3, &first, &len);
    EXPECT_EQ(len, 0u);
  }
}

}  // namespace
