// Camera and object motion fit: views, pairing by source identity, a robust rigid fit per
// view (Horn's quaternion method inside random sampling), vertex classification and
// placement between the two frames. Every working buffer lives within its call.
#include "runtime/render_passes/fg_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Orders points by source, then x, y and z, and leaves h out. fg_gather sorts with it, and the
// binary searches in fit_view and fg_cam_fit rely on that same order, so a change here has to suit
// all three.
int src_cmp(const void *pa, const void *pb) {
  const FgSrcPoint &a = *(const FgSrcPoint *)pa, &b = *(const FgSrcPoint *)pb;
  if (a.source != b.source) return a.source < b.source ? -1 : 1;
  const float av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z};
  for (int i = 0; i < 3; i++) {
    if (av[i] < bv[i]) return -1;
    if (av[i] > bv[i]) return 1;
    if (!(av[i] == bv[i])) return 1;  // unordered: the left one counts as the greater
  }
  return 0;
}

// Exact float equality is intended: it is applied to copies of the same recorded coordinates, not
// to computed ones. Like src_cmp it ignores h, so two points that differ only in h count as one.
bool same_point(const FgSrcPoint &a, const FgSrcPoint &b) {
  return a.source == b.source && a.x == b.x && a.y == b.y && a.z == b.z;
}

// Expects a unit quaternion in w, x, y, z order and writes the matrix row by row. A quaternion of
// another length would give a matrix that also scales or skews.
void quat_matrix(const double q[4], double r[9]) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  r[0] = 1 - 2 * (y * y + z * z), r[1] = 2 * (x * y - w * z), r[2] = 2 * (x * z + w * y);
  r[3] = 2 * (x * y + w * z), r[4] = 1 - 2 * (x * x + z * z), r[5] = 2 * (y * z - w * x);
  r[6] = 2 * (x * z - w * y), r[7] = 2 * (y * z + w * x), r[8] = 1 - 2 * (x * x + y * y);
}

// out must not be the same array as p, because p is still read after the first element of out is
// written.
void mat_vec(const double m[9], const double p[3], double out[3]) {
  for (int i = 0; i < 3; i++) out[i] = m[3 * i] * p[0] + m[3 * i + 1] * p[1] + m[3 * i + 2] * p[2];
}

// The rotation angle in radians. q and -q describe the same turn, so the absolute value of w picks
// the shorter one, and the cap at 1 keeps rounding from making acos return NaN. For example, w =
// 0.5 gives 120 degrees.
double angle_of(const double q[4]) { return 2.0 * std::acos(std::min(std::fabs(q[0]), 1.0)); }

// A view's motion at fraction x: Rx R^T (the rotation taken back to the first frame and
// forward part of the way) and x T.
struct PartialMotion {
  double m[9];
  double t[3], xt[3];
};

// The fit says second = R * first + T, so a still point P of the second frame was at R^T (P - T)
// in the first and stands at Rx R^T (P - T) + xT at fraction x. At x = 0 this is the first-frame
// position; at x = 1, Rx equals R and P comes back unchanged.
PartialMotion partial_motion(const FgViewFit &v, double x) {
  double r[9];
  quat_matrix(v.rotation, r);
  double rx[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // s is the sine of half the angle, the length of the quaternion's vector part. When it is nearly
  // zero there is no usable axis to divide out, and rx stays the identity.
  const double a = std::min(std::fabs(v.rotation[0]), 1.0), s = std::sqrt(std::max(1.0 - a * a, 0.0));
  if (s > 1e-9) {
    double axis[3] = {v.rotation[1] / s, v.rotation[2] / s, v.rotation[3] / s};
    // The angle below is taken from |w|, so for a negative w the axis has to flip too, or the turn
    // would run backwards.
    if (v.rotation[0] < 0)
      for (double &c : axis) c = -c;
    // Scaling the angle about a fixed axis turns at an even rate: a 10 degree turn at x = 0.5
    // becomes 5 degrees.
    const double th = x * 2.0 * std::acos(a), hw = std::cos(th / 2), hs = std::sin(th / 2);
    const double q[4] = {hw, axis[0] * hs, axis[1] * hs, axis[2] * hs};
    quat_matrix(q, rx);
  }
  PartialMotion pm;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double sum = 0;
      for (int k = 0; k < 3; k++) sum += rx[3 * i + k] * r[3 * j + k];  // Rx R^T
      pm.m[3 * i + j] = sum;
    }
  for (int i = 0; i < 3; i++) pm.t[i] = v.translation[i], pm.xt[i] = x * v.translation[i];
  return pm;
}

// a is the position in the first list and b the one in the second; h and the whole point bp also
// come from the second. fg_cam_fit looks up bp to find the pair belonging to a vertex.
struct Pair {
  float a[3], b[3];
  float h;
  FgSrcPoint bp;
};

// Tests whether the model carries a onto b closely enough. The tolerance acts in screen terms: an
// offset e at depth z shows as about e * h / z, so the allowed distance grows with depth. With
// tolerance 2, depth 1000 and h 500 the limit is 2 * 1000 / 500 = 4 units.
bool inlier(const double r[9], const double t[3], const Pair &p, float tolerance) {
  const double a[3] = {p.a[0], p.a[1], p.a[2]};
  double m[3];
  mat_vec(r, a, m);
  double d2 = 0;
  for (int i = 0; i < 3; i++) {
    const double d = m[i] + t[i] - p.b[i];
    d2 += d * d;
  }
  // Depth and h are both held to at least 1, so points close to the camera plane keep a nonzero
  // limit and a tiny h cannot blow it up.
  const double lim = tolerance * std::max(std::fabs((double)p.b[2]), 1.0) / std::max((double)p.h, 1.0);
  return d2 < lim * lim;
}

