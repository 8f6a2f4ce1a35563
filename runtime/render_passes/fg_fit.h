// Camera and object motion fit between two recorded frames: the primitives split into
// views by clip rectangle, camera-space points paired by source identity, one rigid
// motion per view found by random sampling and refined, every vertex of the second frame
// classified (camera, object, neighbour, unchanged), and the placement of the frame at
// any fraction between the two. Plain computation on caller-owned records.
#pragma once

#include <cstdint>

#include "runtime/render_passes/fg_plan.h"

struct FgViewFit {
  uint32_t view_key;
  uint32_t gathered;  // distinct source points of the second list in this view
  uint32_t pairs, inliers;
  uint32_t verdict;  // 1 when this view passed
  float view_box[4];
  double rotation[4];  // unit quaternion w, x, y, z with w >= 0
  double translation[3];
  const char *reason;
};

struct FgCamFit {
  int32_t verdict;  // 1 when the fit may be used
  int32_t mode;     // nonzero: the reprojection variant of placement
  const char *reason;
  uint32_t view_count;
  uint32_t prim_count;
  uint32_t placed[4];  // vertices of kind camera, object, neighbour, unchanged
  uint32_t clamped, guessed;
  FgViewFit views[4];
};

enum : uint8_t { FG_PLACE_UNCHANGED = 0, FG_PLACE_CAMERA = 1, FG_PLACE_OBJECT = 2, FG_PLACE_NEIGHBOUR = 3 };

struct FgVertPlace {
  uint8_t kind;
  int8_t view;  // -1 none
  uint8_t paired;
  uint8_t spare;
  float position[3];  // object kind: the partner's camera-space position in the first list
};

struct FgSrcPoint {
  uint32_t source;
  float x, y, z, h;
};

// 1 when the fit may be used, 0 when rejected (out->reason says why); verts holds
// 3 x second->count entries.
int fg_cam_fit(const FgPrimList *first, const FgPrimList *second, const FgCamParams *p, FgCamFit *out,
               FgVertPlace *verts);
// The sorted, de-duplicated source points of one view; out holds 3 x list->count points.
uint32_t fg_gather(const FgPrimList *list, uint32_t view_key, FgSrcPoint *out);
// Rigid motion b ~ R a + T over the pairs listed in idx: out = w, x, y, z, Tx, Ty, Tz.
int fg_fit_rigid(const float *a_xyz, const float *b_xyz, const uint32_t *idx, uint32_t n, double out[7]);
// Places the fit's second list at fraction x (0 the first frame, 1 the second) into px,
// py (3 per primitive); margins (4 per view, may be null) receive how far geometry at the
// view box's edges moved inward.
void fg_cam_place(const FgPrimList *list, FgCamFit *fit, const FgVertPlace *verts, double x, float *px, float *py,
                  float *margins);
// The map p -> m p + v placing a camera-space point of the second list at fraction x; 0
// without a fit or for a view outside 0..count-1.
int fg_view_affine(const FgCamFit *fit, int view, double x, float m[9], float v[3]);
// Moves 2D primitives of list toward their partners in other by x.
void fg_hud_lerp(const FgPrimList *list, const FgPrimList *other, double x, float *px, float *py, float tolerance);
// Flags (one byte per primitive of list) the small 2D primitives that moved.
void fg_hud_match(const FgPrimList *list, const FgPrimList *other, float tolerance, uint8_t *flags);
// 1 when primitive i moves by itself (its object vertices disagree with the camera).
int fg_prim_moves_alone(const FgCamFit *fit, const FgVertPlace *verts, const FgPrim *items, uint32_t i);
