// Software renderer table: the backend named "software". Owns the rasteriser's drawing
// state (clip, blending, mask, modulation, filtering, faithful authority), the internal
// scale with its high-resolution surface, the 1x and high-resolution targets, and the
// table itself. Primitives are in sw_triangle.cpp and sw_rect_line.cpp, texels in
// sw_texel.cpp, display output and wide surfaces in sw_display.cpp.
#include <cstdlib>

#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/gpu/sw_backend.h"
#include "runtime/gpu/sw_internal.h"

SwState g_sw;

#if SW_SPAN_GATHER
// The span path starts on what the CPU has (g_sw is constant-initialised before this runs).
static int sw_cpu_avx2() {
  __builtin_cpu_init();
  g_sw.span_avx2 = __builtin_cpu_supports("avx2");
  return g_sw.span_avx2;
}
static const int g_cpu_avx2 = sw_cpu_avx2();
#else
static const int g_cpu_avx2 = 0;
#endif

int sw_set_span_baseline(int on) {
  const int was = g_cpu_avx2 && !g_sw.span_avx2;
  g_sw.span_avx2 = g_cpu_avx2 && !on;
  return was;
}

static int g_texture_filter_req = 0;
static int g_faithful_authority = 0;

static void sw_renderer_init(uint16_t *vram) {
  g_sw.vram = vram;
  g_sw.vram_dirty_tracking = &gpu_vram_dirty_tracking_word();
  g_sw.clip_x1 = 0;
  g_sw.clip_y1 = 0;
  g_sw.clip_x2 = 1023;
  g_sw.clip_y2 = 511;
  g_sw.semi_trans_enabled = 0;
  g_sw.semi_trans_mode = 0;
  g_sw.mask_set_bit = 0;
  g_sw.mask_check_bit = 0;
  sw_set_texture_window(0);
  g_sw.mod_r = g_sw.mod_g = g_sw.mod_b = 16;
  g_sw.raw_texture = 0;
  sw_flush_texture_cache();
  // The filter is the host's setting, not the GPU's state: a GPU reset keeps it.
  g_sw.texture_filter = g_faithful_authority ? 0 : g_texture_filter_req;
}

void sw_renderer_rebind_vram(uint16_t *vram) { g_sw.vram = vram; }

// Every surface drawn at the old scale goes; the new high-resolution surface starts black
// (it is not filled from VRAM).
static int sw_renderer_set_scale(int scale) {
  scale = scale < 2 ? 1 : std::min(scale, 4);
  std::free(g_sw.hr);
  g_sw.hr = nullptr;
  sw_wide_free_all();
  g_sw.scale = 1;
  g_sw.hr_w = 1024;
  g_sw.hr_h = 512;
  if (scale >= 2) {
    g_sw.hr = (uint16_t *)std::calloc((size_t)scale * 1024 * (size_t)scale * 512, sizeof(uint16_t));
    if (g_sw.hr) {
      g_sw.scale = scale;
      g_sw.hr_w = 1024 * scale;
      g_sw.hr_h = 512 * scale;
    }
  }
  return g_sw.scale;
}

static int sw_renderer_scale() { return g_sw.scale; }

int sw_set_faithful_authority(int on) {
  g_faithful_authority = on != 0;
  g_sw.texture_filter = g_faithful_authority ? 0 : g_texture_filter_req;
  if (g_faithful_authority) sw_triangle_inputs_refuse();
  return g_sw.texture_filter;
}

int sw_faithful_authority() { return g_faithful_authority; }

static void sw_set_texture_filter(int on) {
  g_texture_filter_req = on != 0;
  g_sw.texture_filter = g_faithful_authority ? 0 : g_texture_filter_req;
}

static int sw_texture_filter() { return g_sw.texture_filter; }

void sw_set_semi_transparency(int enabled, int mode) {
  g_sw.semi_trans_enabled = enabled;
  g_sw.semi_trans_mode = mode & 3;
}

static void sw_set_mask_bits(int set, int check) {
  g_sw.mask_set_bit = set;
  g_sw.mask_check_bit = check;
}

void sw_set_color_modulation(int r, int g, int b, int raw) {
  g_sw.mod_r = (uint8_t)((r >> 3) & 31);
  g_sw.mod_g = (uint8_t)((g >> 3) & 31);
  g_sw.mod_b = (uint8_t)((b >> 3) & 31);
  g_sw.raw_texture = raw;
}

static void sw_set_draw_area(int x1, int y1, int x2, int y2) {
  g_sw.clip_x1 = std::clamp(x1, 0, 1023);
  g_sw.clip_y1 = std::clamp(y1, 0, 511);
  g_sw.clip_x2 = std::clamp(x2, 0, 1023);
  g_sw.clip_y2 = std::clamp(y2, 0, 511);
}

static void sw_get_draw_area(int *x1, int *y1, int *x2, int *y2) {
  *x1 = g_sw.clip_x1;
  *y1 = g_sw.clip_y1;
  *x2 = g_sw.clip_x2;
  *y2 = g_sw.clip_y2;
}

// The GPU model adds the drawing offset to every vertex before calling the backend.
static void sw_set_draw_offset(int x, int y) { (void)x, (void)y; }

SwRasterTarget sw_target_vram() {
  return {g_sw.vram, 1024, 512, 1, g_sw.clip_x1, g_sw.clip_y1, g_sw.clip_x2, g_sw.clip_y2, *g_sw.vram_dirty_tracking != 0};
}

int sw_target_hr(SwRasterTarget *t) {
  if (!g_sw.hr) return 0;
  int s = g_sw.scale;
  *t = {g_sw.hr,
        g_sw.hr_w,
        g_sw.hr_h,
        s,
        s * g_sw.clip_x1,
        s * g_sw.clip_y1,
        s * g_sw.clip_x2 + s - 1,
        s * g_sw.clip_y2 + s - 1,
        0};
  return 1;
}

const GrBackend SW_BACKEND = {
    "software",
    sw_renderer_init,
    sw_renderer_set_scale,
    sw_renderer_scale,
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
    sw_render_display_hires,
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
    sw_flush_texture_cache,
    nullptr,  // set_prim_class: the rasteriser asks the widescreen layer while it draws
    nullptr,  // vram_upload_begin
    sw_wide_margins_read,
    sw_wide_margins_write,
};
