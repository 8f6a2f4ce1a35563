// The launcher's artwork: the image decoder and GL texture upload, and the visit's one set
// of artwork (box art, verdict badges, the profile's pad, brand, memory card, transfer pak
// and cartridge images), each "no image" (id 0) when its file is absent.
#include "launcher/ui/launcher_art.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_frame.h"
#include "runtime/content/texture_image.h"
#include "runtime/platform/plat_files.h"

// Launcher artwork is small; anything beyond this is not an image of ours.
constexpr uint64_t kImageFileBytes = 0x1000000;
// This is 64 MiB, room for a 4096 x 4096 image at 4 bytes a pixel. It limits the decoded size
// apart from the file's own limit, because a small compressed file can unpack to a very large
// image.
constexpr uint64_t kImageRgbaBytes = 0x4000000;

uint8_t *launcher_image_load_rgba(const char *path, int *out_width, int *out_height) {
  // Both outputs are zeroed before the first check, so every failing return leaves 0 x 0 and the
  // caller can't read a stale size.
  if (out_width) *out_width = 0;
  if (out_height) *out_height = 0;
  if (!path || !*path) return nullptr;
  std::vector<uint8_t> bytes;
  std::string err;
  DecodedTextureImage image;
  if (!plat_read_file(path, &bytes, &err, kImageFileBytes) ||
      !texture_image_decode_any(bytes.data(), bytes.size(), kImageRgbaBytes, image) || image.width == 0 ||
      image.height == 0)
    return nullptr;
  // The decoded pixels belong to a local object that dies on return, so they are copied into a
  // malloc block, which matches the std::free in launcher_image_free.
  uint8_t *pixels = (uint8_t *)std::malloc(image.pixels.size());
  if (!pixels) return nullptr;
  std::memcpy(pixels, image.pixels.data(), image.pixels.size());
  if (out_width) *out_width = (int)image.width;
  if (out_height) *out_height = (int)image.height;
  return pixels;
}

void launcher_image_free(uint8_t *pixels) { std::free(pixels); }

void launcher_image_colorkey(uint8_t *rgba, int width, int height, int tolerance) {
  if (!rgba || width <= 0 || height <= 0) return;
  const int t = std::max(0, tolerance);
  const uint8_t key[3] = {rgba[0], rgba[1], rgba[2]};
  // The casts come before the product, so it is computed in size_t and not in int.
  for (size_t i = 0; i < (size_t)width * (size_t)height; i++) {
    uint8_t *px = rgba + i * 4;
    // The bytes are promoted to int, so a difference may be negative before abs. With a key of 10,
    // 10, 10 and tolerance 24, a pixel of 34, 0, 10 becomes transparent and one of 35, 10, 10
    // stays.
    if (std::abs(px[0] - key[0]) <= t && std::abs(px[1] - key[1]) <= t && std::abs(px[2] - key[2]) <= t) px[3] = 0;
  }
}

// A negative tolerance means no colour key. The slot is reset without deleting a texture it
// already holds, so a loaded slot has to go through launcher_texture_free before it is loaded
// again.
static LauncherTexture *texture_load(LauncherTexture *t, const char *path, int tolerance) {
  if (!t) return t;
  *t = LauncherTexture{};
  int w = 0, h = 0;
  uint8_t *rgba = launcher_image_load_rgba(path, &w, &h);
  if (!rgba) return t;
  if (tolerance >= 0) launcher_image_colorkey(rgba, w, h, tolerance);
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Only level 0 is uploaded. GL's default minifying filter expects mipmaps and would leave the
  // texture incomplete, so a plain linear filter is set.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Clamping keeps linear filtering from blending the opposite edge into the border pixels.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F);  // clamp to edge
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindTexture(GL_TEXTURE_2D, 0);
  launcher_image_free(rgba);
  t->id = id;
  t->width = w;
  t->height = h;
  return t;
}

LauncherTexture *launcher_texture_load(LauncherTexture *t, const char *path) { return texture_load(t, path, -1); }

LauncherTexture *launcher_texture_load_colorkey(LauncherTexture *t, const char *path, int tolerance) {
  // Raising a negative tolerance to 0 matters here, since texture_load would otherwise skip the
  // key altogether.
  return texture_load(t, path, std::max(0, tolerance));
}

void launcher_texture_free(LauncherTexture *t) {
  // Clearing the id makes a second call do nothing. Width and height keep their old values, so the
  // id is what tells whether an image is there.
  if (!t || !t->id) return;
  const GLuint id = t->id;
  glDeleteTextures(1, &id);
  t->id = 0;
}

LauncherTexture g_boxart, g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none;
static LauncherArt s_art;
const LauncherArt &launcher_art() { return s_art; }

static std::string img(const char *name) { return asset((std::string("assets/img/") + name).c_str()); }

void launcher_art_load(const LauncherModel *m) {
  const LauncherSystemProfile *pr = m->profile;
  // The temporary string from img lives until the end of the full expression, so its c_str stays
  // valid during the call but must not be stored.
  launcher_texture_load(&g_boxart, m->box_art_path && *m->box_art_path ? m->box_art_path : img("boxart.tga").c_str());
  launcher_texture_load_colorkey(&s_art.pad, img(pr && pr->pad_image ? pr->pad_image : "pad.tga").c_str(), 24);
  // The analog and digital pads and the wordmark have no default file: when the profile names
  // none, their slots are left as they are.
  if (pr && pr->pad_image_analog) launcher_texture_load_colorkey(&s_art.pad_analog, img(pr->pad_image_analog).c_str(), 24);
  if (pr && pr->pad_image_digital)
    launcher_texture_load_colorkey(&s_art.pad_digital, img(pr->pad_image_digital).c_str(), 24);
  launcher_texture_load(&s_art.brand, img(pr && pr->brand_image ? pr->brand_image : "brand_mark.tga").c_str());
  if (pr && pr->wordmark_image) launcher_texture_load(&s_art.wordmark, img(pr->wordmark_image).c_str());
  launcher_texture_load(&g_verdict_ok, img("verdict_ok.tga").c_str());
  launcher_texture_load(&g_verdict_warn, img("verdict_warn.tga").c_str());
  launcher_texture_load(&g_verdict_bad, img("verdict_bad.tga").c_str());
  launcher_texture_load(&g_verdict_none, img("verdict_none.tga").c_str());
  launcher_texture_load(&s_art.memcard, img("memcard.png").c_str());
  launcher_texture_load(&s_art.tpak, img("tpak.tga").c_str());
  static const char *const kCarts[5] = {"cart_empty.tga", "cart_1.tga", "cart_2.tga", "cart_3.tga", "cart_4.tga"};
  for (int i = 0; i < 5; i++) launcher_texture_load(&s_art.cart[i], img(kCarts[i]).c_str());
}

void launcher_art_free() {
  // This list has to name each single texture that launcher_art_load fills, or its GL texture
  // outlives the visit.
  for (LauncherTexture *t : {&g_boxart, &s_art.pad, &s_art.pad_analog, &s_art.pad_digital, &s_art.brand, &s_art.wordmark, &g_verdict_ok,
                             &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &s_art.memcard, &s_art.tpak})
    launcher_texture_free(t);
  for (LauncherTexture &t : s_art.cart) launcher_texture_free(&t);
}
