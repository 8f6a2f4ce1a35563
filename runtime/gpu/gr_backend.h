// Renderer backend interface: the table of renderer operations every drawing, VRAM access
// and display read-out of the GPU model goes through, the choice of the active table and
// the gr_ wrappers that call it (and feed the HD texture hooks).
#pragma once
#include <cstdint>

// A wide surface's shape: its width and the columns of each margin in 1x pixels, and the
// scale its pixels are kept at.
struct GrWideGeometry {
  int width, offset, scale;
};

// Coordinates are VRAM pixels including the drawing offset; colours are 15-bit (bit 15 the
// mask bit) unless noted; 24-bit colours hold R in bits 0-7, G 8-15, B 16-23. Optional
// slots (marked) may be null.
struct GrBackend {
  const char *name;
  void (*init)(uint16_t *vram);                                                  // 0
  int (*set_scale)(int scale);                                                   // 1
  int (*scale)();                                                                // 2
  void (*set_texture_filter)(int mode);                                          // 3
  int (*texture_filter)();                                                       // 4
  void (*set_semi_transparency)(int enabled, int mode);                          // 5
  void (*set_mask_bits)(int set_mask, int check_mask);                           // 6
  void (*set_texture_window)(uint32_t word);                                     // 7
  void (*set_color_modulation)(int r, int g, int b, int raw);                    // 8
  void (*set_precise_triangle)(int enabled, int32_t x0, int32_t y0, int32_t x1,  // 9 optional
                               int32_t y1, int32_t x2, int32_t y2);
  void (*set_perspective_triangle)(int enabled, float w0, float w1, float w2);                  // 10 optional
  void (*set_dither)(int on);                                                                   // 11 optional
  void (*fill_rect)(int x, int y, int w, int h, uint16_t colour);                               // 12
  void (*copy_rect)(int sx, int sy, int dx, int dy, int w, int h);                              // 13
  void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);  // 14
  void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                uint16_t c2);  // 15
  void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                 int v2, int clut_x, int clut_y, int texpage);  // 16
  void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                        uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x,
                                        int clut_y, int texpage, int raw);                                    // 17
  void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t colour);                                        // 18
  void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage);  // 19
  void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                    int texpage);                                              // 20
  void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t colour);                          // 21
  void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);          // 22
  int (*render_display)(uint32_t *out, int pitch, int x, int y, int w, int h);                 // 23
  int (*render_display_hires)(uint32_t *out, int pitch, int x, int y, int w, int h);           // 24
  void (*vram_write)(int x, int y, uint16_t pixel);                                            // 25
  uint16_t (*vram_read)(int x, int y);                                                         // 26
  void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t *pixels);                // 27
  void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t *dst);                        // 28
  void (*set_draw_area)(int left, int top, int right, int bottom);                             // 29
  void (*get_draw_area)(int *left, int *top, int *right, int *bottom);                         // 30
  void (*set_draw_offset)(int x, int y);                                                       // 31
  void (*wide_configure)(int width, int margin);                                               // 32 optional
  void (*wide_set_view)(int enabled, int shift, int left_pad, int right_pad);                  // 33 optional
  void (*wide_set_target)(int fb_base);                                                        // 34 optional
  void (*wide_disable_target)();                                                               // 35 optional
  void (*wide_clear)(int fb_base, int y, int h, uint16_t pixel);                               // 36 optional
  void (*wide_clear_margins)(int fb_base, int y, int h, uint16_t pixel, int sides);            // 37 optional
  int (*render_wide_display)(uint32_t *out, int pitch, int fb_base, int first_row, int rows);  // 38 optional
  int (*wide_dump_full)(uint32_t *out, int capacity, int *w, int *h, int fb_base);             // 39 optional
  void (*set_depth_triangle)(int enabled, float z0, float z1, float z2);                       // 40 optional
  void (*hd_texture_note)(int kind, int x, int y, int w, int h, int sx, int sy);               // 41 optional
  void (*vram_upload_open)(int open);                                                          // 42 optional
  void (*wide_feedback_rect)(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                             int blend);  // 43 optional
  void (*flush_texture_cache)();          // 44 optional: the next textured draw reloads its palette
  void (*set_prim_class)(int flags, int pct, int thresh);  // 45 optional: see gr_set_prim_class
  // 46 optional: a CPU-to-VRAM transfer over the rectangle starts; its words land in the
  // shared VRAM as they arrive, before vram_transfer_in.
  void (*vram_upload_begin)(int x, int y, int w, int h);
  // 47, 48 optional: the margins of the wide surface of `fb_base` (see gr_wide_margins_read).
  int (*wide_margins_read)(int fb_base, uint32_t *out, int capacity, GrWideGeometry *geometry);
  int (*wide_margins_write)(int fb_base, const uint32_t *in, const GrWideGeometry *geometry);
};

// The software rasteriser's table.
extern const GrBackend SW_BACKEND;

// Backend numbers: 0 software, 1 OpenGL, 2 Vulkan.
enum { GR_BACKEND_SOFTWARE = 0, GR_BACKEND_OPENGL = 1, GR_BACKEND_VULKAN = 2 };

// The OpenGL and Vulkan renderers register how to get their table (null while the
// renderer cannot be created; the OpenGL one may change between its direct and
// render-thread tables); null unregisters. The software table is always there.
void gr_register_backend(int number, const GrBackend *(*table)());
// Selects the backend by number, falling back to software (with a message) when the
// requested renderer is not registered or unavailable.
void gr_set_backend(int number);
// The effective backend number.
int gr_backend();
// Follows the OpenGL renderer between its direct and render-thread tables.
void gr_refresh_backend();
// Makes `table` the active table under the software number (embedders and tests that
// bring their own renderer).
void gr_install_backend(const GrBackend *table);
// The software table's drawing runs on a worker thread of its own while `on` (the
// session's choice) and that table is active; off drains and joins the worker.
void gr_set_worker(int on);

