// Software rasteriser presentation: VRAM and the high-resolution surface converted to ARGB
// rows, and the wide surfaces (up to four widescreen framebuffers, one per display base)
// that drawing also reaches while one of them is current. Owns the wide surfaces, their
// slots, the wide geometry and the view.
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/sw_backend.h"
#include "runtime/gpu/sw_internal.h"

// Together with g_sw.scale this fixes the size of every wide surface, so neither may change while
// a surface is still allocated.
static int g_wide_w = 0;    // wide width in 1x pixels; 0 while off
static int g_wide_off = 0;  // 1x columns left of the 4:3 picture
static int view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;
// A slot is free when its pointer is null. g_wide_cur only borrows one of these pointers, so
// freeing the surfaces has to clear it too.
static uint16_t *g_wide_surf[4] = {};
static int g_wide_base[4] = {-1, -1, -1, -1};
static uint16_t *g_wide_cur = nullptr;
static int g_wide_cur_base = 0;

// ---- Conversion ----

static uint32_t argb(uint16_t p) {
  uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
  // Repeating the top bits at the bottom spreads 0-31 over the full 0-255: 31 becomes 248 | 7 =
  // 255, and 16 becomes 128 | 4 = 132.
  r = r << 3 | r >> 2;
  g = g << 3 | g >> 2;
  b = b << 3 | b >> 2;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

static uint32_t *out_row(uint32_t *out, int pitch, int i) {
  // The pitch counts bytes, not pixels, hence the step through uint8_t.
  return (uint32_t *)((uint8_t *)out + (std::ptrdiff_t)pitch * i);
}

int sw_render_display(uint32_t *out, int pitch, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0 || !out) return 0;
  for (int i = 0; i < h; i++) {
    // Rows and columns wrap at the VRAM edges: y = 510 with i = 3 reads row 1.
    const uint16_t *src = g_sw.vram + ((y + i) & 511) * 1024;
    uint32_t *dst = out_row(out, pitch, i);
    for (int j = 0; j < w; j++) dst[j] = argb(src[(x + j) & 1023]);
  }
  return w * h;
}

int sw_render_display_hires(uint32_t *out, int pitch, int x, int y, int w, int h) {
  if (!g_sw.hr || g_sw.scale <= 1) return sw_render_display(out, pitch, x, y, w, h);
  if (w <= 0 || h <= 0 || !out) return 0;
  int s = g_sw.scale;
  for (int i = 0; i < s * h; i++) {
    // The second modulo brings negative positions back into range: y = -1 at scale 2 gives -2,
    // then 1022 of 1024 rows. A bit mask would not do, as scale 3 makes 1536 rows.
    const uint16_t *src = g_sw.hr + (size_t)(((int64_t)y * s + i) % g_sw.hr_h + g_sw.hr_h) % g_sw.hr_h * g_sw.hr_w;
    uint32_t *dst = out_row(out, pitch, i);
    for (int j = 0; j < s * w; j++) dst[j] = argb(src[(((int64_t)x * s + j) % g_sw.hr_w + g_sw.hr_w) % g_sw.hr_w]);
  }
  return s * s * w * h;
}

// ---- Wide surfaces ----

int sw_wide_width() { return g_wide_w; }
int sw_wide_current_base() { return g_wide_cur_base; }
int sw_wide_picture_width() { return g_wide_w - 2 * g_wide_off; }
// With base 320, offset 53 and no shift the result is -267, so VRAM x 320 lands on column 53, just
// right of the left margin.
int sw_wide_origin() { return view_shift + g_wide_off - g_wide_cur_base; }

static size_t wide_pixels() { return (size_t)g_sw.scale * g_wide_w * (size_t)g_sw.scale * 512; }

void sw_wide_free_all() {
  for (int i = 0; i < 4; i++) {
    std::free(g_wide_surf[i]);
    g_wide_surf[i] = nullptr;
    g_wide_base[i] = -1;
  }
  g_wide_cur = nullptr;
}

// Lookup only: display and read paths use it so that asking for an unknown base does not take up a
// slot.
static uint16_t *wide_find(int base) {
  if (g_wide_w <= 0) return nullptr;
  for (int i = 0; i < 4; i++)
    if (g_wide_surf[i] && g_wide_base[i] == base) return g_wide_surf[i];
  return nullptr;
}

