// The scenes of the rasteriser's golden images, each drawn through the GPU model onto
// whatever backend is active; the rasteriser tests compare them with their images and the
// OpenGL renderer's tests with the rasteriser.
#pragma once
#include <string>

struct RasterGoldenScene {
  const char *name;  // tests/raster/golden/<name>.png
  int x, y, w, h;    // the VRAM area of the image
  void (*draw)();    // from a reset GPU with the whole of VRAM as drawing area
};

extern const RasterGoldenScene kRasterGoldenScenes[];
extern const int kRasterGoldenSceneCount;
// The scene of that name (a test programming error when absent).
const RasterGoldenScene &raster_golden_scene(const char *name);
// Draws the scene on the software backend after a reset and compares it with its image
// (see raster_golden): empty on a match.
std::string raster_draw_golden(const char *name);
