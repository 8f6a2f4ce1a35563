// Renderer backend interface: owns the active renderer table, the effective backend number
// and the registered renderers, forwards every gr_ call to the table (or, for the software
// table's drawing, to the worker of gr_queue.cpp), and tells the HD texture replacement
// (content hooks) where VRAM changed and which texture areas draws sampled.
#include "runtime/gpu/gr_backend.h"

#include <algorithm>
#include <bit>
#include <new>
#include <tuple>

#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/gr_queue.h"
#include "runtime/gpu/sw_backend.h"
#include "runtime/support/log.h"

static const GrBackend *s_table = &SW_BACKEND;
// The primitive class last handed to a table (0 for a new or re-initialised one).
struct PrimClassSent {
  const GrBackend *to;
  int flags, pct, thresh;
};
static PrimClassSent s_prim_class_sent;
static int s_number = GR_BACKEND_SOFTWARE;
// Table getters of the OpenGL and Vulkan renderers, by backend number; null: not built.
static const GrBackend *(*s_registered[3])() = {};
// Remembered for texture dumping: the last texture window word and semi-transparency flag,
// and whether the next textured triangle is perspective-corrected.
static uint32_t s_texture_window = 0;
static int s_semi_enabled = 0;
static int s_perspective = 0;

// HD texture events: 0 overwritten, 1 upload committed, 2 upload begins, 3 copy begins,
// 4 copy ended.
enum { HD_OVERWRITE = 0, HD_UPLOAD_DONE = 1, HD_UPLOAD_BEGIN = 2, HD_COPY_BEGIN = 3, HD_COPY_END = 4 };

// The GPU's installed content and GL hook records (they stay where they are; installing
// copies into them), fetched once: every draw asks them.
static const GpuContentHooks &s_content = gpu_content_hooks();
static const GpuGlHooks &s_gl_hooks = gpu_gl_hooks();

// HD texture replacement is active (content hooks installed and a session running).
static inline bool hd_active() { return gpu_hook(s_content.hd_active) != 0; }

// The session wants the software table's drawing on the worker; the table it goes to the
// worker for (the software one while the worker runs, else null).
static int s_worker_wanted = 0;
static const GrBackend *s_queued_table = nullptr;
static const uint32_t &s_dirty_tracking = gpu_vram_dirty_tracking_word();

// Drawing goes to the worker unless a consumer that watches it as it happens is armed:
// dirty-row tracking and HD texture replacement (both told of each draw), and wide surfaces
// (the rasteriser asks the widescreen layer's per-primitive state while it draws).
static inline bool queued() {
  return s_table == s_queued_table && !s_dirty_tracking && !hd_active() && sw_wide_width() == 0;
}

// The software table's state setters as last handed to the worker, valid while the table
// stays and no call ran here since (such a call may change the table's state itself: its
// reset, wide surfaces). A setter called again with the same arguments would change nothing
// it draws with, queued or not, so it is dropped before the queue is even asked. The
// triangle inputs are one-shot (a triangle disarms them): only their disarmed form counts.
static struct {
  bool semi, modulation, precise_off, perspective_off;
  int semi_args[2], modulation_args[4];
} s_posted;

// The table for a call that runs here: once the worker has run everything before it.
static inline const GrBackend *direct() {
  gr_sync();
  s_posted = {};
  return s_table;
}

// Hands a software-table call to the worker, its arguments copied into the command.
template <auto Slot, typename... A>
static void post(A... args) {
  using Args = std::tuple<A...>;
  static_assert(sizeof(Args) <= sizeof(GrCommand::args) && alignof(Args) <= 8);
  GrCommand *c = gr_queue_reserve();
  c->run = [](const GrCommand &cmd) {
    std::apply(SW_BACKEND.*Slot, *std::launder(reinterpret_cast<const Args *>(cmd.args)));
  };
  new (c->args) Args(args...);
  gr_queue_publish();
}

static void hd_note(int kind, int x, int y, int w, int h, int sx, int sy) {
  if (s_table->hd_texture_note) {
    direct()->hd_texture_note(kind, x, y, w, h, sx, sy);
    return;
  }
  const GpuContentHooks &hd = s_content;
  switch (kind) {
    case HD_OVERWRITE: gpu_hook(hd.hd_invalidate, x, y, w, h); break;
    case HD_UPLOAD_DONE: gpu_hook(hd.hd_track_upload, x, y, w, h); break;
    case HD_UPLOAD_BEGIN: gpu_hook(hd.hd_begin_upload, x, y, w, h); break;
    case HD_COPY_BEGIN: gpu_hook(hd.hd_begin_copy, sx, sy, x, y, w, h); break;
    default: gpu_hook(hd.hd_end_copy); break;
  }
}

