// Texture banks and their packets: banks are defined once, ids alias by their low 16
// bits, a resolver defines missing banks on demand, packets are recognised only inside a
// registered range with their trailer checked value by value, at most 16 ranges exist,
// and a new launch empties the arena with its ranges so allocation starts over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_services.h"

namespace {

// Consecutive values make each texel distinct: texels(8, 100) gives 100 to 107. The cast wraps
// past 65535.
std::vector<uint16_t> texels(uint32_t n, uint16_t first) {
  std::vector<uint16_t> v(n);
  for (uint32_t i = 0; i < n; i++) v[i] = (uint16_t)(first + i);
  return v;
}

// Copies the bit pattern, because guest memory is written in integer words. Converting the value
// would turn 0.5 into 0, and reading through a cast pointer would break the aliasing rules.
uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// A bank packet (bank id in bytes 15 and 27) with a trailer at `at`.
void write_packet(uint32_t at, uint16_t id, const float w[3], const float xy[6]) {
  // The id is split over the top bytes of words 3 and 6. For 0x1234, 0x34 lands in byte 15 and
  // 0x12 in byte 27, as guest words are little-endian.
  const uint32_t words[9] = {0x34808080u, 0, 0, (uint32_t)(id & 0xFF) << 24 | 0x808080u, 0, 0,
                             (uint32_t)(id >> 8) << 24 | 0x808080u, 0, 0};
  for (uint32_t i = 0; i < 9; i++) psx_write_word(at + 4 * i, words[i]);
  // The trailer follows the nine words: the tag at offset 36, three w values from 40 and six
  // coordinates from 52. The packet ends at 76, which fits the 80 bytes allocated by the test.
  psx_write_word(at + 36, 0x48545031u);
  for (uint32_t i = 0; i < 3; i++) psx_write_word(at + 40 + 4 * i, bits_of(w[i]));
  for (uint32_t i = 0; i < 6; i++) psx_write_word(at + 52 + 4 * i, bits_of(xy[i]));
}

int g_resolved = 0;
void resolve(uint64_t id, int *, int *) {
  g_resolved++;
  const std::vector<uint16_t> px = texels(4, 7);
  psx_mod_define_texture_bank((uint32_t)id, 2, 2, px.data());
}

}  // namespace

TEST(ModTextureBanks, BanksAreDefinedOnceAndAliasByTheirLowBits) {
  mod_texture_banks_session_reset();
  const std::vector<uint16_t> a = texels(8, 100);
  std::vector<uint16_t> b = a;
  b[5]++;
  // Only the low 16 bits count, and those of 0x10000 are zero.
  EXPECT_EQ(psx_mod_define_texture_bank(0x10000, 4, 2, a.data()), 0) << "id 0 is never used";
  EXPECT_EQ(psx_mod_define_texture_bank(3, 0, 2, a.data()), 0);
  EXPECT_EQ(psx_mod_define_texture_bank(3, 1025, 1, a.data()), 0);
  ASSERT_EQ(psx_mod_define_texture_bank(0x10003, 4, 2, a.data()), 1);
  EXPECT_EQ(psx_mod_define_texture_bank(3, 4, 2, a.data()), 1) << "identical texels";
  EXPECT_EQ(psx_mod_define_texture_bank(3, 4, 2, b.data()), 0) << "never replaced";
  // The eight texels are the same but the shape is 2 by 4 instead of 4 by 2, so this is a
  // different definition and is refused.
  EXPECT_EQ(psx_mod_define_texture_bank(3, 2, 4, a.data()), 0);
  int32_t w = -1, h = -1;
  const uint16_t *px = mod_texture_bank_pixels(3, &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(px[5], a[5]) << "the first definition stays";

  // A missing bank: the resolver is asked, once per use, and defines it.
  g_resolved = 0;
  // No resolver is set yet, so the lookup fails and also zeroes the sizes left over from bank 3.
  EXPECT_EQ(mod_texture_bank_pixels(9, &w, &h), nullptr);
  EXPECT_EQ(w, 0);
  psx_mod_set_texture_bank_resolver(resolve);
  ASSERT_NE(mod_texture_bank_pixels(9, &w, &h), nullptr);
  EXPECT_EQ(g_resolved, 1);
  EXPECT_EQ(w, 2);
  ASSERT_NE(mod_texture_bank_pixels(9, &w, &h), nullptr);
  EXPECT_EQ(g_resolved, 1) << "defined now";

  EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0) << "batching starts off";
  psx_mod_set_texture_bank_batching(1);
  EXPECT_EQ(mod_texture_bank_batchable(1, 0, 3), 1);
  EXPECT_EQ(mod_texture_bank_batchable(1, 0, 2), 0);
  EXPECT_EQ(mod_texture_bank_batchable(1, 1, 0), 0);
  EXPECT_EQ(mod_texture_bank_batchable(0, 0, 0), 0);
  mod_texture_banks_session_reset();
  EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0) << "a launch switches batching off";
}

