// Software renderer table: the backend named "software", drawing into the GPU model's own
// VRAM. This entry has the final slot layout; VRAM access and the drawing-area record work,
// while the rasterising operations (primitives, fills, copies, display and wide-surface
// output) are left empty until the software rasteriser fills them in.
#include "runtime/gpu/gr_backend.h"
#include "runtime/gpu/gpu_internal.h"

static uint16_t *g_vram = nullptr;
static int g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = 1023, g_clip_y2 = 511;
static int g_texture_filter_req = 0;
static uint64_t g_perspective_triangles = 0;  // valid perspective inputs received

static uint16_t *sw_pixel(int x, int y) { return &g_vram[(y & 511) * 1024 + (x & 1023)]; }

static void sw_init(uint16_t *vram) {
  g_vram = vram;
  g_clip_x1 = 0;
  g_clip_y1 = 0;
  g_clip_x2 = 1023;
  g_clip_y2 = 511;
}

static int sw_scale() { return 1; }
static int sw_set_scale(int scale) {
  (void)scale;
  return sw_scale();
}
static void sw_set_texture_filter(int mode) { g_texture_filter_req = mode != 0; }
static int sw_texture_filter() { return g_texture_filter_req; }
static void sw_set_semi_transparency(int enabled, int mode) { (void)enabled, (void)mode; }
static void sw_set_mask_bits(int set_mask, int check_mask) { (void)set_mask, (void)check_mask; }
static void sw_set_texture_window(uint32_t word) { (void)word; }
static void sw_set_color_modulation(int r, int g, int b, int raw) { (void)r, (void)g, (void)b, (void)raw; }
static void sw_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                    int32_t y2) {
  (void)enabled, (void)x0, (void)y0, (void)x1, (void)y1, (void)x2, (void)y2;
}
static void sw_set_perspective_triangle(int enabled, float w0, float w1, float w2) {
  (void)w0, (void)w1, (void)w2;
  if (enabled) g_perspective_triangles++;
}

uint64_t sw_perspective_triangle_count() { return g_perspective_triangles; }
static void sw_fill_rect(int x, int y, int w, int h, uint16_t colour) { (void)x, (void)y, (void)w, (void)h, (void)colour; }
static void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
  (void)sx, (void)sy, (void)dx, (void)dy, (void)w, (void)h;
}
static void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
  (void)x0, (void)y0, (void)x1, (void)y1, (void)x2, (void)y2, (void)colour;
}
static void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                     uint16_t c2) {
  (void)x0, (void)y0, (void)c0, (void)x1, (void)y1, (void)c1, (void)x2, (void)y2, (void)c2;
}
static void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                      int u2, int v2, int clut_x, int clut_y, int texpage) {
  (void)x0, (void)y0, (void)u0, (void)v0, (void)x1, (void)y1, (void)u1, (void)v1, (void)x2, (void)y2, (void)u2;
  (void)v2, (void)clut_x, (void)clut_y, (void)texpage;
}
static void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                             int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                             int clut_x, int clut_y, int texpage, int raw) {
  (void)x0, (void)y0, (void)u0, (void)v0, (void)c0, (void)x1, (void)y1, (void)u1, (void)v1, (void)c1, (void)x2;
  (void)y2, (void)u2, (void)v2, (void)c2, (void)clut_x, (void)clut_y, (void)texpage, (void)raw;
}
static void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
  (void)x, (void)y, (void)w, (void)h, (void)colour;
}
static void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
  (void)x, (void)y, (void)w, (void)h, (void)u, (void)v, (void)clut_x, (void)clut_y, (void)texpage;
}
static void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                         int clut_y, int texpage) {
  (void)x, (void)y, (void)w, (void)h, (void)u0, (void)v0, (void)u1, (void)v1, (void)clut_x, (void)clut_y;
  (void)texpage;
}
static void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
  (void)x0, (void)y0, (void)x1, (void)y1, (void)colour;
}
static void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  (void)x0, (void)y0, (void)c0, (void)x1, (void)y1, (void)c1;
}
static int sw_render_display(uint32_t *out, int pitch, int x, int y, int w, int h) {
  (void)out, (void)pitch, (void)x, (void)y, (void)w, (void)h;
  return 0;
}

static void sw_vram_write(int x, int y, uint16_t pixel) { *sw_pixel(x, y) = pixel; }
static uint16_t sw_vram_read(int x, int y) { return *sw_pixel(x, y); }

static void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels) {
  for (int row = 0; row < h; row++)
    for (int col = 0; col < w; col++) *sw_pixel(x + col, y + row) = pixels[row * w + col];
}

static void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst) {
  for (int row = 0; row < h; row++)
    for (int col = 0; col < w; col++) dst[row * w + col] = *sw_pixel(x + col, y + row);
}

static void sw_set_draw_area(int left, int top, int right, int bottom) {
  g_clip_x1 = left;
  g_clip_y1 = top;
  g_clip_x2 = right;
  g_clip_y2 = bottom;
}

static void sw_get_draw_area(int *left, int *top, int *right, int *bottom) {
  *left = g_clip_x1;
  *top = g_clip_y1;
  *right = g_clip_x2;
  *bottom = g_clip_y2;
}

static void sw_set_draw_offset(int x, int y) { (void)x, (void)y; }
static void sw_wide_configure(int width, int margin) { (void)width, (void)margin; }
static void sw_wide_set_view(int enabled, int shift, int left_pad, int right_pad) {
  (void)enabled, (void)shift, (void)left_pad, (void)right_pad;
}
static void sw_wide_set_target(int fb_base) { (void)fb_base; }
static void sw_wide_disable_target() {}
static void sw_wide_clear(int fb_base, int y, int h, uint16_t pixel) { (void)fb_base, (void)y, (void)h, (void)pixel; }
static void sw_wide_clear_margins(int fb_base, int y, int h, uint16_t pixel, int sides) {
  (void)fb_base, (void)y, (void)h, (void)pixel, (void)sides;
}
static int sw_render_wide_display(uint32_t *out, int pitch, int fb_base, int first_row, int rows) {
  (void)out, (void)pitch, (void)fb_base, (void)first_row, (void)rows;
  return 0;
}
static int sw_wide_dump_full(uint32_t *out, int capacity, int *w, int *h, int fb_base) {
  (void)out, (void)capacity, (void)w, (void)h, (void)fb_base;
  return 0;
}
static void sw_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b,
                                  int raw, int blend) {
  (void)src_base, (void)sx, (void)sy, (void)dx, (void)dy, (void)w, (void)h, (void)r, (void)g, (void)b, (void)raw;
  (void)blend;
}

const GrBackend SW_BACKEND = {
    "software",
    sw_init,
    sw_set_scale,
    sw_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    nullptr,  // set_dither: the software rasteriser never dithers
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display,  // render_display_hires
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    sw_wide_configure,
    sw_wide_set_view,
    sw_wide_set_target,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
    nullptr,  // set_depth_triangle
    nullptr,  // hd_texture_note
    nullptr,  // vram_upload_open
    sw_wide_feedback_rect,
};
