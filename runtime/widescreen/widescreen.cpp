// Widescreen presentation in its neutral form: off, so nothing is counted or decided.
#include "runtime/widescreen/widescreen.h"
#include <algorithm>
#include "runtime/gpu/gpu.h"

int ws_mode = 0;
int ws_xnum = 1;
int ws_xden = 1;
int ws_clear_reveal = 0;
int ws_precise_nclip_cfg = 0;
int32_t ws_fb_base[4] = {0, 0, 0, 0};
int ws_fb_n = 0;
uint32_t g_bg2d_host_base = 0;
uint32_t g_bg2d_host_size = 0;
uint32_t g_bg2d_host_generation = 0;

void gpu_ws_reset_frame_state() {}
int gpu_ws_present_native_43() { return 0; }
int ws_nw_configured_offset() { return 0; }
int ws_nw_extra() { return 0; }

int ws_disp_w() {
  int width = 0;
  if (ws_local_viewport_layout(nullptr, &width, nullptr, nullptr) && width > 0) return width;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return info.width ? (int)info.width : 320;
}

int ws_local_viewport_layout(int *base_x, int *width, int *wide_width, int *margin) {
  (void)base_x, (void)width, (void)wide_width, (void)margin;
  return 0;
}

void ws_nw_sync_target() {}
uint32_t ws_bg2d_host_packet() { return 0; }
int ws_tagged_world_primitive() { return 0; }
void ws_view_packet(int32_t view[5]) { (void)view; }

void ws_auto_ui_transform_part(int32_t *xs, int32_t *ys, int count) { (void)xs, (void)ys, (void)count; }
void ws_auto_ui_transform_quad(int32_t *xs, int32_t *ys) { (void)xs, (void)ys; }
void ws_screen_transform_quad(int32_t *xs) { (void)xs; }
int ws_nw_radial_mask_transform(int32_t *xs, int32_t *ys) {
  (void)xs, (void)ys;
  return 0;
}
void ws_nw_backdrop_stretch_quad(int32_t *xs, int32_t *ys) { (void)xs, (void)ys; }
void ws_nw_hud_shift_vertices(int32_t *xs, int count) { (void)xs, (void)count; }
int ws_nw_hud_shift(int32_t x, int32_t width) {
  (void)x, (void)width;
  return 0;
}
void ws_expand_fullscreen_rect(int32_t *x, int32_t y, int32_t *w, int32_t h) { (void)x, (void)y, (void)w, (void)h; }
int ws_sprt_fixed_transform(int32_t *x, int32_t *y, int32_t size, int32_t *h) {
  (void)x, (void)y, (void)size, (void)h;
  return 0;
}

int ws_axis_aligned_quad(const int32_t *xs, const int32_t *ys) {
  int32_t x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  int32_t y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  if (x0 == x1 || y0 == y1) return 0;
  unsigned seen = 0;  // one bit per corner: left/right x top/bottom
  for (int i = 0; i < 4; i++) {
    if ((xs[i] != x0 && xs[i] != x1) || (ys[i] != y0 && ys[i] != y1)) return 0;
    seen |= 1u << ((xs[i] == x1) + 2 * (ys[i] == y1));
  }
  return seen == 0xF;
}

int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;
int psx_ws_prim_in_backdrop() { return 0; }
