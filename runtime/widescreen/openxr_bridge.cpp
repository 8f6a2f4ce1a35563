// The OpenXR bridge (see openxr_bridge.h). Owns the bridge's records, the loader's
// instance while an enable holds it, and the lock that hands the records between the
// emulation, render and present threads.
#include "runtime/widescreen/openxr_bridge.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <openxr/openxr.h>
#include <openxr/openxr_reflection.h>

#include "runtime/widescreen/vr_pose.h"

// The size field a caller fills in is compared with the literals 96, 240 and 64 at run time, so a
// changed field layout has to fail the build here before it shifts what callers read.
static_assert(sizeof(PsxOpenXrInput) == 96, "the input record's size is part of the interface");
static_assert(sizeof(PsxOpenXrHands) == 240, "the hands record's size is part of the interface");
// Holds with 8-byte pointers: 56 bytes of fields, then the pixel pointer at +56.
static_assert(sizeof(PsxOpenXrSurface) == 64, "the surface record's size is part of the interface");

namespace {

// Not recursive: the public functions take it, and the helpers that touch the records or the
// instance run with it already held, so those must not lock again.
std::mutex s_lock;
PsxOpenXrInput s_input;
PsxOpenXrHands s_hands;
// Kept outside s_hands because reset_hands wipes that record; the count goes on rising through
// enables, shutdowns and recentres.
uint64_t s_hands_sequence;
PsxOpenXrStats s_stats;
PsxOpenXrSurface s_surfaces[2];
uint8_t *s_surface_pixels[2];
size_t s_surface_capacity[2];
// Bit n is set once slot n holds a complete upload; reset_records clears both.
uint32_t s_surface_mask;

void reset_hands() {
  s_hands = PsxOpenXrHands{};
  s_hands.size = 240;
  s_hands.sequence = ++s_hands_sequence;
  s_hands.age_ms = 0xFFFFFFFFu;
}

// Surfaces, input and hands back to their neutral state.
void reset_records() {
  // Pointer and capacity are cleared together: a stale capacity would let a later upload skip its
  // allocation and copy into a null buffer.
  for (int i = 0; i < 2; i++) {
    std::free(s_surface_pixels[i]);
    s_surface_pixels[i] = nullptr;
    s_surface_capacity[i] = 0;
    s_surfaces[i] = PsxOpenXrSurface{};
  }
  s_surface_mask = 0;
  // The input sequence starts over here, so the next psx_openxr_input hands out 1, unlike the
  // hands sequence.
  s_input = PsxOpenXrInput{};
  reset_hands();
}

// The bound is inclusive on both sides: with 100, -100 passes and 100.5 fails.
bool finite_within(float v, float bound) { return std::isfinite(v) && std::fabs(v) <= bound; }

// ---- the loader ----

XrInstance s_instance = XR_NULL_HANDLE;

// The loader's name for a result (its reflection table), or its number.
const char *result_name(XrResult r) {
  // The reflection list expands to one case per result, each returning a string literal that
  // nobody has to free.
  switch (r) {
#define PSX_XR_RESULT_NAME(name, value) \
  case name: return #name;
    XR_LIST_ENUM_XrResult(PSX_XR_RESULT_NAME)
#undef PSX_XR_RESULT_NAME
    default: return "an unnamed result";
  }
}

// `text` into `to` (size bytes), cut to fit.
void set_text(char *to, size_t size, const char *text) {
  // `size` must be at least 1, since size - 1 would wrap at 0. A 32-byte field keeps up to 31
  // characters and the terminator.
  const size_t n = strnlen(text, size - 1);
  std::memcpy(to, text, n);
  to[n] = 0;
}

// The step `stage` did not go through: its result is the failure, the instance (if any)
// is released and the enable refused.
int refuse(const char *stage, XrResult r, const char *why = nullptr) {
  set_text(s_stats.stage, sizeof s_stats.stage, stage);
  s_stats.result = s_stats.last_failure_result = (int32_t)r;
  std::snprintf(s_stats.last_failure, sizeof s_stats.last_failure, "%s: %s", stage, why ? why : result_name(r));
  s_stats.failures++;
  // With both flags cleared, psx_openxr_session_active stops counting a refused enable.
  s_stats.enabled = s_stats.initialized = 0;
  // The "runtime" and "opengl" steps refuse before an instance exists, hence the null check.
  if (s_instance != XR_NULL_HANDLE) xrDestroyInstance(s_instance);
  s_instance = XR_NULL_HANDLE;
  std::printf("psxvarn: OpenXR headset output refused (%s)\n", s_stats.last_failure);
  return 0;
}

// Asks the loader for a runtime that draws with OpenGL and for its head-mounted system.
int enable_through_loader() {
  // The first call, with capacity 0, only asks for the count; the second fills the array and
  // updates the count to what was written.
  uint32_t count = 0;
  XrResult r = xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr);
  if (XR_FAILED(r)) return refuse("runtime", r);
  std::unique_ptr<XrExtensionProperties[]> ext(new XrExtensionProperties[count ? count : 1]);
  // OpenXR requires the type of each output structure to be set before the loader fills it.
  for (uint32_t i = 0; i < count; i++) ext[i] = XrExtensionProperties{XR_TYPE_EXTENSION_PROPERTIES, nullptr, {}, 0};
  r = xrEnumerateInstanceExtensionProperties(nullptr, count, &count, ext.get());
  if (XR_FAILED(r)) return refuse("runtime", r);
  bool opengl = false;
  for (uint32_t i = 0; i < count; i++) opengl |= std::strcmp(ext[i].extensionName, "XR_KHR_opengl_enable") == 0;
  if (!opengl) return refuse("opengl", XR_ERROR_EXTENSION_NOT_PRESENT, "the runtime has no XR_KHR_opengl_enable");
  XrInstanceCreateInfo create{};
  create.type = XR_TYPE_INSTANCE_CREATE_INFO;
  set_text(create.applicationInfo.applicationName, sizeof create.applicationInfo.applicationName, "psxvarn");
  create.applicationInfo.applicationVersion = 1;
  set_text(create.applicationInfo.engineName, sizeof create.applicationInfo.engineName, "psxvarn");
  create.applicationInfo.apiVersion = XR_CURRENT_API_VERSION;
  const char *const wanted[] = {"XR_KHR_opengl_enable"};
  create.enabledExtensionCount = 1;
  create.enabledExtensionNames = wanted;
  r = xrCreateInstance(&create, &s_instance);
  if (XR_FAILED(r)) return refuse("instance", r);
  XrInstanceProperties props{};
  props.type = XR_TYPE_INSTANCE_PROPERTIES;
  // The runtime's name is only informative: if this query fails, the field stays empty and the
  // enable goes on.
  if (XR_SUCCEEDED(xrGetInstanceProperties(s_instance, &props))) {
    // Cutting the name to 47 characters keeps the version whole: with the masks, the longest
    // suffix is " 255.255.65535", 14 characters, so 61 and the terminator fit the 64-byte field.
    char name[48];
    set_text(name, sizeof name, props.runtimeName);
    std::snprintf(s_stats.runtime, sizeof s_stats.runtime, "%s %u.%u.%u", name,
                  (unsigned)(XR_VERSION_MAJOR(props.runtimeVersion) & 0xFF),
                  (unsigned)(XR_VERSION_MINOR(props.runtimeVersion) & 0xFF),
                  (unsigned)(XR_VERSION_PATCH(props.runtimeVersion) & 0xFFFF));
  }
  XrSystemGetInfo system_info{};
  system_info.type = XR_TYPE_SYSTEM_GET_INFO;
  system_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrSystemId system = XR_NULL_SYSTEM_ID;
  r = xrGetSystem(s_instance, &system_info, &system);
  if (XR_FAILED(r)) return refuse("system", r);
  s_stats.initialized = 1;
  // The headset's session would bind the renderer's GL context to its swapchains.
  return refuse("session", XR_ERROR_FEATURE_UNSUPPORTED, "headset sessions are not part of this build");
}

}  // namespace

