// The pause overlays' pictures: the save-state menu's window of three slots, thumbnails
// and empty slots; the rewind panel without snapshots; the slide animation; and the
// drawing routines' clipping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/machine.h"
#include "runtime/devices/device_set.h"
#include "runtime/gpu/gpu.h"
#include "runtime/state/overlay_draw.h"
#include "runtime/state/rewind.h"
#include "runtime/state/rewind_overlay.h"
#include "runtime/state/savestate_menu.h"
#include "runtime/state/savestate_slots.h"
#include "tests/support/test_support.h"

namespace {

// Whether `text` appears at (x, y) in `colour`: every pixel the font sets there has it.
bool text_at(const uint32_t *px, int w, int h, int x, int y, const std::string &text, uint32_t colour) {
  // The same text is drawn on a blank image of the same size, and its nonzero pixels serve as the
  // mask. Pixels outside the letters are not compared, so the background may be anything.
  std::vector<uint32_t> probe((size_t)w * h, 0);
  overlay_draw_text(OverlayImage{probe.data(), w, h}, x, y, text.c_str(), 1, 1);
  int set = 0;
  for (size_t i = 0; i < probe.size(); i++) {
    if (!probe[i]) continue;
    set++;
    if (px[i] != colour) return false;
  }
  // A text that set no pixel, for instance one clipped away entirely, must not count as found.
  return set > 0;
}

TEST(Overlays, DrawingClipsToTheImage) {
  std::vector<uint32_t> px(16 * 8, 0);
  const OverlayImage img{px.data(), 16, 8};
  // Starts above and to the left of the image and ends far beyond it, yet has to fill exactly the
  // 128 pixels that exist.
  overlay_fill_rect(img, -4, -4, 100, 100, 7);
  for (uint32_t p : px) ASSERT_EQ(p, 7u);
  // The frame covers x 2 to 5 and y 2 to 4, so (2,2) and (5,4) are opposite corners and (3,3) lies
  // inside.
  overlay_stroke_rect(img, 2, 2, 4, 3, 9);
  EXPECT_EQ(px[2 * 16 + 2], 9u);
  EXPECT_EQ(px[4 * 16 + 5], 9u);
  EXPECT_EQ(px[3 * 16 + 3], 7u) << "only the frame";
  overlay_draw_text(img, 12, 0, "ab{", 5, 1);  // runs off the right edge: clipped
  overlay_draw_button(img, -8, -8, 'o', 0);
  std::vector<uint32_t> lower(64 * 8, 0), upper(64 * 8, 0), unknown(64 * 8, 0), question(64 * 8, 0);
  overlay_draw_text(OverlayImage{lower.data(), 64, 8}, 0, 0, "save", 1, 1);
  overlay_draw_text(OverlayImage{upper.data(), 64, 8}, 0, 0, "SAVE", 1, 1);
  EXPECT_EQ(lower, upper) << "lower case as capitals";
  // A character the font does not have is drawn as a question mark.
  overlay_draw_text(OverlayImage{unknown.data(), 64, 8}, 0, 0, "{", 1, 1);
  overlay_draw_text(OverlayImage{question.data(), 64, 8}, 0, 0, "?", 1, 1);
  EXPECT_EQ(unknown, question);
}

TEST(Overlays, SaveStateMenuShowsThreeSlotsAroundTheSelected) {
  TempDir dir;
  psx_device_set_install();
  psx_machine_reset();
  // Points the slot files at the temporary directory before anything is written, so the test
  // starts with empty slots.
  savestate_configure(dir.path().c_str(), 1, 0x80010000, "openbios", 0);
  // 0x7FFF sets all fifteen colour bits. Each 5-bit 31 becomes 31 * 8 = 0xF8, which is why the
  // thumbnail is checked against F8F8F8 and not FFFFFF.
  std::fill_n(gpu_get_vram(), 1024 * 512, 0x7FFF);
  gpu_write_gp1(0x03000000);  // display on
  // The picture is captured before the slot is written and uses the same index; the menu then
  // shows both on one card.
  ASSERT_EQ(savestate_capture_thumb(1), 1);
  const uint8_t state[4] = {1, 2, 3, 4};
  ASSERT_EQ(savestate_write_slot(1, state, 4), 1);
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  // A closed menu answers 0 and leaves the pointer null, so the return value has to be checked
  // before the pixels are used.
  psx_savestate_menu_set_state(0, 0);
  EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
  EXPECT_EQ(px, nullptr);
  struct Case {
    int slot;
    const char *header;
    int selected_row;
  } cases[] = {{0, "01-03 / 12", 0}, {5, "05-07 / 12", 1}, {11, "10-12 / 12", 2}, {40, "10-12 / 12", 2}};
  for (const Case &c : cases) {
    psx_savestate_menu_set_state(1, c.slot);
    ASSERT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    EXPECT_TRUE(text_at(px, w, h, 24, 42, c.header, 0xFF7F8796u)) << c.slot;
    // Cards are 114 pixels apart from y 58, so row 1 starts at 172.
    const int y0 = 58 + 114 * c.selected_row;
    EXPECT_EQ(px[(size_t)y0 * w + 28], 0xFFFFD24Du) << "the selected card's gold frame";
    EXPECT_TRUE(text_at(px, w, h, 524, y0 + 82, "SELECT", 0xFFFFD24Du));
  }
  psx_savestate_menu_set_state(1, 0);
  ASSERT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
  // Slot 2 (index 1) has a white thumbnail; slot 1 is empty.
  EXPECT_EQ(px[(size_t)(58 + 114 + 3 + 50) * w + 146 + 68], 0xFFF8F8F8u);
  EXPECT_TRUE(text_at(px, w, h, 197, 58 + 46, "NEW", 0xFF707887u));
  EXPECT_TRUE(text_at(px, w, h, 306, 58 + 42, "NEW SLOT", 0xFFFFFFFFu));
  EXPECT_FALSE(text_at(px, w, h, 306, 58 + 114 + 42, "NEW SLOT", 0xFFB2B8C2u)) << "a slot with a file shows its time";
  // The slot configuration and the menu state are global, so both are reset before the directory
  // goes out of scope.
  savestate_configure("", 0, 0, "", 0);
  psx_savestate_menu_set_state(0, 0);
}

TEST(Overlays, RewindPanelWithoutSnapshotsAndTheSlide) {
  // Snapshots belong to the whole process, so any left by another test are dropped first.
  psx_rewind_shutdown();
  RewindBrowser *b = psx_rewind_browser();
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0) << "hidden";
  EXPECT_EQ(psx_rewind_needs_present(), 0);
  b->anim_dir = 1;
  // A start time of 0 means not yet started: the first tick, at 1000, becomes the start, and the
  // slide is still 0 there.
  b->anim_start_ms = 0;
  EXPECT_EQ(psx_rewind_needs_present(), 1);
  psx_rewind_present_tick(1000);
  EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
  psx_rewind_present_tick(1090);
  // The slide lasts 180 ms and slows towards its end. Halfway, at 90 ms, it is 1 - 0.5 * 0.5 =
  // 0.75, where a linear one would give 0.5.
  EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.75f);
  psx_rewind_present_tick(1180);
  EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f);
  EXPECT_EQ(b->anim_dir, 0) << "the animation stops";
  ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 176);
  EXPECT_TRUE(text_at(px, w, h, 12, 8, "REWIND", 0xFFFFD24Du));
  EXPECT_TRUE(text_at(px, w, h, 120, 8, "NO SNAPSHOTS YET", 0xFF888888u));
  EXPECT_TRUE(text_at(px, w, h, 140, 159, "LOAD", 0xFFE2E5EBu));
  // The same pixel belongs to the selected picture's gold frame once snapshots exist; here it
  // keeps the panel's background.
  EXPECT_EQ(px[17 * w + 257], 0xE0101218u) << "no picture strip";
  // The closing slide runs the same 180 ms backwards, and once it reaches 0 the panel reports
  // itself hidden again.
  b->anim_dir = -1;
  b->anim_start_ms = 0;
  psx_rewind_present_tick(5000);
  psx_rewind_present_tick(5180);
  EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
  EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
  psx_rewind_shutdown();
}

}  // namespace
