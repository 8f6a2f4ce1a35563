// The frame blender and the flash guard: the first frame passes, the byte averages, the
// limit's clamping, a black-to-white cut eased over two frames, and alternating flashes.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/runtime_ui/flash_guard.h"
#include "runtime/runtime_ui/frame_filters.h"

namespace {
// The filters take the pitch in bytes, so the W * 4 passed with these sizes is 64, a row without
// padding.
constexpr int W = 16, H = 8;
std::vector<uint32_t> frame(uint32_t v) { return std::vector<uint32_t>((size_t)W * H, v); }
}  // namespace

TEST(FrameBlend, AveragesEachByteRoundingDown) {
  VarnFrameBlend *b = varn_frame_blend_create();
  // Worked per byte: (0x00 + 0xFF) / 2 is 127.5, kept as 0x7F, and (1 + 2) / 2 is 1.5, kept as 1.
  const struct {
    uint32_t a, b, want;
  } cases[] = {{0x00000000u, 0xFFFFFFFFu, 0x7F7F7F7Fu}, {0x00000001u, 0x00000002u, 0x00000001u}};
  for (const auto &c : cases) {
    // Without the reset the second case's f1 would be blended with the frame stored by the first
    // case and return 1.
    varn_frame_blend_reset(b);
    std::vector<uint32_t> f1 = frame(c.a), f2 = frame(c.b);
    EXPECT_EQ(varn_frame_blend_apply(b, f1.data(), W, H, W * 4), 0) << "the first frame passes";
    EXPECT_EQ(f1[0], c.a);
    EXPECT_EQ(varn_frame_blend_apply(b, f2.data(), W, H, W * 4), 1);
    EXPECT_EQ(f2[0], c.want);
  }
  std::vector<uint32_t> held = frame(0);
  // The result shows which frame is stored: the input 2 gives (0 + 2) / 2 = 1, while the blended
  // output 1 would have given 0.
  EXPECT_EQ(varn_frame_blend_apply_holding(b, held.data(), W, H, W * 4), 1);
  EXPECT_EQ(held[0], 0x00000001u) << "against the stored frame (2), which is kept";
  std::vector<uint32_t> small((size_t)4 * 4, 0);
  EXPECT_EQ(varn_frame_blend_apply_holding(b, small.data(), 4, 4, 16), 0) << "a new size resets";
  // A row of 4 pixels needs 16 bytes, so a pitch of 15 is refused with 0.
  EXPECT_EQ(varn_frame_blend_apply(b, small.data(), 4, 4, 15), 0) << "short pitch";
  varn_frame_blend_destroy(b);
}

TEST(FlashGuard, LimitIsClamped) {
  VarnFlashGuard *g = varn_flash_guard_create();
  EXPECT_EQ(varn_flash_guard_get_limit(g), 12);
  varn_flash_guard_set_limit(g, 300);
  EXPECT_EQ(varn_flash_guard_get_limit(g), 255);
  varn_flash_guard_set_limit(g, -5);
  EXPECT_EQ(varn_flash_guard_get_limit(g), 0);
  std::vector<uint32_t> f = frame(0), w = frame(0xFFFFFFFFu);
  // The black frame gives the guard something to compare with. The white one after it is a full
  // 255 jump, so only the zero limit can let it through.
  EXPECT_EQ(varn_flash_guard_apply(g, f.data(), W, H, W * 4), 0);
  EXPECT_EQ(varn_flash_guard_apply(g, w.data(), W, H, W * 4), 0) << "limit 0 switches it off";
  EXPECT_EQ(w[0], 0xFFFFFFFFu);
  varn_flash_guard_destroy(g);
}

TEST(FlashGuard, ACutIsEasedOverTwoFramesThenPasses) {
  VarnFlashGuard *g = varn_flash_guard_create();
  std::vector<uint32_t> black = frame(0xFF000000u);
  EXPECT_EQ(varn_flash_guard_apply(g, black.data(), W, H, W * 4), 0);
  // The limit stays at its default of 12. Each step counts from the frame last shown, not from the
  // input: 0 to 11, then 11 to 22. The third frame passes although 22 to 255 is still a large
  // jump.
  const uint32_t want[] = {0xFF0B0B0Bu, 0xFF161616u, 0xFFFFFFFFu};  // 11, 22, then unchanged
  const int limited[] = {1, 1, 0};
  for (int i = 0; i < 3; i++) {
    // The guard rewrites the pixels in place, so a new white frame is needed for each pass.
    std::vector<uint32_t> white = frame(0xFFFFFFFFu);
    EXPECT_EQ(varn_flash_guard_apply(g, white.data(), W, H, W * 4), limited[i]) << i;
    EXPECT_EQ(white[5], want[i]) << i;
  }
  VarnFlashGuardStats s;
  varn_flash_guard_get_stats(g, &s);
  EXPECT_EQ(s.frames, 4u);
  EXPECT_EQ(s.limited_frames, 2u);
  // Brightness only rises here. An episode needs a reversal, so a plain cut counts none.
  EXPECT_EQ(s.flashes, 0u);
  EXPECT_EQ(s.max_delta, 255);
  varn_flash_guard_destroy(g);
}

TEST(FlashGuard, AlternatingFlashesAreHeldDownWhileTheyLast) {
  VarnFlashGuard *g = varn_flash_guard_create();
  VarnFlashGuardStats s;
  int limited = 0;
  for (int i = 0; i < 20; i++) {
    // Even frames are black and odd ones white, so the first change of direction comes at frame 2.
    std::vector<uint32_t> f = frame(i % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    const int r = varn_flash_guard_apply(g, f.data(), W, H, W * 4);
    limited += r;
    // Each white frame jumps 255 from the black one shown before it: pulled down to 11.
    if (i % 2) {
      EXPECT_EQ(f[0], 0xFF0B0B0Bu) << i;
    }
    varn_flash_guard_get_stats(g, &s);
    if (i == 1) {
      EXPECT_EQ(s.flashing, 0);
    }
    if (i == 2) {
      EXPECT_EQ(s.flashes, 1u) << "the first reversal starts an episode";
    }
    if (i >= 2) {
      EXPECT_EQ(s.flashing, 1) << i;
    }
  }
  // These are the statistics read after the last frame, so a single count here covers all twenty.
  EXPECT_EQ(s.flashes, 1u) << "one episode while reversals keep coming";
  EXPECT_EQ(limited, 10) << "every white frame; a black one after 11 is within the limit";
  // The reset ends the episode in progress but leaves the counters alone, so totals can be read
  // across it.
  varn_flash_guard_reset(g);
  varn_flash_guard_get_stats(g, &s);
  EXPECT_EQ(s.frames, 20u) << "statistics survive a reset";
  EXPECT_EQ(s.flashing, 0);
  varn_flash_guard_destroy(g);
}
