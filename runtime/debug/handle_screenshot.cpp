// Screenshot and display-ring commands: owns the frontend's VRAM sync hook. Pictures are
// encoded whole in memory and then written into a file newly created in the diagnostics
// folder, so a refused name or a full disk leaves nothing half-written behind a reply
// that says it succeeded. A default name that is taken is numbered, never overwritten.
#include "runtime/debug/handle_screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/machine.h"
#include "runtime/debug/capture.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/diag_files.h"
#include "runtime/debug/frame_history.h"
#include "runtime/debug/reply_text.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/support/png.h"
#include "runtime/widescreen/widescreen.h"

// Zero-initialised, so until a frontend registers, both pointers are null, and each use below
// tests its pointer before calling. The table is held as a copy, so the caller's struct need not
// outlive the registration.
static DebugScreenHooks s_screen;

void handle_screenshot_set_hooks(const DebugScreenHooks *hooks) { s_screen = hooks ? *hooks : DebugScreenHooks{}; }

void handle_screenshot_sync_vram() {
  if (s_screen.sync_vram) s_screen.sync_vram();
}

// A picture's file: the "path" argument (a plain name in the diagnostics folder), or the
// command's default name, which a repeat numbers ("psx_screenshot_2.png", ...) since a
// command never writes over an entry that is there.
struct ShotName {
  // After write_new succeeds this holds the name of the file really created, which is the one the
  // replies echo.
  char name[512];
  // True only when the request supplied no path; it is what permits write_new to move on to
  // another name.
  bool numbered;
};

// False with the failure sent when the name is refused.
static bool name_arg(int id, const char *line, const char *fallback, ShotName *out) {
  out->numbered = !json_get_str(line, "path", out->name, sizeof out->name);
  if (out->numbered) std::snprintf(out->name, sizeof out->name, "%s", fallback);
  // The fallback goes through the same check as a requested name, so callers may pass the result
  // straight on to the file creation.
  if (const char *why = diag_name_refusal(out->name)) {
    send_error(id, (std::string("refused path: ") + why).c_str());
    return false;
  }
  return true;
}

// The default name with the number n (2 on) before its extension.
static void numbered_name(ShotName *shot, const char *fallback, int n) {
  // The last dot splits the name: for "psx_wide.png" and n = 2 the stem is 8 characters and the
  // result "psx_wide_2.png". Without a dot the number simply goes at the end.
  const char *dot = std::strrchr(fallback, '.');
  const int stem = dot ? (int)(dot - fallback) : (int)std::strlen(fallback);
  std::snprintf(shot->name, sizeof shot->name, "%.*s_%d%s", stem, fallback, n, dot ? dot : "");
}

// Writes `bytes` as a new file: the name given, or the first free numbered default name;
// false with the failure sent, naming why the file could not be made.
static bool write_new(int id, ShotName *shot, const void *bytes, size_t n) {
  std::string err;
  // Keeps the unnumbered name, because numbered_name overwrites shot->name; numbering from the
  // overwritten name would pile up suffixes such as "_2_3".
  char fallback[512];
  std::snprintf(fallback, sizeof fallback, "%s", shot->name);
  // Cleared before each attempt, so that a failure which sets no errno is not mistaken for an
  // EEXIST left over from an earlier call.
  errno = 0;
  FILE *f = diag_create(shot->name, &err);
  // Only a taken default name is retried, with suffixes 2 to 9999. A name from the request gets
  // one attempt, and any other error ends the loop at once, leaving its text in err.
  for (int k = 2; !f && shot->numbered && errno == EEXIST && k < 10000; k++) {
    numbered_name(shot, fallback, k);
    errno = 0;
    f = diag_create(shot->name, &err);
  }
  if (!f) {
    send_error(id, ("cannot open file: " + err).c_str());
    return false;
  }
  const bool ok = std::fwrite(bytes, 1, n, f) == n;
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result counts too, since buffered bytes may reach the disk only here.
  if (std::fclose(f) != 0 || !ok) {
    send_error(id, "write failed");
    return false;
  }
  return true;
}

