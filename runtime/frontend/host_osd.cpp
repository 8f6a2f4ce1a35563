// On-screen notices and the host volume (see host_osd.h).
#include "runtime/frontend/host_osd.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/platform/host_clock.h"
#include "runtime/state/overlay_draw.h"
#include "runtime/state/rewind_overlay.h"
#include "runtime/state/savestate_menu.h"

namespace {

constexpr uint32_t kBackground = 0xFF202020u, kFrame = 0xFFE0E0E0u, kWhite = 0xFFFFFFFFu;
// Room for the largest notice: 64 glyphs of 16 pixels plus 8 for the margins is 1032, and three
// lines of 16 plus 8 is 56.
constexpr int kMaxW = 1032, kMaxH = 56, kGaugeW = 32, kGaugeH = 240;

// All state of the notices and the gauge. The two valid flags say whether a built picture still
// matches its data; needs_clear asks for one more present after something disappeared, to wipe it
// from the screen.
struct Osd {
  char msg[64] = "";
  uint64_t expire_ms = 0;
  bool active = false;
  char status[64] = "";
  bool status_active = false;
  char diag[2][64] = {"", ""};
  bool diag_active = false;
  int vol_pct = 100;
  uint64_t vol_expire_ms = 0;
  bool vol_active = false;
  bool needs_clear = false;
  bool img_valid = false, vol_valid = false;
  std::vector<uint32_t> img;  // the pictures are made when first built, not at start-up
  int img_w = 0, img_h = 0;
  std::vector<uint32_t> vol_img;
  int volume = 100;
  // Replaceable through host_osd_set_clock; all expiry times are read against this clock.
  uint64_t (*now)() = psx_host_mono_ms;
} o;

// Each destination must hold 64 bytes. Longer text is cut to 63 characters and null becomes the
// empty string.
void copy63(char *dst, const char *src) { std::snprintf(dst, 64, "%s", src ? src : ""); }

// Clears an expired notice; whether one is live.
bool notice_live() {
  if (o.active && o.now() >= o.expire_ms) {
    o.active = false;
    o.needs_clear = true;
    // Status or diagnostics may still be showing in the same picture, which must be rebuilt
    // without the notice.
    o.img_valid = false;
  }
  return o.active;
}

// Like notice_live, this ends the gauge as a side effect of asking, so expiry is noticed only when
// somebody asks.
bool gauge_live() {
  if (o.vol_active && o.now() >= o.vol_expire_ms) {
    o.vol_active = false;
    o.needs_clear = true;
    return false;
  }
  return o.vol_active;
}

void build_image() {
  // A live notice takes the place of the status line, which returns when the notice ends; the
  // diagnostics follow below either one.
  const char *text = o.active ? o.msg : o.status;
  // Three texts of 63 characters, two line breaks and the terminator need 192 bytes, so nothing is
  // cut here.
  char all[195];
  std::snprintf(all, sizeof all, "%s%s%s%s%s", text, o.diag[0][0] && text[0] ? "\n" : "", o.diag[0],
                (o.diag[0][0] || text[0]) && o.diag[1][0] ? "\n" : "", o.diag[1]);
  const char *lines[3] = {};
  int lengths[3] = {}, count = 0, longest = 0;
  // A text may bring its own line breaks. Only the first three lines are kept, so a notice of two
  // lines pushes out the second diagnostics line.
  for (const char *p = all; count < 3;) {
    const char *end = std::strchr(p, '\n');
    const int n = (int)(end ? end - p : (std::ptrdiff_t)std::strlen(p));
    lines[count] = p;
    lengths[count] = std::min(n, 64);
    longest = std::max(longest, lengths[count]);
    count++;
    if (!end) break;
    p = end + 1;
  }
  if (all[0] == '\0') {
    o.img_w = 8;
    o.img_h = 24;
  } else {
    // Glyphs are drawn at scale 2 in cells of 16 pixels with a margin of 4 on each side:
    // "Windowed" has 8 characters and gives 136 by 24.
    o.img_w = std::min(16 * longest + 8, kMaxW);
    o.img_h = std::min(16 * count + 8, kMaxH);
  }
  // The buffer has its full size from the first build on, so later texts of other lengths do not
  // move it.
  o.img.resize((size_t)kMaxW * kMaxH);
  const OverlayImage img{o.img.data(), o.img_w, o.img_h};
  overlay_fill_rect(img, 0, 0, o.img_w, o.img_h, kBackground);
  for (int l = 0; l < count && all[0]; l++) {
    for (int c = 0; c < lengths[l]; c++) {
      overlay_draw_glyph(img, 4 + 16 * c, 4 + 16 * l, (unsigned char)lines[l][c], kWhite, 2);
    }
  }
  o.img_valid = true;
}

void build_gauge() {
  o.vol_img.resize((size_t)kGaugeW * kGaugeH);
  const OverlayImage img{o.vol_img.data(), kGaugeW, kGaugeH};
  overlay_fill_rect(img, 0, 0, kGaugeW, kGaugeH, kBackground);
  overlay_fill_rect(img, 0, 0, kGaugeW, 4, kFrame);
  overlay_fill_rect(img, 0, kGaugeH - 4, kGaugeW, 4, kFrame);
  overlay_fill_rect(img, 0, 0, 4, kGaugeH, kFrame);
  overlay_fill_rect(img, kGaugeW - 4, 0, 4, kGaugeH, kFrame);
  // The frame leaves 232 of the 240 rows, and adding 50 rounds to the nearest row. At 50 percent
  // the bar is 116 rows high and starts at row 120, growing up from the bottom.
  const int bar = (std::min(o.vol_pct, 100) * 232 + 50) / 100;
  overlay_fill_rect(img, 4, 236 - bar, 24, bar, kWhite);
  o.vol_valid = true;
}

}  // namespace