// Approximates the median with a 64-bin histogram, avoiding another sort. The answer is the middle
// of the bin where the running count reaches half: for depths from 100 to 740 each bin is 10 wide,
// and bin 5 gives 100 + 640 * 5.5 / 64 = 155.
double median_depth(const std::vector<FgSrcPoint> &b) {
  if (b.empty()) return 0.0;
  float lo = b[0].z, hi = b[0].z;
  for (const FgSrcPoint &p : b) lo = std::min(lo, p.z), hi = std::max(hi, p.z);
  // Equal depths would make the bin width zero and the division below meaningless.
  if (lo >= hi) return lo;
  uint32_t bins[64] = {};
  for (const FgSrcPoint &p : b) {
    // The factor just under 64 puts the deepest point in bin 63 instead of one past the end.
    const int bin = (int)((p.z - lo) / (hi - lo) * 63.999);
    bins[std::clamp(bin, 0, 63)]++;
  }
  uint32_t run = 0;
  for (int i = 0; i < 64; i++) {
    run += bins[i];
    if (2 * (uint64_t)run >= b.size()) return lo + (double)(hi - lo) * (i + 0.5) / 64.0;
  }
  return hi;
}

// Fits one view: pairs, sampling, refinement and checks. Returns the pairs (for the
// classification) with their inlier flags.
void fit_view(const FgPrimList *first, const FgPrimList *second, const FgCamParams *p, FgViewFit &v,
              std::vector<Pair> &pairs, std::vector<uint8_t> &in) {
  // fg_gather may write three points per primitive before it removes duplicates, so the buffers
  // are sized for that and cut to the returned count afterwards. The extra element keeps them
  // non-empty for an empty list.
  std::vector<FgSrcPoint> a((size_t)first->count * 3 + 1), b((size_t)second->count * 3 + 1);
  a.resize(fg_gather(first, v.view_key, a.data()));
  b.resize(fg_gather(second, v.view_key, b.data()));
  v.gathered = (uint32_t)b.size();
  // Each second-frame point looks among the first-frame points of the same source and takes the
  // nearest. b is walked in sorted order, so pairs come out sorted by bp, which the binary search
  // in fg_cam_fit needs.
  for (const FgSrcPoint &q : b) {
    auto it = std::lower_bound(a.begin(), a.end(), q.source,
                               [](const FgSrcPoint &e, uint32_t s) { return e.source < s; });
    const FgSrcPoint *best = nullptr;
    // A d_second of -1 means no rival has been seen, so a source with a single candidate is
    // accepted at any distance.
    double d_best = 0, d_second = -1;
    for (; it != a.end() && it->source == q.source; ++it) {
      const double dx = it->x - q.x, dy = it->y - q.y, dz = it->z - q.z, d = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (!best || d < d_best) {
        if (best) d_second = d_best;
        best = &*it, d_best = d;
      } else if (d_second < 0 || d < d_second) {
        d_second = d;
      }
    }
    // One source can be drawn at several places, so the nearest must be at most half as far as the
    // runner-up. Distances 2 and 5 pass; 3 and 5 are dropped as ambiguous, since 3 > 2.5.
    if (!best || (d_second >= 0 && d_best > 0.5 * d_second)) continue;
    pairs.push_back(Pair{{best->x, best->y, best->z}, {q.x, q.y, q.z}, q.h, q});
  }
  const uint32_t n = (uint32_t)pairs.size();
  v.pairs = n;
  if ((int)n < p->min_pairs) {
    v.reason = "few pairs";
    return;
  }
  if (p->iterations <= 0) {
    v.reason = "no consistent camera";
    return;
  }
  std::vector<float> axyz((size_t)n * 3), bxyz((size_t)n * 3);
  for (uint32_t i = 0; i < n; i++)
    for (int k = 0; k < 3; k++) axyz[3 * i + k] = pairs[i].a[k], bxyz[3 * i + k] = pairs[i].b[k];
  // Counts the pairs that agree with a model of seven numbers, rotation first and translation from
  // index 4. With flags given it also records the result per pair, and flags must then hold n
  // entries.
  auto count = [&](const double m[7], std::vector<uint8_t> *flags) {
    double r[9];
    quat_matrix(m, r);
    uint32_t c = 0;
    for (uint32_t i = 0; i < n; i++) {
      const bool ok = inlier(r, m + 4, pairs[i], p->inlier_tolerance);
      c += ok;
      if (flags) (*flags)[i] = ok;
    }
    return c;
  };
  // The generator is seeded from the pair count alone, so the same input gives the same fit on
  // each run.
  uint32_t s = n ^ 0x9E3779B9u, best = 0;
  double model[7] = {1, 0, 0, 0, 0, 0, 0};
  for (int it = 0; it < p->iterations; it++) {
    uint32_t idx[3];
    for (uint32_t &k : idx) {
      s = s * 1664525u + 1013904223u;
      // The low bits of a generator of this type repeat with short periods, so they are shifted
      // out before the remainder is taken.
      k = (s >> 8) % n;
    }
    // A repeated index leaves fewer than three distinct pairs to fix a rotation. The draw is
    // skipped but still uses up an iteration.
    if (idx[0] == idx[1] || idx[0] == idx[2] || idx[1] == idx[2]) continue;
    double m[7];
    if (!fg_fit_rigid(axyz.data(), bxyz.data(), idx, 3, m)) continue;
    const uint32_t c = count(m, nullptr);
    // Only a strictly higher count replaces the model, so the earliest of equal candidates wins.
    if (c > best) best = c, std::memcpy(model, m, sizeof m);
  }
  if (best < 3) {
    v.reason = "no consistent camera";
    return;
  }
  in.assign(n, 0);
  // A three-point sample carries the noise of those points. Each round flags the inliers of the
  // current model and refits over all of them, so the second round can also use pairs that the
  // better model brought in.
  for (int round = 0; round < 2; round++) {
    count(model, &in);
    std::vector<uint32_t> idx;
    for (uint32_t i = 0; i < n; i++)
      if (in[i]) idx.push_back(i);
    double m[7];
    if (idx.size() >= 3 && fg_fit_rigid(axyz.data(), bxyz.data(), idx.data(), (uint32_t)idx.size(), m))
      std::memcpy(model, m, sizeof m);
  }
  // Counting again makes both the flags and the total belong to the final model, not to the one
  // before the last refit.
  v.inliers = count(model, &in);
  std::memcpy(v.rotation, model, sizeof v.rotation);
  std::memcpy(v.translation, model + 4, sizeof v.translation);
  const double d = median_depth(b);
  const double shift = std::sqrt(model[4] * model[4] + model[5] * model[5] + model[6] * model[6]);
  // Both a share and an absolute number are required. With 200 pairs and a share of 0.5, at least
  // 100 must be inliers, and never fewer than min_pairs.
  if ((double)n * p->min_inlier_share > v.inliers || (int)v.inliers < p->min_pairs)
    v.reason = "few inliers";
  else if (angle_of(v.rotation) > p->max_turn)
    v.reason = "camera turned too far";
  else if (d > 0 && shift > d * p->max_move_share)
    v.reason = "camera moved too far";
  else
    v.verdict = 1;
}