// Encodes before any file is created, so a failed encode leaves no file. On false the error reply
// has already been sent and the caller must just return.
static bool write_png(int id, ShotName *shot, const std::vector<uint8_t> &rgb, uint32_t w, uint32_t h) {
  std::vector<uint8_t> png;
  if (!png_encode_rgb(rgb.data(), w, h, &png)) {
    send_error(id, "png encode failed");
    return false;
  }
  return write_new(id, shot, png.data(), png.size());
}

// The reply opening with the path echoed (escaped for JSON).
static void path_head(DebugReplyText &t, int id, const char *name) {
  // The JSON object is left open: the caller appends its own members and the closing brace.
  t.w.add("{\"id\":%d,\"ok\":true,\"path\":\"", id);
  debug_add_escaped(t.w, name, 1024);
  t.w.add("\"");
}

// Reads the picture pixel by pixel from the CPU's VRAM copy at native resolution, which is why the
// sync has to come before the loop.
void handle_screenshot_file(int id, const char *line) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  if (info.disabled || !info.width || !info.height) return send_error(id, "display disabled");
  if (!info.is_24bit) handle_screenshot_sync_vram();
  ShotName name;
  if (!name_arg(id, line, "psx_screenshot.png", &name)) return;
  // Caps the picture at 640x512, which also bounds the buffer: 320x240 takes 230400 bytes.
  const uint32_t w = info.width < 640 ? info.width : 640, h = info.height < 512 ? info.height : 512;
  std::vector<uint8_t> rgb((size_t)w * h * 3);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint8_t *p = &rgb[((size_t)y * w + x) * 3];
      gpu_display_pixel_rgb(&info, x, y, &p[0], &p[1], &p[2]);
    }
  if (!write_png(id, &name, rgb, w, h)) return;
  DebugReplyText t(1200);
  path_head(t, id, name.name);
  t.w.add(",\"width\":%u,\"height\":%u}", w, h);
  t.send();
}

void handle_screenshot(int id, const char *line) {
  // The wide picture is taken only when the backend supports it and the margins are positive. The
  // request line is passed on unchanged, so "path" works either way, but the default file name
  // differs between the two.
  if (gr_wide_supported() && ws_nw_extra() > 0) return handle_wide_shot(id, line);
  handle_screenshot_file(id, line);
}

// 32-bit host pixels (R in bits 16-23) to 8-bit R, G, B.
static std::vector<uint8_t> rgb_of(const uint32_t *pixels, size_t n) {
  std::vector<uint8_t> rgb(n * 3);
  for (size_t i = 0; i < n; i++) {
    // 0x00FF8040 becomes 255, 128, 64; the top byte is dropped.
    rgb[i * 3] = (uint8_t)(pixels[i] >> 16);
    rgb[i * 3 + 1] = (uint8_t)(pixels[i] >> 8);
    rgb[i * 3 + 2] = (uint8_t)pixels[i];
  }
  return rgb;
}

// A reply of the path echoed and the picture's size, with the scale when given.
static void send_picture(int id, const char *name, long w, long h, long scale = -1) {
  DebugReplyText t(1200);
  path_head(t, id, name);
  t.w.add(",\"width\":%ld,\"height\":%ld", w, h);
  // The default of -1 leaves the member out, for pictures that have no scale to report.
  if (scale >= 0) t.w.add(",\"scale\":%ld", scale);
  t.w.add("}");
  t.send();
}

