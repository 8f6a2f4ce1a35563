// The rewind browser's panel (see rewind_overlay.h).
#include "runtime/state/rewind_overlay.h"

#include <cstdio>
#include <vector>

#include "runtime/config/host_keymap.h"
#include "runtime/state/overlay_draw.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_slots.h"

namespace {

// Paints the rewind strip into one reused pixel buffer and moves its slide along a timed curve.
// The record from psx_rewind_browser() is the shared state: its animation fields drive
// psx_rewind_present_tick, and a cleared panel_valid makes the next image request repaint. Asking
// for the image never advances the slide, so the tick has to be called as well. The returned
// pixels stay owned here and the next repaint overwrites them.
constexpr uint32_t kBackground = 0xE0101218u, kGold = 0xFFFFD24Du;
std::vector<uint32_t> s_panel;  // made when first drawn, not at start-up

// One snapshot's picture scaled into a w x h box at (x, y), columns outside the panel
// clipped, alpha as stored.
void draw_picture(const OverlayImage &img, const uint32_t *thumb, int x, int y, int w, int h) {
  // Nearest-pixel scaling by integer division: in the 120 x 90 box, column 119 reads source column
  // 119 * 128 / 120 = 126. Rows are not clipped, so the box must fit the panel's height.
  for (int yy = 0; yy < h; yy++) {
    for (int xx = 0; xx < w; xx++) {
      const int px = x + xx;
      if (px < 0 || px >= img.w) continue;
      img.px[(size_t)(y + yy) * img.w + px] =
          thumb[(yy * SAVESTATE_THUMB_H / h) * SAVESTATE_THUMB_W + xx * SAVESTATE_THUMB_W / w];
    }
  }
}

void draw_panel() {
  s_panel.resize((size_t)REWIND_PANEL_W * REWIND_PANEL_H);
  const OverlayImage img{s_panel.data(), REWIND_PANEL_W, REWIND_PANEL_H};
  overlay_fill_rect(img, 0, 0, REWIND_PANEL_W, REWIND_PANEL_H, kBackground);
  overlay_draw_text(img, 12, 8, "REWIND", kGold, 1);
  const int count = psx_rewind_snap_count(), sel = psx_rewind_selected();
  char text[96];
  if (count > 0) {
    std::snprintf(text, sizeof text, "%d / %u   F%u", sel + 1, (unsigned)count, psx_rewind_tick_at(sel));
    overlay_draw_text(img, 120, 8, text, 0xFFE8E8E8u, 1);
  } else {
    overlay_draw_text(img, 120, 8, "NO SNAPSHOTS YET", 0xFF888888u, 1);
  }
  const struct {
    int x;
    char code;
    const char *text;
  } hints[] = {{12, 'd', "SEEK"}, {116, 'x', "LOAD"}, {216, 'o', "CLOSE"}};
  for (const auto &h : hints) {
    overlay_draw_button(img, h.x, 154, h.code, kBackground);
    overlay_draw_text(img, h.x + 24, 159, h.text, 0xFFE2E5EBu, 1);
  }
  char key[64];
  const char *label = host_keymap_label(kHostKeyRewind, key, sizeof key);
  std::snprintf(text, sizeof text, "%s MENU", label && *label ? label : "F8");
  overlay_draw_text(img, 512, 159, text, 0xFFAAAAAAu, 1);
  for (int g = 0; g < count; g++) {
    const uint32_t *thumb = psx_rewind_thumb_at(g);
    if (g == sel) {
      for (int t = 1; t <= 3; t++) overlay_stroke_rect(img, 260 - t, 20 - t, 120 + 2 * t, 90 + 2 * t, kGold);
      draw_picture(img, thumb, 260, 20, 120, 90);
      continue;
    }
    // Neighbours sit 106 apart, 96 wide plus a gap of 10. Those on the right move 24 further
    // because the selected picture is 120 wide: the next one starts at 390, 10 past that picture's
    // end at 380.
    const int left = 260 + 106 * (g - sel) + (g > sel ? 24 : 0);
    if (left >= 639 || left + 96 < 0) continue;
    overlay_stroke_rect(img, left - 1, 27, 98, 74, 0xFF3A3A3Au);
    draw_picture(img, thumb, left, 28, 96, 72);
  }
  psx_rewind_browser()->panel_valid = 1;
}

}  // namespace

int psx_rewind_overlay_image(const uint32_t **out_pixels, int *out_width, int *out_height) {
  if (psx_rewind_browser()->slide <= 0.01f) {
    *out_pixels = nullptr;
    *out_width = *out_height = 0;
    return 0;
  }
  // The empty check covers a panel_valid that was set before the buffer was ever made.
  if (!psx_rewind_browser()->panel_valid || s_panel.empty()) draw_panel();
  *out_pixels = s_panel.data();
  *out_width = REWIND_PANEL_W;
  *out_height = REWIND_PANEL_H;
  return 1;
}

float psx_rewind_slide() { return psx_rewind_browser()->slide; }

int psx_rewind_needs_present() {
  const RewindBrowser *b = psx_rewind_browser();
  return b->anim_dir != 0 || b->slide > 0.01f || b->open ? 1 : 0;
}

void psx_rewind_present_tick(double now_ms) {
  RewindBrowser *b = psx_rewind_browser();
  if (b->anim_dir == 0) return;
  // Zero means not started, so a clock that reads 0 is stored as 1.
  if (b->anim_start_ms == 0) b->anim_start_ms = now_ms != 0 ? now_ms : 1;
  double t = (now_ms - b->anim_start_ms) / 180.0;
  if (t > 1) t = 1;
  // At 90 ms d is 0.5 and e is 0.75: an opening panel is three quarters shown, a closing one a
  // quarter.
  const double d = 1 - t, e = 1 - d * d;
  b->slide = (float)(b->anim_dir > 0 ? e : 1 - e);
  // Snaps to the exact end once within 0.001 of it; zeroing the start time lets the next animation
  // take its own.
  if ((b->anim_dir > 0 && b->slide >= 0.999f) || (b->anim_dir < 0 && b->slide <= 0.001f)) {
    b->slide = b->anim_dir > 0 ? 1.0f : 0.0f;
    b->anim_dir = 0;
    b->anim_start_ms = 0;
  }
}
