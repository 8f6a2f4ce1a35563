// Software presentation through SDL's renderer, its present screenshots and video
// telemetry, the frame blend and the slow-present fall-back.
#include "runtime/frontend/sw_present.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "runtime/runtime_ui/frame_filters.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/host_osd_sdl.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/present_shots.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/platform/sdl/plat_sdl_render.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/latency_ring.h"
#include "runtime/support/log.h"
#include "runtime/support/png.h"
#include "runtime/support/psx_switch.h"

// Shows software-rendered frames through one SDL renderer, one streaming texture and one pixel
// buffer, held in file-level statics and made when a present finds them missing. A caller fills
// the pixel buffer, then sw_present_frame copies it into the texture, records the source and
// destination rectangles, draws and presents. Held presents and read-backs draw again from those
// rectangles and the texture, so they don't need the buffer's contents. Presents end in
// timed_present, which takes a pending screenshot before the swap and counts the slow ones.
int32_t g_logical_w = 640;
static struct {
  int32_t present_slow_count = 0;
} s_sw_present;

int32_t sw_present_slow_count() { return s_sw_present.present_slow_count; }

static SDL_Renderer *sdl_renderer = nullptr;
static SDL_Texture *sdl_texture = nullptr;
// The allocated size, which can exceed the frame: a frame fills only the top left corner, so
// drawing has to go through s_sw_hold_src.
static int sdl_texture_width = 0, sdl_texture_height = 0;
static std::vector<uint32_t> sdl_pixel_buf;  // only grows
static int s_sw_scale_nearest = -1;          // the mode last set on the texture; -1 unknown
// The source is in texture pixels, the destination in logical presentation units; both count only
// while s_sw_hold_valid is true.
static PsxRect s_sw_hold_src, s_sw_hold_dst;
static bool s_sw_hold_valid = false;
static std::vector<uint32_t> black_pad;

constexpr size_t kStagingPixels = 640 * 576;  // the largest display, one scale step
constexpr uint64_t kSlowPresentNs = 250000000;

int sw_logical_width(int scale, int num, int den) {
  const int h = 480 * scale;
  // Multiplying before dividing keeps the integer result close: 16:9 at scale 2 gives 16 * 960 / 9
  // = 1706. A zero or negative result falls back to 4:3 below.
  const int w = den > 0 ? num * h / den : 0;
  return w > 0 ? w : 640 * scale;
}

PsxRect sw_present_dest_rect(int logical_w, int scale, bool box, int lines) {
  PsxRect r;
  r.w = box ? 640 * scale : logical_w;
  r.x = (logical_w - r.w) / 2;
  r.h = 480 * scale;
  if (box && lines >= 1 && lines <= 239) {
    // 240 lines fill the whole height. With 224 lines at scale 2 the height is 224 * 2 * 480 / 240
    // = 896, and y becomes (960 - 896) / 2 = 32.
    r.h = std::max(1, lines * scale * 480 / 240);
    r.y = (480 * scale - r.h) / 2;
  }
  return r;
}

SDL_Renderer *sw_present_create_renderer(SDL_Window *window, unsigned flags) {
  SDL_Renderer *r = plat_sdl_create_renderer(window);
  if (r && flags >= 2) plat_sdl_set_render_vsync(r, 1);
  return r;
}

bool sw_present_open_renderer(SDL_Window *window, unsigned flags) {
  // SDL reads this hint while it creates a renderer, so it has to be set first.
  plat_sdl_set_hint("SDL_RENDER_DRIVER", "opengl");
  sdl_renderer = sw_present_create_renderer(window, flags);
  if (!sdl_renderer) return false;
  sw_present_refresh_logical();
  return true;
}

void sw_present_refresh_logical() {
  if (!sdl_renderer) return;
  g_logical_w = sw_logical_width(host_window_video_scale(), host_window_video_aspect_num(), host_window_video_aspect_den());
  plat_sdl_set_render_logical_presentation(sdl_renderer, g_logical_w, 480 * host_window_video_scale());
}