// Asks the renderer for the upscaled picture first and falls back to the native one. The reply's
// scale tells which of them was written.
void handle_screenshot_hires(int id, const char *line) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  if (info.disabled || !info.width || !info.height) return send_error(id, "display disabled");
  if (info.is_24bit) return send_error(id, "24bpp scanout (unsupported)");
  ShotName name;
  if (!name_arg(id, line, "psx_screenshot_hires.png", &name)) return;
  const int scale = gr_scale() < 1 ? 1 : gr_scale();
  const int w = info.width < 640 ? (int)info.width : 640, h = info.height < 512 ? (int)info.height : 512;
  // Pixels, not bytes: 320x240 at scale 4 needs 1280 * 960 = 1228800.
  const size_t want = (size_t)scale * w * scale * h;
  std::vector<uint32_t> px(want, 0);
  int out_scale = scale;
  // Anything short of the full pixel count is taken as failure. The native attempt reuses the same
  // buffer, which is large enough because scale is at least 1. The second argument is the row
  // pitch in bytes, hence the factor of 4.
  if (gr_render_display_hires(px.data(), scale * w * 4, (int)info.vram_x, (int)info.vram_y, w, h) < (long)want) {
    if (gr_render_display(px.data(), w * 4, (int)info.vram_x, (int)info.vram_y, w, h) < w * h)
      return send_error(id, "no display surface");
    out_scale = 1;
  }
  // Computed from out_scale, so after the fallback only the w * h pixels at the front of the
  // larger buffer are encoded.
  const size_t n = (size_t)out_scale * w * out_scale * h;
  if (!write_png(id, &name, rgb_of(px.data(), n), (uint32_t)(out_scale * w), (uint32_t)(out_scale * h))) return;
  send_picture(id, name.name, out_scale * w, out_scale * h, out_scale);
}

void handle_host_osd_shot(int id, const char *line) {
  char name[512];
  // The path is required here; there is no default name and no numbering, so a name that cannot be
  // created is an error.
  if (!json_get_str(line, "path", name, sizeof name)) return send_error(id, "need path");
  if (const char *why = diag_name_refusal(name)) return send_error(id, (std::string("refused path: ") + why).c_str());
  const uint32_t *pixels = nullptr;
  int w = 0, h = 0;
  if (!s_screen.osd_image || !s_screen.osd_image(&pixels, &w, &h) || !pixels || w <= 0 || h <= 0)
    return send_error(id, "no host OSD text image");
  std::vector<uint8_t> png;
  std::string err;
  FILE *f = nullptr;
  // The short circuit keeps the order: the file is created only once the encode has succeeded.
  if (!png_encode_rgb(rgb_of(pixels, (size_t)w * h).data(), (uint32_t)w, (uint32_t)h, &png) ||
      !(f = diag_create(name, &err)))
    return send_error(id, "png write failed");
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  if (std::fclose(f) != 0 || !ok) return send_error(id, "png write failed");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

void handle_display_ring_get(int id, const char *line) {
  long frame = -1;
  if (!json_get_int(line, "frame", &frame) || frame < 0) return send_error(id, "missing frame");
  // Not numbered, so write_new tries the requested name once and reports a taken one as an error.
  ShotName name = {"", false};
  if (!json_get_str(line, "path", name.name, sizeof name.name)) return send_error(id, "missing path");
  if (const char *why = diag_name_refusal(name.name))
    return send_error(id, (std::string("refused path: ") + why).c_str());
  if (!frame_history_display_started()) return send_error(id, "display ring not started");
  GpuDisplayInfo info;
  // Fills info for the requested frame, so the picture is decoded with that frame's display area
  // and depth and not with the current ones. No VRAM sync is needed, as the pixels come from the
  // ring.
  const uint16_t *vram = frame_history_display_vram((uint32_t)frame, &info);
  if (!vram) return send_error(id, "frame not in display ring");
  const uint32_t w = info.width < 640 ? info.width : 640, h = info.height < 512 ? info.height : 512;
  std::vector<uint8_t> rgb((size_t)w * h * 3);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint8_t *p = &rgb[((size_t)y * w + x) * 3];
      gpu_display_pixel_rgb_in(vram, &info, x, y, &p[0], &p[1], &p[2]);
    }
  if (!write_png(id, &name, rgb, w, h)) return;
  DebugReplyText t(1200);
  t.w.add("{\"id\":%d,\"ok\":true,\"frame\":%ld,\"path\":\"", id, frame);
  debug_add_escaped(t.w, name.name, 1024);
  t.w.add("\",\"width\":%u,\"height\":%u,\"depth24\":%d}", w, h, info.is_24bit ? 1 : 0);
  t.send();
}