// Sums of displacements by a key of two words: a power-of-two table with linear probing,
// at least twice as many slots as keys.
class DisplacementTable {
 public:
  // The size doubles from 64 until it is at least twice the key count: 100 keys give 256 slots.
  // The table does not grow later, so the caller must pass an upper bound on the distinct keys, or
  // find could run out of free slots and never end.
  explicit DisplacementTable(size_t keys) {
    size_t size = 64;
    while (size < 2 * keys) size *= 2;
    slots_.resize(size);
  }
  void add(int64_t kx, int64_t ky, double dx, double dy) {
    Slot &e = find(kx, ky);
    e.used = true, e.kx = kx, e.ky = ky, e.sx += dx, e.sy += dy, e.n++;
  }
  // The mean displacement at the key; false when nothing was added there.
  bool mean(int64_t kx, int64_t ky, float *dx, float *dy) {
    const Slot &e = find(kx, ky);
    if (!e.used || !e.n) return false;
    *dx = (float)(e.sx / e.n), *dy = (float)(e.sy / e.n);
    return true;
  }

 private:
  struct Slot {
    bool used = false;
    int64_t kx = 0, ky = 0;
    double sx = 0, sy = 0;
    uint32_t n = 0;
  };
  // Returns the slot holding the key, or the free slot where the probe ended. add claims that free
  // slot, while mean reports it as empty. The mask replaces a remainder because the size is a
  // power of two, and the unsigned products may wrap without harm.
  Slot &find(int64_t kx, int64_t ky) {
    const size_t mask = slots_.size() - 1;
    size_t at = ((uint64_t)kx * 73856093u ^ (uint64_t)ky * 19349663u) & mask;
    while (slots_[at].used && (slots_[at].kx != kx || slots_[at].ky != ky)) at = (at + 1) & mask;
    return slots_[at];
  }
  std::vector<Slot> slots_;
};

// Snaps a coordinate to sixteenths of a pixel so that nearly equal positions share a key: 10.0 and
// 10.03 both give 160, while 10.05 gives 161. Non-finite and huge values become 0, which keeps
// llround within its range.
int64_t place_key(float v) { return std::isfinite(v) && std::fabs(v) < 1e9f ? (int64_t)std::llround((double)v * 16.0) : 0; }

bool moved_kind(uint8_t kind) { return kind == FG_PLACE_CAMERA || kind == FG_PLACE_OBJECT; }

