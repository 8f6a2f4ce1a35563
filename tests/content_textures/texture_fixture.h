// Pieces the texture-pack tests share: synthetic uploads and palettes in a VRAM image,
// PNG files named by their CRCs, and a pack made in a temporary folder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "runtime/content/hd_texture_pack.h"
#include "tests/support/test_support.h"

// Words of a w x h upload whose content depends on `seed`.
inline std::vector<uint16_t> upload_words(int w, int h, uint32_t seed) {
  std::vector<uint16_t> words((size_t)w * h);
  uint32_t v = seed * 2654435761u + 1;
  for (uint16_t &word : words) {
    v = v * 1103515245u + 12345u;
    word = (uint16_t)(v >> 16);
  }
  return words;
}

inline std::string key_file_name(uint32_t texture_crc, uint32_t palette_crc) {
  char name[32];
  std::snprintf(name, sizeof name, "%08x-%08x.png", texture_crc, palette_crc);
  return name;
}

inline void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// RGBA pixels of a w x h image, distinct per seed.
inline std::vector<uint8_t> image_pixels(int w, int h, uint32_t seed) {
  std::vector<uint8_t> rgba((size_t)w * h * 4);
  for (size_t i = 0; i < rgba.size(); i++) rgba[i] = (uint8_t)(i * 7 + seed * 31 + (i >> 8));
  return rgba;
}

// A PNG of `channels` channels (1 grey, 3 RGB, 4 RGBA).
inline std::vector<uint8_t> png_bytes(int w, int h, uint32_t seed, int channels = 4) {
  std::vector<uint8_t> rgba = image_pixels(w, h, seed), pixels;
  for (size_t i = 0; i < rgba.size(); i += 4) pixels.insert(pixels.end(), &rgba[i], &rgba[i] + channels);
  std::vector<uint8_t> out;
  stbi_write_png_to_func(
      [](void *context, void *data, int size) {
        auto *bytes = (std::vector<uint8_t> *)context;
        bytes->insert(bytes->end(), (uint8_t *)data, (uint8_t *)data + size);
      },
      &out, w, h, channels, pixels.data(), w * channels);
  return out;
}

// A pack folder holding one PNG per key; the pack is destroyed with the object.
class TestPack {
 public:
  struct Key {
    uint32_t texture_crc, palette_crc;
    int w = 4, h = 4;
  };
  explicit TestPack(const std::vector<Key> &keys) {
    for (size_t i = 0; i < keys.size(); i++)
      write_bytes(dir_.file(key_file_name(keys[i].texture_crc, keys[i].palette_crc)),
                  png_bytes(keys[i].w, keys[i].h, (uint32_t)i));
    char err[256];
    EXPECT_EQ(hd_texture_pack_create(dir_.path().c_str(), &pack_, err, sizeof err), 1) << err;
  }
  ~TestPack() { hd_texture_pack_destroy(pack_); }
  TestPack(const TestPack &) = delete;
  TestPack &operator=(const TestPack &) = delete;
  HdTexturePack *get() const { return pack_; }
  const TempDir &dir() const { return dir_; }

 private:
  TempDir dir_;
  HdTexturePack *pack_ = nullptr;
};