TEST(ModTextureBanks, PacketsAreReadOnlyInsideTheirRanges) {
  mod_texture_banks_session_reset();
  // 39 bytes cannot hold the 36 bytes of the nine words and the four-byte tag. A refusal returns
  // address 0.
  EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u);
  const uint32_t range = psx_mod_alloc_texture_packet_memory(80, 4);
  ASSERT_EQ(range, 0x80800000u);
  const float w[3] = {1.0f, 0.5f, 0.25f}, xy[6] = {-10.5f, 3.25f, 100.0f, 20.0f, 2048.0f, -2048.0f};
  write_packet(range, 0x1234, w, xy);
  uint32_t words[9];
  for (uint32_t i = 0; i < 9; i++) words[i] = psx_read_word(range + 4 * i);
  // The address serves the range check while the id comes from the words passed in. The cases
  // below can therefore change the array or the address without rewriting guest memory.
  EXPECT_EQ(mod_texture_packet_bank(range, words, 9), 0x1234);
  EXPECT_EQ(mod_texture_packet_bank(range, words, 8), 0);
  words[0] = 0x30808080u;
  EXPECT_EQ(mod_texture_packet_bank(range, words, 9), 0) << "not a textured shaded triangle";
  // The two lowest command bits may be set, so 0x37 is accepted like 0x34, whereas 0x30 lacks the
  // textured bit.
  words[0] = 0x37808080u;
  // The nine words take 36 bytes, so a start at 44 ends exactly at 80. A start at 48 would end at
  // 84 and is refused.
  EXPECT_EQ(mod_texture_packet_bank(range + 44, words, 9), 0x1234) << "its last word ends the range";
  EXPECT_EQ(mod_texture_packet_bank(range + 48, words, 9), 0) << "4 bytes further";
  EXPECT_EQ(mod_texture_packet_bank(0x80010000u, words, 9), 0) << "main RAM is no packet range";

  float got_w[3], got_xy[6];
  ASSERT_EQ(mod_texture_packet_precision(range, got_w, got_xy), 1);
  EXPECT_EQ(got_w[2], 0.25f);
  EXPECT_EQ(got_xy[0], -10.5f);
  EXPECT_EQ(got_xy[5], -2048.0f);
  // Offsets 48 and 40 hit the third and first w, 60 and 52 the third and first coordinate. A w of
  // 0 or 1.5 and a coordinate of 2048.5 are refused, though 1.0 and 2048.0 passed above. NaN
  // compares false with everything, so a check that only looks for values beyond the limits would
  // let it through.
  struct Bad {
    uint32_t offset;
    float value;
  } bad[] = {{36 + 4 + 8, 0.0f}, {36 + 4, 1.5f}, {36 + 16 + 8, 2048.5f}, {36 + 16, NAN}};
  for (const Bad &c : bad) {
    SCOPED_TRACE(c.offset);
    // The packet is written afresh each time, so exactly one value is wrong per case.
    write_packet(range, 0x1234, w, xy);
    psx_write_word(range + c.offset, bits_of(c.value));
    EXPECT_EQ(mod_texture_packet_precision(range, got_w, got_xy), 0);
  }
  write_packet(range, 0x1234, w, xy);
  psx_write_word(range + 36, 0x48545032u);
  EXPECT_EQ(mod_texture_packet_precision(range, got_w, got_xy), 0) << "another tag";
}

TEST(ModTextureBanks, SixteenRangesUntilTheNextLaunch) {
  mod_texture_banks_session_reset();
  const uint32_t first = psx_mod_alloc_texture_packet_memory(64, 16);
  ASSERT_EQ(first, 0x80800000u);
  for (int i = 1; i < 16; i++) ASSERT_NE(psx_mod_alloc_texture_packet_memory(64, 16), 0u) << i;
  EXPECT_EQ(psx_mod_alloc_texture_packet_memory(64, 16), 0u) << "the 17th, though the arena has room";
  // Memory allocated for plain GPU DMA still succeeds, so the limit counts packet ranges and not
  // the space used.
  EXPECT_NE(psx_mod_alloc_gpu_dma_memory(64, 16), 0u);
  mod_texture_banks_session_reset();
  EXPECT_EQ(psx_mod_alloc_texture_packet_memory(64, 16), first) << "a relaunch allocates afresh";
  uint32_t words[9] = {0x34000000u};
  EXPECT_EQ(mod_texture_packet_bank(first + 64, words, 9), 0) << "the old ranges are gone";
}
