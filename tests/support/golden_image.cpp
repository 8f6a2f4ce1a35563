// Golden images: PNG files read and written through stb, compared pixel by pixel.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "tests/support/golden_image.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "runtime/support/psx_switch.h"

// Goes by shifts, so the result doesn't depend on the machine's byte order: 0x80112233 becomes the
// bytes 11 22 33 80.
std::vector<uint8_t> psx_test_argb_to_rgba(const std::vector<uint32_t> &argb) {
  std::vector<uint8_t> rgba(argb.size() * 4);
  for (size_t i = 0; i < argb.size(); i++) {
    rgba[i * 4] = (uint8_t)(argb[i] >> 16);
    rgba[i * 4 + 1] = (uint8_t)(argb[i] >> 8);
    rgba[i * 4 + 2] = (uint8_t)argb[i];
    rgba[i * 4 + 3] = (uint8_t)(argb[i] >> 24);
  }
  return rgba;
}

bool psx_test_read_png(const std::string &path, std::vector<uint8_t> *rgba, int *w, int *h) {
  int channels = 0;
  // The last argument asks for four channels whatever the file has, which is why the size below is
  // w * h * 4 and `channels` goes unused.
  uint8_t *data = stbi_load(path.c_str(), w, h, &channels, 4);
  if (!data) return false;
  rgba->assign(data, data + (size_t)*w * *h * 4);
  stbi_image_free(data);
  return true;
}

std::string psx_test_golden_rgba(const std::string &dir, const std::string &name, const std::vector<uint8_t> &rgba,
                                 int w, int h) {
  std::string path = dir + "/" + name + ".png";
  if (psx_switch_on(PSX_SW_UPDATE_GOLDEN)) {
    std::filesystem::create_directories(dir);
    if (!stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4)) return "cannot write " + path;
    return "";
  }
  std::vector<uint8_t> want;
  int gw = 0, gh = 0;
  if (!psx_test_read_png(path, &want, &gw, &gh)) return "cannot read " + path + " (regenerate with PSX_UPDATE_GOLDEN=1)";
  // Must come before the pixel loop, which uses the caller's w and h to index the golden image
  // too. `rgba` itself is taken to hold w * h * 4 bytes.
  if (gw != w || gh != h)
    return "size " + std::to_string(gw) + "x" + std::to_string(gh) + " expected " + std::to_string(w) + "x" +
           std::to_string(h);
  std::string diff;
  int bad = 0;
  for (int i = 0; i < w * h; i++) {
    if (std::equal(rgba.begin() + i * 4, rgba.begin() + i * 4 + 4, want.begin() + i * 4)) continue;
    // Every differing pixel is counted but only the first five are listed, which keeps the message
    // short. In a picture 320 wide, i = 645 is reported as (5,2).
    if (bad++ < 5) diff += "(" + std::to_string(i % w) + "," + std::to_string(i / w) + ") ";
  }
  return bad ? std::to_string(bad) + " pixels differ from " + name + ": " + diff : "";
}

PsxPicture::PsxPicture(const std::string &png_path) {
  // With both sizes zero the clipped loops of count() and differing() never run, so an unreadable
  // picture has no pixel of any colour, and two unreadable ones do not differ.
  if (!psx_test_read_png(png_path, &rgba, &w, &h)) rgba.clear(), w = h = 0;
}

int PsxPicture::count(int x0, int y0, int x1, int y1, uint32_t colour, int tolerance) const {
  int n = 0;
  // The box is clipped to the picture, so it may reach outside it; the part outside counts
  // nothing.
  for (int y = std::max(0, y0); y < std::min(h, y1); y++)
    for (int x = std::max(0, x0); x < std::min(w, x1); x++) {
      const uint8_t *p = &rgba[((size_t)y * w + x) * 4];
      bool near = true;
      // k = 0, 1, 2 shifts by 16, 8, 0 to take red, green and blue; alpha is ignored. For red 0x10
      // and a tolerance of 2, 0x12 is near and 0x13 is not.
      for (int k = 0; k < 3; k++) near = near && std::abs(p[k] - (int)((colour >> (16 - 8 * k)) & 255)) <= tolerance;
      n += near;
    }
  return n;
}

int PsxPicture::differing(const PsxPicture &other, int x0, int y0, int x1, int y1) const {
  // Pictures of different sizes can't share an index, so the whole box counts as differing,
  // unclipped: a 10 x 4 box gives 40.
  if (other.w != w || other.h != h) return (x1 - x0) * (y1 - y0);
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(h, y1); y++)
    for (int x = std::max(0, x0); x < std::min(w, x1); x++) {
      const size_t at = ((size_t)y * w + x) * 4;
      n += rgba[at] != other.rgba[at] || rgba[at + 1] != other.rgba[at + 1] || rgba[at + 2] != other.rgba[at + 2];
    }
  return n;
}