// Neighbour vertices (no pair of their own) take the motion of what they touch: first a
// moved edge they lie on (within 0.75 pixel, the nearest), else the mean motion of the
// primitives they belong to, averaged over every primitive meeting at their position.
// Returns how many took a mean from a primitive whose own vertices disagree.
uint32_t place_neighbours(const FgPrimList *list, const FgVertPlace *verts, std::vector<float> &dx,
                          std::vector<float> &dy) {
  const uint32_t n = list->count, total = 3 * n;
  uint32_t neighbours = 0;
  for (uint32_t i = 0; i < total; i++) neighbours += verts[i].kind == FG_PLACE_NEIGHBOUR;
  if (!neighbours) return 0;
  auto sx = [&](uint32_t v) { return list->items[v / 3].screen_x[v % 3]; };
  auto sy = [&](uint32_t v) { return list->items[v / 3].screen_y[v % 3]; };
  // Snapping onto edges, over a grid of 16-pixel cells.
  constexpr int kLo = -64, kHi = 128, kSide = kHi - kLo + 1;
  auto cell = [](float v) { return (int64_t)std::clamp(std::floor((double)v / 16.0), -1e9, 1e9); };
  // Each cell is a linked list held in two arrays: head has the latest vertex put in the cell,
  // next leads to the one before it, and -1 ends the chain.
  std::vector<int32_t> head((size_t)kSide * kSide, -1), next(total, -1);
  // best starts at the snapping limit and shrinks with each closer edge, so one comparison handles
  // both the limit and the choice of the nearest.
  std::vector<float> best(total, 0.75f);
  std::vector<uint8_t> done(total, 0);
  for (uint32_t v = 0; v < total; v++) {
    if (verts[v].kind != FG_PLACE_NEIGHBOUR || !std::isfinite(sx(v)) || !std::isfinite(sy(v))) continue;
    const int64_t cx = cell(sx(v)), cy = cell(sy(v));
    if (cx < kLo || cx > kHi || cy < kLo || cy > kHi) continue;
    int32_t &h = head[(size_t)(cy - kLo) * kSide + (size_t)(cx - kLo)];
    next[v] = h, h = (int32_t)v;
  }
  for (uint32_t i = 0; i < n; i++)
    for (uint32_t k = 0; k < 3; k++) {
      const uint32_t a = 3 * i + k, b = 3 * i + (k + 1) % 3;
      // Both ends need a motion of their own, since the snapped vertex gets a blend of the two.
      if (!moved_kind(verts[a].kind) || !moved_kind(verts[b].kind)) continue;
      const double ax = sx(a), ay = sy(a), ex = sx(b) - ax, ey = sy(b) - ay, len2 = ex * ex + ey * ey;
      // Edges shorter than a pixel give no dependable direction, and len2 is divided by below.
      // Writing the test as a negation also rejects NaN.
      if (!(len2 >= 1) || !std::isfinite(len2)) continue;
      const int64_t x0 = cell((float)std::min(ax, ax + ex)), x1 = cell((float)std::max(ax, ax + ex));
      const int64_t y0 = cell((float)std::min(ay, ay + ey)), y1 = cell((float)std::max(ay, ay + ey));
      // Limits the work for one very long edge. One spanning 101 by 41 cells, about 1600 by 640
      // pixels, covers 4141 and is skipped.
      if ((x1 - x0 + 1) * (y1 - y0 + 1) > 4096) continue;
      for (int64_t cy = std::max<int64_t>(y0, kLo); cy <= std::min<int64_t>(y1, kHi); cy++)
        for (int64_t cx = std::max<int64_t>(x0, kLo); cx <= std::min<int64_t>(x1, kHi); cx++)
          for (int32_t q = head[(size_t)(cy - kLo) * kSide + (size_t)(cx - kLo)]; q >= 0; q = next[(size_t)q]) {
            // t is where the vertex projects onto the edge, 0 at a and 1 at b. Only the inside of
            // the edge counts. With dx of 2 at a and 6 at b, a vertex at t = 0.25 gets 2 + 4 *
            // 0.25 = 3.
            const double qx = sx((uint32_t)q) - ax, qy = sy((uint32_t)q) - ay, t = (qx * ex + qy * ey) / len2;
            if (!(t > 0 && t < 1)) continue;
            const double d = std::hypot(qx - t * ex, qy - t * ey);
            if (!(d < best[(size_t)q])) continue;
            best[(size_t)q] = (float)d;
            dx[(size_t)q] = (float)(dx[a] + (dx[b] - dx[a]) * t);
            dy[(size_t)q] = (float)(dy[a] + (dy[b] - dy[a]) * t);
            done[(size_t)q] = 1;
          }
    }
  // Averaging over the primitives that meet at a neighbour's position.
  DisplacementTable table(neighbours);
  uint32_t guessed = 0;
  for (uint32_t i = 0; i < n; i++) {
    double mx = 0, my = 0;
    int count = 0;
    for (uint32_t k = 0; k < 3; k++) {
      const uint32_t v = 3 * i + k;
      if (moved_kind(verts[v].kind) && !std::isnan(dx[v])) mx += dx[v], my += dy[v], count++;
    }
    // A primitive with no moved vertex has no motion to offer and adds nothing to the table.
    if (!count) continue;
    mx /= count, my /= count;
    // spread is the largest squared distance from the mean, so exceeding 1 means some vertex is
    // more than a pixel away from it. Displacements of (0, 0) and (4, 0) have mean (2, 0) and
    // spread 4, and the result counts as guessed.
    double spread = 0;
    for (uint32_t k = 0; k < 3; k++) {
      const uint32_t v = 3 * i + k;
      if (moved_kind(verts[v].kind) && !std::isnan(dx[v]))
        spread = std::max(spread, (dx[v] - mx) * (dx[v] - mx) + (dy[v] - my) * (dy[v] - my));
    }
    for (uint32_t k = 0; k < 3; k++) {
      const uint32_t v = 3 * i + k;
      // Snapped vertices already have a better motion from their edge and neither feed the average
      // nor take it.
      if (verts[v].kind != FG_PLACE_NEIGHBOUR || done[v]) continue;
      table.add(place_key(sx(v)), place_key(sy(v)), mx, my);
      guessed += spread > 1;
    }
  }
  // This has to wait until all primitives have been added, so that vertices at one position read
  // the same complete mean. Where nothing was added, mean leaves the displacement as it was.
  for (uint32_t v = 0; v < total; v++)
    if (verts[v].kind == FG_PLACE_NEIGHBOUR && !done[v]) table.mean(place_key(sx(v)), place_key(sy(v)), &dx[v], &dy[v]);
  return guessed;
}

// Vertices at one place in one view move together, so shared edges do not crack.
void weld(const FgPrimList *list, const FgVertPlace *verts, std::vector<float> &dx, std::vector<float> &dy) {
  const uint32_t total = 3 * list->count;
  DisplacementTable table(3 * (size_t)list->count);
  auto key_x = [&](uint32_t v) {
    // The view is mixed into the key so that vertices of different views at one screen position
    // are kept apart.
    return place_key(list->items[v / 3].screen_x[v % 3]) ^ (int64_t)((uint64_t)(uint8_t)verts[v].view << 24);
  };
  auto key_y = [&](uint32_t v) { return place_key(list->items[v / 3].screen_y[v % 3]); };
  for (uint32_t v = 0; v < total; v++)
    if (verts[v].kind) table.add(key_x(v), key_y(v), dx[v], dy[v]);
  for (uint32_t v = 0; v < total; v++)
    if (verts[v].kind) table.mean(key_x(v), key_y(v), &dx[v], &dy[v]);
}

}  // namespace

