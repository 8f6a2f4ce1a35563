// Guarded TOML parsing and typed lookups for the configuration readers.
#include "runtime/config/toml_access.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "runtime/config/hex_fields.h"
#include "runtime/config/toml_access_quick.h"
#include "runtime/config/toml_layout.h"
#include "runtime/platform/plat_files.h"

namespace PSXVarnV4 {

namespace {

// Measures how deep a text would nest if parsed, without parsing it: strings and
// comments are skipped as TOML lexes them, brackets and braces open and close levels,
// and the dots of a key (counted since the last '=', ',', bracket, brace or line end)
// nest its tables. A prefix of valid TOML is lexed exactly as the library lexes it, and
// the library stops at its first error, so every level it could build is counted here.
class NestingScan {
 public:
  explicit NestingScan(const std::string &text) : s_(text) {}

  // The line of the first point beyond one of the limits, with the limit's description
  // in `why`; 0 when there is none.
  int first_too_deep(std::string *why) {
    int depth = 0, dots = 0;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '"' || c == '\'') {
        skip_string();
        continue;
      }
      i_++;
      switch (c) {
        case '#':
          while (i_ < s_.size() && s_[i_] != '\n') i_++;
          break;
        case '\n':
          line_++;
          dots = 0;
          break;
        case '=':
        case ',':
          dots = 0;
          break;
        case '.':
          dots++;
          break;
        case '[':
        case '{':
          depth++;
          dots = 0;
          break;
        case ']':
        case '}':
          if (depth > 0) depth--;
          dots = 0;
          break;
        default:
          break;
      }
      if (depth > kTomlMaxBrackets || dots > kTomlMaxKeyDots) {
        *why = depth > kTomlMaxBrackets
                   ? fmt::format("arrays and inline tables nest deeper than {} levels", kTomlMaxBrackets)
                   : fmt::format("a dotted key has more than {} dots", kTomlMaxKeyDots);
        return line_;
      }
    }
    return 0;
  }

 private:
  // From an opening quote to just after the closing one, counting the lines it spans.
  void skip_string() {
    const size_t end = toml_string_end(s_, i_);
    line_ += (int)std::count(s_.begin() + (std::ptrdiff_t)i_, s_.begin() + (std::ptrdiff_t)end, '\n');
    i_ = end;
  }

  const std::string &s_;
  size_t i_ = 0;
  int line_ = 1;
};

// The line of the first byte that is not well-formed UTF-8 (overlong forms, surrogates
// and code points above U+10FFFF included), or 0. A TOML document is UTF-8, and the
// library's own reports of bad sequences inside strings read outside its buffers.
int first_bad_utf8_line(const std::string &s) {
  int line = 1;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = (uint8_t)s[i];
    if (c < 0x80) {
      line += c == '\n';
      i++;
      continue;
    }
    int len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return line;
    const uint8_t c1 = (uint8_t)s[i + 1];
    uint8_t lo = 0x80, hi = 0xBF;  // the second byte's range excludes overlongs, surrogates, > U+10FFFF
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    if (c1 < lo || c1 > hi) return line;
    for (int k = 2; k < len; k++)
      if (((uint8_t)s[i + k] & 0xC0) != 0x80) return line;
    i += (size_t)len;
  }
  return 0;
}

// The line of the first line longer than `limit` bytes, or 0.
int first_long_line(const std::string &s, size_t limit) {
  int line = 1;
  for (size_t start = 0; start < s.size(); line++) {
    size_t end = s.find('\n', start);
    if (end == std::string::npos) end = s.size();
    if (end - start > limit) return line;
    start = end + 1;
  }
  return 0;
}