int gr_clip_to_draw_area(int x0, int y0, int x1, int y1, int left, int top, int right, int bottom, int *x, int *y,
                         int *w, int *h) {
  x0 = std::max(x0, left);
  y0 = std::max(y0, top);
  x1 = std::min(x1, right);
  y1 = std::min(y1, bottom);
  if (x1 < x0 || y1 < y0) return 0;
  *x = x0;
  *y = y0;
  *w = x1 - x0 + 1;
  *h = y1 - y0 + 1;
  return 1;
}

// After a draw: the part of its bounding box inside the backend's drawing area was overwritten.
static void hd_note_drawn(int x0, int y0, int x1, int y1) {
  int left = 0, top = 0, right = -1, bottom = -1;
  direct()->get_draw_area(&left, &top, &right, &bottom);
  int x, y, w, h;
  if (gr_clip_to_draw_area(x0, y0, x1, y1, left, top, right, bottom, &x, &y, &w, &h))
    hd_note(HD_OVERWRITE, x, y, w, h, 0, 0);
}

static void hd_note_drawn_points(const int *xs, const int *ys, int n) {
  hd_note_drawn(*std::min_element(xs, xs + n), *std::min_element(ys, ys + n), *std::max_element(xs, xs + n),
                *std::max_element(ys, ys + n));
}

static void hd_note_drawn_rect(int x, int y, int w, int h) {
  if (w > 0 && h > 0) hd_note_drawn(x, y, x + w - 1, y + h - 1);
}

// One axis of a sampled area: the whole page when the range crosses a 256 boundary,
// otherwise both ends wrapped into it.
static void tex_axis_wrap(int *lo, int *hi) {
  if ((*lo ^ *hi) > 255) {
    *lo = 0;
    *hi = 255;
  } else {
    *lo &= 255;
    *hi &= 255;
  }
}

static int sign_of(long long v) { return (v > 0) - (v < 0); }

int gr_texture_gradient_sign(const int x[3], const int y[3], const int c[3]) {
  long long area = (long long)(x[1] - x[0]) * (y[2] - y[0]) - (long long)(x[2] - x[0]) * (y[1] - y[0]);
  if (area == 0) return 0;
  long long ddx = (long long)c[0] * (y[1] - y[2]) + (long long)c[1] * (y[2] - y[0]) + (long long)c[2] * (y[0] - y[1]);
  long long ddy = (long long)c[0] * (x[2] - x[1]) + (long long)c[1] * (x[0] - x[2]) + (long long)c[2] * (x[1] - x[0]);
  if ((ddx != 0) == (ddy != 0)) return 0;
  return sign_of(ddx != 0 ? ddx : ddy) * sign_of(area);
}

// A coordinate interpolated across the triangle: its range, without the texel at the far
// end when it varies along exactly one screen axis (that texel is never sampled).
static void tex_triangle_axis(const int x[3], const int y[3], const int c[3], int perspective, int *lo, int *hi) {
  *lo = std::min({c[0], c[1], c[2]});
  *hi = std::max({c[0], c[1], c[2]});
  if (perspective) return;
  int gradient = gr_texture_gradient_sign(x, y, c);
  if (gradient == 0 || *lo >= *hi) return;
  if (gradient > 0)
    (*hi)--;
  else
    (*lo)++;
}

GrTexRect gr_triangle_texture_rect(const int x[3], const int y[3], const int u[3], const int v[3], int perspective) {
  GrTexRect r;
  tex_triangle_axis(x, y, u, perspective, &r.u0, &r.u1);
  tex_triangle_axis(x, y, v, perspective, &r.v0, &r.v1);
  tex_axis_wrap(&r.u0, &r.u1);
  tex_axis_wrap(&r.v0, &r.v1);
  return r;
}

// A rectangle samples from its start up to, but not including, its end.
static void tex_rect_axis(int start, int end, int *lo, int *hi) {
  *lo = std::min(start, end);
  *hi = std::max(start, end);
  if (end > start)
    (*hi)--;
  else if (end < start && *lo < *hi)
    (*lo)++;
  tex_axis_wrap(lo, hi);
}