// The surface of a framebuffer base, created zeroed in the first free slot; none when
// wide surfaces are off, all four slots are taken (nothing is evicted) or memory runs out.
static uint16_t *wide_surf_for(int base) {
  if (g_wide_w <= 0) return nullptr;
  if (uint16_t *found = wide_find(base)) return found;
  for (int i = 0; i < 4; i++) {
    if (g_wide_surf[i]) continue;
    g_wide_surf[i] = (uint16_t *)std::calloc(wide_pixels(), sizeof(uint16_t));
    if (!g_wide_surf[i]) return nullptr;
    g_wide_base[i] = base;
    return g_wide_surf[i];
  }
  return nullptr;
}

// Only the rows follow the drawing area; the columns are bounded by the view's padding instead, so
// primitives can reach the margins. mark_rows is 0 because these pixels are not VRAM.
int sw_target_wide(SwRasterTarget *t) {
  if (!g_wide_cur) return 0;
  int s = g_sw.scale;
  *t = {g_wide_cur,
        s * g_wide_w,
        s * 512,
        s,
        s * view_pad_left,
        s * g_sw.clip_y1,
        s * (g_wide_w - view_pad_right) - 1,
        s * g_sw.clip_y2 + s - 1,
        0};
  return 1;
}

// The GPU's widescreen settings and hooks (they stay where they are; setting copies into
// them), fetched once: every primitive drawn into a wide surface asks them.
static const GpuWidescreenSettings &s_ws = gpu_widescreen_settings();
static const GpuWidescreenHooks &s_ws_hooks = gpu_widescreen_hooks();

int sw_wide_backdrop_stretch(SwStretch *st) {
  // Without wide surfaces the worker may be drawing: the settings are not read then.
  if (g_wide_w <= 0 || !s_ws.bd_stretch_on) return 0;
  if (!gpu_hook(s_ws_hooks.prim_in_backdrop)) return 0;
  int picture = sw_wide_picture_width();
  if (picture <= 0) return 0;
  const int pct = s_ws.bd_stretch_pct;
  // Without a set percentage the picture is stretched to the whole wide width: 426 / 320 =
  // 1.33125.
  st->factor = pct > 0 ? (float)pct / 100.0f : (float)g_wide_w / (float)picture;
  st->centre = (float)g_wide_cur_base + (float)picture * 0.5f;
  return 1;
}

// Works in VRAM x, before sw_wide_origin is added. With base 320, a 320-wide picture (centre 480)
// and factor 1.33125, x = 320 goes to 267 and x = 640 to 693, which is 426 columns.
int sw_stretch_x(const SwStretch &st, int x) {
  float v = ((float)x - st.centre) * st.factor + st.centre;
  // The cast truncates towards zero, so the half is added away from zero to round negative
  // positions correctly: -2.6 becomes -3.
  return (int)(v >= 0 ? v + 0.5f : v - 0.5f);
}

// An unchanged width keeps the surfaces, their contents and the current target. Any other call
// frees them all, and drawing reaches a wide surface again only after sw_wide_set_target.
void sw_wide_configure(int width, int offset) {
  if (width > 0 && width == g_wide_w) {
    g_wide_off = offset;
    return;
  }
  sw_wide_free_all();
  g_wide_w = width > 0 ? width : 0;
  g_wide_off = width > 0 ? offset : 0;
}

// Disabling zeroes the shift and padding, so sw_target_wide and sw_wide_origin can use them
// without testing the flag.
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
  view_enabled = enabled;
  view_shift = enabled ? shift : 0;
  view_pad_left = enabled ? pad_left : 0;
  view_pad_right = enabled ? pad_right : 0;
}

void sw_wide_set_target(int base) {
  // May be null when no surface can be had; sw_target_wide then returns 0. The base is recorded
  // either way.
  g_wide_cur = wide_surf_for(base);
  g_wide_cur_base = base;
}

// The surface keeps its slot and pixels, and selecting the same base again finds them.
void sw_wide_disable_target() { g_wide_cur = nullptr; }

