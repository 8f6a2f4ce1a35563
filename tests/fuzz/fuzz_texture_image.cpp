// Replacement texture images: the probe and the decoders never read out of bounds, agree
// with each other, keep to the fixed limits, decode a file to the same pixels every time,
// and leave nothing behind on failure. The budget is taken from the input's last byte so
// budget texts are reached too.
#include <cstring>
#include <string>

#include "runtime/content/texture_image.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint64_t budget = size ? (uint64_t)(data[size - 1] % 8 + 1) << 20 : 1 << 20;
  TextureImageProbe probe{};
  std::string probe_error;
  const bool probed = texture_image_probe(data, size, budget, probe, probe_error);
  FUZZ_CHECK(probed == probe_error.empty());
  if (probed) {
    FUZZ_CHECK(probe.width >= 1 && probe.width <= 8192 && probe.height >= 1 && probe.height <= 8192);
    FUZZ_CHECK((uint64_t)probe.width * probe.height * 4 <= budget);
    FUZZ_CHECK(probe.format <= TEXTURE_IMAGE_WEBP);
  } else {
    FUZZ_CHECK(probe.width == 0 && probe.height == 0 && probe.format == 0);
  }

  DecodedTextureImage image;
  std::string error;
  const bool decoded = texture_image_decode(data, size, budget, image, error);
  FUZZ_CHECK(decoded == error.empty());
  if (decoded) {
    FUZZ_CHECK(probed && image.width == probe.width && image.height == probe.height);
    FUZZ_CHECK(image.pixels.size() == (size_t)image.width * image.height * 4);
    // Pixels come from the file alone: a second decode gives the same (none shows memory
    // the decoder never set).
    DecodedTextureImage again;
    FUZZ_CHECK(texture_image_decode(data, size, budget, again, error) && again.pixels == image.pixels);
  } else {
    FUZZ_CHECK(image.width == 0 && image.height == 0 && image.pixels.empty());
    // A failed probe is the decode's failure, with the same text.
    if (!probed) FUZZ_CHECK(error == probe_error);
  }

  // The pack's decoder: any image stb_image reads, within the byte limit given.
  DecodedTextureImage any;
  if (texture_image_decode_any(data, size, budget, any)) {
    FUZZ_CHECK(any.width >= 1 && any.height >= 1);
    FUZZ_CHECK(any.pixels.size() == (size_t)any.width * any.height * 4 && any.pixels.size() <= budget);
  } else {
    FUZZ_CHECK(any.width == 0 && any.pixels.empty());
  }
  return 0;
}
