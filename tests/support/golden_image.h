// Golden images: pictures compared with PNG files kept in the source tree; screenshots
// read as pictures and checked by the colours in their boxes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// RGBA bytes of 0xAARRGGBB pixels.
std::vector<uint8_t> psx_test_argb_to_rgba(const std::vector<uint32_t> &argb);
// Reads a PNG file as RGBA bytes; false when it cannot be read.
bool psx_test_read_png(const std::string &path, std::vector<uint8_t> *rgba, int *w, int *h);
// Compares w x h RGBA bytes with <dir>/<name>.png; with PSX_UPDATE_GOLDEN=1 the image is
// written there instead. Returns an empty string on a match, else what differs.
std::string psx_test_golden_rgba(const std::string &dir, const std::string &name, const std::vector<uint8_t> &rgba,
                                 int w, int h);

// A picture read from a PNG file (empty when it cannot be read), and what a screen check
// asks of it: the pixels of a box [x0, x1) x [y0, y1) within `tolerance` of each channel
// of a 0xRRGGBB colour, and those that differ from another picture's.
struct PsxPicture {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  explicit PsxPicture(const std::string &png_path);
  int count(int x0, int y0, int x1, int y1, uint32_t colour, int tolerance = 0) const;
  int differing(const PsxPicture &other, int x0, int y0, int x1, int y1) const;
};