// ---- the widened widescreen surface -----------------------------------------------------------

void handle_wide_shot(int id, const char *line) {
  ShotName name;
  if (!name_arg(id, line, "psx_wide.png", &name)) return;
  std::vector<uint8_t> png;
  int w = 0, h = 0;
  // A null result means success; otherwise it is the reason to send. The bytes are already a PNG,
  // so they go to write_new directly and not through write_png.
  if (const char *why = capture_encode_wide_png(&png, &w, &h)) return send_error(id, why);
  if (!write_new(id, &name, png.data(), png.size())) return;
  send_picture(id, name.name, w, h);
}

void handle_wide_full(int id, const char *line) {
  const long base_x = json_int_or(line, "base_x", 0), alpha = json_int_or(line, "alpha", 0);
  ShotName name;
  if (!name_arg(id, line, "psx_wide_full.png", &name)) return;
  handle_screenshot_sync_vram();
  // In pixels: 16 MiB of buffer, enough for a surface of 2048x2048.
  constexpr int kCapacity = 4194304;
  std::vector<uint32_t> px(kCapacity);
  int w = 0, h = 0;
  // The reported size is checked against the buffer as well, because the loops below read w * h
  // pixels from it.
  if (gr_wide_dump_full(px.data(), kCapacity, &w, &h, (int)base_x) <= 0 || w <= 0 || h <= 0 ||
      (size_t)w * h > px.size())
    return send_error(id, "no wide surface (SW backend? native-wide engaged?)");
  std::vector<uint8_t> rgb = rgb_of(px.data(), (size_t)w * h);
  // A nonzero "alpha" replaces the colours with the top byte of each pixel, shown as grey.
  if (alpha)
    for (size_t i = 0; i < (size_t)w * h; i++) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = (uint8_t)(px[i] >> 24);
  if (!write_png(id, &name, rgb, (uint32_t)w, (uint32_t)h)) return;
  send_picture(id, name.name, w, h);
}

void handle_screenshot_wide_hires(int id, const char *line) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  if (info.disabled || !info.height) return send_error(id, "display disabled");
  const long scale = gr_scale() < 1 ? 1 : gr_scale();
  const long base_x = json_int_or(line, "base_x", (long)info.vram_x);
  ShotName name;
  if (!name_arg(id, line, "psx_screenshot_wide_hires.png", &name)) return;
  // Without widened margins there is no surface to read: say so before taking the
  // buffer, which is at least 256 MiB.
  if (ws_nw_extra() <= 0) return send_error(id, "no wide surface (native-wide not engaged?)");
  // The surface is as wide as what is presented: the display and the widened margins.
  const uint64_t width = (uint64_t)info.width + (uint64_t)ws_nw_extra();
  // Counts rows from the top of VRAM down to the display's bottom edge, because the dump covers
  // the surface from row 0 and the display band is cut out afterwards.
  const uint64_t need = (uint64_t)scale * scale * width * (info.vram_y + info.height);
  // A need strictly between the two bounds is used as it is; any other gets 67108864 pixels. Scale
  // 4, width 426 and 240 rows need 1635840, so the minimum applies. The upper bound also keeps the
  // capacity within the int passed below.
  const uint64_t capacity = need > 67108864ull && need < 268435456ull ? need : 67108864ull;
  std::vector<uint32_t> px;
  // Turns a failed allocation of this size into an error reply instead of an exception leaving the
  // handler.
  try {
    px.resize(capacity);
  } catch (...) {
    return send_error(id, "alloc failed");
  }
  int w = 0, h = 0;
  if (gr_wide_dump_full(px.data(), (int)capacity, &w, &h, (int)base_x) <= 0 || w <= 0 || h <= 0 ||
      (uint64_t)w * h > capacity)
    return send_error(id, "no wide surface (native-wide not engaged?)");
  // Cuts the band to the rows the surface has. With scale 2, vram_y 240, height 240 and h = 900,
  // top is 480 and the 480 rows wanted shrink to 420. A top at or below the surface's end leaves
  // none and is refused.
  const long top = (long)(scale * info.vram_y);
  long rows = scale * (long)info.height;
  if (top + rows > h) rows = h - top;
  if (rows <= 0) return send_error(id, "display band outside the surface");
  if (!write_png(id, &name, rgb_of(px.data() + (size_t)top * w, (size_t)rows * w), (uint32_t)w, (uint32_t)rows)) return;
  send_picture(id, name.name, w, rows, scale);
}

