// config.yaml and replacement names of name-keyed packs: any bytes as a config.yaml leave
// a pack that loads, and any bytes as a name either fail or format to a name that parses
// back to the same key.
#include <cstring>
#include <string>

#include "runtime/content/keyed_texture_pack.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes((const char *)data, size);
  KeyedTextureKey key;
  if (keyed_texture_parse_name(bytes.c_str(), &key)) {
    char name[192];
    FUZZ_CHECK(keyed_texture_format_name(&key, name, sizeof name) == 1);
    KeyedTextureKey again;
    FUZZ_CHECK(keyed_texture_parse_name(name, &again) == 1);
    FUZZ_CHECK(std::memcmp(&key, &again, sizeof key) == 0);
  }
  static const bool made = [] {
    fuzz_write("pack/replacements/texupload-C16-0000000000000001-64x64-0-0-4x4.png", std::string("x"));
    fuzz_write("pack/replacements/art/one.png", std::string("x"));
    return true;
  }();
  (void)made;
  fuzz_write("pack/config.yaml", data, size);
  KeyedTexturePack *pack = nullptr;
  char err[256];
  FUZZ_CHECK(keyed_texture_pack_create((fuzz_dir() + "/pack").c_str(), &pack, err, sizeof err) == 1);
  KeyedTexturePackInfo info;
  keyed_texture_pack_get_info(pack, &info);
  FUZZ_CHECK(info.entry_count >= 1 && info.notes != nullptr && std::strlen(info.notes) < 8192);
  keyed_texture_pack_destroy(pack);
  return 0;
}
