// Motion tracking and matrix blending (see motion.h). Guest memory is read and written
// through the mod runtime's guest accessors, so a blend written back is a host store the
// rest of the system sees as such.
#include "runtime/widescreen/motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/mods/mod_runtime.h"

// Records values from guest memory each frame, pairs them with the previous frame's and blends
// between the two. A set holds two entry lists that change roles: psx_motion_begin switches to the
// other list, psx_motion_track fills it, and psx_motion_prepare sorts both and matches them.
// psx_motion_apply then writes the blends to the guest, while psx_motion_blend_at just returns
// one. The calls must come in that order, since pairs are indexes into the sorted lists. Blends
// start from the recorded copies, so applying again with another t does not build on the last
// result.
static constexpr double kPi = 3.14159265358979323846;

// An FNV-1a hash over the twelve bytes of the arguments, low byte first. Shifting the bytes out
// makes the result independent of the host's byte order; swapping two arguments generally changes
// it.
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = 0x811C9DC5u;
  for (uint32_t v : {a, b, c})
    for (int i = 0; i < 4; i++) h = (h ^ ((v >> (8 * i)) & 0xFFu)) * 16777619u;
  return h;
}

// ---- rotations -----------------------------------------------------------------------

namespace {

// A rotation with w as the scalar part, brought to unit length by to_quat.
struct Quat {
  double x, y, z, w;
};

double element(const int16_t *m, int row, int col) { return m[row * 3 + col]; }

// Each row within 4 % of unit length, each pair of rows within 4 % of orthogonal.
bool orthonormal(const int16_t *m) {
  for (int r = 0; r < 3; r++) {
    const double len = std::sqrt(element(m, r, 0) * element(m, r, 0) + element(m, r, 1) * element(m, r, 1) +
                                 element(m, r, 2) * element(m, r, 2));
    // Matrix elements are fixed point with 4096 as 1.0, so 4 % is 163.84: a row of length 4200
    // passes and one of 4300 fails.
    if (std::fabs(len - 4096.0) > 163.84) return false;
  }
  for (int a = 0; a < 3; a++)
    for (int b = a + 1; b < 3; b++) {
      const double dot =
          element(m, a, 0) * element(m, b, 0) + element(m, a, 1) * element(m, b, 1) + element(m, a, 2) * element(m, b, 2);
      // The dot product carries the scale twice, so the bound is 0.04 * 4096 * 4096.
      if (std::fabs(dot) > 671088.64) return false;
    }
  return true;
}

// The callers need just the sign: a negative determinant marks a reflection, which no quaternion
// can express.
double determinant(const int16_t *m) {
  return element(m, 0, 0) * (element(m, 1, 1) * element(m, 2, 2) - element(m, 1, 2) * element(m, 2, 1)) -
         element(m, 0, 1) * (element(m, 1, 0) * element(m, 2, 2) - element(m, 1, 2) * element(m, 2, 0)) +
         element(m, 0, 2) * (element(m, 1, 0) * element(m, 2, 1) - element(m, 1, 1) * element(m, 2, 0));
}

// A proper rotation's quaternion; a reflection is made proper by negating its third row.
Quat to_quat(const int16_t *m16, bool reflection) {
  double m[9];
  // Elements 6 to 8 are the third row; blend_rotation negates them again after the blend.
  for (int i = 0; i < 9; i++) m[i] = m16[i] / 4096.0 * (reflection && i >= 6 ? -1.0 : 1.0);
  Quat q;
  const double trace = m[0] + m[4] + m[8];
  // Each branch takes the root of a component that is well away from zero and divides by it, which
  // keeps the division accurate. The identity has trace 3, so s is 4 and w is 1.
  if (trace > 0) {
    const double s = std::sqrt(trace + 1.0) * 2;
    q = {(m[7] - m[5]) / s, (m[2] - m[6]) / s, (m[3] - m[1]) / s, 0.25 * s};
  } else if (m[0] > m[4] && m[0] > m[8]) {
    const double s = std::sqrt(1.0 + m[0] - m[4] - m[8]) * 2;
    q = {0.25 * s, (m[1] + m[3]) / s, (m[2] + m[6]) / s, (m[7] - m[5]) / s};
  } else if (m[4] > m[8]) {
    const double s = std::sqrt(1.0 + m[4] - m[0] - m[8]) * 2;
    q = {(m[1] + m[3]) / s, 0.25 * s, (m[5] + m[7]) / s, (m[2] - m[6]) / s};
  } else {
    const double s = std::sqrt(1.0 + m[8] - m[0] - m[4]) * 2;
    q = {(m[2] + m[6]) / s, (m[5] + m[7]) / s, 0.25 * s, (m[3] - m[1]) / s};
  }
  // The accepted rows may be up to 4 % off, so the quaternion is scaled to unit length before it
  // is used in an arc cosine.
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// 1.0 becomes 4096. The clamp comes before the rounding so that the result fits 16 bits: 8.0 would
// be 32768 and gives 32767.
int16_t to_fixed(double v) {
  const double scaled = std::clamp(v * 4096.0, -32768.0, 32767.0);
  return (int16_t)std::lround(scaled);  // halves away from zero
}

void from_quat(Quat q, int16_t *out) {
  // The weighted sum of two quaternions can be off unit length, above all on the linear path, and
  // the matrix formula needs a unit one.
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  q = {q.x / n, q.y / n, q.z / n, q.w / n};
  const double r[9] = {1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.z * q.w),     2 * (q.x * q.z + q.y * q.w),
                       2 * (q.x * q.y + q.z * q.w),     1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.x * q.w),
                       2 * (q.x * q.z - q.y * q.w),     2 * (q.y * q.z + q.x * q.w),     1 - 2 * (q.x * q.x + q.y * q.y)};
  for (int i = 0; i < 9; i++) out[i] = to_fixed(r[i]);
}

