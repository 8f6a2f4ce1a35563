// Headset poses turned into the guest's fixed-point view: a GTE rotation in 4.12, a
// translation in guest units and projection parameters in 16.16 for a render target.
// The headset's axes (y up, z backward) become the guest's (y down, z forward).
#pragma once
#include <cstdint>

struct PsxVrView {
  uint32_t size;  // 76
  int32_t rotation[9];
  int32_t translation[3];
  uint64_t flags;  // 1
  int32_t projection[4];  // focal length x, y; centre offset x, y
};

// Orientations are quaternions (x, y, z, w), positions metres (x, y, z), the field of
// view four angles in radians (left, right, up, down).
int vr_pose_to_view(const double ref_orientation[4], const double ref_position[3], const double eye_orientation[4],
                    const double eye_position[3], const double fov[4], double units_per_meter, uint32_t width,
                    uint32_t height, PsxVrView *out);
// The transform taking the second pose's view to the first's.
int vr_pose_to_transform(const double first_orientation[4], const double first_position[3],
                         const double second_orientation[4], const double second_position[3],
                         double units_per_meter, double rotation[9], double translation[3]);