// The line of the first array that holds nothing (blanks, line ends and comments at
// most), or 0; strings and comments are skipped as TOML lexes them.
int first_empty_array_line(const std::string &s) {
  int line = 1;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      const size_t end = toml_string_end(s, i);
      line += (int)std::count(s.begin() + (std::ptrdiff_t)i, s.begin() + (std::ptrdiff_t)end, '\n');
      i = end;
      continue;
    }
    if (c == '#') {
      while (i < s.size() && s[i] != '\n') i++;
      continue;
    }
    line += c == '\n';
    i++;
    if (c != '[') continue;
    size_t j = i;
    for (;;) {
      while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\r' || s[j] == '\n')) j++;
      if (j >= s.size() || s[j] != '#') break;
      while (j < s.size() && s[j] != '\n') j++;
    }
    if (j < s.size() && s[j] == ']') return line;
  }
  return 0;
}

// An array whose back() throws when it holds nothing: the library takes the last element
// of an array a header or dotted key goes through without looking whether there is one
// (`a = []` then `[a.b]`), and reads before the array's start.
struct EntersEmptyArray {};
template <typename T, typename Alloc = std::allocator<T>>
struct BackCheckedArray : std::vector<T, Alloc> {
  using std::vector<T, Alloc>::vector;
  T &back() {
    if (this->empty()) throw EntersEmptyArray{};
    return std::vector<T, Alloc>::back();
  }
  const T &back() const {
    if (this->empty()) throw EntersEmptyArray{};
    return std::vector<T, Alloc>::back();
  }
};

// Whether the library's parse of `text` would go into an empty array: a parse into
// arrays that check, whose result is dropped (any other outcome, error or document, is
// the same as the plain parse's).
bool library_enters_empty_array(const std::string &text, const std::string &source) {
  std::istringstream in(text);
  try {
    (void)toml::parse<toml::value::comment_type, std::unordered_map, BackCheckedArray>(in, source);
  } catch (const EntersEmptyArray &) {
    return true;
  } catch (const std::exception &) {
  }
  return false;
}

}  // namespace

// `shown` names the text in our refusals, `source` in the library's values: every value and
// token the library makes keeps a copy of its source's name, so a file's own name (short
// enough to need no allocation) rather than its whole path makes parsing several times
// faster.
static toml::value parse_text(const std::string &text, const std::string &shown, const std::string &source) {
  auto refuse = [&](int line, const std::string &why) {
    throw toml::syntax_error(fmt::format("[error] {} line {}: {}", shown, line, why), toml::source_location());
  };
  if (int line = first_bad_utf8_line(text)) refuse(line, "the text is not valid UTF-8");
  if (int line = first_long_line(text, kTomlMaxLineBytes))
    refuse(line, fmt::format("line longer than {} bytes (wrap long arrays over several lines)", kTomlMaxLineBytes));
  std::string why;
  if (int line = NestingScan(text).first_too_deep(&why)) refuse(line, why);
  toml::value doc;
  if (toml_quick_parse(text, source, &doc)) return doc;
  if (int line = first_empty_array_line(text); line && library_enters_empty_array(text, source))
    refuse(line, "a table header or dotted key goes into an empty array (the first of the text's is on this line)");
  std::istringstream in(text);
  return toml::parse(in, source);
}

toml::value toml_parse_text(const std::string &text, const std::string &name) { return parse_text(text, name, name); }

// The last file parsed, by its path and bytes: start-up reads game.toml twice (the game's
// record, then the field of view), and a copy of the document costs a fraction of a parse.
namespace {
struct LastParse {
  std::mutex mutex;
  std::string path;
  std::vector<uint8_t> bytes;
  toml::value doc;
  bool held = false;
};
LastParse &last_parse() {
  static LastParse last;
  return last;
}
}  // namespace