double quat_dot(const Quat &a, const Quat &b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// The angle between two rotations that passed the orthonormality check; 2 pi for a
// proper rotation against a reflection.
double rotation_angle(const int16_t *a, const int16_t *b) {
  const bool ra = determinant(a) < 0, rb = determinant(b) < 0;
  if (ra != rb) return 2 * kPi;
  // The dot product is the cosine of half the angle: a quarter turn gives about 0.707, whose arc
  // cosine doubled is pi/2. The absolute value treats q and -q as the one rotation they are, and
  // the minimum keeps a rounding excess over 1 from giving a NaN.
  return 2 * std::acos(std::min(std::fabs(quat_dot(to_quat(a, ra), to_quat(b, rb))), 1.0));
}

// The rotation from a to b at t, into out; false (out = b) when it cannot be blended.
bool blend_rotation(const int16_t *a, const int16_t *b, double t, double max_angle, int16_t *out) {
  // Zero or less means no limit, because two rotations are at most pi apart.
  if (max_angle <= 0) max_angle = kPi;
  if (orthonormal(a) && orthonormal(b)) {
    const bool ra = determinant(a) < 0, rb = determinant(b) < 0;
    if (ra == rb) {
      const Quat qa = to_quat(a, ra);
      Quat qb = to_quat(b, rb);
      double d = quat_dot(qa, qb);
      const double theta = std::acos(std::min(std::fabs(d), 1.0));
      if (2 * theta <= max_angle) {
        // q and -q are the same rotation; flipping one to make the dot product positive takes the
        // shorter way round.
        if (d < 0) qb = {-qb.x, -qb.y, -qb.z, -qb.w}, d = -d;
        double wa = 1 - t, wb = t;
        // Spherical weights turn at an even rate over t. For nearly equal rotations the divisor
        // sin(theta) approaches 0, so the linear weights stay.
        if (theta > 1e-6) wa = std::sin((1 - t) * theta) / std::sin(theta), wb = std::sin(t * theta) / std::sin(theta);
        from_quat({wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y, wa * qa.z + wb * qb.z, wa * qa.w + wb * qb.w}, out);
        // Restores the reflection that to_quat took out. Negating -32768 gives 32768, so the clamp
        // works on an int before the cast.
        if (ra)
          for (int i = 6; i < 9; i++) out[i] = (int16_t)std::clamp(-(int)out[i], -32768, 32767);
        return true;
      }
    }
  } else {
    // Scaled or skewed matrices have no quaternion here and are blended element by element,
    // provided that no element moves by more than 4096. From 4096 to 8192 is still accepted and
    // gives 6144 at t = 0.5.
    bool near = true;
    for (int i = 0; i < 9; i++) near = near && std::abs((int)b[i] - (int)a[i]) <= 4096;
    if (near) {
      for (int i = 0; i < 9; i++) out[i] = (int16_t)std::lround((b[i] - a[i]) * t + a[i]);
      return true;
    }
  }
  // Reached by a reflection against a proper rotation, by a turn over the limit and by elements
  // too far apart; out is then complete and equal to b.
  std::memcpy(out, b, 9 * sizeof *out);
  return false;
}

// The difference is taken in double, since that of two 32-bit values may not fit 32 bits.
int32_t lerp(int32_t p, int32_t c, double t) { return (int32_t)std::llround(((double)c - p) * t + p); }

// A 12-bit angle difference wrapped into -2047..2048.
int32_t wrap_angle(int32_t d) {
  // The remainder of a negative number is negative in C++, hence the added 4096. From angle 4000
  // to 100 the difference -3900 becomes 196, the short way across zero.
  d = ((d % 4096) + 4096) % 4096;
  return d > 2048 ? d - 4096 : d;
}

// ---- entries -----------------------------------------------------------------------

void entry_rotation(const PSXMotionEntry &e, int16_t *m) {
  // The first eight elements are kept in values and the ninth in m8, as read_entry splits them.
  for (int i = 0; i < 8; i++) m[i] = (int16_t)e.values[i];
  m[8] = e.m8;
}

PSXMotionMatrix entry_matrix(const PSXMotionEntry &e) {
  PSXMotionMatrix m;
  entry_rotation(e, m.m);
  std::memcpy(m.t, e.t, sizeof m.t);
  return m;
}

// Guest halfwords are signed here: 0xF000 reads as -4096.
int32_t read_half(uint32_t address) { return (int16_t)psx_mod_read_half(address); }

void read_entry(PSXMotionEntry &e) {
  switch (e.kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_TRANSLATION:
    case PSX_MOTION_ROTATION:
      // The guest matrix is nine halfwords at offsets 0 to 17, two bytes that are skipped, and
      // three translation words from offset 20. A rotation entry reads the halfwords alone and
      // keeps a zero translation.
      for (int i = 0; i < 8; i++) e.values[i] = read_half(e.address + 2 * i);
      e.m8 = (int16_t)read_half(e.address + 16);
      if (e.kind != PSX_MOTION_ROTATION)
        for (int i = 0; i < 3; i++) e.t[i] = (int32_t)psx_mod_read_word(e.address + 20 + 4 * i);
      break;
    case PSX_MOTION_LONG_VECTOR:
      for (int i = 0; i < 3; i++) e.values[i] = (int32_t)psx_mod_read_word(e.address + 4 * i);
      break;
    case PSX_MOTION_SHORT_VECTOR:
    case PSX_MOTION_ANGLES:
      for (int i = 0; i < 3; i++) e.values[i] = read_half(e.address + 2 * i);
      break;
    case PSX_MOTION_WORD:
      e.values[0] = (int32_t)psx_mod_read_word(e.address);
      break;
  }
}

// Sorting, the merge in psx_motion_prepare and the binary search in psx_motion_blend_at share this
// order and must go on agreeing on it. Key and sequence number take no part.
bool entry_before(const PSXMotionEntry &a, const PSXMotionEntry &b) {
  if (a.address != b.address) return a.address < b.address;
  return a.kind < b.kind;
}

// Sorted by address and kind, recording order within them; of one address and kind only
// the last recorded values stay, at the first one's place.
void sort_entries(PSXMotionSet *set, int which) {
  if (set->sorted[which]) return;
  PSXMotionEntry *e = set->entries[which];
  uint32_t n = set->count[which];
  // std::sort does not keep equal elements in order, so the sequence number decides between them;
  // the loop below relies on the last recorded one coming last.
  std::sort(e, e + n, [](const PSXMotionEntry &a, const PSXMotionEntry &b) {
    if (entry_before(a, b) || entry_before(b, a)) return entry_before(a, b);
    return a.seq < b.seq;
  });
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; i++) {
    // Afterwards an address and kind occur once in the list, which lets the merge pair each entry
    // at most once. Recordings with sequence numbers 2, 5 and 9 leave the values of 9 under number
    // 2.
    if (kept && e[kept - 1].address == e[i].address && e[kept - 1].kind == e[i].kind) {
      const uint32_t seq = e[kept - 1].seq;
      e[kept - 1] = e[i];
      e[kept - 1].seq = std::min(seq, e[i].seq);
    } else {
      e[kept++] = e[i];
    }
  }
  set->count[which] = kept;
  set->sorted[which] = 1;
}