// Writes first and compacts in place afterwards, so out needs room for three points per primitive
// even if few remain. A vertex with source 0 has no identity and is left out.
uint32_t fg_gather(const FgPrimList *list, uint32_t view_key, FgSrcPoint *out) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < list->count; i++) {
    const FgPrim &p = list->items[i];
    if (p.view_key != view_key) continue;
    for (int k = 0; k < 3; k++)
      if (p.vertex_source[k])
        out[n++] = FgSrcPoint{p.vertex_source[k], p.camera[k][0], p.camera[k][1], p.camera[k][2], p.projection_h[k]};
  }
  std::qsort(out, n, sizeof *out, src_cmp);
  uint32_t kept = 0;
  // Sorting has put equal points side by side, so comparing with the last one kept is enough to
  // remove duplicates.
  for (uint32_t i = 0; i < n; i++)
    if (!kept || !same_point(out[kept - 1], out[i])) out[kept++] = out[i];
  return kept;
}

// Moves both point sets to their centroids, builds Horn's symmetric 4x4 matrix from their
// covariance and takes the eigenvector of its largest eigenvalue as the rotation. Returns 0 for an
// empty set or when no quaternion of positive length results; out is then left untouched.
int fg_fit_rigid(const float *a_xyz, const float *b_xyz, const uint32_t *idx, uint32_t n, double out[7]) {
  if (n == 0) return 0;
  double ca[3] = {}, cb[3] = {};
  for (uint32_t i = 0; i < n; i++)
    for (int k = 0; k < 3; k++) ca[k] += a_xyz[3 * idx[i] + k], cb[k] += b_xyz[3 * idx[i] + k];
  for (int k = 0; k < 3; k++) ca[k] /= n, cb[k] /= n;
  // S sums the products of centred a and b coordinates. Centring removes the translation, so the
  // rotation can be solved on its own.
  double S[3][3] = {};
  for (uint32_t i = 0; i < n; i++)
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++) S[r][c] += (a_xyz[3 * idx[i] + r] - ca[r]) * (b_xyz[3 * idx[i] + c] - cb[c]);
  const double sxx = S[0][0], sxy = S[0][1], sxz = S[0][2], syx = S[1][0], syy = S[1][1], syz = S[1][2], szx = S[2][0],
               szy = S[2][1], szz = S[2][2];
  double N[4][4] = {{sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
                    {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
                    {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
                    {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz}};
  double V[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  // Jacobi iteration: each rotation zeroes one off-diagonal pair, and sweeps repeat until the rest
  // is negligible. The limit of 50 makes the loop end even if large inputs never reach the
  // absolute threshold.
  for (int sweep = 0; sweep < 50; sweep++) {
    double off = 0;
    for (int p = 0; p < 4; p++)
      for (int q = p + 1; q < 4; q++) off += N[p][q] * N[p][q];
    if (off < 1e-30) break;
    for (int p = 0; p < 4; p++)
      for (int q = p + 1; q < 4; q++) {
        // An entry that is already practically zero needs no rotation and would be divided by on
        // the next line.
        if (std::fabs(N[p][q]) < 1e-300) continue;
        const double theta = (N[q][q] - N[p][p]) / (2 * N[p][q]);
        // t is the tangent of the rotation angle, taken as the smaller root, so the angle stays
        // within 45 degrees and the iteration is stable. Equal diagonal entries give theta = 0 and
        // t = 1, exactly 45 degrees.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < 4; k++) {  // columns p and q
          const double kp = N[k][p], kq = N[k][q];
          N[k][p] = c * kp - s * kq, N[k][q] = s * kp + c * kq;
        }
        for (int k = 0; k < 4; k++) {  // rows p and q
          const double pk = N[p][k], qk = N[q][k];
          N[p][k] = c * pk - s * qk, N[q][k] = s * pk + c * qk;
        }
        // V gathers the same rotations, so its columns end as eigenvectors in the order of the
        // eigenvalues on N's diagonal.
        for (int k = 0; k < 4; k++) {
          const double kp = V[k][p], kq = V[k][q];
          V[k][p] = c * kp - s * kq, V[k][q] = s * kp + c * kq;
        }
      }
  }
  int best = 0;
  for (int i = 1; i < 4; i++)
    if (N[i][i] > N[best][best]) best = i;
  double q[4] = {V[0][best], V[1][best], V[2][best], V[3][best]};
  const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!(len > 0)) return 0;
  for (double &c : q) c /= len;
  // Both signs mean the same rotation; choosing w >= 0 gives one fixed form.
  if (q[0] < 0)
    for (double &c : q) c = -c;
  double r[9], rc[3];
  quat_matrix(q, r);
  mat_vec(r, ca, rc);
  for (int k = 0; k < 4; k++) out[k] = q[k];
  // The best rigid motion carries centroid onto centroid, so the translation is whatever remains
  // after rotating ca.
  for (int k = 0; k < 3; k++) out[4 + k] = cb[k] - rc[k];
  return 1;
}

// Groups the second list into views, fits each, classifies vertices against the fits that passed,
// and then settles the overall verdict. Vertices that got no pair or no source are sorted out
// last, because that depends on the kinds of the others in their primitive.
int fg_cam_fit(const FgPrimList *first, const FgPrimList *second, const FgCamParams *p, FgCamFit *out,
               FgVertPlace *verts) {
  *out = FgCamFit{};
  out->mode = p->mode;
  out->prim_count = second->count;
  if (second->count == 0) {
    out->reason = "no projections";
    return 0;
  }
  for (uint32_t i = 0; i < 3 * second->count; i++) verts[i] = FgVertPlace{FG_PLACE_UNCHANGED, -1, 0, 0, {}};
  uint32_t prims_in[4] = {};
  std::vector<int8_t> view_of(second->count, -1);
  for (uint32_t i = 0; i < second->count; i++) {
    const FgPrim &q = second->items[i];
    // A primitive without any source is 2D for this purpose: it belongs to no view and its
    // vertices stay unchanged.
    if (!(q.vertex_source[0] | q.vertex_source[1] | q.vertex_source[2])) continue;
    uint32_t v = 0;
    while (v < out->view_count && out->views[v].view_key != q.view_key) v++;
    if (v == out->view_count) {
      // views, prims_in and the pm array in fg_cam_place hold four entries, so a fifth key rejects
      // the whole fit.
      if (v == 4) {
        out->reason = "too many views";
        return 0;
      }
      out->view_count++;
      out->views[v].view_key = q.view_key;
      // The box is taken from the first primitive met with this key.
      std::memcpy(out->views[v].view_box, q.view_box, sizeof q.view_box);
    }
    prims_in[v]++;
    view_of[i] = (int8_t)v;
  }
  if (out->view_count == 0) {
    out->reason = "no projections";
    return 0;
  }
  bool all_passed = true, any_passed = false;
  for (uint32_t v = 0; v < out->view_count; v++) {
    FgViewFit &vf = out->views[v];
    vf.rotation[0] = 1;
    std::vector<Pair> pairs;
    std::vector<uint8_t> in;
    fit_view(first, second, p, vf, pairs, in);
    if (!vf.verdict) {
      // A failed view rejects the fit only if it holds at least min_pairs primitives. A smaller
      // one is passed over and its vertices stay unchanged. The first such failure supplies the
      // reason.
      if ((int)prims_in[v] >= p->min_pairs) {
        all_passed = false;
        if (!out->reason) out->reason = vf.reason;
      }
      continue;
    }
    any_passed = true;
    std::vector<FgSrcPoint> keys(pairs.size());
    for (size_t i = 0; i < pairs.size(); i++) keys[i] = pairs[i].bp;  // already in sorted order
    for (uint32_t i = 0; i < second->count; i++) {
      if (view_of[i] != (int8_t)v) continue;
      const FgPrim &q = second->items[i];
      for (int k = 0; k < 3; k++) {
        if (!q.vertex_source[k]) continue;
        FgVertPlace &e = verts[3 * i + k];
        // Camera motion is the default for every vertex with a source in a passed view, paired or
        // not; only the evidence below changes it.
        e.kind = FG_PLACE_CAMERA, e.view = (int8_t)v;
        const FgSrcPoint me{q.vertex_source[k], q.camera[k][0], q.camera[k][1], q.camera[k][2], q.projection_h[k]};
        const auto it = std::lower_bound(keys.begin(), keys.end(), me,
                                         [](const FgSrcPoint &a, const FgSrcPoint &b) { return src_cmp(&a, &b) < 0; });
        if (it == keys.end() || !same_point(*it, me)) continue;
        e.paired = 1;
        const size_t pi = (size_t)(it - keys.begin());
        // keys, pairs and in share one index, so the position found among the keys also selects
        // the flag. An inlier follows the camera and needs nothing more.
        if (in[pi]) continue;
        const Pair &pr = pairs[pi];
        const double dx = me.x - pr.a[0], dy = me.y - pr.a[1], dz = me.z - pr.a[2];
        // An outlier counts as a moving object only if its partner is near. With object_share 0.1
        // and depth 500 the limit is 51 units; a partner farther off is not used and the vertex
        // keeps the camera motion.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < std::fabs(me.z) * p->object_share + 1) {
          e.kind = FG_PLACE_OBJECT;
          std::memcpy(e.position, pr.a, sizeof e.position);
        }
      }
    }
  }
  out->verdict = all_passed ? 1 : 0;
  // With accept_partial one passed view is enough. Vertices of the failed views remain unchanged
  // while the others move.
  if (!out->verdict && p->accept_partial && any_passed) {
    for (uint32_t i = 0; i < 3 * second->count; i++)
      if (verts[i].view >= 0 && !out->views[verts[i].view].verdict) verts[i] = FgVertPlace{0, -1, 0, 0, {}};
    out->verdict = 1;
  }
  if (!out->verdict) {
    for (uint32_t i = 0; i < 3 * second->count; i++) verts[i].kind = FG_PLACE_UNCHANGED;
    return 0;
  }
  // In a primitive with an object vertex, an unpaired vertex most likely belongs to the same
  // object. Leaving it on the camera motion would stretch the primitive, so place_neighbours
  // derives its motion instead.
  for (uint32_t i = 0; i < second->count; i++) {
    FgVertPlace *e = verts + 3 * i;
    const bool object = e[0].kind == FG_PLACE_OBJECT || e[1].kind == FG_PLACE_OBJECT || e[2].kind == FG_PLACE_OBJECT;
    if (object)
      for (int k = 0; k < 3; k++)
        if (e[k].kind == FG_PLACE_CAMERA && !e[k].paired) e[k].kind = FG_PLACE_NEIGHBOUR;
  }
  // Where some vertices move and others do not, those without a source become neighbours too. They
  // borrow a view from a vertex that has one, since weld and the margins depend on it.
  for (uint32_t i = 0; i < second->count; i++) {
    FgVertPlace *e = verts + 3 * i;
    const int nonzero = (e[0].kind != 0) + (e[1].kind != 0) + (e[2].kind != 0);
    if (nonzero == 0 || nonzero == 3) continue;
    const int8_t view = e[2].view >= 0 ? e[2].view : e[1].view >= 0 ? e[1].view : e[0].view;
    for (int k = 0; k < 3; k++)
      if (e[k].kind == 0 && !second->items[i].vertex_source[k]) e[k].kind = FG_PLACE_NEIGHBOUR, e[k].view = view;
  }
  // The kind itself is the index, so placed[0] counts unchanged vertices and placed[1] those that
  // follow the camera.
  for (uint32_t i = 0; i < 3 * second->count; i++) out->placed[std::min<uint8_t>(verts[i].kind, 3)]++;
  return 1;
}

