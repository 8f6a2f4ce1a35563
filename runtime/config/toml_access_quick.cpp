// The common forms of TOML, read into the library's document without its parser. Every
// step mirrors what the library's parser does for the same text (which values it makes,
// with which region, inserted in which order); at the first thing outside these forms
// the reader gives up and the library reads the whole text.
#include "runtime/config/toml_access_quick.h"

#include <cstdint>
#include <sstream>
#include <utility>
#include <vector>

namespace PSXVarnV4 {

namespace {

using Table = toml::value::table_type;
using Array = toml::value::array_type;
using Region = toml::detail::region;

struct NeedLibrary {};

class QuickReader {
 public:
  QuickReader(const std::string &source, std::vector<char> letters)
      : loc_(source, std::move(letters)), s_(*loc_.source()), n_(s_.size()) {}

  toml::value document() {
    Table data;
    body(data);
    while (i_ < n_) {  // at a header
      const size_t start = i_;
      const bool array_of_tables = peek(1) == '[';
      i_ += array_of_tables ? 2 : 1;
      std::vector<std::string> keys;
      for (;;) {
        keys.push_back(bare_key());
        if (peek() != '.') break;
        i_++;
      }
      if (peek() != ']' || (array_of_tables && peek(1) != ']')) throw NeedLibrary{};
      i_ += array_of_tables ? 2 : 1;
      const Region header = region(start, i_);
      end_of_line();
      Table tab;
      body(tab);
      insert_header(data, toml::value(tab, header, {}), keys, header, array_of_tables);
    }
    return toml::value(data, region(0, 1), {});
  }

 private:
  char peek(size_t ahead = 0) const { return i_ + ahead < n_ ? s_[i_ + ahead] : '\0'; }
  Region region(size_t first, size_t last) const {
    return Region(loc_, s_.cbegin() + (std::ptrdiff_t)first, s_.cbegin() + (std::ptrdiff_t)last);
  }

  void skip_ws() {
    while (i_ < n_ && (s_[i_] == ' ' || s_[i_] == '\t')) i_++;
  }

  // A comment's text: a tab, printable ASCII or (already checked) UTF-8, up to the line end.
  void comment() {
    for (i_++; i_ < n_ && s_[i_] != '\n' && s_[i_] != '\r'; i_++) {
      const uint8_t c = (uint8_t)s_[i_];
      if (c != '\t' && (c < 0x20 || c == 0x7F)) throw NeedLibrary{};
    }
  }

  bool newline() {
    if (peek() == '\n') {
      i_++;
      return true;
    }
    if (peek() == '\r' && peek(1) == '\n') {
      i_ += 2;
      return true;
    }
    return false;
  }

  // Blanks, an optional comment and the line's end (or the text's).
  void end_of_line() {
    skip_ws();
    if (peek() == '#') comment();
    if (i_ < n_ && !newline()) throw NeedLibrary{};
  }

  // What may come between an array's elements: blanks, line ends and comments.
  void skip_array_space() {
    for (;;) {
      skip_ws();
      if (peek() == '#') comment();
      if (!newline()) return;
    }
  }

  std::string bare_key() {
    const size_t start = i_;
    while (i_ < n_) {
      const char c = s_[i_];
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) break;
      i_++;
    }
    if (i_ == start) throw NeedLibrary{};
    return std::string(s_.begin() + (std::ptrdiff_t)start, s_.begin() + (std::ptrdiff_t)i_);
  }

  // A key (bare, undotted), the separator and the value.
  std::pair<std::string, toml::value> key_value() {
    std::string key = bare_key();
    skip_ws();
    if (peek() != '=') throw NeedLibrary{};
    i_++;
    skip_ws();
    toml::value v = value();
    return {std::move(key), std::move(v)};
  }

  // Key-value lines up to the next header or the end.
  void body(Table &tab) {
    for (;;) {
      skip_ws();
      if (i_ >= n_ || peek() == '[') return;
      if (peek() != '#' && peek() != '\n' && peek() != '\r') {
        auto kv = key_value();
        if (tab.count(kv.first)) throw NeedLibrary{};
        tab.insert(std::move(kv));
      }
      end_of_line();
    }
  }

  // After a number or boolean: only what may end a value.
  void delimited() const {
    const char c = peek();
    if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#' || c == ',' || c == ']' || c == '}'))
      throw NeedLibrary{};
  }

  toml::value value() {
    const size_t start = i_;
    const char c = peek();
    if (c == '"') return basic_string();
    if (c == '\'') return literal_string();
    if (c == 't' || c == 'f') {
      const bool truth = c == 't';
      const char *word = truth ? "true" : "false";
      for (const char *w = word; *w; w++, i_++)
        if (peek() != *w) throw NeedLibrary{};
      delimited();
      return toml::value(truth, region(start, i_), {});
    }
    if (c == '[') return array();
    if (c == '{') return inline_table();
    return number();
  }

  toml::value basic_string() {
    const size_t start = i_;
    if (peek(1) == '"' && peek(2) == '"') throw NeedLibrary{};
    std::string text;
    for (i_++;; i_++) {
      const uint8_t c = (uint8_t)peek();
      if (c == '"') break;
      if (c == '\\') {
        i_++;
        switch (peek()) {
          case '"': text += '"'; break;
          case '\\': text += '\\'; break;
          case 'b': text += '\b'; break;
          case 't': text += '\t'; break;
          case 'n': text += '\n'; break;
          case 'f': text += '\f'; break;
          case 'r': text += '\r'; break;
          default: throw NeedLibrary{};
        }
        continue;
      }
      if (i_ >= n_ || (c <= 0x1F && c != '\t') || c == 0x7F) throw NeedLibrary{};
      text += (char)c;
    }
    i_++;
    return toml::value(toml::string(std::move(text)), region(start, i_), {});
  }

