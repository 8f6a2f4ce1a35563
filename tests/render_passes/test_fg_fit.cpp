// Camera and object motion fit: a grid of camera-space points projected twice under a
// known camera motion, fitted back; the rejection reasons as a table; pairing of
// ambiguous sources; placement at a fraction; the view matrix; and the 2D interpolation
// of sourceless primitives.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/render_passes/fg_fit.h"

namespace {

constexpr float kH = 200.0f;  // projection distance
constexpr float kCx = 160.0f, kCy = 120.0f;

struct Motion {
  double angle_y = 0;  // rotation about the y axis, radians
  double t[3] = {0, 0, 0};
};

void apply(const Motion &m, const float in[3], float out[3]) {
  const double c = std::cos(m.angle_y), s = std::sin(m.angle_y);
  out[0] = (float)(c * in[0] + s * in[2] + m.t[0]);
  out[1] = (float)(in[1] + m.t[1]);
  out[2] = (float)(-s * in[0] + c * in[2] + m.t[2]);
}

FgPrim make_prim(const uint32_t src[3], const float cam[3][3], uint32_t view_key, float box_w = 320) {
  FgPrim p = {};
  p.view_key = view_key;
  p.match_key = view_key * 7u + 1u;
  p.view_box[0] = 0, p.view_box[1] = 0, p.view_box[2] = box_w, p.view_box[3] = 240;
  for (int k = 0; k < 3; k++) {
    p.vertex_source[k] = src[k];
    for (int c = 0; c < 3; c++) p.camera[k][c] = cam[k][c];
    p.projection_h[k] = kH;
    p.screen_x[k] = src[k] ? kH * cam[k][0] / cam[k][2] + kCx : 0;
    p.screen_y[k] = src[k] ? kH * cam[k][1] / cam[k][2] + kCy : 0;
  }
  return p;
}

// A 7 x 6 grid of points at depth 400..520, two triangles per cell, in `view_key`; the
// second frame moved by m. Points of source id >= first_id.
struct Frames {
  std::vector<FgPrim> a, b;
  FgPrimList first() { return FgPrimList{a.data(), (uint32_t)a.size(), (uint32_t)a.size()}; }
  FgPrimList second() { return FgPrimList{b.data(), (uint32_t)b.size(), (uint32_t)b.size()}; }
};

void add_grid(Frames &f, const Motion &m, uint32_t view_key, int cols = 7, int rows = 6, uint32_t first_id = 1) {
  auto point = [&](int i, int j, float out[3]) {
    out[0] = -150.0f + 50.0f * (float)i, out[1] = -100.0f + 40.0f * (float)j, out[2] = 400.0f + 20.0f * (float)i;
  };
  for (int j = 0; j + 1 < rows; j++)
    for (int i = 0; i + 1 < cols; i++) {
      const int corners[2][3][2] = {{{i, j}, {i + 1, j}, {i, j + 1}}, {{i + 1, j}, {i + 1, j + 1}, {i, j + 1}}};
      for (const auto &tri : corners) {
        uint32_t src[3];
        float ca[3][3], cb[3][3];
        for (int k = 0; k < 3; k++) {
          src[k] = first_id + (uint32_t)(tri[k][1] * cols + tri[k][0]);
          point(tri[k][0], tri[k][1], ca[k]);
          apply(m, ca[k], cb[k]);
        }
        f.a.push_back(make_prim(src, ca, view_key));
        f.b.push_back(make_prim(src, cb, view_key));
      }
    }
}

FgCamParams defaults() {
  FgCamParams p;
  fg_cam_defaults(&p);
  return p;
}

}  // namespace

