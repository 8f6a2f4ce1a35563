// The promises every snapshot reader keeps, checked on one input: an image it refuses
// changes nothing; an image it takes writes back as an image it takes again (the same
// bytes), also after the device has run on from it; the whole-image check agrees with
// the reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

struct FuzzSnapshotReader {
  uint32_t (*bytes)();
  void (*write)(uint8_t *buffer);
  int (*validate)(const uint8_t *data, uint32_t size);  // may be null
  int (*read)(const uint8_t *data, uint32_t size);
  void (*run)();  // the device going on from a restored state
};

// The reader's image of the device into `out`. The buffers are kept between inputs: a
// device image holds the sound RAM (512 KiB), and allocating and zeroing one for every
// image would cost more than the checks themselves.
inline const std::vector<uint8_t> &fuzz_snapshot_take(const FuzzSnapshotReader &r, std::vector<uint8_t> &out) {
  out.resize(r.bytes());
  r.write(out.data());
  return out;
}

inline void fuzz_snapshot_check(const FuzzSnapshotReader &r, const std::vector<uint8_t> &image) {
  static std::vector<uint8_t> before, taken, again;
  fuzz_snapshot_take(r, before);
  const int valid = r.validate ? r.validate(image.data(), (uint32_t)image.size()) : -1;
  if (!r.read(image.data(), (uint32_t)image.size())) {
    FUZZ_CHECK(valid != 1);
    FUZZ_CHECK(fuzz_snapshot_take(r, again) == before);
    return;
  }
  FUZZ_CHECK(valid != 0);
  fuzz_snapshot_take(r, taken);
  FUZZ_CHECK(r.read(taken.data(), (uint32_t)taken.size()) == 1);
  FUZZ_CHECK(fuzz_snapshot_take(r, again) == taken);
  r.run();
  fuzz_snapshot_take(r, again);
  FUZZ_CHECK(r.read(again.data(), (uint32_t)again.size()) == 1);
}

// The input as it is (any size), then cut or padded to the image's size, so that the
// fuzzer's changes reach the fields of a whole image.
inline void fuzz_snapshot_input(const FuzzSnapshotReader &r, const uint8_t *data, size_t size) {
  static std::vector<uint8_t> image;
  image.assign(data, data + size);
  fuzz_snapshot_check(r, image);
  image.resize(r.bytes());
  fuzz_snapshot_check(r, image);
}