// Everything is torn down before the request is looked at, so repeated enables do not leak an
// instance. The lock stays held through the loader calls, and readers wait until the outcome is
// recorded.
int psx_openxr_enable(int enable) {
  std::lock_guard<std::mutex> hold(s_lock);
  reset_records();
  if (s_instance != XR_NULL_HANDLE) xrDestroyInstance(s_instance);
  s_instance = XR_NULL_HANDLE;
  s_stats = PsxOpenXrStats{};
  s_stats.compiled = 1;
  if (!enable) {
    set_text(s_stats.stage, sizeof s_stats.stage, "off");
    return 1;
  }
  s_stats.enabled = 1;
  return enable_through_loader();
}

// Unlike a disable, this keeps the stage, the result and the last failure readable afterwards.
void psx_openxr_shutdown() {
  std::lock_guard<std::mutex> hold(s_lock);
  reset_records();
  if (s_instance != XR_NULL_HANDLE) xrDestroyInstance(s_instance);
  s_instance = XR_NULL_HANDLE;
  s_stats.enabled = s_stats.initialized = s_stats.running = 0;
}

// The loader is always there: a bridge counts as active while it is enabled or runs.
int psx_openxr_session_active() {
  std::lock_guard<std::mutex> hold(s_lock);
  // `compiled` is left out because it is 1 even after a disable.
  return (s_stats.enabled | s_stats.initialized | s_stats.running) != 0;
}