TEST(FgFit, RigidSolverFindsAKnownMotion) {
  Motion m;
  m.angle_y = 0.2, m.t[0] = 5, m.t[1] = -3, m.t[2] = 12;
  std::vector<float> a, b;
  const float pts[5][3] = {{1, 2, 3}, {-4, 0, 8}, {7, -2, 1}, {0, 5, -6}, {3, 3, 3}};
  for (const auto &p : pts) {
    float q[3];
    apply(m, p, q);
    a.insert(a.end(), p, p + 3), b.insert(b.end(), q, q + 3);
  }
  const uint32_t idx[5] = {0, 1, 2, 3, 4};
  double out[7];
  ASSERT_EQ(fg_fit_rigid(a.data(), b.data(), idx, 5, out), 1);
  EXPECT_GE(out[0], 0.0);
  EXPECT_NEAR(2 * std::acos(out[0]), 0.2, 1e-5);
  EXPECT_NEAR(out[1], 0.0, 1e-6);
  EXPECT_NEAR(out[3], 0.0, 1e-6);
  EXPECT_GT(out[2], 0.0) << "about +y";
  EXPECT_NEAR(out[4], 5, 1e-4);
  EXPECT_NEAR(out[5], -3, 1e-4);
  EXPECT_NEAR(out[6], 12, 1e-4);
}

TEST(FgFit, IdenticalFramesFitTheIdentityAndPlaceNothingElsewhere) {
  Frames f;
  add_grid(f, Motion{}, 0xABCD);
  FgPrimList a = f.first(), b = f.second();
  const FgCamParams p = defaults();
  FgCamFit fit;
  std::vector<FgVertPlace> verts(3 * b.count);
  ASSERT_EQ(fg_cam_fit(&a, &b, &p, &fit, verts.data()), 1) << fit.reason;
  EXPECT_EQ(fit.view_count, 1u);
  EXPECT_EQ(fit.views[0].gathered, 42u);
  EXPECT_EQ(fit.views[0].pairs, 42u);
  EXPECT_EQ(fit.views[0].inliers, 42u);
  EXPECT_NEAR(fit.views[0].rotation[0], 1.0, 1e-9);
  EXPECT_NEAR(fit.views[0].translation[2], 0.0, 1e-6);
  EXPECT_EQ(fit.placed[FG_PLACE_CAMERA], 3 * b.count);
  std::vector<float> px(3 * b.count), py(3 * b.count);
  for (const double x : {0.0, 0.3, 1.0, 2.0}) {
    fg_cam_place(&b, &fit, verts.data(), x, px.data(), py.data(), nullptr);
    for (uint32_t i = 0; i < 3 * b.count; i++) {
      EXPECT_NEAR(px[i], b.items[i / 3].screen_x[i % 3], 1e-3);
      EXPECT_NEAR(py[i], b.items[i / 3].screen_y[i % 3], 1e-3);
    }
  }
}

// A camera translation: the fit finds it, and the placement at 0.5 projects every vertex
// from the camera-space midpoint of its two positions; x = 0 gives the first frame.
TEST(FgFit, ATranslationIsFoundAndPlacedHalfway) {
  Motion m;
  m.t[0] = 20, m.t[1] = -10, m.t[2] = 30;
  Frames f;
  add_grid(f, m, 0x1234);
  FgPrimList a = f.first(), b = f.second();
  const FgCamParams p = defaults();
  FgCamFit fit;
  std::vector<FgVertPlace> verts(3 * b.count);
  ASSERT_EQ(fg_cam_fit(&a, &b, &p, &fit, verts.data()), 1) << fit.reason;
  EXPECT_NEAR(fit.views[0].translation[0], 20, 1e-3);
  EXPECT_NEAR(fit.views[0].translation[1], -10, 1e-3);
  EXPECT_NEAR(fit.views[0].translation[2], 30, 1e-3);
  std::vector<float> px(3 * b.count), py(3 * b.count);
  fg_cam_place(&b, &fit, verts.data(), 0.5, px.data(), py.data(), nullptr);
  for (uint32_t i = 0; i < b.count; i++)
    for (int k = 0; k < 3; k++) {
      const float *pa = a.items[i].camera[k], *pb = b.items[i].camera[k];
      const float mx = (pa[0] + pb[0]) / 2, my = (pa[1] + pb[1]) / 2, mz = (pa[2] + pb[2]) / 2;
      EXPECT_NEAR(px[3 * i + k], kH * mx / mz + kCx, 1e-2);
      EXPECT_NEAR(py[3 * i + k], kH * my / mz + kCy, 1e-2);
    }
  fg_cam_place(&b, &fit, verts.data(), 0.0, px.data(), py.data(), nullptr);
  for (uint32_t i = 0; i < 3 * b.count; i++) EXPECT_NEAR(px[i], a.items[i / 3].screen_x[i % 3], 1e-2);
  // The view matrix is the same placement in camera space.
  float mm[9], v[3];
  ASSERT_EQ(fg_view_affine(&fit, 0, 0.5, mm, v), 1);
  const float *P = b.items[0].camera[0], *A = a.items[0].camera[0];
  for (int r = 0; r < 3; r++)
    EXPECT_NEAR(mm[3 * r] * P[0] + mm[3 * r + 1] * P[1] + mm[3 * r + 2] * P[2] + v[r], (A[r] + P[r]) / 2, 1e-3);
  EXPECT_EQ(fg_view_affine(&fit, -1, 0.5, mm, v), 0);
  EXPECT_EQ(fg_view_affine(&fit, 1, 0.5, mm, v), 0);
  EXPECT_EQ(fg_view_affine(nullptr, 0, 0.5, mm, v), 0);
}