bool sw_present_ensure_pixel_buf_capacity(size_t pixels) {
  if (sdl_pixel_buf.size() >= pixels) return true;
  try {
    // Growing may move the storage, so a pointer taken earlier from sw_present_pixels must be
    // fetched again. If the allocation fails, the old contents stay usable.
    sdl_pixel_buf.resize(pixels);
  } catch (const std::bad_alloc &) {
    psx_log_err("failed to allocate %zu present pixels\n", pixels);
    return false;
  }
  return true;
}

int sw_present_ensure_texture(int width, int height) {
  if (sdl_texture && sdl_texture_width >= width && sdl_texture_height >= height) return 0;
  // Each side keeps its larger value, so frames of alternating shapes don't cause a new texture
  // every time: 640x240 asked to hold 320x480 becomes 640x480.
  const int w = std::max(sdl_texture_width, width), h = std::max(sdl_texture_height, height);
  // The new texture is made before the old one is destroyed, so a failure leaves the held frame
  // drawable. Old pixels are not carried over; sw_present_frame uploads right after this call.
  SDL_Texture *t = plat_sdl_create_streaming_texture(sdl_renderer, w, h);
  if (!t) {
    psx_log_err("SDL_CreateTexture %dx%d failed: %s\n", w, h, plat_sdl_get_error());
    return -1;
  }
  plat_sdl_set_texture_scale_nearest(t, !host_window_video_aa());
  // Scale mode belongs to the texture, so the remembered mode must change with it, or
  // sw_present_frame would skip a switch it needs.
  s_sw_scale_nearest = !host_window_video_aa();
  plat_sdl_destroy_texture(sdl_texture);
  sdl_texture = t;
  sdl_texture_width = w;
  sdl_texture_height = h;
  return 0;
}

int sw_present_ensure_sdl() {
  SDL_Window *window = host_window();
  if (!window) return -1;
  const int s = host_window_video_scale();
  const unsigned flags = cadence_present_effective_swap_interval() != 0 ? 3 : 1;
  // A refused renderer is tried a second time at once before the call reports failure.
  if (!sdl_renderer && !sw_present_open_renderer(window, flags) && !sw_present_open_renderer(window, flags)) {
    psx_log_err("netplay SW present: SDL_CreateRenderer failed: %s\n", plat_sdl_get_error());
    return -1;
  }
  if (!sdl_texture && sw_present_ensure_texture(640 * s, 576 * s) != 0) {
    psx_log_err("netplay SW present: SDL_CreateTexture failed: %s\n", plat_sdl_get_error());
    return -1;
  }
  if (sdl_pixel_buf.empty()) {
    // The first allocation stops at scale 4, that is 16 * 368640 = 5898240 pixels. Larger frames
    // need sw_present_ensure_pixel_buf_capacity before anything is written.
    const size_t f = (size_t)std::min(s, 4);
    if (!sw_present_ensure_pixel_buf_capacity(f * f * kStagingPixels)) {
      psx_log_err("netplay SW present: staging alloc failed\n");
      return -1;
    }
  }
  return 0;
}

uint32_t *sw_present_pixels() { return sdl_pixel_buf.data(); }

SDL_Renderer *sw_present_renderer() { return sdl_renderer; }

void sw_present_sizes(int *texture_w, int *texture_h, size_t *buffer_pixels) {
  *texture_w = sdl_texture_width;
  *texture_h = sdl_texture_height;
  *buffer_pixels = sdl_pixel_buf.size();
}

void sw_present_set_vsync(int interval) {
  if (sdl_renderer) plat_sdl_set_render_vsync(sdl_renderer, interval != 0 ? 1 : 0);
}

