// The software "Game menu" (disc selection): a generic runtime menu of three items over
// the disc tray, the selected disc, the subtitle and status texts, and the 640 x 480 image
// the runtime menu's software renderer draws into.
#include "runtime/frontend/runtime_menu.h"

#include <cstdio>
#include <cstring>

#include "runtime/runtime_ui/runtime_ui.h"
#include "runtime/runtime_ui/runtime_ui_render.h"
#include "runtime/devices/disc_tray.h"

namespace {

// Init builds the runtime UI over s_items, and open must find it there or it refuses. Inputs go to
// that UI, which comes back through get_value, set_value, action and enabled; these tell the items
// apart by id and end in the same select, insert and close functions that outside callers use. The
// selection, texts and image all live in the one DiscMenu, and the overlay is drawn anew from them
// on request.
constexpr int kW = 640, kH = 480;

// The ids matter to the callbacks, and the "media." prefix marks the items that need a second
// disc. Init replaces the disc item's max with the disc count.
VarnRuntimeUiItem s_items[3] = {
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.", VARN_RUI_KIND_RANGE,
     1, 1, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.",
     VARN_RUI_KIND_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"system.resume", "Game", "Resume", "Return to your game without changing discs.", VARN_RUI_KIND_ACTION, 0, 0, 0,
     nullptr, 0, nullptr},
};

struct DiscMenu {
  VarnRuntimeUi *ui = nullptr;
  // Disc numbers start at 1; 0 stands until the menu is first opened.
  int disc = 0, count = 0;
  int fallback = 1;
  // Init gives this buffer's address to the UI as its subtitle; open and a failed insert rewrite
  // it in place.
  char mounted[64] = "";
  char status[128] = "";
  // 640 * 480 * 4 = 1228800 bytes, held in static storage rather than on the stack.
  uint32_t image[kW * kH];
};
DiscMenu s;

bool is(const VarnRuntimeUiItem *item, const char *id) { return item && std::strcmp(item->id, id) == 0; }

int get_value(void *, const VarnRuntimeUiItem *item, int *out) {
  if (!is(item, "media.disc")) return 0;
  *out = s.disc;
  return 1;
}

int set_value(void *, const VarnRuntimeUiItem *item, int value) {
  return is(item, "media.disc") && psx_runtime_menu_select_disc(value);
}

int action(void *, const VarnRuntimeUiItem *item) {
  if (is(item, "media.insert")) return psx_runtime_menu_insert();
  // Any item other than insert closes the menu, which is how Resume works.
  psx_runtime_menu_close();
  return 0;
}

int enabled(void *, const VarnRuntimeUiItem *item) {
  return std::strncmp(item->id, "media.", 6) != 0 || s.count >= 2;
}

void say(const char *text) {
  std::snprintf(s.status, sizeof s.status, "%s", text);
  varn_runtime_ui_set_status(s.ui, s.status);
}

}  // namespace

void psx_runtime_menu_init() {
  varn_runtime_ui_destroy(s.ui);
  // Cleared before the early return below, so a session with a single disc is not left with the
  // destroyed menu.
  s.ui = nullptr;
  s.disc = 0;
  s.fallback = 1;
  s.count = psx_disc_tray_disc_count();
  if (s.count <= 1) return;
  s_items[0].max = s.count;
  VarnRuntimeUiDesc d{};
  d.title = "Game menu";
  d.subtitle = s.mounted;
  d.items = s_items;
  d.item_count = 3;
  d.get_value = get_value;
  d.set_value = set_value;
  d.action = action;
  d.enabled = enabled;
  d.theme = "psx";
  d.confirm_hint = "Enter / Cross";
  d.back_hint = "Esc / Circle";
  s.ui = varn_runtime_ui_create(&d);
}

int psx_runtime_menu_open() {
  if (!s.ui || !s.fallback) return 0;
  const int mounted = psx_disc_tray_mounted_disc();
  if (mounted < 1) {
    std::snprintf(s.mounted, sizeof s.mounted, "No disc inserted");
    s.disc = 1;
  } else {
    std::snprintf(s.mounted, sizeof s.mounted, "Mounted: Disc %d", mounted);
    s.disc = mounted;
  }
  varn_runtime_ui_open(s.ui);
  // A message from an earlier failed insert does not show again.
  s.status[0] = 0;
  varn_runtime_ui_set_status(s.ui, nullptr);
  return 1;
}

void psx_runtime_menu_close() { varn_runtime_ui_close(s.ui); }
int psx_runtime_menu_is_open() { return varn_runtime_ui_is_open(s.ui); }
int psx_runtime_menu_selected_disc() { return s.disc; }
const char *psx_runtime_menu_subtitle() { return s.mounted; }
const char *psx_runtime_menu_status() { return s.status; }

void psx_runtime_menu_input(int code, int repeat) {
  if (code < 0 || code > 6) return;
  varn_runtime_ui_handle_input(s.ui, code, 1, repeat);
}

// Only moves the selection; the tray is untouched until psx_runtime_menu_insert.
int psx_runtime_menu_select_disc(int n) {
  if (!psx_runtime_menu_is_open() || n < 1 || n > s.count) return 0;
  s.disc = n;
  return 1;
}

int psx_runtime_menu_insert() {
  if (!psx_runtime_menu_is_open()) return 0;
  const int32_t result = psx_disc_tray_cycle(s.disc, DISC_TRAY_MENU);
  if (result == DISC_TRAY_OK) {
    psx_runtime_menu_close();
    return 1;
  }
  // A failed change can leave the tray empty, and the subtitle must then stop naming the old disc.
  if (psx_disc_tray_mounted_disc() < 1) std::snprintf(s.mounted, sizeof s.mounted, "No disc inserted");
  say(result == DISC_TRAY_OPEN_FAILED ? "Could not open that disc. Check its image files and try again."
                                      : "Disc changes are unavailable in this game mode.");
  return 0;
}

void psx_runtime_menu_set_fallback_enabled(int on) {
  s.fallback = on;
  // A menu that is open now closes too, as this flag is otherwise read only on opening.
  if (!on) psx_runtime_menu_close();
}

int psx_runtime_menu_overlay_image(const uint32_t **pixels, int *width, int *height) {
  if (!psx_runtime_menu_is_open()) return 0;
  // The whole image is refilled with an opaque colour on each call, so nothing of the previous
  // drawing remains. The caller gets a pointer to this same image, which the next call overwrites.
  for (uint32_t &p : s.image) p = 0xFF10151Cu;
  varn_runtime_ui_render_argb8888(s.ui, s.image, kW, kH, kW * 4);
  *pixels = s.image;
  *width = kW;
  *height = kH;
  return 1;
}
