// Translation table files: the guarded TOML parse of one file, its four arrays read into
// records that pass the acceptance rules, and the string hash. A value of the wrong type
// counts as absent, an element that is not a table is skipped, and only text that is not
// TOML is an error (one line, naming the file and the line).
#include "runtime/content/text_xlate_tables.h"

#include <exception>
#include <optional>
#include <set>

#include "runtime/config/toml_access.h"
#include "runtime/platform/plat_files.h"

uint64_t text_xlate_hash(const uint8_t *bytes, size_t n) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (size_t i = 0; i < n; i++) {
    h ^= bytes[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

namespace {

std::optional<std::string> opt_string(const toml::value &t, const std::string &key) {
  if (!t.contains(key)) return std::nullopt;
  const toml::value &v = t.as_table().at(key);
  if (!v.is_string()) return std::nullopt;
  return v.as_string().str;
}

// Integers are read as 64-bit values of which the low 32 bits count.
std::optional<uint32_t> opt_u32(const toml::value &t, const std::string &key) {
  if (!t.contains(key)) return std::nullopt;
  const toml::value &v = t.as_table().at(key);
  if (!v.is_integer()) return std::nullopt;
  return (uint32_t)(uint64_t)v.as_integer();
}

int32_t int_or(const toml::value &t, const std::string &key, int32_t fallback) {
  const std::optional<uint32_t> v = opt_u32(t, key);
  return v ? (int32_t)*v : fallback;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Pairs of hexadecimal digits; a trailing odd digit is ignored and any other character
// empties the whole value.
std::vector<uint8_t> hex_bytes(const std::string &s) {
  std::vector<uint8_t> out;
  for (char c : s)
    if (hex_digit(c) < 0) return {};
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back((uint8_t)(hex_digit(s[i]) << 4 | hex_digit(s[i + 1])));
  return out;
}

std::vector<uint8_t> hex_key(const toml::value &t, const std::string &key) {
  const std::optional<std::string> s = opt_string(t, key);
  return s ? hex_bytes(*s) : std::vector<uint8_t>();
}

// Little-endian 16-bit pixels; an odd or empty byte count gives none.
std::vector<uint16_t> hex_pixels(const toml::value &t, const std::string &key) {
  const std::vector<uint8_t> b = hex_key(t, key);
  std::vector<uint16_t> out;
  if (b.empty() || b.size() % 2) return out;
  for (size_t i = 0; i < b.size(); i += 2) out.push_back((uint16_t)(b[i] | b[i + 1] << 8));
  return out;
}

// The text in the language, else in "en".
std::string text_for(const toml::value &t, const std::string &language) {
  if (std::optional<std::string> s = opt_string(t, language)) return *s;
  return opt_string(t, "en").value_or("");
}

uint32_t term_kind(const toml::value &t) {
  const std::string s = opt_string(t, "term").value_or("nul");
  if (s == "ffff" || s == "FFFF") return XLATE_TERM_FFFF;
  if (s == "none") return XLATE_TERM_NONE;
  return XLATE_TERM_NUL;
}

// The tables of the top-level array `key`; absent or not an array: none.
std::vector<const toml::value *> tables_of(const toml::value &doc, const std::string &key) {
  std::vector<const toml::value *> out;
  if (!doc.is_table() || !doc.contains(key)) return out;
  const toml::value &v = doc.as_table().at(key);
  if (!v.is_array()) return out;
  for (const toml::value &e : v.as_array())
    if (e.is_table()) out.push_back(&e);
  return out;
}

void read_entries(const toml::value &doc, const std::string &language, XlateTableFile *out) {
  for (const toml::value *t : tables_of(doc, "entry")) {
    XlateEntry e;
    e.src = hex_key(*t, "src_hex");
    e.text = text_for(*t, language);
    if (e.src.empty() || e.text.empty()) continue;
    e.hash = text_xlate_hash(e.src.data(), e.src.size());
    e.term = term_kind(*t);
    e.ram_addr = opt_u32(*t, "ram_addr").value_or(0);
    out->entries.push_back(std::move(e));
  }
}

void read_glyph_labels(const toml::value &doc, const std::string &language, XlateTableFile *out) {
  for (const toml::value *t : tables_of(doc, "glyph_label")) {
    GlyphLabel g;
    g.address = opt_u32(*t, "addr").value_or(0);
    g.src = hex_key(*t, "src_hex");
    g.text = text_for(*t, language);
    g.width = opt_u32(*t, "width").value_or((uint32_t)g.src.size());
    if (!g.address || g.src.empty() || g.text.empty() || !g.width || g.width < g.src.size()) continue;
    out->glyph_labels.push_back(std::move(g));
  }
}

void read_vram_patches(const toml::value &doc, const std::string &language, XlateTableFile *out) {
  for (const toml::value *t : tables_of(doc, "vram_patch")) {
    VramPatch p;
    p.x = int_or(*t, "x", -1);
    p.y = int_or(*t, "y", -1);
    p.w = int_or(*t, "w", 0);
    p.h = int_or(*t, "h", 0);
    if (p.x < 0 || p.y < 0 || p.w <= 0 || p.h <= 0 || p.w > 1024 - p.x || p.h > 512 - p.y) continue;
    p.expected = hex_pixels(*t, "src_hex");
    const std::string own = language + "_hex";
    p.replacement = hex_pixels(*t, t->contains(own) ? own : "en_hex");
    const size_t pixels = (size_t)p.w * (size_t)p.h;
    if (p.expected.size() != pixels || p.replacement.size() != pixels) continue;
    out->vram_patches.push_back(std::move(p));
  }
}

void read_msg_seps(const toml::value &doc, XlateTableFile *out) {
  for (const toml::value *t : tables_of(doc, "msg_sep")) {
    MsgSep s;
    s.address = opt_u32(*t, "addr").value_or(0);
    if (s.address) out->msg_seps.push_back(s);
  }
}

// A language code as the tables key their texts: two or three lower-case letters, with an
// optional region ("pt_br").
bool language_code(const std::string &key) {
  const size_t base = key.find('_') == std::string::npos ? key.size() : key.find('_');
  if (base < 2 || base > 3) return false;
  for (size_t i = 0; i < key.size(); i++)
    if (i != base && !(key[i] >= 'a' && key[i] <= 'z')) return false;
  return base == key.size() || key.size() - base == 3;
}

// Every language a text of the entries and glyph labels, or a glyph patch, is given in.
void read_languages(const toml::value &doc, XlateTableFile *out) {
  std::set<std::string> codes;
  for (const char *kind : {"entry", "glyph_label"})
    for (const toml::value *t : tables_of(doc, kind))
      for (const auto &kv : t->as_table())
        if (kv.second.is_string() && kv.first != "term" && language_code(kv.first)) codes.insert(kv.first);
  for (const toml::value *t : tables_of(doc, "vram_patch"))
    for (const auto &kv : t->as_table()) {
      const std::string &k = kv.first;
      if (k.size() > 4 && k != "src_hex" && !k.compare(k.size() - 4, 4, "_hex") && language_code(k.substr(0, k.size() - 4)))
        codes.insert(k.substr(0, k.size() - 4));
    }
  out->languages.assign(codes.begin(), codes.end());
}

// The first line of a parser message without its "[error] " and "toml::...: " heads.
std::string first_line(const char *what) {
  std::string s(what);
  s = s.substr(0, s.find('\n'));
  if (s.rfind("[error] ", 0) == 0) s.erase(0, 8);
  if (s.rfind("toml::", 0) == 0 && s.find(": ") != std::string::npos) s.erase(0, s.find(": ") + 2);
  return s;
}

}  // namespace

bool text_xlate_table_read(const std::string &text, const std::string &name, const std::string &language,
                      bool with_patches, XlateTableFile *out, std::string *error) {
  *out = XlateTableFile();
  toml::value doc;
  try {
    doc = PSXVarnV4::toml_parse_text(text, name);
  } catch (const toml::exception &e) {
    // The guarded parse's own refusals already name the file and the line.
    const uint32_t line = e.location().line();
    *error = line ? name + " line " + std::to_string(line) + ": " + first_line(e.what()) : first_line(e.what());
    return false;
  } catch (const std::exception &e) {
    *error = name + ": " + first_line(e.what());
    return false;
  }
  read_languages(doc, out);
  read_entries(doc, language, out);
  if (with_patches) {
    read_glyph_labels(doc, language, out);
    read_vram_patches(doc, language, out);
    read_msg_seps(doc, out);
  }
  return true;
}

bool text_xlate_table_read_file(const std::string &path, const std::string &language, bool with_patches,
                           XlateTableFile *out, std::string *error) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!plat_read_file(path, &bytes, &why, PSXVarnV4::kTomlMaxFileBytes)) {
    *out = XlateTableFile();
    *error = path + ": " + why;
    return false;
  }
  return text_xlate_table_read(std::string(bytes.begin(), bytes.end()), path, language, with_patches, out, error);
}