// Works out a displacement per vertex first and adds it to the recorded position at the end, so
// neighbour filling, welding and the small-view rule can each adjust it. Writes clamped and
// guessed back into fit.
void fg_cam_place(const FgPrimList *list, FgCamFit *fit, const FgVertPlace *verts, double x, float *px, float *py,
                  float *margins) {
  if (margins) std::memset(margins, 0, sizeof(float) * 16);
  const uint32_t n = list->count;
  // The recorded positions go in before the early return, so x >= 1 or a rejected fit yields the
  // second frame exactly.
  for (uint32_t i = 0; i < n; i++)
    for (int k = 0; k < 3; k++) px[3 * i + k] = list->items[i].screen_x[k], py[3 * i + k] = list->items[i].screen_y[k];
  if (x >= 1 || !fit->verdict) return;
  x = std::max(x, 0.0);
  PartialMotion pm[4];
  for (uint32_t v = 0; v < fit->view_count; v++) pm[v] = partial_motion(fit->views[v], x);
  std::vector<float> dx((size_t)n * 3, 0.0f), dy((size_t)n * 3, 0.0f);
  uint32_t clamped = 0;
  for (uint32_t i = 0; i < n; i++) {
    const FgPrim &q = list->items[i];
    for (int k = 0; k < 3; k++) {
      const FgVertPlace &e = verts[3 * i + k];
      const double Z = q.camera[k][2];
      // Skipped vertices keep a displacement of zero here. Neighbours are among them and are
      // filled in by place_neighbours.
      if ((e.kind != FG_PLACE_CAMERA && e.kind != FG_PLACE_OBJECT) || Z < 1 || e.view < 0) continue;
      const double P[3] = {q.camera[k][0], q.camera[k][1], Z};
      double out[3];
      if (e.kind == FG_PLACE_CAMERA) {
        const PartialMotion &m = pm[e.view];
        const double d[3] = {P[0] - m.t[0], P[1] - m.t[1], P[2] - m.t[2]};
        mat_vec(m.m, d, out);
        for (int c = 0; c < 3; c++) out[c] += m.xt[c];
      } else {
        // An object vertex travels in a straight line from its partner's position at x = 0 to its
        // own at x = 1.
        for (int c = 0; c < 3; c++) out[c] = e.position[c] + (P[c] - e.position[c]) * x;
      }
      // Keeps the new depth from nearing zero, where the projection would throw the vertex far
      // across the screen. At depth 200 the floor is 50; at depth 40 it is 16.
      const double bound = std::max(0.25 * Z, 16.0);
      if (out[2] < bound) clamped++, out[2] = bound;
      const double h = q.projection_h[k];
      // Only the difference of two projections is stored, so any fixed screen offset cancels out.
      // With h 500 and depth 1000, moving from x = 100 to 110 gives 55 - 50 = 5 pixels.
      dx[3 * i + k] = (float)(h * out[0] / out[2] - h * P[0] / Z);
      dy[3 * i + k] = (float)(h * out[1] / out[2] - h * P[1] / Z);
    }
  }
  fit->clamped = clamped;
  // Must run before weld, which averages neighbours together with the vertices that share their
  // position.
  fit->guessed = place_neighbours(list, verts, dx, dy);
  weld(list, verts, dx, dy);
  // In this mode, views with less than 15 percent of the largest view's area stay still. Beside a
  // 640 by 480 view the limit is 46080 square pixels, so a 200 by 200 view does not move.
  if (fit->mode) {
    double largest = 0;
    for (uint32_t v = 0; v < fit->view_count; v++) {
      const float *b = fit->views[v].view_box;
      largest = std::max(largest, (double)(b[2] - b[0]) * (b[3] - b[1]));
    }
    for (uint32_t i = 0; i < 3 * n; i++) {
      const int v = verts[i].view;
      if (v < 0) continue;
      const float *b = fit->views[v].view_box;
      if ((double)(b[2] - b[0]) * (b[3] - b[1]) < 0.15 * largest) dx[i] = dy[i] = 0;
    }
  }
  for (uint32_t i = 0; i < 3 * n; i++) px[i] += dx[i], py[i] += dy[i];
  if (!margins) return;
  for (uint32_t i = 0; i < n; i++)
    for (int k = 0; k < 3; k++) {
      const FgVertPlace &e = verts[3 * i + k];
      if (e.view < 0 || !e.kind || std::isnan(dx[3 * i + k])) continue;
      const float *b = fit->views[e.view].view_box, sx = list->items[i].screen_x[k], sy = list->items[i].screen_y[k];
      float *m = margins + 4 * e.view;
      const float ddx = dx[3 * i + k], ddy = dy[3 * i + k];
      // A vertex at or beyond the box edge that ends up inside leaves a strip uncovered, and the
      // margin keeps the widest such strip. From 0 to 6 at a left edge of 0 gives 6; outward
      // movement leaves the margin alone. The four entries are left, top, right and bottom.
      if (sx <= b[0] + 1) m[0] = std::max(m[0], sx + ddx - b[0]);
      if (sy <= b[1] + 1) m[1] = std::max(m[1], sy + ddy - b[1]);
      if (sx >= b[2] - 1) m[2] = std::max(m[2], b[2] - (sx + ddx));
      if (sy >= b[3] - 1) m[3] = std::max(m[3], b[3] - (sy + ddy));
    }
}

