// The present dispatch and the read-out of the displayed frame, and the OpenGL
// renderer's window: it opens the renderer's context on it and, once per presented
// vertical blank, asks the renderer to show what the display shows now.
#include "runtime/frontend/present.h"

#include <algorithm>
#include <vector>

#include "runtime/devices/mdec.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_osd_sdl.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/present_ring.h"
#include "runtime/frontend/present_shots.h"
#include "runtime/frontend/present_smooth.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/frontend/sw_present.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/state/rewind_overlay.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/gpu_timeline.h"
#include "runtime/support/log.h"
#include "runtime/support/present_image_ring.h"
#include "runtime/widescreen/widescreen.h"

static struct {
  int32_t disabled_frame_presented = 0;
  int32_t force_present_after_load = 0;
  int32_t gl_fbo_present = 0;
} s_present;

void present_set_disabled_frame_presented(int32_t v) { s_present.disabled_frame_presented = v; }
void present_set_force_after_load(int32_t v) { s_present.force_present_after_load = v; }
void present_set_gl_fbo_present(int32_t v) { s_present.gl_fbo_present = v; }

enum { GL_WINDOW_W = 640, GL_WINDOW_H = 480 };

static SDL_Window *s_gl_window = nullptr;

void present_assemble_frame(const GpuDisplayInfo &info, uint32_t *out, int scale) {
  const int w = (int)info.width, h = (int)info.height;
  if (info.is_24bit) {
    for (int row = 0; row < h; row++)
      gpu_depth24_present_row(&info, info.vram_row_skip + row, out + (size_t)row * w, w);
    return;
  }
  if (scale >= 2)
    gr_render_display_hires(out, scale * w * 4, (int)info.vram_x, (int)info.vram_y, w, h);
  else
    gr_render_display(out, w * 4, (int)info.vram_x, (int)info.vram_y, w, h);
  const size_t n = (size_t)scale * w * (size_t)scale * h;
  for (size_t i = 0; i < n; i++) out[i] |= 0xFF000000u;
  // A 1x picture the CPU presents goes through the screen's colour response, pixel by
  // pixel as the display reads VRAM; the OpenGL surface and raised resolutions show
  // VRAM's own colours.
  if (scale == 1 && (!s_gl_window || s_present.gl_fbo_present)) gpu_display_screen_colours(out, n);
}

// A shown menu or rewind strip changes under a picture that does not: the renderer may
// not skip such a present as unchanged.
static int overlays_need_present() {
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  if (host_osd_needs_present() || psx_rewind_needs_present() || menu_host_menu_open()) return 1;
  return psx_host_menu_overlay_image(&px, &w, &h);
}

static void land_thumbnail();

int present_open(bool hidden) {
  if (s_gl_window) return 1;
  s_gl_window = hidden ? plat_sdl_gl_create_hidden_window("psxvarn", GL_WINDOW_W, GL_WINDOW_H)
                       : plat_sdl_gl_create_window("psxvarn", GL_WINDOW_W, GL_WINDOW_H);
  if (!s_gl_window) {
    psx_log("no OpenGL window (%s); drawing in software\n", plat_sdl_get_error());
    return 0;
  }
  if (!gl_renderer_init_context(s_gl_window)) {  // the renderer has said why
    plat_sdl_destroy_window(s_gl_window);
    s_gl_window = nullptr;
    return 0;
  }
  static GlHostHooks hooks = {};
  present_shots_fill_hooks(&hooks);
  // Every layer the software presentation draws over the picture is drawn here too: the
  // notices, the volume bar, the rewind strip and the menus (disc menu, save states).
  hooks.osd_image = host_osd_image;
  hooks.volume_image = host_osd_volume_image;
  hooks.osd_needs_present = overlays_need_present;
  hooks.osd_present_done = host_osd_present_done;
  hooks.rewind_image = psx_rewind_overlay_image;
  hooks.rewind_slide = psx_rewind_slide;
  hooks.menu_image = psx_host_menu_overlay_image;
  hooks.overlay_draw = menu_host_overlay_draw;  // the in-game menu provider's own drawing
  // An unchanged frame is still swapped while the driver's VSync paces the game.
  hooks.vsync_owns_cadence = cadence_present_vsync_owns;
  gl_renderer_set_host_hooks(&hooks);
  present_image_ring_set_pending_source(land_thumbnail);
  return 1;
}