double distance3(const int32_t *a, const int32_t *b) {
  double s = 0;
  for (int i = 0; i < 3; i++) s += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
  return std::sqrt(s);
}

// The limit test of one matched pair.
bool within_limits(const PSXMotionEntry &p, const PSXMotionEntry &c, double max_distance, double max_angle,
                   bool angle_given) {
  switch (c.kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_TRANSLATION:
      if (distance3(p.t, c.t) > max_distance) return false;
      // A translation entry is judged by distance alone; a matrix goes on to the rotation test.
      if (c.kind == PSX_MOTION_TRANSLATION) return true;
      [[fallthrough]];
    case PSX_MOTION_ROTATION: {
      int16_t a[9], b[9];
      entry_rotation(p, a);
      entry_rotation(c, b);
      if (orthonormal(a) && orthonormal(b)) return rotation_angle(a, b) <= max_angle;
      // The same bound as the element-wise blend in blend_rotation, so a pair let through here can
      // be blended there.
      for (int i = 0; i < 9; i++)
        if (std::abs((int)a[i] - (int)b[i]) > 4096) return false;
      return true;
    }
    case PSX_MOTION_LONG_VECTOR:
    case PSX_MOTION_SHORT_VECTOR:
      return distance3(p.values, c.values) <= max_distance;
    case PSX_MOTION_ANGLES: {
      // Converts radians to 4096 steps a turn, so pi/2 becomes 1024. Without a given angle the
      // bound is 2048, which a wrapped difference cannot exceed.
      const double bound = angle_given ? max_angle * 4096.0 / (2 * kPi) : 2048.0;
      for (int i = 0; i < 3; i++)
        if (std::abs(wrap_angle(c.values[i] - p.values[i])) > bound) return false;
      return true;
    }
    case PSX_MOTION_WORD:
      return std::fabs((double)c.values[0] - p.values[0]) <= max_distance;
  }
  return false;
}