void psx_openxr_stats(PsxOpenXrStats *out) {
  if (!out) return;
  std::lock_guard<std::mutex> hold(s_lock);
  *out = s_stats;
}

int psx_openxr_input(PsxOpenXrInput *io) {
  if (!io || io->size != 96) return 0;
  std::lock_guard<std::mutex> hold(s_lock);
  // Taken before the wipe below, which would otherwise restart the count.
  const uint64_t sequence = s_input.sequence + 1;
  s_input = PsxOpenXrInput{};
  s_input.size = 96;
  s_input.sequence = sequence;
  reset_hands();
  *io = s_input;
  return 1;
}

void psx_openxr_input_snapshot(PsxOpenXrInput *out) {
  if (!out) return;
  std::lock_guard<std::mutex> hold(s_lock);
  *out = s_input;
}

int psx_openxr_hands(PsxOpenXrHands *io) {
  if (!io || io->size != 240) return 0;
  std::lock_guard<std::mutex> hold(s_lock);
  *io = s_hands;
  // Before the first reset the static record is all zeros, so size and age are set on the caller's
  // copy.
  io->size = 240;
  io->age_ms = 0xFFFFFFFFu;
  return 1;
}

uint64_t psx_openxr_recenter() {
  std::lock_guard<std::mutex> hold(s_lock);
  reset_hands();
  return s_hands.sequence;
}

