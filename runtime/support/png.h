// The program's PNG writer: 8-bit RGB or RGBA images in stored (uncompressed) deflate blocks
// inside a valid zlib stream, so it needs no compression library. Screenshots, captures
// and the headless picture are all written through it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Encodes width x height pixels of R, G, B bytes (rows top to bottom, packed) as a PNG
// file image in *out. False when memory ran out or the image is too large for one chunk.
bool png_encode_rgb(const uint8_t *rgb, uint32_t width, uint32_t height, std::vector<uint8_t> *out);
// The same for 3 (RGB) or 4 (RGBA, colour type 6) bytes a pixel.
bool png_write_channels(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t channels,
                        std::vector<uint8_t> *out);
// Writes the image to `path` through a temporary file and a rename, so a reader never
// sees half a picture; 0 and the reason in *err on failure.
int png_save_rgb(const std::string &path, const uint8_t *rgb, uint32_t width, uint32_t height, std::string *err);
// Writes a present screenshot as a new PNG file `name` (a bare file name) in `folder`:
// an existing file is never replaced and nothing is written outside the folder. 0 and
// the reason on failure ("no screenshots folder" when `folder` is empty).
int png_save_shot(const std::string &folder, const std::string &name, const uint8_t *rgb, uint32_t width,
                  uint32_t height, std::string *err);