// The value of a pair at t: a matrix for kinds 1, 2 and 7, values otherwise.
PSXMotionValue blend_entry(const PSXMotionEntry &p, const PSXMotionEntry &c, double t) {
  PSXMotionValue v{};
  switch (c.kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_ROTATION: {
      int16_t a[9], b[9];
      entry_rotation(p, a);
      entry_rotation(c, b);
      // psx_motion_prepare has already applied the caller's angle limit, so 2 pi lets every angle
      // pass. The return value can be dropped because out holds the current rotation when no blend
      // is possible.
      blend_rotation(a, b, t, 2 * kPi, v.matrix.m);
      for (int i = 0; i < 3; i++) v.matrix.t[i] = c.kind == PSX_MOTION_MATRIX ? lerp(p.t[i], c.t[i], t) : 0;
      break;
    }
    case PSX_MOTION_TRANSLATION:
      // Takes the current entry whole, so its rotation stays unblended and the translation alone
      // moves.
      v.matrix = entry_matrix(c);
      for (int i = 0; i < 3; i++) v.matrix.t[i] = lerp(p.t[i], c.t[i], t);
      break;
    case PSX_MOTION_ANGLES:
      // Turns the short way from the previous angle and may leave the 12-bit range: from 4000 to
      // 100 at t = 0.5 gives 4098. write_value masks that to 2, but psx_motion_blend_at hands it
      // out as it is.
      for (int i = 0; i < 3; i++)
        v.values[i] = (int32_t)std::lround(wrap_angle(c.values[i] - p.values[i]) * t + p.values[i]);
      break;
    default:
      for (int i = 0; i < 3; i++) v.values[i] = lerp(p.values[i], c.values[i], t);
  }
  return v;
}

