// Pictures the program reads from files it ships or a mod names (the window icon, bezel
// artwork): the whole file decoded to 8-bit RGBA. Bad or oversized input is refused with
// a reason; nothing here keeps state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The largest picture taken, in pixels per side.
constexpr int kImageFileMaxSide = 8192;

// Decodes an image held in memory (PNG and the other formats stb_image reads) into
// `rgba` (width x height x 4 bytes); false with the reason in *err.
bool image_decode_rgba(const uint8_t *data, size_t size, std::vector<uint8_t> *rgba, int *width, int *height,
                       std::string *err);
// The same for a whole file (at most 64 MiB).
bool image_file_load_rgba(const std::string &path, std::vector<uint8_t> *rgba, int *width, int *height,
                          std::string *err);
