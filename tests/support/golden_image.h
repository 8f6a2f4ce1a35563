// Golden images: pictures compared with PNG files kept in the source tree.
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