  toml::value literal_string() {
    const size_t start = i_;
    if (peek(1) == '\'' && peek(2) == '\'') throw NeedLibrary{};
    for (i_++; peek() != '\''; i_++) {
      const uint8_t c = (uint8_t)peek();
      if (i_ >= n_ || (c <= 0x1F && c != '\t') || c == 0x7F) throw NeedLibrary{};
    }
    std::string text(s_.begin() + (std::ptrdiff_t)start + 1, s_.begin() + (std::ptrdiff_t)i_);
    i_++;
    return toml::value(toml::string(std::move(text), toml::string_t::literal), region(start, i_), {});
  }

  // A decimal integer without underscores, short enough that it cannot overflow, or
  // one with a fraction (no exponent), converted as the library converts it.
  toml::value number() {
    const size_t start = i_;
    const bool negative = peek() == '-';
    if (peek() == '-' || peek() == '+') i_++;
    const size_t digits = i_;
    uint64_t v = 0;  // unsigned: a long run of digits wraps (and is refused below), never overflows
    while (peek() >= '0' && peek() <= '9') v = v * 10 + (uint64_t)(peek() - '0'), i_++;
    const size_t count = i_ - digits;
    if (count == 0 || count > 18 || (count > 1 && s_[digits] == '0')) throw NeedLibrary{};
    if (peek() == '.') {
      i_++;
      const size_t fraction = i_;
      while (peek() >= '0' && peek() <= '9') i_++;
      if (i_ == fraction) throw NeedLibrary{};
      delimited();
      std::istringstream in(std::string(s_.begin() + (std::ptrdiff_t)start, s_.begin() + (std::ptrdiff_t)i_));
      toml::floating f = 0.0;
      in >> f;
      return toml::value(f, region(start, i_), {});
    }
    delimited();
    const int64_t value = (int64_t)v;
    return toml::value(negative ? -value : value, region(start, i_), {});
  }

  toml::value array() {
    const size_t start = i_++;
    Array items;
    for (;;) {
      skip_array_space();
      if (peek() == ']') break;
      items.push_back(value());
      skip_array_space();
      if (peek() == ',') {
        i_++;
        continue;
      }
      if (peek() != ']') throw NeedLibrary{};
      break;
    }
    i_++;
    return toml::value(items, region(start, i_), {});
  }

  toml::value inline_table() {
    const size_t start = i_++;
    Table tab;
    skip_ws();
    if (peek() != '}') {
      for (;;) {
        auto kv = key_value();
        if (tab.count(kv.first)) throw NeedLibrary{};
        tab.insert(std::move(kv));
        skip_ws();
        if (peek() == ',') {
          i_++;
          skip_ws();
          if (peek() == '}') throw NeedLibrary{};  // a trailing comma
          continue;
        }
        if (peek() != '}') throw NeedLibrary{};
        break;
      }
    }
    i_++;
    return toml::value(tab, region(start, i_), {});
  }

  // Puts a header's table where its dotted name says, as the library does for the forms
  // read here: missing tables on the way are made with the header's region, a table met
  // on the way is entered (an array of tables: its last element), a name met again is
  // left to the library unless it extends an array of tables.
  static void insert_header(Table &root, const toml::value &v, const std::vector<std::string> &keys,
                            const Region &header, bool array_of_tables) {
    Table *tab = &root;
    for (size_t k = 0; k + 1 < keys.size(); k++) {
      const std::string &key = keys[k];
      if (!tab->count(key)) (*tab)[key] = toml::value(Table{}, header, {});
      toml::value &next = tab->at(key);
      if (next.is_table() && !inline_made(next)) {
        tab = &next.as_table();
      } else if (next.is_array() && !next.as_array().empty() && next.as_array().back().is_table() &&
                 header_made(next.as_array().back())) {
        tab = &next.as_array().back().as_table();
      } else {
        throw NeedLibrary{};
      }
    }
    const std::string &key = keys.back();
    if (!tab->count(key)) {
      if (array_of_tables)
        tab->insert(std::make_pair(key, toml::value(Array(1, v), header, {})));
      else
        tab->insert(std::make_pair(key, v));
      return;
    }
    toml::value &there = tab->at(key);
    if (!array_of_tables || !there.is_array() || there.as_array().empty() || !there.as_array().front().is_table() ||
        !header_made(there.as_array().front()))
      throw NeedLibrary{};
    there.as_array().push_back(v);
  }

  static bool region_starts(const toml::value &v, const char *with) {
    const auto *r = dynamic_cast<const Region *>(toml::detail::get_region(v));
    return r && r->str().rfind(with, 0) == 0;
  }
  static bool inline_made(const toml::value &v) { return region_starts(v, "{"); }
  static bool header_made(const toml::value &v) { return region_starts(v, "[["); }

  toml::detail::location loc_;
  const std::vector<char> &s_;
  const size_t n_;
  size_t i_ = 0;
};

}  // namespace

bool toml_quick_parse(const std::string &text, const std::string &source, toml::value *out) {
  // The library's stream parse: the text ends with a line feed, a byte-order mark is
  // skipped (left to it here, as is the empty text).
  if (text.empty() || text.rfind("\xEF\xBB\xBF", 0) == 0) return false;
  std::vector<char> letters(text.begin(), text.end());
  if (letters.back() != '\n' && letters.back() != '\r') letters.push_back('\n');
  try {
    QuickReader reader(source, std::move(letters));
    *out = reader.document();
    return true;
  } catch (const NeedLibrary &) {
    return false;
  }
}

}  // namespace PSXVarnV4