// Surface rows [s x y, s x (y + h)) within the surface, as [*r0, *r1).
static int wide_rows(int y, int h, int *r0, int *r1) {
  // The 64-bit products are clamped before narrowing. At scale 2, y = -10 with h = 20 gives rows
  // [0, 20); an empty range returns 0.
  int s = g_sw.scale;
  *r0 = (int)std::max<int64_t>((int64_t)s * y, 0);
  *r1 = (int)std::min<int64_t>((int64_t)s * ((int64_t)y + h), (int64_t)s * 512);
  return *r0 < *r1;
}

// Does no bounds checks: rows must come from wide_rows and columns must lie within the surface
// width.
static void wide_fill(uint16_t *surf, int r0, int r1, int c0, int c1, uint16_t value) {
  int width = g_sw.scale * g_wide_w;
  for (int r = r0; r < r1; r++) std::fill(surf + (size_t)r * width + c0, surf + (size_t)r * width + c1, value);
}

void sw_wide_clear(int base, int y, int h, uint16_t value) {
  uint16_t *surf = wide_surf_for(base);
  int r0, r1;
  if (surf && wide_rows(y, h, &r0, &r1)) wide_fill(surf, r0, r1, 0, g_sw.scale * g_wide_w, value);
}

void sw_wide_clear_margins(int base, int y, int h, uint16_t value, int sides) {
  uint16_t *surf = wide_surf_for(base);
  int width = g_sw.scale * g_wide_w, margin = g_sw.scale * g_wide_off, r0, r1;
  // Margins that meet or overlap would leave no picture between them, so nothing is cleared then.
  if (!surf || margin <= 0 || 2 * margin >= width || !wide_rows(y, h, &r0, &r1)) return;
  if (sides & 1) wide_fill(surf, r0, r1, 0, margin, value);
  if (sides & 2) wide_fill(surf, r0, r1, width - margin, width, value);
}

// Copies a rectangle of one framebuffer's wide surface into the current one, margins included,
// through the textured pixel path. Positions are 1x VRAM coordinates. A source base without a
// surface draws nothing.
void sw_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                           int blend) {
  const uint16_t *src = g_wide_w > 0 ? wide_find(src_base) : nullptr;
  SwRasterTarget t;
  if (!src || !sw_target_wide(&t) || w <= 0 || h <= 0) return;
  int s = g_sw.scale, width = s * g_wide_w;
  // Frame buffers one above the other share a wide surface: the shown picture's rows are
  // read from a copy, as the drawing may reach them.
  std::vector<uint16_t> copy;
  int first_row = 0;
  if (src == g_wide_cur) {
    const int r0 = std::clamp(s * sy, 0, s * 512), r1 = std::clamp(s * (sy + h), 0, s * 512);
    if (r1 <= r0 || (sx == dx && sy == dy)) return;
    copy.assign(src + (size_t)r0 * width, src + (size_t)r1 * width);
    // The copy begins at surface row r0, so first_row is subtracted from each row index below.
    src = copy.data(), first_row = r0;
  }
  // The blending state belongs to the GPU's drawing, so it is put back after the loop; all early
  // returns come before this point.
  const int saved_enabled = g_sw.semi_trans_enabled, saved_mode = g_sw.semi_trans_mode;
  sw_set_semi_transparency(blend >= 0, blend >= 0 ? blend : saved_mode);
  // The same shift as sw_wide_origin, but for the source's base. With base 0, offset 53 and no
  // shift, sx = -53 reads column 0 of the left margin.
  int src_col0 = s * (sx + g_wide_off + view_shift - src_base), dst_col0 = s * (dx + sw_wide_origin());
  for (int i = 0; i < s * h; i++) {
    int src_row = s * sy + i;
    if (src_row < 0 || src_row >= s * 512) continue;
    for (int j = 0; j < s * w; j++) {
      int col = src_col0 + j;
      if (col < 0 || col >= width) continue;
      uint16_t p = src[(size_t)(src_row - first_row) * width + col];
      // Zero is what a new surface holds and also the transparent texel, so such pixels leave the
      // destination alone.
      if (p == 0) continue;
      // Bit 15 makes every copied texel eligible for blending, since sw_put_texel blends only
      // texels that carry it. Factors drop to 5 bits, so 128 becomes 16 and keeps the channel.
      put_textured(t, dst_col0 + j, s * dy + i, (uint16_t)(p | 0x8000), r >> 3, g >> 3, b >> 3, raw);
    }
  }
  sw_set_semi_transparency(saved_enabled, saved_mode);
}

