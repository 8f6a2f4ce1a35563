// Helpers of the software rasteriser tests: a GPU reset onto the software backend, GP0
// packets, VRAM access, and comparison of VRAM areas with golden PNG images.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Software backend active at scale 1, wide surfaces off, GPU reset with VRAM cleared and
// the drawing area set to the whole of VRAM.
void raster_reset();
void raster_gp0(std::initializer_list<uint32_t> words);
// Uploads a w x h rectangle through GP0(A0h).
void raster_upload(int x, int y, int w, int h, const std::vector<uint16_t> &pixels);
uint16_t px(int x, int y);
// Number of VRAM pixels that differ from zero.
int raster_nonzero_count();

// Compares the VRAM area with tests/raster/golden/<name>.png (5 bits per channel and the
// mask bit in alpha); with PSX_UPDATE_GOLDEN=1 the image is written instead. Returns an
// empty string on a match, else what differs.
std::string raster_golden(const std::string &name, int x, int y, int w, int h);
// The same for ARGB pixels (24-bit display output).
std::string raster_golden_argb(const std::string &name, const std::vector<uint32_t> &argb, int w, int h);
