// Pieces the name-keyed pack tests share: a pack folder with a config.yaml and files in
// "replacements", a VRAM image, and names built from keys.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/content/keyed_texture_pack.h"
#include "tests/support/test_support.h"

// Builds throwaway pack folders and synthetic video memory for tests. Files are written to disk
// first, then the pack is created from that folder, so a test that adds or changes files
// afterwards calls open() again to get a pack made from the new contents. Draw queries point
// straight into the image's words, so the image must outlive them.
inline void write_text(const std::string &path, const std::string &text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string name_of(const KeyedTextureKey &key) {
  char name[192];
  return keyed_texture_format_name(&key, name, sizeof name) ? std::string(name) : std::string();
}

// A pack made from `files` (paths under replacements, all holding `content`) and a config.
class KeyedPack {
 public:
  explicit KeyedPack(const std::vector<std::string> &files = {}, const std::string &config = "",
                     const std::string &content = "x") {
    for (const std::string &f : files) write_text(dir_.file("replacements/" + f), content);
    if (!config.empty()) write_text(dir_.file("config.yaml"), config);
    open();
  }
  // The body runs before dir_ is destroyed, so the pack is gone before its folder object.
  ~KeyedPack() { keyed_texture_pack_destroy(pack_); }
  // A copy would hold the same raw pack_ and destroy it a second time.
  KeyedPack(const KeyedPack &) = delete;
  KeyedPack &operator=(const KeyedPack &) = delete;
  void open() {
    keyed_texture_pack_destroy(pack_);
    // Cleared so that a failed create can't leave the old pointer for the destructor to destroy
    // again. Pointers taken from get() before this call are dead.
    pack_ = nullptr;
    char err[256] = "";
    EXPECT_EQ(keyed_texture_pack_create(dir_.path().c_str(), &pack_, err, sizeof err), 1) << err;
  }
  KeyedTexturePack *get() const { return pack_; }
  const TempDir &dir() const { return dir_; }
  std::string notes() const {
    KeyedTexturePackInfo info;
    keyed_texture_pack_get_info(pack_, &info);
    return info.notes ? info.notes : "";
  }
  KeyedTexturePackInfo info() const {
    KeyedTexturePackInfo info;
    keyed_texture_pack_get_info(pack_, &info);
    return info;
  }

 private:
  TempDir dir_;
  KeyedTexturePack *pack_ = nullptr;
};

// The GPU model's VRAM: 1024 x 512 words.
struct Vram {
  std::vector<uint16_t> words = std::vector<uint16_t>(0x80000, 0);
  // No bounds check: x = 1024, y = 0 lands on word 1024, the start of row 1.
  uint16_t &at(uint32_t x, uint32_t y) { return words[(size_t)y * 1024 + x]; }
  void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t seed) {
    uint32_t v = seed * 2654435761u + 7;
    for (uint32_t r = 0; r < h; r++)
      for (uint32_t c = 0; c < w; c++) {
        // Unsigned wraparound keeps this repeatable: seed 0 starts at 7, and the first word is
        // 0xCC6C. The same seed and width give the same rows at any position.
        v = v * 1103515245u + 12345u;
        at(x + c, y + r) = (uint16_t)(v >> 16);
      }
  }
  HdTextureDrawQuery query(uint16_t page_x, uint16_t page_y, uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0,
                           uint8_t v1, uint16_t clut_x = 0, uint16_t clut_y = 0) const {
    return HdTextureDrawQuery{page_x, page_y, mode, u0, u1, v0, v1, clut_x, clut_y, words.data(), words.size()};
  }
};