TEST(FgFit, RejectionsGiveTheirReasons) {
  struct Case {
    const char *what;
    Motion m;
    int cols, rows;
    int views;
    const char *reason;
  };
  Motion turn, move;
  turn.angle_y = 0.4;
  move.t[2] = -276;  // the second frame's median depth is about 184: 1.5 times it
  const Case cases[] = {
      {"a turn of 0.4 rad", turn, 7, 6, 1, "camera turned too far"},
      {"a move of 0.6 of the depth", move, 7, 6, 1, "camera moved too far"},
      {"20 points", Motion{}, 5, 4, 1, "few pairs"},
      {"five views", Motion{}, 3, 2, 5, "too many views"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Frames f;
    for (int v = 0; v < c.views; v++) add_grid(f, c.m, 100u + (uint32_t)v, c.cols, c.rows, 1000u * (uint32_t)(v + 1));
    FgPrimList a = f.first(), b = f.second();
    // "few pairs" needs a view of at least 24 primitives to count: 20 points make 24.
    const FgCamParams p = defaults();
    FgCamFit fit;
    std::vector<FgVertPlace> verts(3 * b.count);
    EXPECT_EQ(fg_cam_fit(&a, &b, &p, &fit, verts.data()), 0);
    ASSERT_NE(fit.reason, nullptr);
    EXPECT_STREQ(fit.reason, c.reason);
    for (const FgVertPlace &e : verts) EXPECT_EQ(e.kind, FG_PLACE_UNCHANGED);
  }
  FgPrimList empty = {nullptr, 0, 0};
  const FgCamParams p = defaults();
  FgCamFit fit;
  EXPECT_EQ(fg_cam_fit(&empty, &empty, &p, &fit, nullptr), 0);
  EXPECT_STREQ(fit.reason, "no projections");
}

// A small failing view (10 primitives) does not spoil a passing one; its vertices stay
// unchanged.
TEST(FgFit, ASmallFailingViewDoesNotCount) {
  Frames f;
  add_grid(f, Motion{}, 1);
  const size_t big = f.b.size();
  add_grid(f, Motion{}, 2, 3, 4, 500);  // 12 primitives, 12 points: few pairs
  f.a.resize(big + 10), f.b.resize(big + 10);
  FgPrimList a = f.first(), b = f.second();
  const FgCamParams p = defaults();
  FgCamFit fit;
  std::vector<FgVertPlace> verts(3 * b.count);
  ASSERT_EQ(fg_cam_fit(&a, &b, &p, &fit, verts.data()), 1);
  EXPECT_EQ(fit.view_count, 2u);
  EXPECT_EQ(fit.views[1].verdict, 0u);
  EXPECT_STREQ(fit.views[1].reason, "few pairs");
  for (size_t i = 3 * big; i < verts.size(); i++) EXPECT_EQ(verts[i].kind, FG_PLACE_UNCHANGED);
}

// A source twice in the first list: paired with the nearer only when it is at most half
// as far as the other.
TEST(FgFit, AmbiguousSourcesAreNotPaired) {
  for (const float second_distance : {1.9f, 2.0f}) {
    Frames f;
    add_grid(f, Motion{}, 9);
    // Source 1's point in the second list, moved 1.0 from its first-list position, and a
    // copy of it elsewhere in the first list.
    for (FgPrim &p : f.b)
      for (int k = 0; k < 3; k++)
        if (p.vertex_source[k] == 1) p.camera[k][0] += 1.0f;
    FgPrim extra = f.a[0];
    for (int k = 0; k < 3; k++)
      if (extra.vertex_source[k] == 1) extra.camera[k][0] -= second_distance - 1.0f;
    f.a.push_back(extra);
    FgPrimList a = f.first(), b = f.second();
    const FgCamParams p = defaults();
    FgCamFit fit;
    std::vector<FgVertPlace> verts(3 * b.count);
    fg_cam_fit(&a, &b, &p, &fit, verts.data());
    EXPECT_EQ(fit.views[0].pairs, second_distance < 2.0f ? 41u : 42u) << second_distance;
  }
}

// A vertex pushed through the near plane by the placement is clamped and counted.
TEST(FgFit, APlacementThroughTheNearPlaneIsClamped) {
  Motion m;
  m.t[2] = 200;  // the second frame is further away: at x = 0 the points come near
  Frames f;
  add_grid(f, m, 5);
  for (FgPrim &p : f.a)
    for (auto &c : p.camera) c[2] -= 380;  // first-frame depths 20..140
  for (FgPrim &p : f.b)
    for (auto &c : p.camera) c[2] -= 380;
  FgPrimList a = f.first(), b = f.second();
  FgCamParams p = defaults();
  p.max_move_share = 100;
  FgCamFit fit;
  std::vector<FgVertPlace> verts(3 * b.count);
  ASSERT_EQ(fg_cam_fit(&a, &b, &p, &fit, verts.data()), 1) << fit.reason;
  std::vector<float> px(3 * b.count), py(3 * b.count);
  fg_cam_place(&b, &fit, verts.data(), 0.0, px.data(), py.data(), nullptr);
  EXPECT_GT(fit.clamped, 0u);
  fg_cam_place(&b, &fit, verts.data(), 0.9, px.data(), py.data(), nullptr);
  EXPECT_EQ(fit.clamped, 0u);
}

// Placement of vertices with no pair of their own and of vertices sharing a place: a
// neighbour on a moved edge (within 0.75 pixel) takes the edge's motion where it lies,
// one off every edge the mean motion of the primitives meeting at its position, and
// vertices at one place in one view move together. The camera moves by x 10 (at x = 0.5
// a camera vertex at depth Z moves by -5 x 200 / Z pixels); an object vertex matched 20
// to the right at depth 500 moves by +4.
TEST(FgFit, NeighboursSnapAverageAndWeld) {
  struct Vert {
    uint8_t kind;
    int8_t view;
    float sx, sy, z;
  };
  struct Check {
    uint32_t vertex;  // 3 x primitive + corner
    float dx;
  };
  struct Case {
    const char *name;
    std::vector<std::array<Vert, 3>> prims;
    std::vector<Check> checks;
    uint32_t guessed;
  };
  const Vert off0{0, -1, 10, 10, 400}, off1{0, -1, 30, 10, 400}, off2{0, -1, 50, 10, 400};
  const std::vector<Case> cases = {
      {"on an edge",
       {{{{1, 0, 140, 120, 400}, {1, 0, 170, 120, 800}, off0}}, {{{3, 0, 155, 120.5f, 0}, off1, off2}}},
       {{0, -2.5f}, {1, -1.25f}, {3, -1.875f}},
       0},
      {"near an edge's end",
       {{{{1, 0, 140, 120, 400}, {1, 0, 170, 120, 800}, off0}}, {{{3, 0, 169.5f, 120.5f, 0}, off1, off2}}},
       {{3, -2.5f + 1.25f * 29.5f / 30.0f}},
       0},
      {"off the edges, two primitives",
       {{{{1, 0, 140, 120, 400}, {1, 0, 170, 120, 4000}, {3, 0, 150, 150, 0}}},
        {{{3, 0, 150, 150, 0}, {1, 0, 200, 200, 1000}, {1, 0, 210, 200, 1000}}}},
       {{2, -1.1875f}, {3, -1.1875f}},
       1},
      {"welded in one view",
       {{{{1, 0, 100, 100, 400}, off0, off1}}, {{{2, 0, 100, 100, 500}, off2, {0, -1, 70, 10, 400}}}},
       {{0, 0.75f}, {3, 0.75f}},
       0},
      {"apart in two views",
       {{{{1, 0, 100, 100, 400}, off0, off1}}, {{{2, 1, 100, 100, 500}, off2, {0, -1, 70, 10, 400}}}},
       {{0, -2.5f}, {3, 4.0f}},
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FgPrim> prims;
    std::vector<FgVertPlace> verts;
    for (const auto &tri : c.prims) {
      FgPrim p = {};
      p.view_key = 1;
      for (int k = 0; k < 3; k++) {
        const Vert &v = tri[(size_t)k];
        p.vertex_source[k] = v.kind == FG_PLACE_CAMERA || v.kind == FG_PLACE_OBJECT ? 1u + (uint32_t)prims.size() * 3 + k : 0;
        p.screen_x[k] = v.sx, p.screen_y[k] = v.sy;
        p.camera[k][2] = v.z;
        p.projection_h[k] = kH;
        FgVertPlace e = {};
        e.kind = v.kind, e.view = v.view;
        if (v.kind == FG_PLACE_OBJECT) e.position[0] = 20, e.position[2] = v.z;
        verts.push_back(e);
      }
      prims.push_back(p);
    }
    FgCamFit fit = {};
    fit.verdict = 1, fit.view_count = 2;
    for (FgViewFit &v : fit.views) v.rotation[0] = 1, v.translation[0] = 10, v.verdict = 1;
    const FgPrimList list{prims.data(), (uint32_t)prims.size(), (uint32_t)prims.size()};
    std::vector<float> px(verts.size()), py(verts.size());
    fg_cam_place(&list, &fit, verts.data(), 0.5, px.data(), py.data(), nullptr);
    for (const Check &k : c.checks) {
      EXPECT_NEAR(px[k.vertex] - prims[k.vertex / 3].screen_x[k.vertex % 3], k.dx, 1e-4) << "vertex " << k.vertex;
      EXPECT_NEAR(py[k.vertex], prims[k.vertex / 3].screen_y[k.vertex % 3], 1e-4) << "vertex " << k.vertex;
    }
    EXPECT_EQ(fit.guessed, c.guessed);
  }
}

TEST(FgFit, SourcelessPrimitivesAreInterpolatedWhenNear) {
  struct Case {
    float moved;
    bool interpolated;
  };
  for (const Case c : {Case{10, true}, Case{30, false}}) {
    const uint32_t none[3] = {0, 0, 0};
    const float cam[3][3] = {};
    FgPrim p = make_prim(none, cam, 3), o = p;
    p.screen_x[0] = 10, p.screen_x[1] = 20, p.screen_x[2] = 10;
    p.screen_y[0] = 10, p.screen_y[1] = 10, p.screen_y[2] = 20;
    o = p;
    for (float &x : o.screen_x) x += c.moved;
    FgPrimList list = {&p, 1, 1}, other = {&o, 1, 1};
    float px[3], py[3];
    std::memcpy(px, p.screen_x, sizeof px), std::memcpy(py, p.screen_y, sizeof py);
    fg_hud_lerp(&list, &other, 0.5, px, py, 24.0f);
    EXPECT_FLOAT_EQ(px[0], c.interpolated ? 10 + c.moved / 2 : 10) << c.moved;
    uint8_t flag = 9;
    fg_hud_match(&list, &other, 24.0f, &flag);
    EXPECT_EQ(flag, c.interpolated ? 1 : 0) << c.moved;
  }
  // A partner beyond the next eight 2D primitives is not found.
  const uint32_t none[3] = {0, 0, 0};
  const float cam[3][3] = {};
  FgPrim p = make_prim(none, cam, 3);
  std::vector<FgPrim> others(10, make_prim(none, cam, 4));
  others[9] = p;
  for (float &x : others[9].screen_x) x += 4;
  FgPrimList list = {&p, 1, 1}, other = {others.data(), 10, 10};
  float px[3] = {p.screen_x[0], p.screen_x[1], p.screen_x[2]}, py[3] = {};
  fg_hud_lerp(&list, &other, 0.5, px, py, 24.0f);
  EXPECT_FLOAT_EQ(px[0], p.screen_x[0]);
}
