// Pictures a mod or the install names (the window icon, bezel artwork): any bytes decode
// to a picture within the size limit whose pixels fill it exactly, or are refused with a
// reason.
#include <string>
#include <vector>

#include "runtime/support/image_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  std::string err;
  if (image_decode_rgba(data, size, &rgba, &w, &h, &err)) {
    FUZZ_CHECK(w >= 1 && h >= 1 && w <= kImageFileMaxSide && h <= kImageFileMaxSide);
    FUZZ_CHECK(rgba.size() == (size_t)w * h * 4);
  } else {
    FUZZ_CHECK(!err.empty());
  }
  return 0;
}
