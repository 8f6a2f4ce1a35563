// Render-setting and post-effect commands: each forwards a present, non-negative value to
// the setting's owner (the GL renderer, the renderer backend, the frontend) and answers
// the setting read back, so a change here is the same change the menu makes. Nothing is
// saved to the settings files.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/debug/debug_command.h"
#include "runtime/debug/gl_commands.h"
#include "runtime/gpu/gr_backend.h"

static const char kFamily[] = "the frontend registered no renderer hooks";

// The integer argument when present and not negative (at most INT_MAX), else -1.
static long setting_arg(const char *line, const char *key) {
  long v = -1;
  return json_get_int(line, key, &v) && v >= 0 ? std::min(v, (long)INT_MAX) : -1;
}

// A float argument: the decimal number after the first colon behind the quoted key; -1
// when the key or its colon is missing.
static float float_arg(const char *line, const char *key) {
  char quoted[64];
  std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
  const char *at = std::strstr(line, quoted);
  const char *colon = at ? std::strchr(at + std::strlen(quoted), ':') : nullptr;
  if (!colon) return -1.0f;
  char *end = nullptr;
  const float v = std::strtof(colon + 1, &end);
  return end == colon + 1 || !std::isfinite(v) ? -1.0f : v;
}

// An on/off or mode setting: the setter gets the value when given; `name` the member.
static void simple_setting(int id, const char *line, const char *cmd, const char *key, const char *name,
                           int (*set)(int), int (*get)()) {
  if (!set || !get) return send_unavailable(id, cmd, kFamily);
  const long v = setting_arg(line, key);
  if (v >= 0) set((int)v);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%d}", id, name, get());
}

void handle_post_aa(int id, const char *line) {
  const DebugGlHooks &gl = handle_present_gl_hooks();
  if (!gl.set_post_aa || !gl.post_aa || !gl.post_aa_passes) return send_unavailable(id, "post_aa", kFamily);
  const long mode = setting_arg(line, "mode");
  if (mode >= 0) gl.set_post_aa(mode > 2 ? 0 : (int)mode);
  // The passes are not timed on the GPU.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":0.0}", id, gl.post_aa(),
                        (unsigned long long)gl.post_aa_passes());
}

void handle_fmv_chroma(int id, const char *line) {
  const DebugGlHooks &gl = handle_present_gl_hooks();
  if (!gl.set_fmv_chroma || !gl.fmv_chroma || !gl.fmv_chroma_frames) return send_unavailable(id, "fmv_chroma", kFamily);
  const long on = setting_arg(line, "on");
  if (on >= 0) gl.set_fmv_chroma(on != 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id, gl.fmv_chroma(),
                        (unsigned long long)gl.fmv_chroma_frames());
}

void handle_texture_lod(int id, const char *line) {
  const DebugGlHooks &gl = handle_present_gl_hooks();
  if (!gl.set_texture_lod || !gl.texture_lod || !gl.anisotropy) return send_unavailable(id, "texture_lod", kFamily);
  const long mode = setting_arg(line, "mode"), aniso = setting_arg(line, "aniso");
  if (mode >= 0 || aniso >= 0) {
    const long a = aniso >= 0 ? aniso : gl.anisotropy();
    gl.set_texture_lod(mode >= 0 ? mode != 0 : gl.texture_lod(), a < 1 ? 1 : a > 16 ? 16 : (int)a);
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, gl.texture_lod(), gl.anisotropy());
}

void handle_accurate_blending(int id, const char *line) {
  const DebugGlHooks &gl = handle_present_gl_hooks();
  if (!gl.set_accurate_blending || !gl.accurate_blending) return send_unavailable(id, "accurate_blending", kFamily);
  const long on = setting_arg(line, "on");
  if (on >= 0) gl.set_accurate_blending(on != 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl.accurate_blending());
}

// The active backend's own reading: a mode for the GL backends, the bilinear flag for the
// software one.
void handle_texture_filter(int id, const char *line) {
  const long mode = setting_arg(line, "mode");
  if (mode >= 0) gr_set_texture_filter((int)mode);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gr_texture_filter());
}

void handle_bloom(int id, const char *line) {
  const DebugGlHooks &gl = handle_present_gl_hooks();
  if (!gl.bloom) return send_unavailable(id, "bloom", kFamily);
  DebugGlBloom b{};
  gl.bloom(float_arg(line, "strength"), float_arg(line, "threshold"), &b);
  // The bloom stages are not timed.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,\"timed\":0,"
                        "\"us_mean\":0.0,\"gen_timed\":0,\"gen_us_mean\":0.0,\"reused\":%llu}",
                        id, (double)b.strength, (double)b.threshold, (unsigned long long)b.passes,
                        (unsigned long long)b.reused);
}

void handle_dithering(int id, const char *line) {
  const DebugGlHooks &gl = handle_present_gl_hooks();
  if (!gl.set_dithering || !gl.dithering) return send_unavailable(id, "dithering", kFamily);
  const long mode = setting_arg(line, "mode");
  if (mode >= 0) gl.set_dithering(mode == 1 || mode == 2 ? (int)mode : 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl.dithering());
}

void handle_scanline(int id, const char *line) {
  const DebugGlHooks &gl = handle_present_gl_hooks();
  if (!gl.set_scanlines || !gl.scanlines) return send_unavailable(id, "scanline", kFamily);
  float strength = 0.0f;
  int on = gl.scanlines(&strength);
  const long want_on = setting_arg(line, "on");
  long pct = -1;
  if (want_on >= 0) on = want_on != 0;
  if (json_get_int(line, "pct", &pct) && (unsigned long)pct <= 100) strength = (float)pct / 100.0f;
  gl.set_scanlines(on, strength);
  on = gl.scanlines(&strength);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, on ? 1 : 0,
                        (int)std::lround(strength * 100.0f));
}

void handle_gl_ws_ablate(int id, const char *line) {
  const DebugGlHooks &gl = handle_present_gl_hooks();
  simple_setting(id, line, "gl_ws_ablate", "mode", "mode", gl.set_ws_ablate, gl.ws_ablate);
}

void handle_gl_wide_fast(int id, const char *line) {
  const DebugGlHooks &gl = handle_present_gl_hooks();
  simple_setting(id, line, "gl_wide_fast", "on", "on", gl.set_wide_fast, gl.wide_fast);
}

void handle_gl_texwin_batch(int id, const char *line) {
  const DebugGlHooks &gl = handle_present_gl_hooks();
  simple_setting(id, line, "gl_texwin_batch", "on", "on", gl.set_texwin_batch, gl.texwin_batch);
}