GrTexRect gr_rect_texture_rect(int u0, int v0, int u1, int v1) {
  GrTexRect r;
  tex_rect_axis(u0, u1, &r.u0, &r.u1);
  tex_rect_axis(v0, v1, &r.v0, &r.v1);
  return r;
}

// Texture dumping of the OpenGL renderer is its own; the others report here.
static int hd_dumping() { return s_number != GR_BACKEND_OPENGL && gpu_hook(s_content.hd_dump_enabled); }

static void hd_observe(int texpage, int clut_x, int clut_y, GrTexRect r) {
  gpu_hook(s_content.hd_observe_draw, texpage, clut_x, clut_y, r.u0, r.v0, r.u1, r.v1, s_texture_window,
           s_semi_enabled);
}

// Texture dumping while HD texture replacement is active (the callers test that first,
// keeping the inactive path to one test).
static void hd_observe_triangle(const int x[3], const int y[3], const int u[3], const int v[3], int clut_x, int clut_y,
                                int texpage) {
  if (hd_dumping()) hd_observe(texpage, clut_x, clut_y, gr_triangle_texture_rect(x, y, u, v, s_perspective));
}

static void hd_observe_rect(int u0, int v0, int u1, int v1, int clut_x, int clut_y, int texpage) {
  if (hd_dumping()) hd_observe(texpage, clut_x, clut_y, gr_rect_texture_rect(u0, v0, u1, v1));
}

// ---- Selection ----

static void select_renderer(const GrBackend *table, int number, const char *label) {
  if (table) {
    s_table = table;
    s_number = number;
    psx_log("renderer = %s (%s)\n", label, table->name);
    return;
  }
  psx_log("renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n", label);
  s_table = &SW_BACKEND;
  s_number = GR_BACKEND_SOFTWARE;
}

// The table a registered renderer offers now; null when none is registered or it cannot
// be created.
static const GrBackend *registered_table(int number) { return s_registered[number] ? s_registered[number]() : nullptr; }

void gr_register_backend(int number, const GrBackend *(*table)()) {
  if (number == GR_BACKEND_OPENGL || number == GR_BACKEND_VULKAN) s_registered[number] = table;
}

// The worker runs while the session wants it and the software table is active; a switch
// away from that table drains and joins it first.
static void follow_worker() {
  const bool want = s_worker_wanted && s_table == &SW_BACKEND;
  s_posted = {};
  if (!want) gr_queue_stop();
  s_queued_table = want && gr_queue_start() ? &SW_BACKEND : nullptr;
}

void gr_set_worker(int on) {
  s_worker_wanted = on != 0;
  follow_worker();
}

void gr_set_backend(int number) {
  gr_sync();
  if (number == GR_BACKEND_VULKAN) {
    select_renderer(registered_table(GR_BACKEND_VULKAN), GR_BACKEND_VULKAN, "vulkan");
  } else if (number == GR_BACKEND_OPENGL) {
    select_renderer(registered_table(GR_BACKEND_OPENGL), GR_BACKEND_OPENGL, "opengl");
  } else {
    s_table = &SW_BACKEND;
    s_number = GR_BACKEND_SOFTWARE;
  }
  follow_worker();
}

int gr_backend() { return s_number; }

void gr_refresh_backend() {
  if (s_number != GR_BACKEND_OPENGL) return;
  if (const GrBackend *table = registered_table(GR_BACKEND_OPENGL)) s_table = table, s_posted = {};
}

void gr_install_backend(const GrBackend *table) {
  gr_sync();
  s_table = table ? table : &SW_BACKEND;
  s_number = GR_BACKEND_SOFTWARE;
  follow_worker();
}

int psx_mod_texture_banks_supported() {
  return s_number == GR_BACKEND_OPENGL && gpu_hook(s_gl_hooks.texture_banks_supported) != 0;
}

// ---- Wrappers ----

void gr_init(uint16_t *vram) {
  gr_sync();
  gpu_hook(s_content.hd_set_vram, vram);
  direct()->init(vram);
  s_prim_class_sent = {};
  s_texture_window = 0;
  s_semi_enabled = 0;
  s_perspective = 0;
}

