// The launcher's artwork: images decoded to RGBA and uploaded as GL textures (with the
// colour key that turns an artwork's background transparent), and the one set of artwork a
// visit shows, loaded when the frame loop starts and freed when it ends.
#pragma once
#include <cstdint>

struct LauncherModel;

struct LauncherTexture {
  uint32_t id = 0;  // 0: no image
  int32_t width = 0, height = 0;
};

// width x height x 4 bytes (rows top first) released with launcher_image_free; null for
// a file that cannot be read or decoded.
uint8_t *launcher_image_load_rgba(const char *path, int *out_width, int *out_height);
void launcher_image_free(uint8_t *pixels);
// Pixels whose red, green and blue are each within `tolerance` (below 0 taken as 0) of
// the top-left pixel's get alpha 0; the top-left pixel always does.
void launcher_image_colorkey(uint8_t *rgba, int width, int height, int tolerance);
LauncherTexture *launcher_texture_load(LauncherTexture *texture, const char *path);
LauncherTexture *launcher_texture_load_colorkey(LauncherTexture *texture, const char *path, int tolerance);
void launcher_texture_free(LauncherTexture *texture);

// The artwork the frame loop loads for a visit, each "no image" when its file is absent.
extern LauncherTexture g_boxart, g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none;
// The profile's artwork the frame and the dashboard draw: the pad in its plain, analog and
// digital forms, the header's brand mark and wordmark, the memory card, the transfer pak
// and the cartridge kinds (empty, then kinds 1..4).
struct LauncherArt {
  LauncherTexture pad, pad_analog, pad_digital, brand, wordmark, memcard, tpak, cart[5];
};
const LauncherArt &launcher_art();
// The model's box art (else the shipped one) and the profile's artwork, under a current
// GL context; the free gives every texture back.
void launcher_art_load(const LauncherModel *model);
void launcher_art_free();
