// Hash-named texture packs: finding the replacement folder and the label file under a
// root, indexing the numeric PNG names (images are decoded later, on demand), the pack's
// identity, key lookups and the CRC-32 of texture and palette words.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/content/hd_texture_pack_state.h"
#include "runtime/support/crc32.h"

namespace fs = std::filesystem;

namespace {

// A null buffer or zero size drops the message; a longer text is cut to fit and still ends in a
// null byte.
void set_error(char *err, size_t err_size, const char *text) {
  if (err && err_size) std::snprintf(err, err_size, "%s", text);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The limit of eight digits means the shifts below can never push a digit out of the 32-bit value.
// The output is written only after every character has passed, so a failed parse leaves it
// untouched.
bool parse_hex_part(std::string_view text, uint32_t *out) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (!is_hex(c)) return false;
    // Setting bit 0x20 folds upper-case letters onto lower case, so 'F' and 'f' both give 15.
    // "1aF" builds up as 0x1, 0x1A, 0x1AF.
    v = (v << 4) | (uint32_t)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  *out = v;
  return true;
}

// "<texture CRC>-<palette CRC>", each 1 to 8 hex digits, exactly one hyphen.
bool parse_key_text(std::string_view text, uint64_t *key) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos) return false;
  uint32_t texture = 0, palette = 0;
  // An empty half fails here, so "12-" and "-12" are rejected. Leading zeros and letter case
  // vanish in the number: "0A-1" and "a-01" give the same key.
  if (!parse_hex_part(text.substr(0, dash), &texture) || !parse_hex_part(text.substr(dash + 1), &palette))
    return false;
  *key = hd_texture_key(texture, palette);
  return true;
}

// Touches only A to Z, so the result does not depend on the locale and other bytes of a file name
// pass through unchanged.
std::string lower_ascii(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return text;
}

bool parse_numeric_png(const fs::path &path, uint64_t *key) {
  const std::string name = path.filename().string();
  // The length test comes first because both subtractions of 4 would wrap on a shorter name. A
  // file called just ".png" passes it but has an empty stem, which the key parser refuses.
  if (name.size() < 4 || lower_ascii(name.substr(name.size() - 4)) != ".png") return false;
  return parse_key_text(std::string_view(name).substr(0, name.size() - 4), key);
}