// A pending present screenshot of the picture about to be shown, overlays and all: the
// render target read back as RGB rows and written as a PNG. The shot sequence moves
// whether or not the file could be written, so a requester never waits forever.
static void software_shot(SDL_Renderer *renderer) {
  char folder[512], name[512];
  if (!present_shot_take_in(folder, (int)sizeof folder, name, (int)sizeof name)) return;
  int w = 0, h = 0;
  bool ok = plat_sdl_get_render_output_size(renderer, &w, &h) && w > 0 && h > 0;
  std::vector<uint32_t> argb;
  std::vector<uint8_t> rgb;
  try {
    // A 640x480 output needs 307200 ARGB words and 921600 RGB bytes. Running out of memory only
    // fails the shot, and present_shot_done is still reached.
    if (ok) argb.resize((size_t)w * (size_t)h), rgb.resize((size_t)w * (size_t)h * 3);
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  ok = ok && plat_sdl_render_read_pixels(renderer, argb.data(), w, h);
  if (ok) {
    for (size_t i = 0; i < argb.size(); i++) {
      // The alpha byte is dropped: 0xFF112233 becomes the bytes 0x11, 0x22, 0x33.
      rgb[i * 3] = (uint8_t)(argb[i] >> 16);
      rgb[i * 3 + 1] = (uint8_t)(argb[i] >> 8);
      rgb[i * 3 + 2] = (uint8_t)argb[i];
    }
    std::string err;
    // An empty folder in the request means the screenshot folder shared with the OpenGL renderer.
    ok = png_save_shot(*folder ? folder : gl_renderer_screenshot_dir(), name, rgb.data(), (uint32_t)w, (uint32_t)h,
                       &err) != 0;
    if (!ok) psx_log_err("psxvarn: present shot %s: %s\n", name, err.c_str());
  } else {
    psx_log_err("psxvarn: present shot %s: cannot read the picture back\n", name);
  }
  present_shot_done(ok);
}

// The present itself, with its screenshot and its video telemetry.
static void software_present_with_telemetry(SDL_Renderer *renderer) {
  // This must come before the present, because SDL does not guarantee the target's contents
  // afterwards.
  software_shot(renderer);
  int w = 0, h = 0;
  plat_sdl_get_render_output_size(renderer, &w, &h);
  present_shots_telemetry_compose(1, gr_scale(), 0, 0, w, h, 0, 0);
  present_shots_telemetry_present(plat_sdl_render_present(renderer) ? 1 : 0);
}

static PlatFRect frect(const PsxRect &r) { return {(float)r.x, (float)r.y, (float)r.w, (float)r.h}; }

// Black, the held frame when there is one, and the on-screen layers over it.
static void draw_held() {
  plat_sdl_set_render_draw_color(sdl_renderer, 0, 0, 0, 255);
  plat_sdl_render_clear(sdl_renderer);
  if (s_sw_hold_valid && sdl_texture) {
    const PlatFRect src = frect(s_sw_hold_src), dst = frect(s_sw_hold_dst);
    plat_sdl_render_texture(sdl_renderer, sdl_texture, &src, &dst);
  }
  host_osd_draw_sdl(sdl_renderer);
}

// Times the present; the third one slower than 250 ms turns renderer VSync off for good.
static void timed_present() {
  latency_ring_mark(LAT_SWAP_BEGIN);
  const uint64_t start = plat_monotonic_ns();
  software_present_with_telemetry(sdl_renderer);
  const uint64_t took = plat_monotonic_ns() - start;
  latency_ring_mark(LAT_SWAP_END);
  // Exactly 250 ms still counts as fast. Once VSync has been given up, slow presents are no longer
  // counted.
  if (cadence_present_vsync_disabled() || took <= kSlowPresentNs) return;
  // The slow presents need not follow one another, since a fast one does not clear the count. With
  // >= 3, a refused VSync change is tried again at the next slow present; the flag is set only
  // once SDL accepts.
  if (++s_sw_present.present_slow_count >= 3 && plat_sdl_set_render_vsync(sdl_renderer, 0)) cadence_set_present_vsync_disabled(1);
}

void sw_present_frame(int w, int h, bool box, bool depth24, int lines) {
  if ((!sdl_renderer || !sdl_texture) && sw_present_ensure_sdl() != 0) return;
  // The max with 1 keeps the requested texture size valid for an empty frame.
  if (sw_present_ensure_texture(std::max(w, 1), std::max(h, 1)) != 0) return;
  // Rows are packed at w pixels with no padding, so the caller must have ensured and filled w * h
  // pixels laid out that way.
  plat_sdl_update_texture(sdl_texture, 0, 0, w, h, sdl_pixel_buf.data(), w * 4);
  // A row of black under the image, so smoothing never samples stale rows below it.
  const int f = host_window_video_scale();
  // The extra row needs space in the texture, so it is left out when the frame reaches the
  // texture's last row or is already 576 lines times the scale.
  if (w > 0 && h > 0 && h < f * 576 && h < sdl_texture_height) {
    if ((int)black_pad.size() < w) black_pad.assign((size_t)w, 0xFF000000u);
    plat_sdl_update_texture(sdl_texture, 0, h, w, 1, black_pad.data(), w * 4);
  }
  // 24-bit frames are drawn unsmoothed even with anti-aliasing on. The mode is sent to SDL only
  // when it differs from the last one set.
  const int nearest = !(host_window_video_aa() && !depth24);
  if (nearest != s_sw_scale_nearest) {
    plat_sdl_set_texture_scale_nearest(sdl_texture, nearest != 0);
    s_sw_scale_nearest = nearest;
  }
  // Recorded before drawing, because draw_held takes its rectangles from here.
  s_sw_hold_src = {0, 0, w, h};
  s_sw_hold_dst = sw_present_dest_rect(g_logical_w, f, box, lines);
  s_sw_hold_valid = true;
  draw_held();
  timed_present();
}

// The held frame stays valid, so a later sw_present_held brings the picture back instead of black.
void sw_present_blank() {
  if (!sdl_renderer && sw_present_ensure_sdl() != 0) return;
  plat_sdl_set_render_draw_color(sdl_renderer, 0, 0, 0, 255);
  plat_sdl_render_clear(sdl_renderer);
  host_osd_draw_sdl(sdl_renderer);
  timed_present();
}

void sw_present_held() {
  if (!sdl_renderer && sw_present_ensure_sdl() != 0) return;
  draw_held();
  timed_present();
}

void sw_frame_blend(uint32_t *pixels, int w, int h) {
  // Both statics are settled at the first call, so changing the switch later has no effect in this
  // run. Without a blend object the pixels are left as they are.
  static const bool on = psx_switch_on(PSX_SW_FRAME_BLEND);
  static VarnFrameBlend *blend = on ? varn_frame_blend_create() : nullptr;  // lives for the run
  if (blend) varn_frame_blend_apply(blend, pixels, w, h, w * 4);
}

bool sw_present_read_back(std::vector<uint32_t> *out, int *w, int *h) {
  if (!s_sw_hold_valid || !sdl_renderer || !sdl_texture) return false;
  if (!plat_sdl_get_render_output_size(sdl_renderer, w, h) || *w <= 0 || *h <= 0) return false;
  // Drawn afresh because the target can't be relied on after a present. Nothing is presented here,
  // so the window keeps its picture.
  draw_held();
  out->assign((size_t)*w * (size_t)*h, 0);
  return plat_sdl_render_read_pixels(sdl_renderer, out->data(), *w, *h);
}

void sw_present_release() {
  // The texture goes first: destroying an SDL renderer also frees its textures, which would leave
  // this pointer dangling.
  plat_sdl_destroy_texture(sdl_texture);
  sdl_texture = nullptr;
  sdl_texture_width = sdl_texture_height = 0;
  plat_sdl_destroy_renderer(sdl_renderer);
  sdl_renderer = nullptr;
  // Swapping with an empty vector gives the memory back, which clear() would not, and the empty
  // buffer makes sw_present_ensure_sdl allocate again.
  std::vector<uint32_t>().swap(sdl_pixel_buf);
  s_sw_scale_nearest = -1;
  s_sw_hold_valid = false;
}
