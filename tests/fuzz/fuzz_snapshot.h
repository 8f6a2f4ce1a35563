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

inline std::vector<uint8_t> fuzz_snapshot_taken(const FuzzSnapshotReader &r) {
  std::vector<uint8_t> image(r.bytes());
  r.write(image.data());
  return image;
}

inline void fuzz_snapshot_check(const FuzzSnapshotReader &r, const std::vector<uint8_t> &image) {
  const std::vector<uint8_t> before = fuzz_snapshot_taken(r);
  const int valid = r.validate ? r.validate(image.data(), (uint32_t)image.size()) : -1;
  if (!r.read(image.data(), (uint32_t)image.size())) {
    FUZZ_CHECK(valid != 1);
    FUZZ_CHECK(fuzz_snapshot_taken(r) == before);
    return;
  }
  FUZZ_CHECK(valid != 0);
  const std::vector<uint8_t> taken = fuzz_snapshot_taken(r);
  FUZZ_CHECK(r.read(taken.data(), (uint32_t)taken.size()) == 1);
  FUZZ_CHECK(fuzz_snapshot_taken(r) == taken);
  r.run();
  const std::vector<uint8_t> later = fuzz_snapshot_taken(r);
  FUZZ_CHECK(r.read(later.data(), (uint32_t)later.size()) == 1);
}

// The input as it is (any size), then cut or padded to the image's size, so that the
// fuzzer's changes reach the fields of a whole image.
inline void fuzz_snapshot_input(const FuzzSnapshotReader &r, const uint8_t *data, size_t size) {
  fuzz_snapshot_check(r, std::vector<uint8_t>(data, data + size));
  std::vector<uint8_t> image(data, data + size);
  image.resize(r.bytes());
  fuzz_snapshot_check(r, image);
}