int psx_openxr_view(int eye, PsxVrView *out) {
  if (!out || eye < 0 || eye > 1) return 0;
  std::lock_guard<std::mutex> hold(s_lock);
  if (!s_stats.frame_open) return 0;
  const PsxOpenXrEye &e = s_stats.eyes[eye];
  // Without a valid origin, w becomes 1 beside the zeros left by reset_hands, giving the identity
  // (0, 0, 0, 1) instead of a zero quaternion.
  const double ref_q[4] = {s_hands.origin_orientation[0], s_hands.origin_orientation[1], s_hands.origin_orientation[2],
                           s_hands.origin_valid ? s_hands.origin_orientation[3] : 1.0};
  const double ref_p[3] = {s_hands.origin_position[0], s_hands.origin_position[1], s_hands.origin_position[2]};
  const double q[4] = {e.orientation[0], e.orientation[1], e.orientation[2], e.orientation[3]};
  const double p[3] = {e.position[0], e.position[1], e.position[2]};
  const double fov[4] = {e.fov[0], e.fov[1], e.fov[2], e.fov[3]};
  return vr_pose_to_view(ref_q, ref_p, q, p, fov, s_stats.units_per_meter, s_stats.layer_width, s_stats.layer_height,
                         out);
}
int psx_openxr_begin(uint32_t, uint32_t, double) { return 0; }
int psx_openxr_quad(double, double, double) { return 0; }
int psx_openxr_end(int, int (*)(int, uint32_t, uint32_t, uint32_t)) { return 0; }
void psx_openxr_pair_metadata(uint64_t, uint64_t) {}
void psx_openxr_native_metadata(uint64_t) {}

int psx_openxr_interp_gate(int a, int b, int c, int d) { return a && b && c && d; }

// Reads only the caller's record, so it needs no lock.
int psx_openxr_surface_valid(const PsxOpenXrSurface *s) {
  if (!s || s->size != 64 || s->slot > 1 || s->flags > 1 || !s->pixels) return 0;
  if (s->width < 1 || s->width > 1024 || s->height < 1 || s->height > 1024) return 0;
  for (float p : s->position)
    if (!finite_within(p, 100)) return 0;
  double n = 0;
  for (float q : s->orientation) {
    // A NaN would make the length comparison below false and slip through, so it is caught here.
    if (!std::isfinite(q)) return 0;
    n += (double)q * q;
  }
  // The squared length is tested: (0.5, 0.5, 0.5, 0.5) gives 1 and passes, (0, 0, 0, 0.99) gives
  // 0.9801 and is refused.
  if (std::fabs(n - 1.0) > 0.01) return 0;
  for (float extent : {s->quad_width, s->quad_height})
    if (!std::isfinite(extent) || extent < 0.001f || extent > 2.0f) return 0;
  return 1;
}

int psx_openxr_surface(const PsxOpenXrSurface *s) {
  if (!psx_openxr_surface_valid(s)) return 0;
  std::lock_guard<std::mutex> hold(s_lock);
  if (!s_stats.tracking || !s_stats.frame_open) return 0;
  const size_t bytes = (size_t)s->width * s->height * 4;
  // Buffers grow but do not shrink: after a 256x256 upload (262144 bytes), a 64x64 one reuses the
  // block.
  if (bytes > s_surface_capacity[s->slot]) {
    // A failed realloc leaves the old block intact, so the slot's earlier surface stays available.
    auto *grown = (uint8_t *)std::realloc(s_surface_pixels[s->slot], bytes);
    if (!grown) {
      s_stats.surface_failures++;
      return 0;
    }
    s_surface_pixels[s->slot] = grown;
    s_surface_capacity[s->slot] = bytes;
  }
  std::memcpy(s_surface_pixels[s->slot], s->pixels, bytes);
  s_surfaces[s->slot] = *s;
  // The record copied above still points at the caller's pixels; it is redirected to the bridge's
  // copy, so the caller may release its own after the call.
  s_surfaces[s->slot].pixels = s_surface_pixels[s->slot];
  s_surface_mask |= 1u << s->slot;
  s_stats.surface_uploads++;
  return 1;
}

int psx_openxr_surface_get(uint32_t slot, PsxOpenXrSurface *out) {
  if (!out || slot > 1) return 0;
  std::lock_guard<std::mutex> hold(s_lock);
  // The slot check above keeps the shift and the index in range. The pixels handed out remain the
  // bridge's, and the caller must not free them.
  if (!(s_surface_mask & (1u << slot)) || !s_stats.frame_open) return 0;
  *out = s_surfaces[slot];
  return 1;
}
