// Recording renderer backend shared by the GPU tests.
#include "tests/gpu/recording_backend.h"

#include <fmt/format.h>

#include <cstring>
#include <type_traits>

#include "runtime/gpu/gpu.h"

// Stands in for a real renderer: the calls that change state, draw or upload append one line of
// text to a shared log, and only pixel writes and uploads reach the backend's own VRAM array.
// Drawing, fills and copies are logged but paint nothing, so tests check them through the log. A
// test first calls gpu_test_reset, which installs one of two tables, then sends GP0 words and
// reads back the log, filtered or whole. The log, VRAM copy and draw area are file statics shared
// by both tables, so they carry over between tests until reset.
static std::vector<std::string> s_log;
static uint16_t s_vram[1024 * 512];
// The pointer the GPU side handed to init, kept so a test can compare it. It stays null until init
// has run, and gpu_test_reset does not clear it.
static uint16_t *s_gpu_vram = nullptr;
// Left, top, right, bottom, starting as the whole 1024 by 512 VRAM with the last column and row
// included.
static int s_draw_area[4] = {0, 0, 1023, 511};

// The base depends on the exact argument type: a uint16_t of 31 becomes 0x1f while an int of 31
// stays 31. A slot that passed its colour on as an int would change the logged text and break
// string comparisons.
template <class T>
static std::string arg(T v) {
  if constexpr (std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t>)
    return fmt::format("0x{:x}", v);
  else
    return fmt::format("{}", v);
}

// Builds a line such as fill_rect(0,0,16,8,0x7fff), with no spaces after the commas. Tests match
// this text, so its form must stay stable.
template <class... A>
static void rec(const char *name, A... a) {
  std::string s = std::string(name) + "(";
  // Holds back the comma before the first argument; a call without arguments logs as init().
  bool first = true;
  ((s += (first ? "" : ","), s += arg(a), first = false), ...);
  s_log.push_back(s + ")");
}

// Both coordinates wrap, negative ones too: px(1025, -1) is column 1 of row 511. The slots can
// therefore pass rectangles that cross an edge without leaving the array.
static uint16_t &px(int x, int y) { return s_vram[(y & 511) * 1024 + (x & 1023)]; }

// Slots are filled by position, so the entries must follow the field order of GrBackend; two
// neighbours with the same signature could be swapped without a compile error. The lambdas capture
// nothing, which lets them convert to plain function pointers. Slots that only answer a query do
// not log, so reading state back leaves the log unchanged.
static const GrBackend kFull = {
    "recording",
    [](uint16_t *vram) {
      s_gpu_vram = vram;
      rec("init");
    },
    [](int scale) {
      // Any scale is accepted as asked, but the slot after this one still answers 1.
      rec("set_scale", scale);
      return scale;
    },
    []() { return 1; },
    [](int mode) { rec("set_texture_filter", mode); },
    []() { return 0; },
    [](int enabled, int mode) { rec("set_semi_transparency", enabled, mode); },
    [](int set, int check) { rec("set_mask_bits", set, check); },
    [](uint32_t word) { rec("set_texture_window", word); },
    [](int r, int g, int b, int raw) { rec("set_color_modulation", r, g, b, raw); },
    [](int e, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
      rec("set_precise_triangle", e, x0, y0, x1, y1, x2, y2);
    },
    [](int e, float w0, float w1, float w2) { rec("set_perspective_triangle", e, w0, w1, w2); },
    [](int on) { rec("set_dither", on); },
    [](int x, int y, int w, int h, uint16_t c) { rec("fill_rect", x, y, w, h, c); },
    [](int sx, int sy, int dx, int dy, int w, int h) { rec("copy_rect", sx, sy, dx, dy, w, h); },
    [](int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
      rec("draw_flat_triangle", x0, y0, x1, y1, x2, y2, c);
    },
    [](int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
      rec("draw_gouraud_triangle", x0, y0, c0, x1, y1, c1, x2, y2, c2);
    },
    [](int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2, int cx, int cy,
       int tp) { rec("draw_textured_triangle", x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp); },
    [](int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1, int x2, int y2,
       int u2, int v2, uint32_t c2, int cx, int cy, int tp, int raw) {
      rec("draw_shaded_textured_triangle", x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp,
          raw);
    },
    [](int x, int y, int w, int h, uint16_t c) { rec("draw_flat_rect", x, y, w, h, c); },
    [](int x, int y, int w, int h, int u, int v, int cx, int cy, int tp) {
      rec("draw_textured_rect", x, y, w, h, u, v, cx, cy, tp);
    },
    [](int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx, int cy, int tp) {
      rec("draw_textured_rect_scaled", x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
    },
    [](int x0, int y0, int x1, int y1, uint16_t c) { rec("draw_line", x0, y0, x1, y1, c); },
    [](int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) { rec("draw_shaded_line", x0, y0, c0, x1, y1, c1); },
    [](uint32_t *, int, int, int, int, int) { return 0; },
    [](uint32_t *, int, int, int, int, int) { return 0; },
    [](int x, int y, uint16_t p) {
      rec("vram_write", x, y, p);
      px(x, y) = p;
    },
    [](int x, int y) { return px(x, y); },
    [](int x, int y, int w, int h, const uint16_t *pixels) {
      // Only the rectangle is logged; the pixel values have to be checked through vram(). The
      // source is tightly packed, w pixels to a row, and each target pixel wraps on its own.
      rec("vram_transfer_in", x, y, w, h);
      for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) px(x + c, y + r) = pixels[r * w + c];
    },
    [](int x, int y, int w, int h, uint16_t *dst) {
      for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) dst[r * w + c] = px(x + c, y + r);
    },
    [](int l, int t, int r, int b) {
      rec("set_draw_area", l, t, r, b);
      // Kept so that the next slot can hand the same four edges back.
      s_draw_area[0] = l, s_draw_area[1] = t, s_draw_area[2] = r, s_draw_area[3] = b;
    },
    [](int *l, int *t, int *r, int *b) {
      *l = s_draw_area[0], *t = s_draw_area[1], *r = s_draw_area[2], *b = s_draw_area[3];
    },
    [](int x, int y) { rec("set_draw_offset", x, y); },
    [](int width, int margin) { rec("wide_configure", width, margin); },
    [](int e, int shift, int l, int r) { rec("wide_set_view", e, shift, l, r); },
    [](int base) { rec("wide_set_target", base); },
    []() { rec("wide_disable_target"); },
    [](int base, int y, int h, uint16_t p) { rec("wide_clear", base, y, h, p); },
    [](int base, int y, int h, uint16_t p, int sides) { rec("wide_clear_margins", base, y, h, p, sides); },
    [](uint32_t *, int, int, int, int) { return 7; },
    [](uint32_t *, int, int *, int *, int) { return 9; },
    [](int e, float z0, float z1, float z2) { rec("set_depth_triangle", e, z0, z1, z2); },
    [](int kind, int x, int y, int w, int h, int sx, int sy) { rec("hd_texture_note", kind, x, y, w, h, sx, sy); },
    [](int open) { rec("vram_upload_open", open); },
    [](int base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw, int blend) {
      rec("wide_feedback_rect", base, sx, sy, dx, dy, w, h, r, g, b, raw, blend);
    },
    []() { rec("flush_texture_cache"); },
    [](int flags, int pct, int thresh) { rec("set_prim_class", flags, pct, thresh); },
    [](int x, int y, int w, int h) { rec("vram_upload_begin", x, y, w, h); },
    [](int base, uint32_t *out, int capacity, GrWideGeometry *g) {
      // Logs whether a buffer was given, not its address, which would differ from run to run. The
      // buffer itself is left unwritten; the caller gets a fixed geometry and the count 11.
      rec("wide_margins_read", base, out != nullptr, capacity);
      *g = {400, 40, 1};
      return 11;
    },
    [](int base, const uint32_t *, const GrWideGeometry *g) {
      // Logs the geometry it is given, so a test can see whether what the read slot reported comes
      // back.
      rec("wide_margins_write", base, g->width, g->offset, g->scale);
      return 1;
    },
};

