// Decoding pictures from files (see image_file.h), through stb_image, whose one
// implementation in the program lives here.
#include "runtime/support/image_file.h"

#include <cstdio>

#define STB_IMAGE_IMPLEMENTATION
// stb_image reads this limit when it is included, so it must be defined first; a side above 8192
// then fails to load.
#define STBI_MAX_DIMENSIONS kImageFileMaxSide
#include <stb_image.h>

#include "runtime/platform/files.h"

bool image_decode_rgba(const uint8_t *data, size_t size, std::vector<uint8_t> *rgba, int *width, int *height,
                       std::string *err) {
  // The length goes to stb_image as an int, so anything above INT32_MAX has to stop before the
  // cast.
  if (!data || size == 0 || size > (size_t)INT32_MAX) {
    *err = "empty or oversized image";
    return false;
  }
  int w = 0, h = 0, channels = 0;
  // The final 4 forces RGBA output whatever the file holds; channels only receives the file's own
  // count.
  stbi_uc *pixels = stbi_load_from_memory(data, (int)size, &w, &h, &channels, 4);
  if (!pixels) {
    const char *why = stbi_failure_reason();
    *err = std::string("not a picture this program reads (") + (why ? why : "unknown") + ")";
    return false;
  }
  // Widening w first keeps the product in size_t: 8192 x 8192 x 4 is 268,435,456 bytes.
  rgba->assign(pixels, pixels + (size_t)w * h * 4);
  stbi_image_free(pixels);
  *width = w;
  *height = h;
  return true;
}

bool image_file_load_rgba(const std::string &path, std::vector<uint8_t> *rgba, int *width, int *height,
                          std::string *err) {
  std::vector<uint8_t> bytes;
  if (!plat_read_file(path, &bytes, err, 64u << 20)) return false;
  return image_decode_rgba(bytes.data(), bytes.size(), rgba, width, height, err);
}
