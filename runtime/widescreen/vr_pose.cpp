// The pose conversions of vr_pose.h: quaternion to rotation, the axis change and the
// off-axis projection of a field of view onto a target.
#include "runtime/widescreen/vr_pose.h"

#include <cmath>

namespace {

// Accepts a quaternion whose squared length is between 0.5 and 1.5 and normalises it, so slight
// drift still gives a true rotation. A zero quaternion is refused before the division. The matrix
// is row by row.
bool rotation_of(const double q[4], double r[9]) {
  for (int i = 0; i < 4; i++)
    if (!std::isfinite(q[i])) return false;
  const double n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (n < 0.5 || n > 1.5) return false;
  const double s = std::sqrt(n), x = q[0] / s, y = q[1] / s, z = q[2] / s, w = q[3] / s;
  const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                       2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                       2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
  for (int i = 0; i < 9; i++) r[i] = m[i];
  return true;
}

// a^T b
void transpose_times(const double a[9], const double b[9], double out[9]) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out[i * 3 + j] = a[0 * 3 + i] * b[0 * 3 + j] + a[1 * 3 + i] * b[1 * 3 + j] + a[2 * 3 + i] * b[2 * 3 + j];
}

// S m S with S = diag(1, -1, -1).
void axis_change(double m[9]) {
  static const double s[3] = {1, -1, -1};
  // The factor is -1 only where exactly one index is 0, so elements 1, 2, 3 and 6 change sign and
  // the rest stay.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m[i * 3 + j] *= s[i] * s[j];
}

bool positions_finite(const double a[3], const double b[3]) {
  for (int i = 0; i < 3; i++)
    if (!std::isfinite(a[i]) || !std::isfinite(b[i])) return false;
  return true;
}

// S u R^T d, each component at most 65536 in magnitude.
bool translation_of(const double r[9], const double a[3], const double b[3], double u, double out[3]) {
  static const double s[3] = {1, -1, -1};
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  for (int i = 0; i < 3; i++) {
    out[i] = s[i] * u * (r[0 * 3 + i] * d[0] + r[1 * 3 + i] * d[1] + r[2 * 3 + i] * d[2]);
    // At 100 units a metre, 700 metres along one axis gives 70000 and fails. `out` may be partly
    // written by then, so callers pass a local array.
    if (!std::isfinite(out[i]) || std::fabs(out[i]) > 65536) return false;
  }
  return true;
}

bool units_valid(double u) { return std::isfinite(u) && u >= 1 && u <= 65536; }

}  // namespace

int vr_pose_to_view(const double ref_orientation[4], const double ref_position[3], const double eye_orientation[4],
                    const double eye_position[3], const double fov[4], double u, uint32_t w, uint32_t h,
                    PsxVrView *out) {
  double p[9], q[9];
  if (!out || !rotation_of(ref_orientation, p) || !rotation_of(eye_orientation, q)) return 0;
  if (w < 1 || w > 1024 || h < 1 || h > 512 || !units_valid(u) || !positions_finite(ref_position, eye_position)) return 0;
  // Stays short of a quarter turn (about 1.5708), where the tangent runs off to infinity.
  for (int i = 0; i < 4; i++)
    if (!std::isfinite(fov[i]) || std::fabs(fov[i]) >= 1.56) return 0;
  const double tl = std::tan(fov[0]), tr = std::tan(fov[1]), tu = std::tan(fov[2]), td = std::tan(fov[3]);
  // Requires right beyond left and up beyond down, with enough width and height that the divisions
  // below stay bounded.
  if (tr - tl <= 0.05 || tu - td <= 0.05) return 0;
  double r[9], t[3];
  // The eye's pose in the reference's axes: the inverse of the reference rotation times the eye's.
  // The translation below uses the same reference rotation and must stay paired with it.
  transpose_times(p, q, r);
  axis_change(r);
  if (!translation_of(p, eye_position, ref_position, u, t)) return 0;
  const double fx = w / (tr - tl), fy = h / (tu - td);
  // The offsets are the optical axis's distance from the target's centre. With tangents -1 and 0.6
  // on a width of 320, the focal length is 200 and the axis lies at 200, so the offset is 40. A
  // symmetric field gives 0.
  const double proj[4] = {fx, fy, -tl * fx - w / 2.0, tu * fy - h / 2.0};
  // Filled locally, so a projection refused below leaves `*out` untouched.
  PsxVrView v{};
  v.size = 76;
  for (int i = 0; i < 9; i++) v.rotation[i] = (int32_t)std::lround(r[i] * 4096);
  for (int i = 0; i < 3; i++) v.translation[i] = (int32_t)std::lround(t[i]);
  v.flags = 1;
  for (int i = 0; i < 4; i++) {
    // Keeps the 16.16 value within 32 bits: 32767 * 65536 is 2147418112.
    if (!std::isfinite(proj[i]) || std::fabs(proj[i]) > 32767) return 0;
    v.projection[i] = (int32_t)std::lround(proj[i] * 65536);
  }
  *out = v;
  return 1;
}

int vr_pose_to_transform(const double first_orientation[4], const double first_position[3],
                         const double second_orientation[4], const double second_position[3], double u,
                         double rotation[9], double translation[3]) {
  double p[9], q[9];
  if (!rotation || !translation || !rotation_of(first_orientation, p) || !rotation_of(second_orientation, q)) return 0;
  if (!units_valid(u) || !positions_finite(first_position, second_position)) return 0;
  double r[9], t[3];
  // The same arithmetic as vr_pose_to_view with the second pose as the reference and the first as
  // the eye, but the results stay unrounded doubles.
  transpose_times(q, p, r);
  axis_change(r);
  if (!translation_of(q, first_position, second_position, u, t)) return 0;
  // Written only after every check has passed, so a failed call changes neither output.
  for (int i = 0; i < 9; i++) rotation[i] = r[i];
  for (int i = 0; i < 3; i++) translation[i] = t[i];
  return 1;
}