// Writes s * h rows of the full wide width, margins included, whatever the view's padding.
int sw_render_wide_display(uint32_t *out, int pitch, int base, int y, int h) {
  const uint16_t *surf = wide_find(base);
  if (!surf || !out || h <= 0) return 0;
  int s = g_sw.scale, width = s * g_wide_w;
  for (int i = 0; i < s * h; i++) {
    int row = (int)std::clamp<int64_t>((int64_t)s * y + i, 0, s * 512 - 1);  // rows past the end repeat the last
    uint32_t *dst = out_row(out, pitch, i);
    for (int j = 0; j < width; j++) dst[j] = argb(surf[(size_t)row * width + j]);
  }
  return s * h * width;
}

int sw_wide_dump_full(uint32_t *out, int capacity, int *w, int *h, int base) {
  const uint16_t *surf = wide_find(base);
  size_t n = wide_pixels();
  // Capacity counts pixels. The negative test comes before the cast, which would turn -1 into a
  // huge size. On failure *w and *h stay unwritten.
  if (!surf || !out || capacity < 0 || (size_t)capacity < n) return 0;
  for (size_t i = 0; i < n; i++) out[i] = argb(surf[i]);
  if (w) *w = g_sw.scale * g_wide_w;
  if (h) *h = g_sw.scale * 512;
  return (int)n;
}

// ---- Margins for saved states ----

static uint32_t rgba(uint16_t p) {
  // Unlike argb, red is in the low byte and alpha carries bit 15, so from_rgba can restore the
  // pixel exactly.
  const uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
  return (r << 3 | r >> 2) | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2) << 16 | ((p & 0x8000) ? 0xFF000000u : 0);
}

static uint16_t from_rgba(uint32_t c) {
  return (uint16_t)((c >> 3 & 31) | (c >> 11 & 31) << 5 | (c >> 19 & 31) << 10 | ((c >> 31) ? 0x8000 : 0));
}

static bool wide_has_margins() { return g_wide_off > 0 && 2 * g_wide_off < g_wide_w; }

// A null `out` asks for the pixel count and geometry only. The geometry is also filled in when the
// capacity then proves too small.
int sw_wide_margins_read(int base, uint32_t *out, int capacity, GrWideGeometry *geometry) {
  const uint16_t *surf = wide_find(base);
  if (!surf || !wide_has_margins()) return 0;
  const GrWideGeometry g{g_wide_w, g_wide_off, g_sw.scale};
  const int64_t n = gr_wide_margins_pixels(g);
  if (geometry) *geometry = g;
  if (!out) return (int)n;
  if (capacity < n) return 0;
  const int width = g.scale * g_wide_w, m = g.scale * g_wide_off;
  for (int r = 0; r < g.scale * 512; r++) {
    const uint16_t *row = surf + (size_t)r * width;
    // Each output row packs the left margin's m pixels, then the right margin's m: offset 53 at
    // scale 1 gives 106 per row.
    uint32_t *dst = out + (size_t)r * 2 * m;
    for (int c = 0; c < m; c++) dst[c] = rgba(row[c]), dst[m + c] = rgba(row[width - m + c]);
  }
  return (int)n;
}

int sw_wide_margins_write(int base, const uint32_t *in, const GrWideGeometry *from) {
  // Width and offset must match, but the saved scale may differ, as gr_wide_margins_at is given
  // both scales. Checking before wide_surf_for keeps a refused write from taking a slot.
  if (!wide_has_margins() || from->width != g_wide_w || from->offset != g_wide_off || from->scale < 1) return 0;
  uint16_t *surf = wide_surf_for(base);
  if (!surf) return 0;
  const int s = g_sw.scale, width = s * g_wide_w, m = s * g_wide_off;
  for (int r = 0; r < s * 512; r++) {
    uint16_t *row = surf + (size_t)r * width;
    for (int c = 0; c < m; c++) {
      row[c] = from_rgba(gr_wide_margins_at(in, *from, s, r, c));
      row[width - m + c] = from_rgba(gr_wide_margins_at(in, *from, s, r, m + c));
    }
  }
  return 1;
}
