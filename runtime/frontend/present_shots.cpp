// Present screenshots and video telemetry: owns the pending shot request (guarded by its
// mutex: requesters run on the debug server's or the recorder's thread), the shot
// sequence and result, and the telemetry counters and sequence-counted composition.
#include "runtime/frontend/present_shots.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "runtime/frontend/host_window.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/render_gl/gl_renderer.h"

static std::mutex s_present_shot_mtx;
static char s_present_shot_path[512];
static int s_present_shot_pending = 0;
static std::atomic<int> s_present_shot_ok{0};
static std::atomic<uint32_t> s_present_shot_seq{0};

// A headless run presents nothing (a hidden OpenGL context included), and no Vulkan
// presenter takes shots: a request there would never be answered.
static bool shots_presented() { return !host_window_vk_active() && host_window() != nullptr; }

int present_shot_request(const char *path) {
  if (!path || !*path || !shots_presented()) return 0;
  // A shot named without a folder goes into the screenshots folder, made when first needed.
  if (!std::filesystem::path(path).is_absolute() && *gl_renderer_screenshot_dir()) {
    std::error_code ec;
    std::filesystem::create_directories(gl_renderer_screenshot_dir(), ec);
  }
  std::lock_guard<std::mutex> lock(s_present_shot_mtx);
  std::snprintf(s_present_shot_path, sizeof s_present_shot_path, "%s", path);
  s_present_shot_pending = 1;
  return 1;
}

int present_shots_telemetry_capture(const char *path) {
  if (path && std::strlen(path) >= sizeof s_present_shot_path) return 0;
  return present_shot_request(path);
}

int present_shot_take(char *buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::lock_guard<std::mutex> lock(s_present_shot_mtx);
  if (!s_present_shot_pending) return 0;
  std::snprintf(buffer, (size_t)size, "%s", s_present_shot_path);
  s_present_shot_pending = 0;
  return 1;
}

int present_shot_take_in(char *folder, int folder_size, char *name, int name_size) {
  if (!folder || folder_size <= 0 || !name || name_size <= 0) return 0;
  char path[sizeof s_present_shot_path];
  if (!present_shot_take(path, (int)sizeof path)) return 0;
  const std::filesystem::path p(path);
  const bool absolute = p.is_absolute();
  std::snprintf(folder, (size_t)folder_size, "%s", absolute ? p.parent_path().c_str() : "");
  std::snprintf(name, (size_t)name_size, "%s", absolute ? p.filename().c_str() : path);
  return 1;
}

void present_shot_done(int ok) {
  s_present_shot_ok = ok != 0;
  s_present_shot_seq++;
}

uint32_t present_shot_seq() { return s_present_shot_seq; }
int present_shot_ok() { return s_present_shot_ok; }

// ---- Telemetry ----

static std::atomic<uint64_t> s_tm_presents{0}, s_tm_errors{0};
static std::atomic<int32_t> s_tm_status{0};
static std::atomic<uint32_t> s_tm_generation{0};
static std::atomic<int32_t> s_tm_fields[8];

int32_t present_shots_telemetry_compose(int32_t backend, int32_t scale, int32_t src_w, int32_t src_h, int32_t out_w,
                                    int32_t out_h, int32_t dst_w, int32_t dst_h) {
  const int32_t previous = s_tm_fields[7];
  s_tm_generation++;  // odd while the fields change
  const int32_t v[8] = {backend, scale, src_w, src_h, out_w, out_h, dst_w, dst_h};
  for (int i = 0; i < 8; i++) s_tm_fields[i] = v[i];
  s_tm_generation++;
  return previous;
}

void present_shots_telemetry_present(int result) {
  if (result)
    s_tm_presents++;
  else
    s_tm_errors++;
  s_tm_status = result >= 0;
}

void present_shots_telemetry_snapshot(PsxVideoTelemetry *out) {
  if (!out) return;
  *out = PsxVideoTelemetry{};
  out->presents = s_tm_presents;
  out->errors = s_tm_errors;
  out->status_available = s_tm_status;
  for (int attempt = 0; attempt < 3; attempt++) {
    const uint32_t g = s_tm_generation;
    if (g == 0 || (g & 1)) continue;
    int32_t v[8];
    for (int i = 0; i < 8; i++) v[i] = s_tm_fields[i];
    if (s_tm_generation != g) continue;
    out->composition_valid = 1;
    out->backend = v[0], out->scale = v[1], out->src_w = v[2], out->src_h = v[3];
    out->out_w = v[4], out->out_h = v[5], out->dst_w = v[6], out->dst_h = v[7];
    return;
  }
}

static void compose_hook(int kind, int scale, int src_w, int src_h, int win_w, int win_h, int dst_w, int dst_h) {
  present_shots_telemetry_compose(kind, scale, src_w, src_h, win_w, win_h, dst_w, dst_h);
}

void present_shots_fill_hooks(GlHostHooks *hooks) {
  hooks->shot_take = present_shot_take_in;
  hooks->shot_done = present_shot_done;
  hooks->telemetry_compose = compose_hook;
  hooks->telemetry_present = present_shots_telemetry_present;
}

void present_shots_config_telemetry(PsxVideoConfigTelemetry *out) {
  if (!out) return;
  *out = PsxVideoConfigTelemetry{};
  out->renderer = host_window_vk_active() ? 3 : host_window_gl_active() ? 2 : host_window() ? 1 : 0;
  out->resolution_preset = menu_host_video_internal_res();
  out->aspect_num = host_window_video_aspect_num();
  out->aspect_den = host_window_video_aspect_den();
  // No boot hold keeps the picture at 4:3 in this build: any other aspect is widescreen.
  out->widescreen = host_window_video_aspect_num() * 3 != host_window_video_aspect_den() * 4;
}