void host_osd_set_clock(uint64_t (*now_ms)()) { o.now = now_ms ? now_ms : psx_host_mono_ms; }

// Ends the notice and the gauge before their time; status and diagnostics stay.
void host_osd_end_notices() {
  if (!o.active && !o.vol_active) return;
  o.active = o.vol_active = false;
  o.needs_clear = true;
  o.img_valid = false;
}

// There is one notice at a time: a new one replaces the old, and an empty text changes nothing. A
// duration of 0 or less means 2000 ms.
void host_osd_push(const char *text, int duration_ms) {
  if (!text || !*text) return;
  copy63(o.msg, text);
  o.expire_ms = o.now() + (uint64_t)(duration_ms > 0 ? duration_ms : 2000);
  o.active = true;
  o.img_valid = false;
  // The live notice asks for presents by itself, and its own end will set the flag again.
  o.needs_clear = false;
}

const char *host_osd_notice() { return notice_live() ? o.msg : ""; }

void host_osd_set_status(const char *text) {
  if (text && *text) {
    copy63(o.status, text);
    o.status_active = true;
  } else {
    if (o.status_active) o.needs_clear = true;
    o.status[0] = '\0';
    o.status_active = false;
  }
  o.img_valid = false;
}

int host_osd_set_diagnostics(const char *line1, const char *line2) {
  char a[64], b[64];
  copy63(a, line1);
  copy63(b, line2);
  // The comparison is made on the cut texts, so lines that differ only after 63 characters count
  // as unchanged and cost no rebuild.
  if (!std::strcmp(a, o.diag[0]) && !std::strcmp(b, o.diag[1])) return 0;
  const bool shown = o.diag_active;
  std::memcpy(o.diag[0], a, 64);
  std::memcpy(o.diag[1], b, 64);
  o.diag_active = a[0] || b[0];
  if (shown && !o.diag_active) o.needs_clear = true;
  o.img_valid = false;
  // 1 only when the lines changed and something is shown. Clearing them returns 0 and relies on
  // needs_clear for the wipe.
  return o.diag_active ? 1 : 0;
}

void host_osd_show_volume(int percent, int duration_ms) {
  o.vol_pct = std::clamp(percent, 0, 100);
  o.vol_expire_ms = o.now() + (uint64_t)(duration_ms > 0 ? duration_ms : 2000);
  o.vol_active = true;
  o.vol_valid = false;
}

int host_volume_get() { return o.volume; }
void host_volume_set(int percent) { o.volume = std::clamp(percent, 0, 100); }

int host_volume_adjust(int delta) {
  // The set clamps first, so the gauge and the result show the volume reached: 98 plus 5 gives
  // 100.
  host_volume_set(o.volume + delta);
  host_osd_show_volume(o.volume, 2000);
  return o.volume;
}

int host_osd_needs_present() {
  if (psx_rewind_needs_present() || psx_savestate_menu_needs_present()) return 1;
  if (notice_live() || o.status_active || o.diag_active) return 1;
  if (o.vol_active) {
    gauge_live();  // an expired gauge is cleared and asks for this one more present
    return 1;
  }
  return o.needs_clear ? 1 : 0;
}

int host_osd_image(const uint32_t **pixels, int *width, int *height) {
  const bool live = notice_live();
  if (!live && !o.status_active && !o.diag_active) {
    *pixels = nullptr;
    *width = *height = 0;
    return 0;
  }
  // Built only when asked for, so several changes between two presents cost one build. The caller
  // gets a pointer into this module's buffer, which the next build overwrites.
  if (!o.img_valid) build_image();
  *pixels = o.img.data();
  *width = o.img_w;
  *height = o.img_h;
  return 1;
}

int host_osd_volume_image(const uint32_t **pixels, int *width, int *height) {
  if (!gauge_live()) {
    *pixels = nullptr;
    *width = *height = 0;
    return 0;
  }
  if (!o.vol_valid) build_gauge();
  *pixels = o.vol_img.data();
  *width = kGaugeW;
  *height = kGaugeH;
  return 1;
}

void host_osd_present_done() {
  // The flags are read without checking the clock. A notice that has expired unnoticed still
  // counts as active here, and the present that wipes it is still asked for later.
  if (!o.active && !o.status_active && !o.diag_active && !o.vol_active) o.needs_clear = false;
}