toml::value toml_parse_file(const std::filesystem::path &path) {
  std::vector<uint8_t> bytes;
  std::string err;
  const std::string full = path.string(), name = path.filename().string();
  if (!plat_read_file(full, &bytes, &err, kTomlMaxFileBytes)) throw std::runtime_error(err);
  LastParse &last = last_parse();
  {
    std::lock_guard<std::mutex> lock(last.mutex);
    if (last.held && last.path == full && last.bytes == bytes) return last.doc;
  }
  try {
    toml::value doc = parse_text(std::string(bytes.begin(), bytes.end()), full, name.empty() ? full : name);
    std::lock_guard<std::mutex> lock(last.mutex);
    last.path = full;
    last.bytes = std::move(bytes);
    last.doc = doc;
    last.held = true;
    return doc;
  } catch (const toml::syntax_error &e) {
    // The library's message names the file as it was given: the user sees the whole path.
    const std::string from = " --> " + name + "\n", to = " --> " + full + "\n";
    std::string text = e.what();
    for (size_t at = 0; !name.empty() && name != full && (at = text.find(from, at)) != std::string::npos;
         at += to.size())
      text.replace(at, from.size(), to);
    throw toml::syntax_error(text, e.location());
  }
}

const toml::value *toml_entry(const toml::value &table, const std::string &key) {
  if (!table.contains(key)) return nullptr;
  return &table.as_table().at(key);
}

// Where a value starts in its source text (cheap, unlike its line number).
static size_t source_offset(const toml::value &v) {
  const auto *r = dynamic_cast<const toml::detail::region *>(toml::detail::get_region(v));
  return r ? (size_t)(r->first() - r->source()->cbegin()) : SIZE_MAX;
}

std::vector<std::pair<std::string, const toml::value *>> toml_entries_in_file_order(const toml::value &table) {
  std::vector<std::tuple<size_t, std::string, const toml::value *>> keyed;
  for (const auto &[key, value] : table.as_table()) keyed.emplace_back(source_offset(value), key, &value);
  std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  std::vector<std::pair<std::string, const toml::value *>> out;
  for (auto &[offset, key, value] : keyed) out.emplace_back(std::move(key), value);
  return out;
}

const toml::array *toml_array(const toml::value &table, const std::string &key) {
  const toml::value *v = toml_entry(table, key);
  return v ? &v->as_array() : nullptr;
}

std::string toml_string(const toml::value &table, const std::string &key) {
  return toml::find<std::string>(table, key);
}

bool toml_bool(const toml::value &table, const std::string &key) { return toml::find<bool>(table, key); }

int64_t toml_int(const toml::value &table, const std::string &key) { return toml::find<toml::integer>(table, key); }

int32_t toml_int32(const toml::value &table, const std::string &key) {
  int64_t v = toml_int(table, key);
  return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

std::vector<std::string> toml_strings(const toml::value &table, const std::string &key) {
  return toml::find<std::vector<std::string>>(table, key);
}

uint32_t toml_hex(const toml::value &table, const std::string &key, const std::string &field) {
  return parse_hex(toml_string(table, key), field);
}

std::vector<uint32_t> toml_hex_list(const toml::value &table, const std::string &key, const std::string &field) {
  std::vector<uint32_t> out;
  for (const std::string &text : toml_strings(table, key)) out.push_back(parse_hex(text, field));
  return out;
}

void toml_opt(const toml::value &table, const std::string &key, bool &out) {
  if (table.contains(key)) out = toml_bool(table, key);
}

void toml_opt(const toml::value &table, const std::string &key, std::string &out) {
  if (table.contains(key)) out = toml_string(table, key);
}

void toml_opt(const toml::value &table, const std::string &key, int32_t &out) {
  if (table.contains(key)) out = toml_int32(table, key);
}

void toml_opt_hex(const toml::value &table, const std::string &key, const std::string &field, uint32_t &out) {
  if (table.contains(key)) out = toml_hex(table, key, field);
}

void toml_opt_hex_list(const toml::value &table, const std::string &key, const std::string &field,
                       std::vector<uint32_t> &out) {
  if (!table.contains(key)) return;
  for (uint32_t v : toml_hex_list(table, key, field)) out.push_back(v);
}

}  // namespace PSXVarnV4
