// Projection controls of the GTE's perspective transform: camera pose and view offset,
// field-of-view scale of H, the horizontal (display-aspect) scale with the widescreen
// far-depth and dome rules, their statistics and probe, and the projection override.
// Owns all of that state; everything starts neutral (no rotation, no offset, 1/1).
#include "runtime/core/gte_projection.h"

#include <cstring>
#include <numeric>

#include "runtime/core/gte_precision.h"
#include "runtime/core/hooks.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxGeometryHooks &s_geometry_hooks = psx_hooks_geometry();

namespace PSXVarn::GTE {
namespace {

// The view offset is held twice, in this pose and in s_render_view. Both setters write both
// copies, so either getter returns the latest offset.
PsxRenderPose s_render_pose = {};
// Derived in gte_render_pose_set. It decides whether the view offset goes into the translation or
// is added after the rotation.
bool s_render_rotate = false;
PsxRenderViewOffset s_render_view = {};

uint32_t s_ws_xnum = 1, s_ws_xden = 1;
uint32_t s_h_scale_num = 1, s_h_scale_den = 1;
uint32_t s_ws_dome_num = 1, s_ws_dome_den = 1;

bool s_ws_suppress = false;
int32_t s_ws_far_threshold = 900;
bool s_ws_dome_on = false;
constexpr int kDomeSitesMax = 32;
uint32_t s_ws_dome_call_sites[kDomeSitesMax];
int s_ws_dome_call_site_count = 0;
// Starts at the largest int32 so that the first counted depth replaces it.
int32_t s_ws_sz_min = 0x7FFFFFFF;
int32_t s_ws_sz_max = 0;
uint32_t s_ws_sz_n = 0;
uint32_t s_ws_sz_far = 0;

struct DomeProbeEntry {
  uint32_t site, count, largest;
};
constexpr int kDomeProbeEntries = 48;
bool s_dome_probe_on = false;
int32_t s_dome_probe_thr = 4000;
DomeProbeEntry s_dome_probe[kDomeProbeEntries];

// The GTE does not know the guest call site of a projection; this value matches no code.
constexpr uint32_t kProjectionSite = 0x1FFFFFF8u;

// num/den reduced; 1/1 when a term does not fit 32 bits.
void set_ratio(uint64_t num, uint64_t den, uint32_t *out_num, uint32_t *out_den) {
  // At least one term must be non-zero, because the gcd of 0 and 0 is 0 and the divisions below
  // would then divide by zero. The caller passes two positive terms.
  const uint64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  if (num > UINT32_MAX || den > UINT32_MAX) num = den = 1;
  *out_num = static_cast<uint32_t>(num);
  *out_den = static_cast<uint32_t>(den);
}

// The 128-bit product keeps a large coordinate from overflowing before the division. The quotient
// truncates toward zero, so -7 at 3/4 gives -5, where a shift would round down to -6.
int64_t scale(int64_t v, uint32_t num, uint32_t den) {
  return static_cast<int64_t>(static_cast<__int128>(v) * num / den);
}

void note_depth(uint32_t sz3) {
  const int32_t z = static_cast<int32_t>(sz3);
  if (z < s_ws_sz_min) s_ws_sz_min = z;
  if (z > s_ws_sz_max) s_ws_sz_max = z;
  s_ws_sz_n++;
}

bool dome_site_listed() {
  for (int i = 0; i < s_ws_dome_call_site_count; i++)
    if (s_ws_dome_call_sites[i] == kProjectionSite) return true;
  return false;
}

// The dome rule: far vertices take the dome ratio while it is armed. `count` adds the
// vertex to the depth statistics (outside a sandbox).
int64_t dome_rule(int64_t xraw, uint32_t sz3, bool native43, bool count, bool sandbox, GteRatio *applied) {
  // A 1/1 ratio counts as disarmed even while the switch is on, and then no depth is recorded here
  // either.
  const bool armed = s_ws_dome_on && s_ws_dome_num != s_ws_dome_den && !native43;
  if (!armed) return xraw;
  const bool far = static_cast<int64_t>(sz3) >= s_ws_far_threshold;
  if (count && !sandbox) {
    note_depth(sz3);
    if (far) s_ws_sz_far++;
  }
  if (!far) return xraw;
  *applied = {s_ws_dome_num, s_ws_dome_den};
  return scale(xraw, s_ws_dome_num, s_ws_dome_den);
}

void dome_probe(uint32_t sz3) {
  if (static_cast<int64_t>(sz3) < s_dome_probe_thr) return;
  DomeProbeEntry *slot = nullptr;
  for (DomeProbeEntry &e : s_dome_probe) {
    // An entry already in use for site 0 wins over an empty one, so later vertices add to the same
    // entry. The first empty entry is only a fallback.
    if (e.count != 0 && e.site == 0) {
      slot = &e;
      break;
    }
    if (e.count == 0 && !slot) slot = &e;
  }
  if (!slot) return;
  slot->site = 0;
  slot->count++;
  if (sz3 > slot->largest) slot->largest = sz3;
}

}  // namespace
}  // namespace PSXVarn::GTE