// 15-bit VRAM pixel to 8-bit R, G, B.
static void rgb15(uint16_t p, uint8_t *out) {
  // Each 5-bit channel moves to the top of its byte, so full intensity 31 gives 248, not 255. Bit
  // 15 is ignored.
  out[0] = (uint8_t)((p & 31) << 3);
  out[1] = (uint8_t)(((p >> 5) & 31) << 3);
  out[2] = (uint8_t)(((p >> 10) & 31) << 3);
}

// Shows a fixed 512x240 window at the left edge of VRAM as 15-bit pixels, whatever the display's
// position or depth; only the starting row can be chosen.
void handle_dump_buffer(int id, const char *line) {
  handle_screenshot_sync_vram();
  const long y0 = json_int_or(line, "y", 0);
  ShotName name;
  if (!name_arg(id, line, "psx_buffer.png", &name)) return;
  const uint16_t *vram = gpu_vram_for_read();
  if (!vram) return send_error(id, "alloc failed");
  constexpr uint32_t w = 512, h = 240;
  std::vector<uint8_t> rgb((size_t)w * h * 3);
  for (uint32_t y = 0; y < h; y++) {
    // Wraps within the 512 rows of VRAM, so any "y" stays in range: a start of 400 reads row 8 at
    // y = 120, and a start of -1 reads row 511 first. The reply echoes "y" unwrapped.
    const uint32_t row = (uint32_t)((y0 + (long)y) & 511);
    for (uint32_t x = 0; x < w; x++) rgb15(vram[row * 1024 + x], &rgb[((size_t)y * w + x) * 3]);
  }
  if (!write_png(id, &name, rgb, w, h)) return;
  DebugReplyText t(1200);
  path_head(t, id, name.name);
  t.w.add(",\"y\":%ld}", y0);
  t.send();
}

void handle_display_ring_stats(int id, const char *) {
  uint32_t oldest, newest;
  const uint32_t valid = frame_history_display_span(&oldest, &newest);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"capacity\":%u,\"valid\":%u,\"oldest_frame\":%u,\"newest_frame\":%u}", id,
      kDisplayRingSize, valid, oldest, newest);
}

void handle_display_ring_aux(int id, const char *line) {
  long frame = -1;
  if (!json_get_int(line, "frame", &frame) || frame < 0) return send_error(id, "missing frame");
  ShotName name = {"", false};
  if (!json_get_str(line, "path", name.name, sizeof name.name)) return send_error(id, "missing path");
  if (const char *why = diag_name_refusal(name.name))
    return send_error(id, (std::string("refused path: ") + why).c_str());
  const uint16_t *vram = frame_history_display_vram((uint32_t)frame);
  if (!vram) return send_error(id, "frame not in display ring");
  constexpr uint32_t words = 1024 * 512;
  // Writes the frame's whole VRAM as raw 16-bit words in host byte order, 1048576 bytes with no
  // header. The reply counts words, 524288, not bytes.
  if (!write_new(id, &name, vram, words * sizeof(uint16_t))) return;
  DebugReplyText t(1200);
  t.w.add("{\"id\":%d,\"ok\":true,\"frame\":%ld,\"path\":\"", id, frame);
  debug_add_escaped(t.w, name.name, 1024);
  t.w.add("\",\"vram_words\":%u}", words);
  t.send();
}