void gr_init(uint16_t *vram);
int gr_set_scale(int scale);
int gr_scale();
void gr_set_texture_filter(int mode);
int gr_texture_filter();
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_mask, int check_mask);
void gr_set_texture_window(uint32_t word);
void gr_set_color_modulation(int r, int g, int b, int raw);
void gr_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void gr_set_perspective_triangle(int enabled, float w0, float w1, float w2);
void gr_set_dither(int on);
void gr_fill_rect(int x, int y, int w, int h, uint16_t colour);
void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, int clut_x, int clut_y, int texpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                      int texpage, int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                  int texpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int gr_render_display(uint32_t *out, int pitch, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t *out, int pitch, int x, int y, int w, int h);
void gr_vram_write(int x, int y, uint16_t pixel);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst);
void gr_set_draw_area(int left, int top, int right, int bottom);
void gr_get_draw_area(int *left, int *top, int *right, int *bottom);
void gr_set_draw_offset(int x, int y);
void gr_wide_configure(int width, int margin);
void gr_wide_set_view(int enabled, int shift, int left_pad, int right_pad);
void gr_wide_set_target(int fb_base);
void gr_wide_disable_target();
void gr_wide_clear(int fb_base, int y, int h, uint16_t pixel);
void gr_wide_clear_margins(int fb_base, int y, int h, uint16_t pixel, int sides);
int gr_render_wide_display(uint32_t *out, int pitch, int fb_base, int first_row, int rows);
int gr_wide_dump_full(uint32_t *out, int capacity, int *w, int *h, int fb_base);
void gr_set_depth_triangle(int enabled, float z0, float z1, float z2);
void gr_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                           int blend);
// 1 when the active table can present wide surfaces.
int gr_wide_supported();
// The two margins of the wide surface of `fb_base` as it is drawn up to now, for a saved
// state: for each of the scale x 512 rows, the left margin's scale x offset pixels, then
// the right margin's, as RGBA words (red in bits 0-7, green 8-15, blue 16-23, 255 in bits
// 24-31 where the mask bit is set). Fills `geometry` and returns the pixel count (with
// `out` null: the count it would write); 0 when there is no such surface or margin, or
// `capacity` is too small.
int gr_wide_margins_read(int fb_base, uint32_t *out, int capacity, GrWideGeometry *geometry);
// Puts margins read that way back into the surface of `fb_base` (made when missing),
// resampled to the surface's scale; 1 when written, 0 when the width or the offset is
// not the surface's or there is no wide surface.
int gr_wide_margins_write(int fb_base, const uint32_t *in, const GrWideGeometry *geometry);
// The pixel of margins kept at `from.scale` that lands at surface row `row` and margin
// column `col` (0 to 2 x scale x offset) of a surface at `scale`: nearest sampling.
uint32_t gr_wide_margins_at(const uint32_t *in, const GrWideGeometry &from, int scale, int row, int col);
// The pixel count of margins of that shape.
int64_t gr_wide_margins_pixels(const GrWideGeometry &g);
// The widescreen class of the primitives that follow, for a renderer that stretches
// backdrops on its wide surfaces itself (the software rasteriser asks the widescreen
// layer while it draws). Flags: bit 0 drawn under native-wide with backdrop stretching on
// (else all 0), bit 1 tagged as HUD or UI, bits 2-3 the layer's backdrop class (0 world,
// 1 backdrop, 2 textured edge), bit 4 the class decides (else the renderer's geometric
// test with tolerance `thresh`), bit 5 untextured primitives are backdrop. `pct` is the
// stretch in percent, 0 for the 4:3 width to the whole wide width. Passed on only when it
// changes; gr_prim_class_wanted says whether the active table takes it.
void gr_set_prim_class(int flags, int pct, int thresh);
int gr_prim_class_wanted();
// GP0(01h) and a restored state: the cached palette is reloaded by the next textured draw.
void gr_flush_texture_cache();

// CPU-to-VRAM upload protocol: begin when GP0(A0h) starts, commit the finished rectangle
// (copied out of the GPU's VRAM), or set the backend's upload-open flag directly.
void gr_vram_upload_begin(int x, int y, int w, int h);
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t *pixels);
void gr_vram_upload_set_open(int open);

// 1 when the OpenGL backend is active and can switch mod texture banks.
int psx_mod_texture_banks_supported();

// Texture area a draw samples (u0..u1, v0..v1, each 0-255), as reported for texture dumping.
struct GrTexRect {
  int u0, v0, u1, v1;
};
// The sign (-1, 0, 1) of a texture coordinate's gradient across a triangle when it
// varies along exactly one screen axis, turned by the winding; 0 otherwise.
int gr_texture_gradient_sign(const int x[3], const int y[3], const int c[3]);
// The sampled area of a triangle; `perspective` keeps the full coordinate range.
GrTexRect gr_triangle_texture_rect(const int x[3], const int y[3], const int u[3], const int v[3], int perspective);
// The sampled area of a rectangle whose texture runs from (u0, v0) to (u1, v1).
GrTexRect gr_rect_texture_rect(int u0, int v0, int u1, int v1);
// The VRAM rectangle a draw with bounding box (x0, y0)-(x1, y1) may have changed, clipped
// to the drawing area (left, top, right, bottom); 0 when nothing remains.
int gr_clip_to_draw_area(int x0, int y0, int x1, int y1, int left, int top, int right, int bottom, int *x, int *y,
                         int *w, int *h);
