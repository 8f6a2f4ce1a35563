// Replacement names of name-keyed packs, both ways: "texupload-" or "texpage-", an
// optional "ST" marker in front of the mode, the XXH3-64 of the source words (and of
// the palette for P4/P8), the hashed region's size, the replaced sub-rectangle and the
// palette range. Validity rules keep every name to a rectangle of whole VRAM words
// inside VRAM, so a name never drives a read outside it.
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstring>

#include "runtime/content/keyed_pack_state.h"

namespace keyed {

// Gate for both directions: parsing rejects a name whose key fails here and formatting refuses to
// print one, so a key that was parsed can be formatted again. Source sizes count VRAM words while
// x and width count texels, hence the conversion through tpw() before the two are compared.
bool valid_key(const KeyedTextureKey &k) {
  if (k.is_page > 1 || k.mode > 2 || k.semi_transparent > 1) return false;
  if (k.source_width < 1 || k.source_width > 1024 || k.source_height < 1 || k.source_height > 512) return false;
  if (k.width == 0 || k.height == 0) return false;
  // The sub-rectangle has to start and end on word boundaries. In P4, x = 6 fails because 6 % 4 is
  // 2, while x = 8 with width 12 passes and covers words 2 to 4.
  const uint32_t align = k.mode == 0 ? 4 : k.mode == 1 ? 2 : 1;
  if (k.x % align || k.width % align) return false;
  if ((uint32_t)k.x + k.width > (uint32_t)k.source_width * tpw(k.mode)) return false;
  if ((uint32_t)k.y + k.height > k.source_height) return false;
  // A page name has to describe one whole texture page: 64, 128 or 256 words wide by mode, which
  // is 256 texels across in each of them, and 256 rows high.
  if (k.is_page && (k.source_width != page_words(k.mode) || k.source_height != 256 || (uint32_t)k.x + k.width > 256))
    return false;
  // The palette range is inclusive, so P4 accepts 0 to 15 and refuses 0 to 16. P8 needs no upper
  // test because a uint8_t already ends at 255.
  if (k.mode < 2) return k.palette_min <= k.palette_max && (k.mode != 0 || k.palette_max < 16);
  return k.palette_hash == 0 && k.palette_min == 0 && k.palette_max == 0;
}

bool image_extension(std::string_view ext) {
  static const char *const kExtensions[] = {".png", ".jpg", ".jpeg", ".webp"};
  for (const char *e : kExtensions) {
    if (ext.size() != std::strlen(e)) continue;
    bool same = true;
    for (size_t i = 0; i < ext.size() && same; i++)
      same = (char)std::tolower((unsigned char)ext[i]) == e[i];
    if (same) return true;
  }
  return false;
}

bool number(std::string_view text, int base, uint64_t max, uint64_t &out) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (const char c : text) {
    uint32_t d;
    if (c >= '0' && c <= '9') d = (uint32_t)(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = (uint32_t)(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = (uint32_t)(c - 'A' + 10);
    else return false;
    // The limit is tested before multiplying, so v cannot wrap even with max at UINT64_MAX. In
    // base 10 with max 65535, v = 6553 accepts the digit 5 (65530 / 10 = 6553) and refuses 6
    // (65529 / 10 = 6552).
    if (v > (max - d) / (uint64_t)base) return false;
    v = v * (uint64_t)base + d;
  }
  out = v;
  return true;
}

// Hex case and leading zeros of decimal fields vanish in this canonical form. add_entry uses it as
// the identity of a replacement, so differently spelled names of one key meet there.
std::string stem(const KeyedTextureKey &key) {
  char name[kNameMax];
  return keyed_texture_format_name(&key, name, sizeof name) ? std::string(name) : std::string();
}

void error_text(const std::string &message, char *buffer, size_t size) {
  if (buffer && size) std::snprintf(buffer, size, "%s", message.c_str());
}

}  // namespace keyed

namespace {

using namespace keyed;

bool u16_field(std::string_view text, uint16_t &out) {
  uint64_t v;
  if (!number(text, 10, 0xFFFF, v)) return false;
  out = (uint16_t)v;
  return true;
}

// "<w>x<h>", both non-zero.
bool dimensions(std::string_view text, uint16_t &w, uint16_t &h) {
  const size_t at = text.find('x');
  if (at == std::string_view::npos) return false;
  return u16_field(text.substr(0, at), w) && u16_field(text.substr(at + 1), h) && w && h;
}

// Exactly 16 digits are required, so a hash written without its leading zeros is refused instead
// of being read as a smaller number.
bool hash_field(std::string_view text, uint64_t &out) {
  return text.size() == 16 && number(text, 16, UINT64_MAX, out);
}

}  // namespace

int keyed_texture_parse_name(const char *name, KeyedTextureKey *out) {
  if (!name || !out) return 0;
  // Reading stops after 193 bytes, which is enough to tell that a name is too long.
  const size_t length = strnlen(name, kNameMax + 1);
  if (length > kNameMax) return 0;
  std::string_view s(name, length);
  if (s.find_first_of("/\\") != std::string_view::npos) return 0;
  const size_t last_dot = s.rfind('.');
  // The last dot decides the extension but the name is cut at the first one, so a name ending in
  // ".v2.png" is parsed without ".v2". A name with no dot is taken whole.
  if (last_dot != std::string_view::npos) {
    if (!image_extension(s.substr(last_dot))) return 0;
    s = s.substr(0, s.find('.'));
  }
  std::vector<std::string_view> parts;
  // Empty parts are kept, so a doubled hyphen shifts the count or leaves an empty field, and
  // either makes the name fail below.
  for (size_t at = 0;;) {
    const size_t hyphen = s.find('-', at);
    parts.push_back(s.substr(at, hyphen == std::string_view::npos ? std::string_view::npos : hyphen - at));
    if (hyphen == std::string_view::npos) break;
    at = hyphen + 1;
  }
  // Seven parts are kind, mode, hash, source size, x, y and size. A palettised name adds the
  // palette hash after the source hash and the two range bounds at the end, making ten.
  if (parts.size() != 7 && parts.size() != 10) return 0;
  KeyedTextureKey key{};
  if (parts[0] == "texpage") key.is_page = 1;
  else if (parts[0] != "texupload") return 0;
  std::string_view mode = parts[1];
  if (mode.size() >= 3 && mode.substr(0, 2) == "ST") {
    key.semi_transparent = 1;
    mode.remove_prefix(2);
  }
  if (mode == "P4") key.mode = 0;
  else if (mode == "P8") key.mode = 1;
  else if (mode == "C16") key.mode = 2;
  else return 0;
  if (!hash_field(parts[2], key.hash)) return 0;
  // Index of the source size: 3 for C16, moved to 4 when a palette hash sits in between.
  size_t at = 3;
  if (key.mode < 2) {
    if (parts.size() != 10 || !hash_field(parts[3], key.palette_hash)) return 0;
    at = 4;
  } else if (parts.size() != 7) {
    return 0;
  }
  if (!dimensions(parts[at], key.source_width, key.source_height) || !u16_field(parts[at + 1], key.x) ||
      !u16_field(parts[at + 2], key.y) || !dimensions(parts[at + 3], key.width, key.height))
    return 0;
  if (key.mode < 2) {
    const std::string_view first = parts[8];
    uint64_t lo, hi;
    if (first.empty() || first[0] != 'P' || !number(first.substr(1), 10, UINT32_MAX, lo) ||
        !number(parts[9], 10, UINT32_MAX, hi) || lo > 255 || hi > 255)
      return 0;
    key.palette_min = (uint8_t)lo;
    key.palette_max = (uint8_t)hi;
  }
  // The caller's key is written after this last check, so a failed parse leaves it untouched.
  if (!valid_key(key)) return 0;
  *out = key;
  return 1;
}

int keyed_texture_format_name(const KeyedTextureKey *key, char *buffer, size_t size) {
  if (!key || !buffer || !size || !valid_key(*key)) return 0;
  const char *kind = key->is_page ? "texpage" : "texupload";
  const char *marker = key->semi_transparent ? "ST" : "";
  static const char *const kModes[] = {"P4", "P8", "C16"};
  int n;
  if (key->mode < 2)
    n = std::snprintf(buffer, size, "%s-%s%s-%016llX-%016llX-%ux%u-%u-%u-%ux%u-P%u-%u", kind, marker,
                      kModes[key->mode], (unsigned long long)key->hash, (unsigned long long)key->palette_hash,
                      key->source_width, key->source_height, key->x, key->y, key->width, key->height,
                      key->palette_min, key->palette_max);
  else
    n = std::snprintf(buffer, size, "%s-%s%s-%016llX-%ux%u-%u-%u-%ux%u", kind, marker, kModes[key->mode],
                      (unsigned long long)key->hash, key->source_width, key->source_height, key->x, key->y,
                      key->width, key->height);
  // snprintf returns the length it needed, so a buffer that is too small gives 0 even though it
  // now holds a cut name.
  return n >= 0 && (size_t)n < size;
}

namespace {

// Feeds words low byte first through a scratch buffer, so the bytes hashed do not depend
// on the host's byte order.
void feed(XXH3_state_t *state, const uint16_t *words, size_t count) {
  uint8_t scratch[2048];
  while (count) {
    const size_t n = std::min<size_t>(count, 1024);
    for (size_t i = 0; i < n; i++) {
      scratch[2 * i] = (uint8_t)words[i];
      scratch[2 * i + 1] = (uint8_t)(words[i] >> 8);
    }
    XXH3_64bits_update(state, scratch, n * 2);
    words += n;
    count -= n;
  }
}

// Owns the hashing state so that each return path frees it. The state is null when its allocation
// failed, which callers must test before feeding it.
struct HashState {
  XXH3_state_t *state = XXH3_createState();
  HashState() {
    if (state) XXH3_64bits_reset(state);
  }
  ~HashState() { XXH3_freeState(state); }
};

}  // namespace

uint64_t keyed_texture_hash_words_le(const uint16_t *words, size_t count) {
  // Zero words are not refused, even with a null pointer: they give the XXH3 of empty input.
  if (count > kVramWords || (!words && count)) return 0;
  HashState h;
  if (!h.state) return 0;
  feed(h.state, words, count);
  return XXH3_64bits_digest(h.state);
}

uint64_t keyed_texture_hash_rect(const uint16_t *vram, uint64_t vram_words, uint32_t x, uint32_t y, uint32_t w,
                                 uint32_t h) {
  // With 16-bit values the sums x + w and y + h stay below 131072, so the bounds test cannot be
  // passed by wrapping.
  x &= 0xFFFF, y &= 0xFFFF, w &= 0xFFFF, h &= 0xFFFF;
  if (vram_words < kVramWords || !vram || !w || !h || x + w > kVramWidth || y + h > kVramHeight) return 0;
  return keyed::hash_rows(vram + (size_t)y * kVramWidth + x, kVramWidth, w, h);
}

// The rows go into one running state, so the result equals hashing the same words packed without
// gaps. capture_source relies on that when it hashes its packed snapshot.
uint64_t keyed::hash_rows(const uint16_t *first, size_t stride, uint32_t w, uint32_t h) {
  HashState s;
  if (!s.state) return 0;
  for (uint32_t row = 0; row < h; row++) feed(s.state, first + (size_t)row * stride, w);
  return XXH3_64bits_digest(s.state);
}