// Starts from a copy of the full table, so the slots that remain behave and log the same in both.
// A new optional slot needs a null here too, or the minimal table would still offer it.
static GrBackend make_minimal() {
  GrBackend t = kFull;
  t.name = "recording-minimal";
  t.set_precise_triangle = nullptr;
  t.set_perspective_triangle = nullptr;
  t.set_dither = nullptr;
  t.wide_configure = nullptr;
  t.wide_set_view = nullptr;
  t.wide_set_target = nullptr;
  t.wide_disable_target = nullptr;
  t.wide_clear = nullptr;
  t.wide_clear_margins = nullptr;
  t.render_wide_display = nullptr;
  t.wide_dump_full = nullptr;
  t.set_depth_triangle = nullptr;
  t.hd_texture_note = nullptr;
  t.vram_upload_open = nullptr;
  t.wide_feedback_rect = nullptr;
  t.flush_texture_cache = nullptr;
  t.set_prim_class = nullptr;
  t.vram_upload_begin = nullptr;
  t.wide_margins_read = nullptr;
  t.wide_margins_write = nullptr;
  return t;
}
// Must stay below kFull: statics in one file are initialised in order, and this one copies it.
static const GrBackend kMinimal = make_minimal();

const GrBackend *RecordingBackend::table(bool with_optional) { return with_optional ? &kFull : &kMinimal; }
std::vector<std::string> &RecordingBackend::log() { return s_log; }

// Matches only at the start of an entry, in call order. A prefix can catch more than one name:
// wide_clear also finds wide_clear_margins, while "wide_clear(" does not.
std::vector<std::string> RecordingBackend::calls(std::initializer_list<const char *> prefixes) {
  std::vector<std::string> out;
  for (const std::string &s : s_log)
    for (const char *p : prefixes)
      if (s.rfind(p, 0) == 0) {
        // Leaving after the first match keeps an entry that fits two prefixes from being listed
        // twice.
        out.push_back(s);
        break;
      }
  return out;
}

std::vector<std::string> RecordingBackend::draws() { return calls({"draw_", "fill_rect", "copy_rect"}); }
void RecordingBackend::clear() { s_log.clear(); }
uint16_t *RecordingBackend::vram() { return s_vram; }
uint16_t *RecordingBackend::gpu_vram_at_init() { return s_gpu_vram; }

void gpu_test_reset(bool with_optional) {
  // The backend goes in before the GPU reset so that calls made by the reset reach this table.
  gr_install_backend(RecordingBackend::table(with_optional));
  std::memset(s_vram, 0, sizeof s_vram);
  s_draw_area[0] = 0, s_draw_area[1] = 0, s_draw_area[2] = 1023, s_draw_area[3] = 511;
  gpu_reset_state(1);
  gpu_write_gp0(0xE3000000);  // drawing area (0, 0)-(1023, 511)
  // The low ten bits are the right edge, 0x3FF = 1023, and the next nine the bottom edge, 0x1FF =
  // 511.
  gpu_write_gp0(0xE407FFFF);
  // Cleared last, so that nothing logged during the set-up shows in a test.
  s_log.clear();
}

void gp0(std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) gpu_write_gp0(w);
}