int gr_set_scale(int scale) { return direct()->set_scale(scale); }
int gr_scale() { return direct()->scale(); }
void gr_set_texture_filter(int mode) { direct()->set_texture_filter(mode); }
int gr_texture_filter() { return direct()->texture_filter(); }

void gr_set_semi_transparency(int enabled, int mode) {
  s_semi_enabled = enabled;
  if (s_posted.semi && s_posted.semi_args[0] == enabled && s_posted.semi_args[1] == mode) return;
  if (queued()) {
    post<&GrBackend::set_semi_transparency>(enabled, mode);
    s_posted.semi = true;
    s_posted.semi_args[0] = enabled, s_posted.semi_args[1] = mode;
    return;
  }
  direct()->set_semi_transparency(enabled, mode);
}

void gr_set_mask_bits(int set_mask, int check_mask) {
  if (queued()) return post<&GrBackend::set_mask_bits>(set_mask, check_mask);
  direct()->set_mask_bits(set_mask, check_mask);
}

void gr_set_texture_window(uint32_t word) {
  s_texture_window = word;
  if (queued()) return post<&GrBackend::set_texture_window>(word);
  direct()->set_texture_window(word);
}

void gr_set_color_modulation(int r, int g, int b, int raw) {
  const int args[4] = {r, g, b, raw};
  if (s_posted.modulation && std::equal(args, args + 4, s_posted.modulation_args)) return;
  if (queued()) {
    post<&GrBackend::set_color_modulation>(r, g, b, raw);
    s_posted.modulation = true;
    std::copy(args, args + 4, s_posted.modulation_args);
    return;
  }
  direct()->set_color_modulation(r, g, b, raw);
}

void gr_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const bool off = !enabled && !(x0 | y0 | x1 | y1 | x2 | y2);
  if (off && s_posted.precise_off) return;
  if (queued()) {
    post<&GrBackend::set_precise_triangle>(enabled, x0, y0, x1, y1, x2, y2);
    s_posted.precise_off = off;
    return;
  }
  if (s_table->set_precise_triangle) direct()->set_precise_triangle(enabled, x0, y0, x1, y1, x2, y2);
}

void gr_set_perspective_triangle(int enabled, float w0, float w1, float w2) {
  s_perspective = enabled != 0 && w0 > 0 && w1 > 0 && w2 > 0;
  // Bit for bit zero: a negative zero weight is not the same input.
  const bool off = !enabled && !(std::bit_cast<uint32_t>(w0) | std::bit_cast<uint32_t>(w1) | std::bit_cast<uint32_t>(w2));
  if (off && s_posted.perspective_off) return;
  if (queued()) {
    post<&GrBackend::set_perspective_triangle>(enabled, w0, w1, w2);
    s_posted.perspective_off = off;
    return;
  }
  if (s_table->set_perspective_triangle) direct()->set_perspective_triangle(enabled, w0, w1, w2);
}

void gr_set_dither(int on) {
  if (s_table->set_dither) direct()->set_dither(on);
}

void gr_fill_rect(int x, int y, int w, int h, uint16_t colour) {
  if (queued()) return post<&GrBackend::fill_rect>(x, y, w, h, colour);
  direct()->fill_rect(x, y, w, h, colour);
  if (hd_active()) hd_note(HD_OVERWRITE, x, y, w, h, 0, 0);
}

void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
  if (queued()) return post<&GrBackend::copy_rect>(sx, sy, dx, dy, w, h);
  if (!hd_active()) {
    direct()->copy_rect(sx, sy, dx, dy, w, h);
    return;
  }
  hd_note(HD_COPY_BEGIN, dx, dy, w, h, sx, sy);
  direct()->copy_rect(sx, sy, dx, dy, w, h);
  hd_note(HD_COPY_END, 0, 0, 0, 0, 0, 0);
}

void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
  s_perspective = 0;
  if (queued()) return post<&GrBackend::draw_flat_triangle>(x0, y0, x1, y1, x2, y2, colour);
  direct()->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  if (hd_active()) hd_note_drawn_points(xs, ys, 3);
}

void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
  s_perspective = 0;
  if (queued()) return post<&GrBackend::draw_gouraud_triangle>(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  direct()->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  if (hd_active()) hd_note_drawn_points(xs, ys, 3);
}