using namespace PSXVarn::GTE;

void gte_render_pose_set(const PsxRenderPose *pose) {
  if (!pose) return;
  s_render_pose = *pose;
  s_render_view = {pose->view_x, pose->view_y, pose->view_z};
  bool identity = true;
  // In the row-major matrix the indices 0, 4 and 8 are the diagonal, so identity means 4096 there
  // and 0 elsewhere.
  for (int k = 0; k < 9; k++) identity = identity && pose->rotation[k] == (k % 4 == 0 ? 4096 : 0);
  // A pose with size 0 never rotates, whatever its matrix holds, but its view offset and
  // projection fields still take effect.
  s_render_rotate = pose->size != 0 && !identity;
}

void gte_render_pose_get(PsxRenderPose *pose) {
  if (pose) *pose = s_render_pose;
}

void gte_render_view_set(const PsxRenderViewOffset *view) {
  if (!view) return;
  s_render_view = *view;
  s_render_pose.view_x = view->x;
  s_render_pose.view_y = view->y;
  s_render_pose.view_z = view->z;
}

void gte_render_view_get(PsxRenderViewOffset *view) {
  if (view) *view = s_render_view;
}

int gte_set_display_aspect(int width, int height) {
  if (width <= 0 || height <= 0) {
    s_ws_xnum = s_ws_xden = 1;
    return width > 0 ? 1 : 0;
  }
  // A 16 by 9 display gives 36/48, reduced to 3/4, and the call returns 4. A 4 by 3 display gives
  // 12/12, reduced to 1/1, which the projection treats as no horizontal scale.
  set_ratio(4 * static_cast<uint64_t>(height), 3 * static_cast<uint64_t>(width), &s_ws_xnum, &s_ws_xden);
  return static_cast<int>(s_ws_xden);
}

int gte_set_fov_scale(int numerator, int denominator) {
  if (numerator <= 0 || denominator <= 0) {
    s_h_scale_num = s_h_scale_den = 1;
  } else {
    // Stored unreduced. Equal terms such as 2/2 are still neutral, because gte_effective_h
    // compares the two terms.
    s_h_scale_num = static_cast<uint32_t>(numerator);
    s_h_scale_den = static_cast<uint32_t>(denominator);
  }
  return 1;
}

int gte_ws_set_suppress(int on) {
  s_ws_suppress = on != 0;
  return on;
}

void gte_ws_set_far_threshold(int32_t sz) { s_ws_far_threshold = sz; }

int32_t gte_ws_get_far_threshold() { return s_ws_far_threshold; }

void gte_ws_get_sz_stats(int32_t *min, int32_t *max, uint32_t *count, uint32_t *far) {
  if (min) *min = s_ws_sz_n ? s_ws_sz_min : 0;
  if (max) *max = s_ws_sz_max;
  if (count) *count = s_ws_sz_n;
  if (far) *far = s_ws_sz_far;
  // Each read starts a new measuring window, so two readers would take samples from each other.
  s_ws_sz_min = 0x7FFFFFFF;
  s_ws_sz_max = 0;
  s_ws_sz_n = 0;
  s_ws_sz_far = 0;
}

int gte_ws_set_dome_expand(int on, int width, int height) {
  s_ws_dome_on = on != 0;
  const uint64_t w = width > 0 ? static_cast<uint64_t>(width) : 0, h = height > 0 ? static_cast<uint64_t>(height) : 0;
  // Kept unreduced, as configured (16:9 gives 48/36).
  if (w && h && 4 * h < 3 * w && 3 * w <= INT32_MAX && 4 * h <= INT32_MAX) {
    // This is the inverse of the horizontal scale: 48/36 widens by the amount that 36/48 narrows.
    // The INT32_MAX bound lets the numerator be returned as an int.
    s_ws_dome_num = static_cast<uint32_t>(3 * w);
    s_ws_dome_den = static_cast<uint32_t>(4 * h);
  } else {
    s_ws_dome_num = s_ws_dome_den = 1;
  }
  return static_cast<int>(s_ws_dome_num);
}

void gte_ws_configure_dome_sites(const uint32_t *sites, int count) {
  if (!sites || count < 0) count = 0;
  if (count > kDomeSitesMax) count = kDomeSitesMax;
  // The mask drops the top three address bits, so 0x80012340 is stored as 0x00012340.
  for (int i = 0; i < count; i++) s_ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFF;
  s_ws_dome_call_site_count = count;
}

void gte_dome_probe(int on, int threshold) {
  s_dome_probe_on = on != 0;
  if (threshold > 0) s_dome_probe_thr = threshold;
  // Switching the probe on clears the old entries. Switching it off keeps them, so they can still
  // be dumped.
  if (s_dome_probe_on) std::memset(s_dome_probe, 0, sizeof s_dome_probe);
}