PSXMotionValue own_value(const PSXMotionEntry &c) {
  PSXMotionValue v{};
  if (c.kind == PSX_MOTION_MATRIX || c.kind == PSX_MOTION_TRANSLATION || c.kind == PSX_MOTION_ROTATION)
    v.matrix = entry_matrix(c);
  else
    std::memcpy(v.values, c.values, sizeof v.values);
  return v;
}

void write_value(const PSXMotionEntry &c, const PSXMotionValue &v) {
  switch (c.kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_TRANSLATION:
      // For a translation entry the flag is 0, which leaves the rotation in guest memory alone.
      psx_motion_write_matrix(c.address, &v.matrix, c.kind == PSX_MOTION_MATRIX);
      break;
    case PSX_MOTION_ROTATION:
      for (int i = 0; i < 9; i++) psx_mod_write_half(c.address + 2 * i, (uint16_t)v.matrix.m[i]);
      break;
    case PSX_MOTION_LONG_VECTOR:
      for (int i = 0; i < 3; i++) psx_mod_write_word(c.address + 4 * i, (uint32_t)v.values[i]);
      break;
    case PSX_MOTION_SHORT_VECTOR:
      for (int i = 0; i < 3; i++) psx_mod_write_half(c.address + 2 * i, (uint16_t)v.values[i]);
      break;
    case PSX_MOTION_ANGLES:
      for (int i = 0; i < 3; i++) psx_mod_write_half(c.address + 2 * i, (uint16_t)(v.values[i] & 0xFFF));
      break;
    case PSX_MOTION_WORD:
      psx_mod_write_word(c.address, (uint32_t)v.values[0]);
      break;
  }
}

}  // namespace

// ---- sets ------------------------------------------------------------------------------

PSXMotionSet *psx_motion_set_create(uint32_t capacity) {
  if (capacity == 0) return nullptr;
  auto *set = (PSXMotionSet *)std::calloc(1, sizeof(PSXMotionSet));
  if (!set) return nullptr;
  set->capacity = capacity;
  set->entries[0] = (PSXMotionEntry *)std::calloc(capacity, sizeof(PSXMotionEntry));
  set->entries[1] = (PSXMotionEntry *)std::calloc(capacity, sizeof(PSXMotionEntry));
  set->pairs = (uint32_t(*)[2])std::calloc(capacity, sizeof *set->pairs);
  if (!set->entries[0] || !set->entries[1] || !set->pairs) {
    // The set came from calloc, so an array that failed is null, and free accepts null.
    psx_motion_set_destroy(set);
    return nullptr;
  }
  return set;
}

void psx_motion_set_destroy(PSXMotionSet *set) {
  if (!set) return;
  std::free(set->entries[0]);
  std::free(set->entries[1]);
  std::free(set->pairs);
  std::free(set);
}