// With the error-code overload a missing or unreadable path answers false instead of throwing.
bool is_regular(const fs::path &path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The result is a view into the caller's text, valid only as long as that text. Once a non-blank
// character has been found, the search from the end must succeed too.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Hashes.ini: "key = label" lines; sections are not interpreted, so all keys share one
// namespace and a later line replaces an earlier one.
std::map<uint64_t, std::string> read_labels(const fs::path &file) {
  std::map<uint64_t, std::string> labels;
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives an empty map, so labels stay optional and cannot fail a
  // load by being absent.
  if (!in) return labels;
  std::string line;
  while (std::getline(in, line, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string_view text = trim(line);
    if (text.empty() || text[0] == '#' || text[0] == '[') continue;
    // Only the first equals sign splits the line: "1A-2B = a=b" labels the key with "a=b".
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    uint64_t key = 0;
    const std::string_view label = trim(text.substr(eq + 1));
    // A line without a label is skipped before the assignment, so it does not erase a label read
    // earlier for that key.
    if (!parse_key_text(trim(text.substr(0, eq)), &key) || label.empty()) continue;
    labels[key] = std::string(label);
  }
  return labels;
}

// The root itself when it directly holds a numeric PNG (a regular file, links followed).
// An entry of unknown type ends the search as if there were none.
bool root_holds_numeric_png(const fs::path &root) {
  for (const fs::directory_entry &entry : fs::directory_iterator(root)) {
    uint64_t key = 0;
    if (!parse_numeric_png(entry.path(), &key)) continue;
    std::error_code ec;
    const bool regular = entry.is_regular_file(ec);
    if (ec) return false;
    // A directory with a matching name, such as "12-34.png", does not count, and the search goes
    // on.
    if (regular) return true;
  }
  return false;
}

uint32_t pack_identity(const std::unordered_map<uint64_t, HdEntryRecord> &entries) {
  std::vector<uint64_t> keys;
  keys.reserve(entries.size());
  for (const auto &kv : entries) keys.push_back(kv.first);
  // The map's iteration order is unspecified, so the keys are sorted to make the hash depend on
  // the set of keys alone.
  std::sort(keys.begin(), keys.end());
  uint32_t h = 0x811C9DC5u;
  for (uint64_t key : keys)
    for (int i = 0; i < 8; i++) {
      // Bytes are taken by shifting, low byte first, so the host's byte order does not change the
      // result.
      h ^= (uint8_t)(key >> (8 * i));
      h *= 0x01000193u;
    }
  // Zero is the answer for a null pack, so a hash that comes out as 0 is moved to 1.
  return h ? h : 1;
}

// Fails creation with a fixed text.
struct CreateError {
  // Only the pointer travels with the exception, so it must refer to text that outlives the
  // throwing function, such as a string literal.
  const char *text;
};

std::unique_ptr<HdTexturePack> load_pack(const char *root_text) {
  std::string root_name = root_text ? root_text : "";
  if (root_name.empty()) {
    const char *env = std::getenv("PSXVARN_HD_TEXTURE_ROOT");
    root_name = env ? env : "";
    if (root_name.empty()) throw CreateError{"HD asset root is unset (PSXVARN_HD_TEXTURE_ROOT)"};
  }
  fs::path root = fs::absolute(fs::path(root_name)).lexically_normal();
  // A trailing separator leaves an empty file name: "/packs/hd/" becomes "/packs/hd". Without
  // this, parent_path() below would return the root itself instead of the folder above it. A bare
  // "/" has no relative part and is kept.
  if (root.has_relative_path() && root.filename().empty()) root = root.parent_path();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) throw CreateError{"HD asset root is not a directory"};

  fs::path replacement_dir, label_file;
  // Two layouts are accepted. PNGs directly in the root win, with labels taken from the root or
  // else its parent, and neither is required. Otherwise the root must hold Hashes.ini beside a
  // single replacement folder.
  if (root_holds_numeric_png(root)) {
    replacement_dir = root;
    label_file = root / "Hashes.ini";
    if (!is_regular(label_file)) label_file = root.parent_path() / "Hashes.ini";
  } else {
    label_file = root / "Hashes.ini";
    if (!is_regular(label_file)) throw CreateError{"no numeric PNGs or Hashes.ini + replacement directory found"};
    std::vector<fs::path> folders;
    for (const fs::directory_entry &entry : fs::directory_iterator(root)) {
      const std::string name = lower_ascii(entry.path().filename().string());
      constexpr std::string_view kSuffix = "-texture-replacements";
      // The length is compared first so that the subtraction cannot wrap; the name was lowered, so
      // the suffix matches in any letter case.
      if (name.size() < kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        continue;
      std::error_code dir_ec;
      if (entry.is_directory(dir_ec)) folders.push_back(entry.path());
    }
    if (folders.size() != 1) throw CreateError{"pack root must contain exactly one *-texture-replacements directory"};
    replacement_dir = folders[0].lexically_normal();
  }
  const std::map<uint64_t, std::string> labels = read_labels(label_file);

  std::vector<fs::path> files;
  for (const fs::directory_entry &entry : fs::directory_iterator(replacement_dir)) {
    uint64_t key = 0;
    if (!parse_numeric_png(entry.path(), &key)) continue;
    std::error_code type_ec;
    const bool regular = entry.is_regular_file(type_ec);
    // An unknown file type aborts the load here, since skipping the entry would silently leave a
    // key out of the index.
    if (type_ec) throw CreateError{"failed to scan replacement directory"};
    if (regular) files.push_back(entry.path());
  }
  if (files.empty()) throw CreateError{"replacement directory has no numeric PNGs"};
  // Directory order is unspecified; sorting fixes which file becomes the record's path when
  // several share a key.
  std::sort(files.begin(), files.end());

  auto pack = std::make_unique<HdTexturePack>();
  pack->root = root.string();
  pack->replacement_dir = replacement_dir.string();
  pack->label_count = labels.size();
  for (const fs::path &file : files) {
    uint64_t key = 0;
    if (!parse_numeric_png(file, &key)) continue;
    pack->file_count++;
    // The first file of a key creates the record. With "0A-1.png" and "a-01.png" the second finds
    // it taken and marks it ambiguous; a third would only raise the file count. Each ambiguous key
    // is therefore counted once, which the info's subtraction of ambiguous keys from entries
    // relies on.
    auto [it, fresh] = pack->entries.try_emplace(key);
    HdEntryRecord &record = it->second;
    if (fresh) {
      record.texture_crc = (uint32_t)(key >> 32);
      record.palette_crc = (uint32_t)key;
      record.path = file.lexically_normal().string();
      const auto label = labels.find(key);
      if (label != labels.end()) record.label = label->second;
      record.ambiguous = 0;
      pack->texture_keys.insert(record.texture_crc);
    } else if (!record.ambiguous) {
      record.ambiguous = 1;
      pack->ambiguous_count++;
    }
  }
  pack->identity = pack_identity(pack->entries);
  return pack;
}

}  // namespace

// Every standard exception from loading, including file system errors, ends here as a 0 with its
// text in the buffer.
int hd_texture_pack_create(const char *root, HdTexturePack **out, char *err, size_t err_size) {
  if (err && err_size) err[0] = 0;
  if (!out) {
    set_error(err, err_size, "out_pack is null");
    return 0;
  }
  *out = nullptr;
  try {
    *out = load_pack(root).release();
    return 1;
  } catch (const CreateError &e) {
    set_error(err, err_size, e.text);
  } catch (const std::exception &e) {
    set_error(err, err_size, e.what());
  }
  return 0;
}

void hd_texture_pack_destroy(HdTexturePack *pack) {
  if (!pack) return;
  // The worker uses the cache inside the pack through a raw pointer, so it must be joined before
  // the pack is freed.
  hd_decode_cache_stop(&pack->decode);
  delete pack;
}

void hd_texture_pack_get_info(const HdTexturePack *pack, HdTexturePackInfo *info) {
  if (!info) return;
  *info = HdTexturePackInfo{};
  if (!pack) return;
  info->root = pack->root.c_str();
  info->replacement_dir = pack->replacement_dir.c_str();
  info->files = pack->file_count;
  info->replacements = pack->entries.size() - pack->ambiguous_count;
  info->ambiguous = pack->ambiguous_count;
  info->labels = pack->label_count;
}

uint32_t hd_texture_pack_identity(const HdTexturePack *pack) { return pack ? pack->identity : 0; }

// Needs no palette, so it can rule out a texture early. A yes promises no usable image, as
// ambiguous keys are in the set as well.
int hd_texture_pack_has_texture(const HdTexturePack *pack, uint32_t texture_crc) {
  return pack && pack->texture_keys.count(texture_crc) ? 1 : 0;
}

int hd_texture_pack_lookup(const HdTexturePack *pack, uint32_t texture_crc, uint32_t palette_crc,
                           HdTextureEntry *entry) {
  if (entry) *entry = HdTextureEntry{};
  if (!pack) return -1;
  const auto it = pack->entries.find(hd_texture_key(texture_crc, palette_crc));
  if (it == pack->entries.end()) return 0;
  // The entry stays cleared for an ambiguous key; only the return value tells it from a key that
  // is absent.
  if (it->second.ambiguous) return 2;
  if (entry) *entry = {it->second.texture_crc, it->second.palette_crc, it->second.path.c_str(), it->second.label.c_str()};
  return 1;
}

uint32_t hd_texture_crc32_words_le(const uint16_t *words, size_t count) {
  if (!words) return 0;
  // A little-endian host holds the words as the bytes the sum is defined over.
  if constexpr (std::endian::native == std::endian::little)
    return ~crc32_update(0xFFFFFFFFu, words, 2 * (uint64_t)count);
  uint8_t bytes[512];
  uint32_t crc = 0xFFFFFFFFu;
  while (count) {
    // The buffer takes 256 words a round, so 600 words go through as 256, 256 and 88. The running
    // sum carries over between rounds and is inverted once, at the end.
    const size_t n = std::min<size_t>(count, sizeof bytes / 2);
    for (size_t i = 0; i < n; i++) {
      bytes[2 * i] = (uint8_t)words[i];
      bytes[2 * i + 1] = (uint8_t)(words[i] >> 8);
    }
    crc = crc32_update(crc, bytes, 2 * n);
    words += n;
    count -= n;
  }
  return ~crc;
}

uint32_t hd_texture_hash_clut(const uint16_t *vram, uint64_t vram_words, uint32_t clut_x, uint32_t clut_y,
                              uint32_t mode) {
  // Mode 2 has no palette and gives 0. Requiring the whole VRAM here keeps every wrapped index
  // below in bounds.
  if (mode > 1 || !vram || vram_words < kVramWords) return 0;
  const uint32_t count = mode == 0 ? 16 : 256;
  const uint16_t *row = vram + (size_t)(clut_y % kVramHeight) * kVramWidth;
  uint16_t words[256];
  // Columns wrap within the same row: 16 colours from column 1016 read 1016 to 1023, then 0 to 7.
  for (uint32_t i = 0; i < count; i++) words[i] = row[(clut_x + i) % kVramWidth];
  return hd_texture_crc32_words_le(words, count);
}
