// Writes the sample game's texture packs, one in each layout, from the texture its disc
// carries (DATA/TEX.BIN: "PTEX", width and height, 16 palette entries, 4-bit texels):
//
//   OUTDIR/indexed/  "<texture CRC>-<palette CRC>.png" and a Hashes.ini naming it
//   OUTDIR/keyed/    replacements/<name of the upload>.png and an empty dumps folder
//
// Each replacement is the cube's texture at 4 times its size, drawn as a bold pattern of
// two colours per layout (magenta and yellow for the hash-named pack, cyan and orange
// for the name-keyed one) so a picture shows at once which pack drew it.
//
// Usage: mkhdpacks TEX_BIN OUTDIR
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/content/hd_texture_pack.h"
#include "runtime/content/keyed_texture_pack.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/png.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScale = 4;

struct Texture {
  uint32_t size = 0;               // texels a side
  std::vector<uint16_t> palette;   // 16 entries
  std::vector<uint16_t> words;     // size / 4 words a row, as the game uploads them
};

bool read_texture(const std::string &path, Texture &t) {
  std::vector<uint8_t> bytes;
  std::string err;
  if (!plat_read_file(path, &bytes, &err, 1 << 20) || bytes.size() < 40 || std::string(bytes.begin(), bytes.begin() + 4) != "PTEX")
    return false;
  const uint32_t w = bytes[4] | bytes[5] << 8, h = bytes[6] | bytes[7] << 8;
  if (w != h || w == 0 || w % 4 || bytes.size() < 40 + (size_t)w * h / 2) return false;
  t.size = w;
  for (int i = 0; i < 16; i++) t.palette.push_back((uint16_t)(bytes[8 + 2 * i] | bytes[9 + 2 * i] << 8));
  for (size_t i = 0; i < (size_t)w * h / 4; i++) t.words.push_back((uint16_t)(bytes[40 + 2 * i] | bytes[41 + 2 * i] << 8));
  return true;
}

// A checkerboard of 8 native texels a square with a white frame 2 native texels wide.
std::vector<uint8_t> pattern(uint32_t side, const uint8_t a[3], const uint8_t b[3]) {
  std::vector<uint8_t> px((size_t)side * side * 4);
  const uint32_t square = 8 * kScale, frame = 2 * kScale;
  for (uint32_t y = 0; y < side; y++)
    for (uint32_t x = 0; x < side; x++) {
      uint8_t *p = &px[((size_t)y * side + x) * 4];
      const bool edge = x < frame || y < frame || x >= side - frame || y >= side - frame;
      const uint8_t *c = ((x / square + y / square) & 1) ? b : a;
      static const uint8_t white[3] = {255, 255, 255};
      if (edge) c = white;
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  return px;
}

bool write_png(const fs::path &path, const std::vector<uint8_t> &rgba, uint32_t side) {
  std::vector<uint8_t> file;
  std::string err;
  fs::create_directories(path.parent_path());
  if (png_write_channels(rgba.data(), side, side, 4, &file) && plat_write_file_atomic(path.string(), file.data(), file.size(), &err))
    return true;
  std::fprintf(stderr, "mkhdpacks: cannot write %s %s\n", path.string().c_str(), err.c_str());
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkhdpacks TEX_BIN OUTDIR\n");
    return 2;
  }
  Texture t;
  if (!read_texture(argv[1], t)) {
    std::fprintf(stderr, "mkhdpacks: %s is not a PTEX texture\n", argv[1]);
    return 1;
  }
  const fs::path out(argv[2]);
  const uint32_t side = t.size * kScale;

  const uint32_t texture_crc = hd_texture_crc32_words_le(t.words.data(), t.words.size());
  const uint32_t palette_crc = hd_texture_crc32_words_le(t.palette.data(), t.palette.size());
  char name[64];
  std::snprintf(name, sizeof name, "%08x-%08x", texture_crc, palette_crc);
  static const uint8_t kMagenta[3] = {255, 0, 255}, kYellow[3] = {255, 255, 0};
  if (!write_png(out / "indexed" / (std::string(name) + ".png"), pattern(side, kMagenta, kYellow), side)) return 1;
  std::string err;
  if (!plat_write_file_atomic((out / "indexed" / "Hashes.ini").string(), std::string(name) + " = cube stones\n", &err))
    return 1;

  KeyedTextureKey key = {};
  key.hash = keyed_texture_hash_words_le(t.words.data(), t.words.size());
  key.palette_hash = keyed_texture_hash_words_le(t.palette.data(), t.palette.size());
  key.source_width = (uint16_t)(t.size / 4);
  key.source_height = (uint16_t)t.size;
  key.width = key.height = (uint16_t)t.size;
  key.mode = 0;
  key.palette_max = 15;
  char keyed_name[192];
  if (!keyed_texture_format_name(&key, keyed_name, sizeof keyed_name)) return 1;
  static const uint8_t kCyan[3] = {0, 255, 255}, kOrange[3] = {255, 128, 0};
  if (!write_png(out / "keyed" / "replacements" / (std::string(keyed_name) + ".png"), pattern(side, kCyan, kOrange), side))
    return 1;
  fs::create_directories(out / "keyed" / "dumps");
  return 0;
}