// Multiplies out m (p - T) + xT into one matrix and one offset, v = xT - mT. A negative x is
// treated as 0, while values above 1 are not capped.
int fg_view_affine(const FgCamFit *fit, int view, double x, float m[9], float v[3]) {
  if (!fit || view < 0 || view >= (int)fit->view_count) return 0;
  const PartialMotion pm = partial_motion(fit->views[view], std::max(x, 0.0));
  double mt[3];
  mat_vec(pm.m, pm.t, mt);
  for (int i = 0; i < 9; i++) m[i] = (float)pm.m[i];
  for (int i = 0; i < 3; i++) v[i] = (float)(pm.xt[i] - mt[i]);
  return 1;
}

// Pairs the sourceless primitives of both lists in drawing order by match and view key. It writes
// only those that moved, so the caller must fill px and py beforehand. At x outside the open range
// 0 to 1 nothing is written.
void fg_hud_lerp(const FgPrimList *list, const FgPrimList *other, double x, float *px, float *py, float tolerance) {
  if (x >= 1 || x <= 0 || !list || !other || list->count == 0) return;
  auto sourceless = [](const FgPrim &p) { return !(p.vertex_source[0] | p.vertex_source[1] | p.vertex_source[2]); };
  uint32_t cursor = 0;
  for (uint32_t i = 0; i < list->count && cursor < other->count; i++) {
    const FgPrim &p = list->items[i];
    if (!sourceless(p)) continue;
    int looked = 0;
    // The search looks at no more than eight sourceless candidates from the cursor on. The cursor
    // advances only on a match, so a primitive without a partner does not make later ones lose
    // theirs.
    for (uint32_t m = cursor; m < other->count && looked < 8; m++) {
      const FgPrim &o = other->items[m];
      if (!sourceless(o)) continue;
      looked++;
      if (o.match_key != p.match_key || o.view_key != p.view_key) continue;
      // The partner is used up even if it proves too far away, which keeps the following matches
      // in order.
      cursor = m + 1;
      bool near = true, moved = false;
      for (int k = 0; k < 3; k++) {
        const float ddx = o.screen_x[k] - p.screen_x[k], ddy = o.screen_y[k] - p.screen_y[k];
        // Each vertex must stay within the tolerance on both axes; one large jump leaves the whole
        // primitive where it is.
        near &= std::fabs(ddx) <= tolerance && std::fabs(ddy) <= tolerance;
        moved |= ddx != 0 || ddy != 0;
      }
      if (near && moved)
        for (int k = 0; k < 3; k++) {
          px[3 * i + k] = p.screen_x[k] + (o.screen_x[k] - p.screen_x[k]) * (float)x;
          py[3 * i + k] = p.screen_y[k] + (o.screen_y[k] - p.screen_y[k]) * (float)x;
        }
      break;
    }
  }
}

