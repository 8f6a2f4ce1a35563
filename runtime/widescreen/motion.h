// Motion tracking and matrix blending: transforms that guest code keeps in guest memory
// (GTE matrices with translation, vectors, angle triples, words) recorded frame after
// frame, each paired with the same value of the previous recorded frame, and values
// blended between the two written back or handed to a caller. The rotation blend (a
// quaternion slerp of 4.12 matrices with orthonormality and reflection checks) also
// serves projection capture and replay.
#pragma once
#include <cstdint>

// A GTE matrix as guest code keeps it: nine 4.12 rotation elements row by row, then the
// translation. In guest memory two bytes of padding follow the ninth element, so the
// translation words are at +20, +24 and +28.
struct PSXMotionMatrix {
  int16_t m[9];
  int32_t t[3];
};

enum PSXMotionKind : uint8_t {
  PSX_MOTION_MATRIX = 1,        // a PSXMotionMatrix; rotation and translation blended
  PSX_MOTION_TRANSLATION = 2,   // a PSXMotionMatrix; only its translation blended and written
  PSX_MOTION_LONG_VECTOR = 3,   // three words at +0, +4, +8
  PSX_MOTION_SHORT_VECTOR = 4,  // three signed halfwords at +0, +2, +4
  PSX_MOTION_ANGLES = 5,        // three signed halfwords of 12-bit angles (4096 a full turn)
  PSX_MOTION_WORD = 6,          // one word
  PSX_MOTION_ROTATION = 7,      // nine signed halfwords, a rotation without translation
};

struct PSXMotionEntry {
  uint32_t address, key, seq;
  uint8_t kind;
  int32_t values[8];
  int16_t m8;
  int32_t t[3];
};

struct PSXMotionSet {
  uint32_t capacity;
  PSXMotionEntry *entries[2];
  uint32_t count[2];
  uint32_t frame[2];
  uint32_t active[2];
  uint32_t sorted[2];
  uint32_t current;
  uint32_t has_previous;
  uint32_t (*pairs)[2];  // (previous index, current index)
  uint32_t pair_count;
  uint32_t frame_delta;
};

// Limits of a pairing: the translation distance per frame (0 or less: unlimited) and the
// rotation angle in radians (0 or less: pi).
struct PSXMotionLimits {
  double max_distance, max_angle;
};

struct PSXMotionPrepareStats {
  uint32_t entries, pairs, rejected, unmatched, frame_delta;
};

// What psx_motion_blend_at hands out: a matrix for kinds 1, 2 and 7, values otherwise.
union PSXMotionValue {
  PSXMotionMatrix matrix;
  int32_t values[3];
};

// FNV-1a 32 over the three values' twelve little-endian bytes: a key for a tracked value.
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c);
PSXMotionSet *psx_motion_set_create(uint32_t capacity);
void psx_motion_set_destroy(PSXMotionSet *set);
void psx_motion_invalidate(PSXMotionSet *set);
void psx_motion_begin(PSXMotionSet *set, uint32_t frame);
int psx_motion_track(PSXMotionSet *set, int kind, uint32_t address, uint32_t key);
uint32_t psx_motion_prepare(PSXMotionSet *set, const PSXMotionLimits *limits, PSXMotionPrepareStats *stats);
void psx_motion_apply(PSXMotionSet *set, double t);
// 1 blended, 0 the current value unblended, 0xFFFFFFFF not found.
uint32_t psx_motion_blend_at(const PSXMotionSet *set, int kind, uint32_t address, double t, PSXMotionValue *out);
void psx_motion_read_matrix(uint32_t address, PSXMotionMatrix *out);
void psx_motion_write_matrix(uint32_t address, const PSXMotionMatrix *matrix, int write_rotation);
// 1 with the rotation slerped from a to b at t (at most `max_angle` radians apart; pi when
// 0 or less) and the translation interpolated; 0 with b's rotation and translation.
int psx_motion_blend_matrix(const PSXMotionMatrix *a, const PSXMotionMatrix *b, double t, double max_angle,
                            PSXMotionMatrix *out);