bool present_active() { return s_gl_window != nullptr; }

SDL_Window *present_window() { return s_gl_window; }


// The displayed frame staged into the presentation's pixel buffer as the CPU sees it: a
// 24-bit picture (black while its cut-over is pending) or the 15-bit display area, 1x.
// Returns the staged lines; 0 when the buffer could not be had.
static int stage_cpu_frame(const GpuDisplayInfo &info, int scale) {
  const int w = (int)info.width;
  const int lines = info.is_24bit ? (int)info.frame_lines : (int)info.height;
  const int rows = std::max(lines, (int)info.height);
  if (!sw_present_ensure_pixel_buf_capacity((size_t)w * rows * scale * scale)) return 0;
  uint32_t *pixels = sw_present_pixels();
  if (info.is_24bit)
    present_smooth_depth24_stage_scanout(&info, pixels, w);
  else
    present_assemble_frame(info, pixels, scale);
  return lines;
}

static void push_halfwords(int tag, const uint16_t *src, int stride, int w, int h) {
  static std::vector<uint32_t> argb;
  argb.resize((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint16_t p = src[(size_t)y * stride + x];
      argb[(size_t)y * w + x] = 0xFF000000u | (p & 31u) << 19 | (p >> 5 & 31u) << 11 | (p >> 10 & 31u) << 3;
    }
  present_image_ring_push_argb(tag, argb.data(), w, h, w);
}

// A thumbnail of the presented picture for the present image ring, from the staged frame
// or, when the renderer drew it, from the renderer's copy of the display area: read
// asynchronously and kept a frame later, so the thumbnail never stalls the frame (a display
// area across VRAM's edge is taken from the CPU copy). Under the render thread the copies
// lag, so nothing is kept then. Only the debug server reads the ring: thumbnails are taken
// while the diagnostics are armed, so a plain run reads nothing back for them and makes
// no ring.
static std::vector<uint16_t> s_thumb_area;

// The thumbnail read last time, pushed now (also before the ring is read or frozen).
static void land_thumbnail() {
  int w = 0, h = 0, tag = 0;
  s_thumb_area.resize((size_t)1024 * 512);
  if (gl_renderer_read_async_take(s_thumb_area.data(), s_thumb_area.size(), &w, &h, &tag))
    push_halfwords(tag, s_thumb_area.data(), w, w, h);
}

static void note_present_image(const GpuDisplayInfo &info, const uint32_t *pixels, int w, int h) {
  if (!diag_armed() || !present_image_ring_accepting()) return;
  if (pixels) return present_image_ring_push_argb((int)diag_frame(), pixels, w, h, w);
  if (info.is_24bit || gl_renderer_render_thread_active()) return;
  land_thumbnail();
  std::vector<uint16_t> &area = s_thumb_area;
  if (info.vram_x + (uint32_t)w <= 1024 && info.vram_y + (uint32_t)h <= 512 &&
      gl_renderer_read_async_start((int)info.vram_x, (int)info.vram_y, w, h, (int)diag_frame()))
    return;
  const uint16_t *vram = gpu_vram_for_read();
  if (!vram) return;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      area[(size_t)y * w + x] = vram[((info.vram_y + y) & 511) * 1024 + ((info.vram_x + x) & 1023)];
  push_halfwords((int)diag_frame(), area.data(), w, w, h);
}

// A native-wide frame staged from the renderer's wide surface, which it draws at `scale`;
// its width, or 0 when this frame cannot be shown wide.
static int stage_wide_frame(const GpuDisplayInfo &info, int scale) {
  if (info.is_24bit || !ws_native_wide_active() || !gr_wide_supported()) return 0;
  const int w = ws_nw_present_width() * scale, h = (int)info.height * scale;
  if (w <= 0 || h <= 0 || !sw_present_ensure_pixel_buf_capacity((size_t)w * h)) return 0;
  uint32_t *pixels = sw_present_pixels();
  if (gr_render_wide_display(pixels, w * 4, (int)info.vram_x, (int)info.vram_y, (int)info.height) != w * h) return 0;
  note_present_image(info, pixels, w, h);
  return w;
}

// The display area through the OpenGL renderer from its own surface; a 24-bit picture
// (or every picture with s_present.gl_fbo_present) as a CPU frame. Frame blending pauses while a
// movie plays.
// Native wide: the displayed buffer's wide surface read back and shown whole at the
// display aspect; its centre is the 4:3 picture. False when there is none to show.
static bool gl_present_wide(const GpuDisplayInfo &info) {
  GlScaleInfo si{};
  gl_renderer_scale_info(&si);
  const int s = std::max(si.effective_scale, 1), w = stage_wide_frame(info, s);
  if (w == 0) return false;
  gl_renderer_present(sw_present_pixels(), w, (int)info.height * s, host_window_video_aa(), 0, 0);
  return true;
}

// The software presentation shows the rasteriser's wide surface across the wide logical
// width (not boxed): the 4:3 centre keeps its columns, the margins show what was drawn
// there.
static bool cpu_present_wide(const GpuDisplayInfo &info) {
  const int s = std::clamp(gr_scale(), 1, 4), w = stage_wide_frame(info, s);
  if (w == 0) return false;
  gpu_timeline_note(6, 3, info.vram_y << 16 | info.vram_x);
  sw_present_frame(w, (int)info.height * s, false, false, (int)info.height);
  return true;
}

// A wide frame that could not be shown wide is shown at 4:3, and the record says so.
static void note_shown_43(const GpuDisplayInfo &info, PresentRecord *record) {
  if (record->kind != PRESENT_WIDE || ws_nw_extra() <= 0) return;
  record->flags |= 1;
  record->kind = PRESENT_43;
  record->presented_w = (uint16_t)info.width;
}

// A wide frame straight from the renderer's wide surface (recorded for the render thread
// in its mode); false when the renderer has none for this display, the caller then reads
// the picture back. The thumbnail is the 4:3 centre from the CPU copy: reading the wide
// surface back for it would stall every frame.
static bool gl_present_wide_surface(const GpuDisplayInfo &info) {
  if (info.is_24bit || s_present.gl_fbo_present) return false;
  gl_renderer_note_present_depth24(0);
  if (!gl_renderer_present_wide_fbo((int)info.vram_x, (int)info.vram_y, (int)info.height, host_window_video_aa())) {
    gl_renderer_sync_cpu();  // the caller reads the picture back
    return false;
  }
  note_present_image(info, nullptr, (int)info.width, (int)info.height);
  return true;
}

static void gl_present(const GpuDisplayInfo &info, PresentRecord *record) {
  gl_renderer_set_interpolation_suspended(info.is_24bit ? 1 : mdec_recently_active(2));
  if (record->kind == PRESENT_WIDE && ws_nw_extra() > 0 && (gl_present_wide_surface(info) || gl_present_wide(info)))
    return;
  note_shown_43(info, record);
  if (!info.is_24bit && !s_present.gl_fbo_present) {
    gl_renderer_note_present_depth24(0);
    // The CPU copy is brought up to what GL drew only when something reads it.
    gl_renderer_present_vram((int)info.vram_x, (int)info.vram_y, (int)info.width, (int)info.height, host_window_video_aa(), 0);
    return note_present_image(info, nullptr, (int)info.width, (int)info.height);
  }
  const int lines = stage_cpu_frame(info, 1);
  if (lines <= 0) return;
  uint32_t *pixels = sw_present_pixels();
  present_smooth_60_present(pixels, info.width, (uint32_t)lines, 0);  // only software frames are smoothed
  gl_renderer_set_fmv_filter(menu_host_video_fmv_filter());
  gl_renderer_note_present_depth24(info.is_24bit ? 1 : 0);
  note_present_image(info, pixels, (int)info.width, lines);
  gl_renderer_present(pixels, (int)info.width, lines, host_window_video_aa(), info.is_24bit ? 1 : 0, 0);
}

void present_apply_interpolation() {
  if (!s_gl_window) return;
  const double guest_hz = cadence_frame_period_ms() > 0.0 ? 1000.0 / cadence_frame_period_ms() : 59.94;
  gl_renderer_set_interpolation(cadence_frame_interpolation(), cadence_host_refresh_hz(), settings_entry_frame_interpolation_fps(), guest_hz,
                                settings_entry_frame_interpolation_blend());
  gl_renderer_set_interpolation_source(settings_entry_frame_interpolation_source());
}

// Readers of the CPU copy bring it up to date themselves; the render thread's copy is
// taken over here, at the frame boundary of a run that does not present.
void present_sync() {
  if (s_gl_window && gl_renderer_render_thread_active()) gl_renderer_sync_cpu();
}

void present_close() {
  if (!s_gl_window) return;
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gl_renderer_set_host_hooks(nullptr);
  present_image_ring_set_pending_source(nullptr);
  gl_renderer_shutdown();
  plat_sdl_destroy_window(s_gl_window);
  s_gl_window = nullptr;
}

static void present_blank() {
  if (present_smooth_state().valid) present_smooth_reset();
  if (s_present.disabled_frame_presented && !s_present.force_present_after_load) return;
  s_present.disabled_frame_presented = 1;
  s_present.force_present_after_load = 0;
  if (s_gl_window) {
    gl_renderer_present_blank();
  } else {
    sw_present_blank();
  }
}

void present_paused_frame() {
  if (!s_gl_window) return sw_present_held();
  gl_renderer_set_interpolation_suspended(1);
  if (!gl_renderer_present_hold_last()) gl_renderer_present_blank();
}

// Interpolating or smoothing between the frames before and after a pause would blend
// across it.
void present_pause_ended() {
  if (present_smooth_state().valid) present_smooth_reset();
  if (s_gl_window) gl_renderer_set_interpolation_suspended(0);
}

void present_before_pace() {
  if (s_gl_window) gl_renderer_flush_frame();
}

void present_dispatch() {
  // After a state load the loaded VRAM reaches the renderer before anything is shown.
  if (s_present.force_present_after_load && s_gl_window) gl_renderer_flush_cpu_uploads();
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  present_smooth_depth24_cutover_tick(info.is_24bit);
  if (info.disabled || !info.width || !info.height) {
    present_ring_commit(PRESENT_BLANK, (int)info.width, (int)info.height, 0);
    return present_blank();
  }
  const int lines = info.is_24bit ? (int)info.frame_lines : (int)info.height;
  const PresentKind kind = widescreen_mode() == 0 ? PRESENT_43 : gpu_ws_present_native_43() ? PRESENT_NATIVE_43 : PRESENT_WIDE;
  PresentRecord *record =
      present_ring_commit(kind, (int)info.width, lines, kind == PRESENT_WIDE ? ws_nw_present_width() : (int)info.width);
  s_present.disabled_frame_presented = 0;
  s_present.force_present_after_load = 0;
  if (s_gl_window) return gl_present(info, record);
  if (record->kind == PRESENT_WIDE && ws_nw_extra() > 0 && cpu_present_wide(info)) return;
  note_shown_43(info, record);
  // Without the OpenGL renderer the frame goes the CPU path into the software
  // presentation. A raised video scale shows the rasteriser's high-resolution surface at
  // its own scale. Only a 24-bit picture is held to the 4:3 box.
  const int s = std::clamp(std::max(gr_scale(), (int)host_window_video_scale()), 1, 4);
  const int scale = !info.is_24bit && host_window_video_scale() >= 2 && gr_scale() >= 2 && gr_scale() <= s ? gr_scale() : 1;
  const int staged = stage_cpu_frame(info, scale);
  if (staged <= 0) return;
  uint32_t *pixels = sw_present_pixels();
  const int w = scale * (int)info.width, h = scale * staged;
  const bool software_frame = !info.is_24bit;
  present_smooth_60_present(pixels, (uint32_t)w, (uint32_t)h, software_frame ? 1 : 0);
  if (scale == 1 && software_frame) sw_frame_blend(pixels, w, h);
  gpu_timeline_note(6, 3, info.vram_y << 16 | info.vram_x);
  note_present_image(info, pixels, w, h);
  sw_present_frame(w, h, info.is_24bit != 0, info.is_24bit != 0, staged);
}