// Forgets both frames but keeps the memory. Tracking is refused until the next psx_motion_begin,
// and the frame begun then has no previous one, so nothing blends across the break.
void psx_motion_invalidate(PSXMotionSet *set) {
  if (!set) return;
  set->has_previous = 0;
  set->active[0] = set->active[1] = 0;
  set->count[0] = set->count[1] = 0;
  set->pair_count = set->frame_delta = 0;
}

void psx_motion_begin(PSXMotionSet *set, uint32_t frame) {
  if (!set) return;
  // Must be read before the flip, while current still names the frame just finished.
  set->has_previous = set->active[set->current];
  set->current ^= 1;
  const uint32_t c = set->current;
  set->count[c] = 0;
  set->frame[c] = frame;
  set->active[c] = 1;
  set->sorted[c] = 0;
  set->pair_count = set->frame_delta = 0;
}

int psx_motion_track(PSXMotionSet *set, int kind, uint32_t address, uint32_t key) {
  // Returns 0 for an unknown kind, before the first psx_motion_begin and when the list is full;
  // the entry is then not recorded.
  if (!set || kind < 1 || kind > 7) return 0;
  const uint32_t c = set->current;
  if (!set->active[c] || set->count[c] >= set->capacity) return 0;
  PSXMotionEntry &e = set->entries[c][set->count[c]];
  // The slot still holds an entry from an earlier frame. Clearing it gives the fields that
  // read_entry leaves out a value of 0.
  e = PSXMotionEntry{};
  e.address = address;
  e.key = key;
  e.kind = (uint8_t)kind;
  e.seq = set->count[c]++;
  read_entry(e);
  set->sorted[c] = 0;
  return 1;
}

uint32_t psx_motion_prepare(PSXMotionSet *set, const PSXMotionLimits *limits, PSXMotionPrepareStats *stats) {
  PSXMotionPrepareStats s{};
  if (!set || !set->active[set->current]) {
    if (stats) *stats = s;
    return 0;
  }
  set->pair_count = set->frame_delta = 0;
  const uint32_t c = set->current, p = c ^ 1;
  // The current list is sorted even when no pairs can follow, which drops duplicates before the
  // entries are counted.
  sort_entries(set, (int)c);
  s.entries = set->count[c];
  // The subtraction is unsigned, so going back from frame 10 to 8 gives 4294967294 and is refused
  // like a gap of more than 8 frames. The same frame number twice gives 0 and is refused too.
  const uint32_t delta = set->frame[c] - set->frame[p];
  if (!set->has_previous || !set->active[p] || delta < 1 || delta > 8) {
    s.unmatched = set->count[c];
    if (stats) *stats = s;
    return 0;
  }
  set->frame_delta = delta;
  sort_entries(set, (int)p);
  // The distance limit is per frame and grows with the gap: 100 over two frames allows 200. The
  // angle limit is not scaled.
  const double max_distance = limits && limits->max_distance > 0 ? delta * limits->max_distance : INFINITY;
  const bool angle_given = limits && limits->max_angle > 0;
  const double max_angle = angle_given ? limits->max_angle : kPi;
  const PSXMotionEntry *prev = set->entries[p], *cur = set->entries[c];
  // One merge pass is enough because both lists have the same order, so j has no need to go back.
  // The key must match as well as address and kind, which keeps a reused address from blending two
  // different objects. A differing key counts as unmatched, a pair beyond the limits as rejected.
  uint32_t j = 0;
  for (uint32_t i = 0; i < set->count[c]; i++) {
    while (j < set->count[p] && entry_before(prev[j], cur[i])) j++;
    const bool match = j < set->count[p] && !entry_before(cur[i], prev[j]) && prev[j].key == cur[i].key;
    if (!match) {
      s.unmatched++;
    } else if (!within_limits(prev[j], cur[i], max_distance, max_angle, angle_given)) {
      s.rejected++;
    } else {
      set->pairs[set->pair_count][0] = j;
      set->pairs[set->pair_count][1] = i;
      set->pair_count++;
    }
  }
  s.pairs = set->pair_count;
  s.frame_delta = delta;
  if (stats) *stats = s;
  return set->pair_count;
}

