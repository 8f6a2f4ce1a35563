// The software "Game menu" (disc selection): its three items, the focus and selected
// disc, the subtitle and status texts, and the 640 x 480 image it renders into. The
// model is this file's own: the generic runtime menu lives above the frontend.
#include "runtime/frontend/disc_menu.h"

#include <cstdio>
#include <cstring>

#include "runtime/devices/disc_tray.h"
#include "runtime/state/overlay_draw.h"

namespace {

// Keeps one in-memory menu for choosing and inserting a disc, and paints it into a fixed pixel
// buffer. Opening takes the selection from the disc in the tray; input codes then move the focus
// or the selection, and accepting runs the focused row. Input, selection, insertion and painting
// do nothing while the menu is closed, so a successful open has to come first.
constexpr int kW = 640, kH = 480;

struct MenuItem {
  const char *id, *section, *label, *help;
};
constexpr MenuItem kItems[3] = {
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume."},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running."},
    {"system.resume", "Game", "Resume", "Return to your game without changing discs."},
};

struct DiscMenu {
  bool exists = false, open = false;
  int disc = 0, count = 0, focus = 0;
  int fallback = 1;
  char mounted[64] = "";
  char status[128] = "";
  // 640 x 480 x 4 bytes is about 1.2 MB, held in static storage, so the pointer handed out by the
  // overlay call stays valid between calls.
  uint32_t image[kW * kH];
};
DiscMenu s;

// Row 0 has no action here: accepting on it changes nothing, as its value is moved with codes 4
// and 5.
void activate(int item) {
  if (item == 1)
    psx_runtime_menu_insert();
  else if (item == 2)
    psx_runtime_menu_close();
}

}  // namespace

void psx_runtime_menu_init() {
  s.exists = s.open = false;
  s.disc = 0;
  s.fallback = 1;
  s.count = psx_disc_tray_disc_count();
  // With no choice between discs the menu stays non-existent and each later open returns 0.
  if (s.count <= 1) return;
  s.exists = true;
}

int psx_runtime_menu_open() {
  if (!s.exists || !s.fallback) return 0;
  const int mounted = psx_disc_tray_mounted_disc();
  if (mounted < 1) {
    std::snprintf(s.mounted, sizeof s.mounted, "No disc inserted");
    // Disc 1 is in range here, because the menu exists only with at least two discs.
    s.disc = 1;
  } else {
    std::snprintf(s.mounted, sizeof s.mounted, "Mounted: Disc %d", mounted);
    s.disc = mounted;
  }
  s.open = true;
  s.focus = 0;
  // Drops a failure message left by an earlier insert attempt.
  s.status[0] = 0;
  return 1;
}

void psx_runtime_menu_close() { s.open = false; }
int psx_runtime_menu_is_open() { return s.open ? 1 : 0; }
int psx_runtime_menu_selected_disc() { return s.disc; }
const char *psx_runtime_menu_subtitle() { return s.mounted; }
const char *psx_runtime_menu_status() { return s.status; }
int psx_runtime_menu_focus() { return s.focus; }

void psx_runtime_menu_input(int code, int) {
  if (!s.open || code < 1 || code > 6) return;
  switch (code) {
    case 1: psx_runtime_menu_close(); break;
    // The focus stops at rows 0 and 2 instead of wrapping round.
    case 2: s.focus = s.focus > 0 ? s.focus - 1 : 0; break;
    case 3: s.focus = s.focus < 2 ? s.focus + 1 : 2; break;
    case 4:
      // No bounds test is needed here: the callee refuses 0 and count + 1, so with three discs a
      // step past disc 3 stays on 3.
      if (s.focus == 0) psx_runtime_menu_select_disc(s.disc - 1);
      break;
    case 5:
      if (s.focus == 0) psx_runtime_menu_select_disc(s.disc + 1);
      break;
    case 6: activate(s.focus); break;
  }
}

int psx_runtime_menu_select_disc(int n) {
  if (!s.open || n < 1 || n > s.count) return 0;
  s.disc = n;
  return 1;
}

int psx_runtime_menu_insert() {
  if (!s.open) return 0;
  const int32_t result = psx_disc_tray_cycle(s.disc, DISC_TRAY_MENU);
  if (result == DISC_TRAY_OK) {
    psx_runtime_menu_close();
    return 1;
  }
  // The drive may be empty after a failed change, so the subtitle is corrected. The menu stays
  // open for another try.
  if (psx_disc_tray_mounted_disc() < 1) std::snprintf(s.mounted, sizeof s.mounted, "No disc inserted");
  std::snprintf(s.status, sizeof s.status, "%s",
                result == DISC_TRAY_OPEN_FAILED ? "Could not open that disc. Check its image files and try again."
                                                : "Disc changes are unavailable in this game mode.");
  return 0;
}

void psx_runtime_menu_set_fallback_enabled(int on) {
  s.fallback = on;
  if (!on) psx_runtime_menu_close();
}

int psx_runtime_menu_overlay_image(const uint32_t **pixels, int *width, int *height) {
  if (!s.open) return 0;
  const OverlayImage img{s.image, kW, kH};
  overlay_fill_rect(img, 0, 0, kW, kH, 0xFF10151Cu);
  overlay_draw_text(img, 32, 32, "Game menu", 0xFFFFFFFFu, 3);
  overlay_draw_text(img, 32, 64, s.mounted, 0xFFB0B8C0u, 2);
  for (int i = 0; i < 3; i++) {
    // Rows start at y = 120, 168 and 216; the frame round the first covers 112 to 143.
    const int y = 120 + i * 48;
    const uint32_t colour = i == s.focus ? 0xFFFFD040u : 0xFFE0E0E0u;
    if (i == s.focus) overlay_stroke_rect(img, 24, y - 8, kW - 48, 32, colour);
    char line[64];
    if (i == 0)
      std::snprintf(line, sizeof line, "%s: %d of %d", kItems[i].label, s.disc, s.count);
    else
      std::snprintf(line, sizeof line, "%s", kItems[i].label);
    overlay_draw_text(img, 40, y, line, colour, 2);
  }
  overlay_draw_text(img, 32, 300, kItems[s.focus].help, 0xFFB0B8C0u, 1);
  overlay_draw_text(img, 32, 330, s.status, 0xFFFF6060u, 1);
  overlay_draw_text(img, 32, kH - 40, "Enter / Cross: accept   Esc / Circle: back", 0xFF8090A0u, 1);
  *pixels = s.image;
  *width = kW;
  *height = kH;
  return 1;
}
