// The present image ring: thumbnail widths, the 600-slot window with its sequence
// numbers, freezing, and the pixel conversions both ways.
#include <vector>

#include "runtime/support/present_image_ring.h"
#include "runtime/support/psx_switch.h"
#include "tests/support/test_support.h"

TEST(PresentImageRing, ThumbnailWidths) {
  const struct {
    int w, h, thumb;
  } cases[] = {{640, 480, 160}, {320, 240, 160}, {5000, 100, 720}, {1, 1000, 1}, {368, 240, 184},
               {256, 240, 128}, {0, 240, 0},     {320, 0, 0},      {-4, 240, 0}, {1, 1, 120}};
  for (const auto &c : cases) EXPECT_EQ(present_image_ring_thumb_w(c.w, c.h), c.thumb) << c.w << "x" << c.h;
}

// The ring lives for the process: this test sees it before anything was pushed.
TEST(PresentImageRing, WindowOfSixHundredFreezeAndConversions) {
  uint32_t lo = 1, hi = 1, count = 1;
  EXPECT_EQ(present_image_ring_span(&lo, &hi, &count), 0u);
  EXPECT_EQ(lo, 0u);
  int min_seq = 1;
  EXPECT_EQ(present_image_ring_sequence_span(&min_seq, nullptr), 0u);
  std::vector<uint8_t> rgb;
  int w = 0, h = 0, tag = 0;
  EXPECT_EQ(present_image_ring_get_rgb(0, &rgb, &w, &h), 0);
  EXPECT_EQ(present_image_ring_get_sequence_rgb(1, &rgb, &w, &h, &tag), 0);

  ASSERT_EQ(present_image_ring_accepting(), 1);
  // One white pixel a row, the first image's top row black when read the right way up.
  std::vector<uint8_t> white(4 * 120, 0xFF);
  for (int i = 0; i < 4; i++) white[i] = 0;
  present_image_ring_push(100, white.data(), 1, 4, 0);
  ASSERT_EQ(present_image_ring_get_rgb(100, &rgb, &w, &h), 1);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 120);
  ASSERT_EQ(rgb.size(), 360u);
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[3], 248);
  EXPECT_EQ(rgb[4], 252);
  EXPECT_EQ(rgb[5], 248);
  present_image_ring_push(101, white.data(), 1, 4, 1);  // flipped: the black row is at the bottom
  ASSERT_EQ(present_image_ring_get_rgb(101, &rgb, &w, &h), 1);
  EXPECT_EQ(rgb[0], 248);
  EXPECT_EQ(rgb[359], 0);
  present_image_ring_push(102, nullptr, 1, 4, 0);       // ignored
  present_image_ring_push(102, white.data(), 0, 4, 0);  // ignored
  present_image_ring_push(102, white.data(), 721, 4, 0);
  EXPECT_EQ(present_image_ring_get_rgb(102, &rgb, &w, &h), 0);

  // A 640x480 ARGB image of four coloured quadrants becomes 160x120 of the same.
  std::vector<uint32_t> argb(640 * 480);
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) argb[y * 640 + x] = y < 240 ? (x < 320 ? 0xFFFF0000u : 0xFF00FF00u) : 0xFF0000FFu;
  argb[0] = 0xFF000000u;  // one dark pixel of the 4x4 box: the average drops a little
  present_image_ring_push_argb(200, argb.data(), 640, 480, 640);
  ASSERT_EQ(present_image_ring_get_rgb(200, &rgb, &w, &h), 1);
  EXPECT_EQ(w, 160);
  EXPECT_EQ((int)rgb[0], (255 * 15 / 16) & 0xF8);
  EXPECT_EQ((int)rgb[3], 248);                                  // red
  EXPECT_EQ((int)rgb[(159) * 3 + 1], 252);                      // green, top right
  EXPECT_EQ((int)rgb[(60 * 160) * 3 + 2], 248);                 // blue, bottom left
  present_image_ring_push_argb(201, argb.data(), 0, 480, 640);  // ignored
  EXPECT_EQ(present_image_ring_get_rgb(201, &rgb, &w, &h), 0);

  present_image_ring_set_frozen(1);
  EXPECT_EQ(present_image_ring_frozen(), 1);
  EXPECT_EQ(present_image_ring_accepting(), 0);
  present_image_ring_push(300, white.data(), 1, 4, 0);
  EXPECT_EQ(present_image_ring_get_rgb(300, &rgb, &w, &h), 0);
  present_image_ring_set_frozen(0);

  // Three images so far (sequence 1 to 3); 598 more make 601: the first is gone.
  for (int i = 0; i < 598; i++) present_image_ring_push(1000 + i, white.data(), 1, 4, 0);
  EXPECT_EQ(present_image_ring_span(&lo, &hi, &count), 600u);
  EXPECT_EQ(lo, 101u);
  EXPECT_EQ(hi, 1597u);
  EXPECT_EQ(present_image_ring_sequence_span(&min_seq, nullptr), 601u);
  EXPECT_EQ(min_seq, 2);
  EXPECT_EQ(present_image_ring_get_rgb(100, &rgb, &w, &h), 0);
  EXPECT_EQ(present_image_ring_get_sequence_rgb(1, &rgb, &w, &h, &tag), 0);
  ASSERT_EQ(present_image_ring_get_sequence_rgb(3, &rgb, &w, &h, &tag), 1);
  EXPECT_EQ(tag, 200);
  EXPECT_EQ(w, 160);
  // Unfreezing resumed at the same write position: sequence 601 is in the first slot.
  ASSERT_EQ(present_image_ring_get_sequence_rgb(601, &rgb, &w, &h, &tag), 1);
  EXPECT_EQ(tag, 1597);
}

// With the switch off nothing is stored.
TEST(PresentImageRing, SwitchedOffStoresNothing) {
  ScopedSwitch off(PSX_SW_PRESENT_IMAGE_RING, "0");
  uint32_t before = 0, after = 0;
  present_image_ring_span(nullptr, nullptr, &before);
  std::vector<uint8_t> px(4 * 120, 0xFF);
  present_image_ring_push(7777, px.data(), 1, 4, 0);
  EXPECT_EQ(present_image_ring_accepting(), 0);
  present_image_ring_span(nullptr, nullptr, &after);
  EXPECT_EQ(after, before);
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  EXPECT_EQ(present_image_ring_get_rgb(7777, &rgb, &w, &h), 0);
}
