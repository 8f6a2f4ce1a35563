// Controls applied to the GTE's perspective transform from outside the guest: the camera
// pose and view offset of render passes, the field-of-view scale, the display-aspect
// (horizontal) and dome scales, the projection override and the widescreen depth rules.
// Everything starts neutral, and neutral controls leave RTPS/RTPT exactly the console's.
#pragma once
#include <cstdint>

// Camera pose record (76 bytes, every field 32-bit, fixed order).
struct PsxRenderPose {
  uint32_t size;         // non-zero once a pose is set
  int32_t rotation[9];   // row-major, 4096 = 1.0
  int32_t view_x, view_y, view_z;
  int32_t projection_mode;      // non-zero: projection override
  uint32_t projection_divisor;  // 0: no field-of-view factor in the override
  int32_t scale_x, scale_y;
  int32_t offset_x, offset_y;   // 16 fractional bits, like OFX/OFY
};
static_assert(sizeof(PsxRenderPose) == 76, "PsxRenderPose is a fixed 76-byte record");

struct PsxRenderViewOffset {
  int32_t x, y, z;
};

void gte_render_pose_set(const PsxRenderPose *pose);
void gte_render_pose_get(PsxRenderPose *pose);
void gte_render_view_set(const PsxRenderViewOffset *view);
void gte_render_view_get(PsxRenderViewOffset *view);

// Horizontal scale (4*height)/(3*width), reduced; returns its denominator. 1/1 (result
// 1 when width > 0, else 0) when either side is not positive.
int gte_set_display_aspect(int width, int height);
// Field-of-view scale of H; 1/1 when either term is not positive. Returns 1.
int gte_set_fov_scale(int numerator, int denominator);

// Widescreen depth rules for far geometry and their statistics.
int gte_ws_set_suppress(int on);
void gte_ws_set_far_threshold(int32_t sz);
int32_t gte_ws_get_far_threshold();
// Copies then resets the depth statistics; min reads 0 when nothing was counted.
void gte_ws_get_sz_stats(int32_t *min, int32_t *max, uint32_t *count, uint32_t *far);
// Dome ratio (3*width)/(4*height) when wider than 4:3, else 1/1; returns the numerator.
int gte_ws_set_dome_expand(int on, int width, int height);
void gte_ws_configure_dome_sites(const uint32_t *sites, int count);
void gte_dome_probe(int on, int threshold);
int gte_dome_probe_dump(uint32_t *sites, uint32_t *counts, uint32_t *largest, int capacity);

// Used by the perspective transform (and by precise geometry, which must project alike).
struct GteRatio {
  uint32_t num, den;
};
// The view offset added to the translation: zero while a pose rotation is active.
PsxRenderViewOffset gte_pose_translation_offset();
// With an active pose rotation, maps the three final sums through it and adds the
// view offset; otherwise leaves them.
void gte_pose_map(int64_t sums[3]);
// H after the field-of-view scale.
uint32_t gte_effective_h(uint32_t h);
// The horizontal projection rules on IR1*q; *applied gets the ratio used (1/1 if none).
int64_t gte_projection_scale_x(int64_t xraw, uint32_t sz3, GteRatio *applied);
// The pose's projection override: 1 with the screen values in *x, *y when it applies.
int gte_projection_override(int32_t ir1, int32_t ir2, uint32_t sz3, uint32_t hs, int32_t ofx, int32_t ofy,
                            int64_t *x, int64_t *y);
