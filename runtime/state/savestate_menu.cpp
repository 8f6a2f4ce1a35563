// The save-state menu's picture (see savestate_menu.h).
#include "runtime/state/savestate_menu.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "runtime/config/host_keymap.h"
#include "runtime/state/overlay_draw.h"
#include "runtime/state/savestate_slots.h"

namespace {

// Keeps the save-state menu's open flag and selected slot and paints the picture on demand.
// Setters only mark the picture stale; the image request repaints it when the menu is open,
// reading thumbnails and times from the slot files. A changed slot file is not noticed by itself,
// so whoever writes one must call psx_savestate_menu_note_slots_changed. The pixels stay owned
// here, and the next repaint overwrites them.
constexpr uint32_t kHeader = 0xFF171B25u, kGold = 0xFFFFD24Du, kText = 0xFFE2E5EBu;

// thumbs holds the slots one after another, so slot 2 starts at 2 * 128 * 96 = pixel 24576. An
// entry is meaningful only where thumb_present is set.
struct Menu {
  bool open = false;
  int slot = 0;
  bool valid = false;
  // Made when the menu is first drawn: cleared at start-up they cost every run 1.8 MB of
  // fresh pages, for a menu most runs never open.
  std::vector<uint32_t> image, thumbs;
  bool thumb_present[SAVESTATE_SLOTS] = {};
} m;

void draw() {
  if (m.image.empty()) {
    m.image.resize((size_t)SAVESTATE_MENU_W * SAVESTATE_MENU_H);
    m.thumbs.resize((size_t)SAVESTATE_SLOTS * SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
  }
  const OverlayImage img{m.image.data(), SAVESTATE_MENU_W, SAVESTATE_MENU_H};
  overlay_fill_rect(img, 0, 0, SAVESTATE_MENU_W, SAVESTATE_MENU_H, 0xFF0F1118u);
  overlay_fill_rect(img, 0, 0, SAVESTATE_MENU_W, 46, kHeader);
  overlay_draw_text(img, 24, 14, "SAVE STATES", kGold, 2);
  char key[64];
  const char *label = host_keymap_label(kHostKeySaveStateMenu, key, sizeof key);
  char text[96];
  std::snprintf(text, sizeof text, "%s MENU", label && *label ? label : "F7");
  overlay_draw_text(img, 432, 18, text, 0xFFB8BDC8u, 1);
  // Read again on every repaint, so replaced or removed thumbnails show up.
  for (int s = 0; s < SAVESTATE_SLOTS; s++) {
    m.thumb_present[s] = savestate_read_thumb(s, &m.thumbs[(size_t)s * SAVESTATE_THUMB_W * SAVESTATE_THUMB_H],
                                              SAVESTATE_THUMB_W, SAVESTATE_THUMB_H) != 0;
  }
  // Keeps the selection in the middle row except at the ends: slot 0 shows 0 to 2, slot 5 shows 4
  // to 6, slot 11 shows 9 to 11. The bound of 10 is the slot count less 2 and must follow it, or
  // rows would run past the last slot.
  const int first = std::clamp(m.slot, 1, 10) - 1;
  std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, SAVESTATE_SLOTS);
  overlay_draw_text(img, 24, 42, text, 0xFF7F8796u, 1);
  for (int r = 0; r < 3; r++) {
    // Rows start at 58, 172 and 286; the last ends at 394, above the footer at 410.
    const int s = first + r, y0 = 58 + 114 * r;
    const bool selected = s == m.slot;
    overlay_fill_rect(img, 28, y0, 584, 108, selected ? 0xFF2B2830u : 0xFF191D27u);
    overlay_stroke_rect(img, 28, y0, 584, 108, selected ? kGold : 0xFF303746u);
    std::snprintf(text, sizeof text, "SLOT %02d", s + 1);
    overlay_draw_text(img, 46, y0 + 18, text, selected ? kGold : kText, 1);
    if (m.thumb_present[s]) {
      const uint32_t *t = &m.thumbs[(size_t)s * SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
      for (int y = 0; y < 102; y++) {
        for (int x = 0; x < 136; x++) {
          // Enlarges 128 x 96 to 136 x 102 by nearest pixel: column 135 reads 135 * 128 / 136 =
          // 127, the last one.
          const uint32_t p = t[(y * SAVESTATE_THUMB_H / 102) * SAVESTATE_THUMB_W + x * SAVESTATE_THUMB_W / 136];
          // Alpha is forced to opaque whatever the file held.
          img.px[(size_t)(y0 + 3 + y) * img.w + 146 + x] = p | 0xFF000000u;
        }
      }
    } else {
      overlay_fill_rect(img, 146, y0 + 3, 136, 102, 0xFF242A35u);
      overlay_stroke_rect(img, 146, y0 + 3, 136, 102, 0xFF3A4352u);
      overlay_draw_text(img, 197, y0 + 46, "NEW", 0xFF707887u, 1);
    }
    int64_t mtime = 0;
    // Absent and empty files both answer 0, so either is labelled as a new slot.
    if (savestate_slot_mtime(s, &mtime)) {
      const time_t t = (time_t)mtime;
      struct tm local {};
      localtime_r(&t, &local);
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    } else {
      std::snprintf(text, sizeof text, "NEW SLOT");
    }
    overlay_draw_text(img, 306, y0 + 42, text, selected ? 0xFFFFFFFFu : 0xFFB2B8C2u, 1);
    if (selected) overlay_draw_text(img, 524, y0 + 82, "SELECT", kGold, 1);
  }
  overlay_fill_rect(img, 0, 410, SAVESTATE_MENU_W, 70, kHeader);
  const struct {
    int x;
    char code;
    const char *text;
  } hints[] = {{32, 'd', "SLOT"}, {132, 'x', "LOAD"}, {230, 's', "SAVE"}, {328, 'o', "BACK"}};
  for (const auto &h : hints) {
    overlay_draw_button(img, h.x, 424, h.code, kHeader);
    overlay_draw_text(img, h.x + 24, 428, h.text, kText, 1);
  }
  overlay_draw_text(img, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", 0xFFB8BDC8u, 1);
  m.valid = true;
}

}  // namespace

void psx_savestate_menu_set_state(int open, int slot) {
  const bool o = open != 0;
  const int s = std::clamp(slot, 0, SAVESTATE_SLOTS - 1);
  // Setting the same state again keeps the picture, so this may be called every frame without a
  // repaint.
  if (o != m.open || s != m.slot) m.valid = false;
  m.open = o;
  m.slot = s;
}

void psx_savestate_menu_note_slots_changed() { m.valid = false; }
int psx_savestate_menu_needs_present() { return m.open ? 1 : 0; }
int psx_savestate_menu_selected() { return m.slot; }

// The buffer keeps its size after the first draw, so the returned address stays the same from then
// on.
int psx_savestate_menu_overlay_image(const uint32_t **out_pixels, int *out_width, int *out_height) {
  if (!m.open) {
    *out_pixels = nullptr;
    *out_width = *out_height = 0;
    return 0;
  }
  if (!m.valid) draw();
  *out_pixels = m.image.data();
  *out_width = SAVESTATE_MENU_W;
  *out_height = SAVESTATE_MENU_H;
  return 1;
}