void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, int clut_x, int clut_y, int texpage) {
  if (queued()) {
    s_perspective = 0;
    return post<&GrBackend::draw_textured_triangle>(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                                    texpage);
  }
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
  if (hd_active()) hd_observe_triangle(xs, ys, us, vs, clut_x, clut_y, texpage);
  direct()->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
  s_perspective = 0;
  if (hd_active()) hd_note_drawn_points(xs, ys, 3);
}

void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                      int texpage, int raw) {
  if (queued()) {
    s_perspective = 0;
    return post<&GrBackend::draw_shaded_textured_triangle>(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                                           clut_x, clut_y, texpage, raw);
  }
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
  if (hd_active()) hd_observe_triangle(xs, ys, us, vs, clut_x, clut_y, texpage);
  direct()->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                         texpage, raw);
  s_perspective = 0;
  if (hd_active()) hd_note_drawn_points(xs, ys, 3);
}

void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
  if (queued()) return post<&GrBackend::draw_flat_rect>(x, y, w, h, colour);
  direct()->draw_flat_rect(x, y, w, h, colour);
  if (hd_active()) hd_note_drawn_rect(x, y, w, h);
}

void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
  if (queued()) return post<&GrBackend::draw_textured_rect>(x, y, w, h, u, v, clut_x, clut_y, texpage);
  if (hd_active()) hd_observe_rect(u, v, u + w, v + h, clut_x, clut_y, texpage);
  direct()->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
  if (hd_active()) hd_note_drawn_rect(x, y, w, h);
}

void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int texpage) {
  if (queued()) return post<&GrBackend::draw_textured_rect_scaled>(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
  if (hd_active()) hd_observe_rect(u0, v0, u1, v1, clut_x, clut_y, texpage);
  direct()->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
  if (hd_active()) hd_note_drawn_rect(x, y, w, h);
}

void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
  if (queued()) return post<&GrBackend::draw_line>(x0, y0, x1, y1, colour);
  direct()->draw_line(x0, y0, x1, y1, colour);
  const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
  if (hd_active()) hd_note_drawn_points(xs, ys, 2);
}

void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  if (queued()) return post<&GrBackend::draw_shaded_line>(x0, y0, c0, x1, y1, c1);
  direct()->draw_shaded_line(x0, y0, c0, x1, y1, c1);
  const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
  if (hd_active()) hd_note_drawn_points(xs, ys, 2);
}

int gr_render_display(uint32_t *out, int pitch, int x, int y, int w, int h) {
  return direct()->render_display(out, pitch, x, y, w, h);
}

int gr_render_display_hires(uint32_t *out, int pitch, int x, int y, int w, int h) {
  return direct()->render_display_hires(out, pitch, x, y, w, h);
}

void gr_vram_write(int x, int y, uint16_t pixel) {
  direct()->vram_write(x, y, pixel);
  if (hd_active()) hd_note(HD_OVERWRITE, x, y, 1, 1, 0, 0);
}

uint16_t gr_vram_read(int x, int y) { return direct()->vram_read(x, y); }

void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels) {
  direct()->vram_transfer_in(x, y, w, h, pixels);
  if (hd_active()) hd_note(HD_UPLOAD_DONE, x, y, w, h, 0, 0);
}

void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst) { direct()->vram_transfer_out(x, y, w, h, dst); }

void gr_set_draw_area(int left, int top, int right, int bottom) {
  if (queued()) return post<&GrBackend::set_draw_area>(left, top, right, bottom);
  direct()->set_draw_area(left, top, right, bottom);
}
void gr_get_draw_area(int *left, int *top, int *right, int *bottom) {
  direct()->get_draw_area(left, top, right, bottom);
}
void gr_set_draw_offset(int x, int y) {
  if (queued()) return post<&GrBackend::set_draw_offset>(x, y);
  direct()->set_draw_offset(x, y);
}

void gr_wide_configure(int width, int margin) {
  if (s_table->wide_configure) direct()->wide_configure(width, margin);
}

void gr_wide_set_view(int enabled, int shift, int left_pad, int right_pad) {
  if (queued()) return post<&GrBackend::wide_set_view>(enabled, shift, left_pad, right_pad);
  if (s_table->wide_set_view) direct()->wide_set_view(enabled, shift, left_pad, right_pad);
}

void gr_wide_set_target(int fb_base) {
  if (queued()) return post<&GrBackend::wide_set_target>(fb_base);
  if (s_table->wide_set_target) direct()->wide_set_target(fb_base);
}

