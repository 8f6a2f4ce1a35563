// Statement layout of a TOML text: a lexer that walks strings, comments, arrays and
// inline tables as TOML does and records where headers, keys and values stand. It
// never parses values; the TOML library does that.
#include "runtime/config/toml_layout.h"

namespace PSXVarnV4 {

size_t toml_string_end(const std::string &s, size_t i) {
  const char q = s[i];
  const bool basic = q == '"';
  const char *triple = basic ? "\"\"\"" : "'''";
  const bool multi = s.compare(i, 3, triple) == 0;
  i += multi ? 3 : 1;
  while (i < s.size()) {
    const char c = s[i];
    if (basic && c == '\\') {
      i += 2;
      continue;
    }
    if (c == '\n' && !multi) return i;
    if (c == q && (!multi || s.compare(i, 3, triple) == 0)) {
      i += multi ? 3 : 1;
      if (multi)  // up to two quotes of the content may touch the closing ones
        for (int k = 0; k < 2 && i < s.size() && s[i] == q; k++) i++;
      return i;
    }
    i++;
  }
  return s.size();
}

namespace {

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void append_utf8(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out += (char)cp;
  } else if (cp < 0x800) {
    out += (char)(0xC0 | (cp >> 6));
    out += (char)(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += (char)(0xE0 | (cp >> 12));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  } else {
    out += (char)(0xF0 | (cp >> 18));
    out += (char)(0x80 | ((cp >> 12) & 0x3F));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  }
}

class LayoutScan {
 public:
  explicit LayoutScan(const std::string &text) : s_(text) {}

  std::vector<TomlStatement> run() {
    std::vector<std::string> table;
    for (skip_space(true); i_ < s_.size(); skip_space(true)) {
      const size_t begin = line_start(i_), before = i_;
      if (s_[i_] == '[') {
        TomlStatement st;
        const bool array = at("[[");
        st.kind = array ? TomlStatement::Kind::kArrayTable : TomlStatement::Kind::kTable;
        i_ += array ? 2 : 1;
        skip_space(false);
        st.key_begin = i_;
        table = key_path(&st.key_end);
        st.path = table;
        st.value_begin = st.value_end = st.key_end;
        st.line_begin = begin;
        st.line_end = i_ = line_end(i_);
        out_.push_back(std::move(st));
      } else {
        size_t at = key_value(table, TomlStatement::Kind::kKeyValue, true);
        out_[at].line_begin = begin;
        out_[at].line_end = i_ = line_end(i_);
      }
      if (i_ == before) i_++;  // text no statement starts with
    }
    return std::move(out_);
  }

 private:
  bool at(const char *tok) const { return s_.compare(i_, std::char_traits<char>::length(tok), tok) == 0; }

  size_t line_start(size_t i) const {
    size_t nl = i ? s_.rfind('\n', i - 1) : std::string::npos;
    return nl == std::string::npos ? 0 : nl + 1;
  }

  size_t line_end(size_t i) const {
    size_t nl = s_.find('\n', i);
    return nl == std::string::npos ? s_.size() : nl;
  }

  // Blanks, and with `lines` also line ends and comments.
  void skip_space(bool lines) {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t') {
        i_++;
      } else if (lines && (c == '\n' || c == '\r')) {
        i_++;
      } else if (lines && c == '#') {
        i_ = line_end(i_);
      } else {
        break;
      }
    }
  }