int gte_dome_probe_dump(uint32_t *sites, uint32_t *counts, uint32_t *largest, int capacity) {
  int n = 0;
  for (const DomeProbeEntry &e : s_dome_probe) {
    if (n >= capacity) break;
    if (e.count == 0) continue;
    if (sites) sites[n] = e.site;
    if (counts) counts[n] = e.count;
    if (largest) largest[n] = e.largest;
    n++;
  }
  return n;
}

// The view offset must be applied exactly once: here without a rotation, or in gte_pose_map with
// one.
PsxRenderViewOffset gte_pose_translation_offset() {
  return s_render_rotate ? PsxRenderViewOffset{0, 0, 0} : s_render_view;
}

void gte_pose_map(int64_t sums[3]) {
  if (!s_render_rotate) return;
  const int32_t *m = s_render_pose.rotation;
  const int64_t view[3] = {s_render_view.x, s_render_view.y, s_render_view.z};
  int64_t out[3];
  // The sums carry 12 fractional bits. The shift removes the extra 12 that the matrix brings in,
  // and a view offset of 5 becomes 20480 to match. Results go to a separate array because every
  // row reads all three original sums.
  for (int r = 0; r < 3; r++)
    out[r] = ((m[3 * r] * sums[0] + m[3 * r + 1] * sums[1] + m[3 * r + 2] * sums[2]) >> 12) + view[r] * 0x1000;
  std::memcpy(sums, out, sizeof out);
}

uint32_t gte_effective_h(uint32_t h) {
  if (s_h_scale_num == s_h_scale_den) return h;
  if (h == 0) return 0;
  const uint64_t t = uint64_t{h} * s_h_scale_num;
  // A non-zero H never scales down to zero: H of 1 at 1/2 stays 1. Ordinary values truncate, and
  // the upper clamp keeps the result within 16 bits.
  if (t < s_h_scale_den) return 1;
  const uint64_t hs = t / s_h_scale_den;
  return hs > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(hs);
}

int64_t gte_projection_scale_x(int64_t xraw, uint32_t sz3, GteRatio *applied) {
  *applied = {1, 1};
  const bool horizontal = s_ws_xnum != s_ws_xden;
  // With every control neutral, neither the sandbox state nor the widescreen hook is queried.
  if (!horizontal && !s_ws_dome_on && !s_dome_probe_on) return xraw;

  const bool sandbox = gte_replay_sandbox_open();
  const bool native43 = (horizontal || s_ws_dome_on) && s_geometry_hooks.ws_present_native_43 &&
                        s_geometry_hooks.ws_present_native_43() != 0;
  const bool wide = horizontal && !native43;
  int64_t x = xraw;
  // A listed site takes the dome rule in place of the horizontal scale, even on a wide display.
  if (dome_site_listed()) {
    x = dome_rule(xraw, sz3, native43, true, sandbox, applied);
  } else if (s_ws_suppress && wide) {
    // The depth is recorded here for near and far vertices alike, which is why dome_rule below is
    // told not to count it again.
    if (!sandbox) note_depth(sz3);
    // With threshold 900, ratio 3/4 and x of 400, depth 899 gives 300. Depth 900 keeps 400, or
    // gives 533 with the dome armed at 48/36.
    if (static_cast<int64_t>(sz3) < s_ws_far_threshold) {
      *applied = {s_ws_xnum, s_ws_xden};
      x = scale(xraw, s_ws_xnum, s_ws_xden);
    } else {
      if (!sandbox) s_ws_sz_far++;
      x = dome_rule(xraw, sz3, native43, false, sandbox, applied);
    }
  } else if (wide) {
    *applied = {s_ws_xnum, s_ws_xden};
    x = scale(xraw, s_ws_xnum, s_ws_xden);
  } else {
    x = dome_rule(xraw, sz3, native43, true, sandbox, applied);
  }
  if (s_dome_probe_on && !sandbox) dome_probe(sz3);
  return x;
}

int gte_projection_override(int32_t ir1, int32_t ir2, uint32_t sz3, uint32_t hs, int32_t ofx, int32_t ofy,
                            int64_t *x, int64_t *y) {
  const PsxRenderPose &p = s_render_pose;
  // A zero depth is declined before the divisions, leaving *x and *y unwritten, so the caller must
  // check the result.
  if (p.projection_mode == 0 || sz3 == 0) return 0;
  // With IR1 of 100, scale_x of 320 * 65536 and depth 1000, px is 32 * 65536, or 32 pixels. An hs
  // of 240 over a divisor of 320 then makes it 24 pixels.
  int64_t px = int64_t{ir1} * p.scale_x / sz3;
  int64_t py = int64_t{ir2} * p.scale_y / sz3;
  if (p.projection_divisor != 0) {
    px = px * hs / p.projection_divisor;
    py = py * hs / p.projection_divisor;
  }
  *x = int64_t{ofx} + p.offset_x + px;
  *y = int64_t{ofy} + p.offset_y + py;
  return 1;
}