void gr_wide_disable_target() {
  if (queued()) return post<&GrBackend::wide_disable_target>();
  if (s_table->wide_disable_target) direct()->wide_disable_target();
}

void gr_wide_clear(int fb_base, int y, int h, uint16_t pixel) {
  if (s_table->wide_clear) direct()->wide_clear(fb_base, y, h, pixel);
}

void gr_wide_clear_margins(int fb_base, int y, int h, uint16_t pixel, int sides) {
  if (s_table->wide_clear_margins) direct()->wide_clear_margins(fb_base, y, h, pixel, sides);
}

int gr_render_wide_display(uint32_t *out, int pitch, int fb_base, int first_row, int rows) {
  return s_table->render_wide_display ? direct()->render_wide_display(out, pitch, fb_base, first_row, rows) : 0;
}

int gr_wide_dump_full(uint32_t *out, int capacity, int *w, int *h, int fb_base) {
  return s_table->wide_dump_full ? direct()->wide_dump_full(out, capacity, w, h, fb_base) : 0;
}

void gr_set_depth_triangle(int enabled, float z0, float z1, float z2) {
  if (s_table->set_depth_triangle) direct()->set_depth_triangle(enabled, z0, z1, z2);
}

void gr_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                           int blend) {
  if (s_table->wide_feedback_rect) direct()->wide_feedback_rect(src_base, sx, sy, dx, dy, w, h, r, g, b, raw, blend);
}

int gr_wide_supported() { return s_table->render_wide_display != nullptr; }

int gr_wide_margins_read(int fb_base, uint32_t *out, int capacity, GrWideGeometry *geometry) {
  GrWideGeometry g{};
  const int n = s_table->wide_margins_read ? direct()->wide_margins_read(fb_base, out, capacity, &g) : 0;
  if (geometry) *geometry = g;
  return n;
}

int gr_wide_margins_write(int fb_base, const uint32_t *in, const GrWideGeometry *geometry) {
  if (!in || !geometry || !s_table->wide_margins_write) return 0;
  return direct()->wide_margins_write(fb_base, in, geometry);
}

int64_t gr_wide_margins_pixels(const GrWideGeometry &g) { return (int64_t)g.scale * 512 * 2 * g.scale * g.offset; }

uint32_t gr_wide_margins_at(const uint32_t *in, const GrWideGeometry &from, int scale, int row, int col) {
  const int64_t side = scale * (int64_t)from.offset, from_side = from.scale * (int64_t)from.offset;
  const int64_t r = (int64_t)row * from.scale / scale;
  const int64_t c = (col >= side ? from_side : 0) + (col % side) * from.scale / scale;
  return in[r * 2 * from_side + c];
}

int gr_prim_class_wanted() { return s_table->set_prim_class != nullptr; }

void gr_set_prim_class(int flags, int pct, int thresh) {
  if (!s_table->set_prim_class) return;
  PrimClassSent &c = s_prim_class_sent;
  // A table starts with every primitive plain; one taking over from a table that was handed
  // a class (the OpenGL renderer's direct and render-thread tables share their state) is
  // handed the next class whatever it is.
  const bool known = c.to == s_table || c.flags == 0;
  if (c.to != s_table) c = {s_table, 0, 0, 0};
  if (known && c.flags == flags && (flags == 0 || (c.pct == pct && c.thresh == thresh))) return;
  c = {s_table, flags, pct, thresh};
  direct()->set_prim_class(flags, pct, thresh);
}

void gr_flush_texture_cache() {
  if (queued()) return post<&GrBackend::flush_texture_cache>();
  if (s_table->flush_texture_cache) direct()->flush_texture_cache();
}

// ---- CPU-to-VRAM uploads ----

void gr_vram_upload_set_open(int open) {
  if (s_table->vram_upload_open) direct()->vram_upload_open(open != 0);
}

void gr_vram_upload_begin(int x, int y, int w, int h) {
  // The upload's words land in VRAM as they arrive, on this thread.
  gr_sync();
  if (s_table->vram_upload_begin) direct()->vram_upload_begin(x, y, w, h);
  gr_vram_upload_set_open(1);
  if (hd_active()) hd_note(HD_UPLOAD_BEGIN, x, y, w, h, 0, 0);
}

void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t *pixels) {
  gr_vram_transfer_in(x, y, w, h, pixels);
  gr_vram_upload_set_open(0);
}
