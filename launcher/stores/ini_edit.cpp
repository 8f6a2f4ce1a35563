// The one INI key editor of the launcher and the line helpers its files share. Files are
// small; each edit reads the whole file, changes one line and publishes the whole file
// under a temporary name first, so a crash never leaves half a file.
#include "launcher/stores/ini_edit.h"

#include <cstdio>
#include <cstring>

#include "runtime/platform/plat_files.h"

// Far beyond any settings or binds file: a larger one is not one of them.
constexpr uint64_t kIniFileCap = 16 << 20;

static char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool ini_eq_ci(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool ini_starts_ci(const std::string &text, size_t at, const std::string &prefix) {
  if (at > text.size() || text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++)
    if (ascii_lower(text[at + i]) != ascii_lower(prefix[i])) return false;
  return true;
}

std::string ini_trim(const std::string &text, bool line_ends) {
  auto blank = [&](char c) { return c == ' ' || c == '\t' || (line_ends && (c == '\r' || c == '\n')); };
  size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) b++;
  while (e > b && blank(text[e - 1])) e--;
  return text.substr(b, e - b);
}

bool ini_blank_or_comment(const std::string &line) { return line.empty() || line[0] == '#' || line[0] == ';'; }

std::string ini_section_name(const std::string &line) {
  const size_t close = line.find(']');
  return close == std::string::npos ? std::string() : line.substr(1, close - 1);
}

bool ini_read_whole(const char *path, std::string *out) {
  out->clear();
  if (!path || !*path) return false;
  std::vector<uint8_t> bytes;
  if (!plat_read_file(path, &bytes, nullptr, kIniFileCap)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

std::vector<std::string> ini_split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    const bool last = nl == std::string::npos;
    if (last) nl = text.size();
    size_t end = nl;
    if (!last && end > at && text[end - 1] == '\r') end--;
    lines.push_back(text.substr(at, end - at));
    at = nl + 1;
  }
  return lines;
}

int ini_write_lines(const char *path, const std::vector<std::string> &lines) {
  if (!path || !*path) return 0;
  std::string text;
  for (const std::string &l : lines) text += l + "\n";
  return plat_write_file_atomic(path, text, nullptr);
}

// Spaces, tabs and stray carriage returns: what the readers trim off a line's ends.
static size_t skip_blank(const std::string &s, size_t at) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r')) at++;
  return at;
}

// Whether the line at `at` holds `key`, optional spaces or tabs, then "=".
static bool key_line(const std::string &line, size_t at, const std::string &key, bool exact) {
  if (exact ? line.compare(at, key.size(), key) != 0 : !ini_starts_ci(line, at, key)) return false;
  const size_t p = skip_blank(line, at + key.size());
  return p < line.size() && line[p] == '=';
}

// Whether `l` is a header line; its section name in *name, empty for one without "]".
static bool header_name(const std::string &l, std::string *name) {
  const size_t p = skip_blank(l, 0);
  if (p >= l.size() || l[p] != '[') return false;
  const size_t close = l.find(']', p + 1);
  *name = close == std::string::npos ? std::string() : l.substr(p + 1, close - p - 1);
  return true;
}

IniKeySpot ini_find_key(const std::vector<std::string> &lines, const std::string &section, const std::string &key,
                        IniMatch match) {
  IniKeySpot spot;
  const bool whole = section.empty();
  bool in = whole;
  std::string name;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string &l = lines[i];
    if (match.skipped_from && l.size() >= match.skipped_from) continue;
    if (!whole && header_name(l, &name)) {
      in = !name.empty() && (match.exact_sections ? name == section : ini_eq_ci(name, section));
      if (in) spot.insert = (long)i;
      continue;
    }
    if (!in) continue;
    size_t p = skip_blank(l, 0);
    if (p < l.size()) spot.insert = (long)i;
    if (p < l.size() && l[p] == '#') {
      p = skip_blank(l, p + 1);
      if (spot.commented < 0 && key_line(l, p, key, match.exact_keys)) spot.commented = (long)i;
      continue;
    }
    if (key_line(l, p, key, match.exact_keys)) spot.line = (long)i;
  }
  if (whole) spot.insert = (long)lines.size() - 1;
  if (spot.insert >= 0) spot.insert++;
  return spot;
}

static bool has_line_end(const char *s) { return std::strpbrk(s, "\r\n") != nullptr; }

int launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value, IniMatch match) {
  if (!path || !*path || !section || !*section || !key || !*key) return 0;
  // A key or section that could break the file's structure is refused rather than written:
  // it would start a new section, a comment or a second line on the next read.
  if (has_line_end(section) || std::strchr(section, ']') || has_line_end(key) || std::strchr(key, '=')) return 0;
  const std::string k = ini_trim(key);
  if (k.empty() || k[0] == '[' || k[0] == '#' || k[0] == ';') return 0;
  std::string v;
  for (const char *p = value ? value : ""; *p; p++)
    if (*p != '\r' && *p != '\n') v += *p;
  std::string line = k + " = " + v;
  if (line.size() > 767) line.resize(767);
  std::string sec = section;
  if (sec.size() > 95) sec.resize(95);

  std::string text;
  ini_read_whole(path, &text);
  std::vector<std::string> lines = ini_split_lines(text);
  const IniKeySpot spot = ini_find_key(lines, sec, k, match);
  if (spot.line >= 0 || spot.commented >= 0) {
    lines[(size_t)(spot.line >= 0 ? spot.line : spot.commented)] = line;
  } else if (spot.insert >= 0) {
    lines.insert(lines.begin() + spot.insert, line);
  } else {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back("[" + sec + "]");
    lines.push_back(line);
  }
  return ini_write_lines(path, lines);
}