// Reuses the pairing of fg_hud_lerp: it runs on a copy of the positions, and a primitive whose
// copy changed has a moved partner. The flags are cleared first, so a null other gives all zeros.
void fg_hud_match(const FgPrimList *list, const FgPrimList *other, float tolerance, uint8_t *flags) {
  if (!list || !flags) return;
  std::memset(flags, 0, list->count);
  if (!other) return;
  std::vector<float> px((size_t)list->count * 3), py((size_t)list->count * 3);
  for (uint32_t i = 0; i < list->count; i++)
    for (int k = 0; k < 3; k++) px[3 * i + k] = list->items[i].screen_x[k], py[3 * i + k] = list->items[i].screen_y[k];
  // The fraction only has to lie strictly between 0 and 1 for a movement to show up in the copy.
  fg_hud_lerp(list, other, 0.5, px.data(), py.data(), tolerance);
  for (uint32_t i = 0; i < list->count; i++) {
    const FgPrim &p = list->items[i];
    const float w = std::max({p.screen_x[0], p.screen_x[1], p.screen_x[2]}) -
                    std::min({p.screen_x[0], p.screen_x[1], p.screen_x[2]});
    const float h = std::max({p.screen_y[0], p.screen_y[1], p.screen_y[2]}) -
                    std::min({p.screen_y[0], p.screen_y[1], p.screen_y[2]});
    // Primitives wider or taller than 48 pixels are left unflagged even if they moved.
    if (w > 48 || h > 48) continue;
    for (int k = 0; k < 3; k++)
      if (px[3 * i + k] != p.screen_x[k] || py[3 * i + k] != p.screen_y[k]) flags[i] = 1;
  }
}

// Asks where the camera motion alone would have put each vertex in the first frame and compares
// that with the partner's recorded position. All three vertices must be of object kind, because
// only those carry a position.
int fg_prim_moves_alone(const FgCamFit *fit, const FgVertPlace *verts, const FgPrim *items, uint32_t i) {
  const FgVertPlace *e = verts + 3 * i;
  for (int k = 0; k < 3; k++)
    if (e[k].kind != FG_PLACE_OBJECT || e[k].view < 0) return 0;
  for (int k = 0; k < 3; k++) {
    float m[9], v[3];
    // Fraction 0 maps a second-frame point back to the first frame. Without a usable fit no vertex
    // can be judged, and the answer is 0.
    if (!fg_view_affine(fit, e[k].view, 0.0, m, v)) continue;
    const float *P = items[i].camera[k];
    double d2 = 0;
    for (int r = 0; r < 3; r++) {
      const double c = m[3 * r] * P[0] + m[3 * r + 1] * P[1] + m[3 * r + 2] * P[2] + v[r] - e[k].position[r];
      d2 += c * c;
    }
    // The permitted gap grows with depth: at depth 499 it is 0.04 * 500 = 20 units. One vertex
    // beyond it is enough.
    if (std::sqrt(d2) > 0.04 * (std::fabs(P[2]) + 1)) return 1;
  }
  return 0;
}