void psx_motion_apply(PSXMotionSet *set, double t) {
  // Entries without a pair are not written, so the guest keeps its own values there.
  if (!set || set->pair_count == 0) return;
  const uint32_t c = set->current, p = c ^ 1;
  for (uint32_t k = 0; k < set->pair_count; k++) {
    const PSXMotionEntry &prev = set->entries[p][set->pairs[k][0]];
    const PSXMotionEntry &cur = set->entries[c][set->pairs[k][1]];
    write_value(cur, blend_entry(prev, cur, t));
  }
}

// Returns 1 for a blended value, 0 for the entry's own value when it has no pair, and 0xFFFFFFFF
// when the address and kind are not tracked, in which case out is untouched.
uint32_t psx_motion_blend_at(const PSXMotionSet *set, int kind, uint32_t address, double t, PSXMotionValue *out) {
  if (!set || !out) return 0xFFFFFFFFu;
  const uint32_t c = set->current;
  if (!set->active[c]) return 0xFFFFFFFFu;
  const PSXMotionEntry *cur = set->entries[c];
  const uint32_t n = set->count[c];
  // Before psx_motion_prepare the list is in recording order. Searching from the end finds the
  // latest recording, the one sort_entries would keep.
  if (!set->sorted[c]) {
    for (uint32_t i = n; i-- > 0;)
      if (cur[i].address == address && cur[i].kind == kind) return *out = own_value(cur[i]), 0;
    return 0xFFFFFFFFu;
  }
  PSXMotionEntry probe{};
  probe.address = address;
  probe.kind = (uint8_t)kind;
  // The binary search gives the first entry not before the probe, which may be a different one, so
  // address and kind are compared again.
  const PSXMotionEntry *at = std::lower_bound(cur, cur + n, probe, entry_before);
  if (at == cur + n || at->address != address || at->kind != kind) return 0xFFFFFFFFu;
  const uint32_t index = (uint32_t)(at - cur);
  for (uint32_t k = 0; k < set->pair_count; k++)
    if (set->pairs[k][1] == index) return *out = blend_entry(set->entries[c ^ 1][set->pairs[k][0]], *at, t), 1;
  *out = own_value(*at);
  return 0;
}

// Reads the layout that read_entry uses and skips the two bytes at offset 18;
// psx_motion_write_matrix leaves those bytes unwritten.
void psx_motion_read_matrix(uint32_t address, PSXMotionMatrix *out) {
  if (!out) return;
  for (int i = 0; i < 9; i++) out->m[i] = (int16_t)psx_mod_read_half(address + 2 * i);
  for (int i = 0; i < 3; i++) out->t[i] = (int32_t)psx_mod_read_word(address + 20 + 4 * i);
}

void psx_motion_write_matrix(uint32_t address, const PSXMotionMatrix *matrix, int write_rotation) {
  if (!matrix) return;
  if (write_rotation)
    for (int i = 0; i < 9; i++) psx_mod_write_half(address + 2 * i, (uint16_t)matrix->m[i]);
  for (int i = 0; i < 3; i++) psx_mod_write_word(address + 20 + 4 * i, (uint32_t)matrix->t[i]);
}

// Returns 1 for a blend. If the rotations cannot be blended, out becomes b, translation included,
// and the result is 0; a null argument also gives 0 but writes nothing. The blend is built in a
// local, so out may be the same matrix as a or b.
int psx_motion_blend_matrix(const PSXMotionMatrix *a, const PSXMotionMatrix *b, double t, double max_angle,
                            PSXMotionMatrix *out) {
  if (!a || !b || !out) return 0;
  PSXMotionMatrix r;
  if (!blend_rotation(a->m, b->m, t, max_angle, r.m)) {
    *out = *b;
    return 0;
  }
  for (int i = 0; i < 3; i++) r.t[i] = lerp(a->t[i], b->t[i], t);
  *out = r;
  return 1;
}