  // One key component at i_, bare or quoted, with quotes and escapes resolved.
  std::string key_part() {
    std::string part;
    if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'')) {
      const bool basic = s_[i_] == '"';
      const size_t end = toml_string_end(s_, i_);
      const size_t last = end > i_ + 1 && s_[end - 1] == s_[i_] ? end - 1 : end;
      for (size_t k = i_ + 1; k < last; k++) {
        if (basic && s_[k] == '\\' && k + 1 < last) {
          k++;
          const char e = s_[k];
          const int digits = e == 'u' ? 4 : e == 'U' ? 8 : 0;
          if (digits) {
            uint32_t cp = 0;
            for (int d = 0; d < digits && k + 1 < last; d++) {
              const char h = s_[++k];
              cp = cp * 16 + (uint32_t)(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
            }
            append_utf8(part, cp);
          } else {
            part += e == 'b' ? '\b' : e == 't' ? '\t' : e == 'n' ? '\n' : e == 'f' ? '\f' : e == 'r' ? '\r' : e;
          }
        } else {
          part += s_[k];
        }
      }
      i_ = end;
    } else {
      while (i_ < s_.size() && is_bare_key_char(s_[i_])) part += s_[i_++];
    }
    return part;
  }

  // A dotted key at i_; `end` gets the offset just past its last component.
  std::vector<std::string> key_path(size_t *end) {
    std::vector<std::string> path;
    for (;;) {
      path.push_back(key_part());
      *end = i_;
      skip_space(false);
      if (i_ >= s_.size() || s_[i_] != '.') break;
      i_++;
      skip_space(false);
    }
    return path;
  }

  // A key, "=" and a value at i_, under `table`; records the statement (with `record`)
  // and returns its index (SIZE_MAX when not recorded).
  size_t key_value(const std::vector<std::string> &table, TomlStatement::Kind kind, bool record) {
    TomlStatement st;
    st.kind = kind;
    st.key_begin = st.line_begin = i_;
    st.path = table;
    for (std::string &part : key_path(&st.key_end)) st.path.push_back(std::move(part));
    if (i_ < s_.size() && s_[i_] == '=') i_++;
    skip_space(false);
    st.value_begin = i_;
    size_t at = SIZE_MAX;
    if (record) {
      at = out_.size();
      out_.push_back(st);
    }
    value(st.path, record);
    if (record) out_[at].value_end = out_[at].line_end = i_;
    return at;
  }

  void value(const std::vector<std::string> &path, bool record) {
    if (i_ >= s_.size()) return;
    const char c = s_[i_];
    if (c == '"' || c == '\'') {
      i_ = toml_string_end(s_, i_);
    } else if ((c == '[' || c == '{') && depth_ < kMaxDepth) {
      depth_++;
      containers(path, record);
      depth_--;
    } else {
      scalar();
    }
  }

  // An array or inline table at i_, to just past its closing bracket or brace.
  void containers(const std::vector<std::string> &path, bool record) {
    const bool table = s_[i_] == '{';
    const char close = table ? '}' : ']';
    i_++;
    for (;;) {
      skip_space(true);
      if (i_ >= s_.size()) return;
      if (s_[i_] == close) {
        i_++;
        return;
      }
      const size_t before = i_;
      if (s_[i_] == ',') {
        i_++;
      } else if (table) {
        key_value(path, TomlStatement::Kind::kInlineMember, record);
      } else {
        value(path, false);
      }
      if (i_ == before) i_++;
    }
  }

  // Numbers, booleans, dates and times; a date and a time may stand apart by a space.
  void scalar() {
    auto run = [&] {
      while (i_ < s_.size() && !std::char_traits<char>::find(" \t\r\n,]}#", 9, s_[i_])) i_++;
    };
    const size_t begin = i_;
    run();
    const bool date = i_ - begin == 10 && s_[begin + 4] == '-' && s_[begin + 7] == '-';
    if (date && i_ + 1 < s_.size() && s_[i_] == ' ' && is_digit(s_[i_ + 1])) {
      i_++;
      run();
    }
  }

  // Deeper than any text the library accepts (toml_parse_text's limit); a text nesting
  // deeper is not TOML we edit, and the walk must not exhaust the stack on it.
  static constexpr int kMaxDepth = 64;

  const std::string &s_;
  size_t i_ = 0;
  int depth_ = 0;
  std::vector<TomlStatement> out_;
};

}  // namespace

std::vector<TomlStatement> toml_layout(const std::string &text) { return LayoutScan(text).run(); }

}  // namespace PSXVarnV4
