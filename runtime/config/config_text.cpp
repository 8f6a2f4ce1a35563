// Line splitting, trimming and case folding for the hand-parsed configuration files.
#include "runtime/config/config_text.h"

namespace PSXVarnV4 {

std::vector<std::string> text_lines(const std::string &text, size_t max_len) {
  std::vector<std::string> lines;
  // With a limit of 0 every piece would be empty and the inner loop would never advance; 1
  // guarantees progress.
  if (max_len == 0) max_len = 1;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    if (end > pos && text[end - 1] == '\r') end--;
    size_t p = pos;
    // The body runs once even when the line is empty, so "a\n\nb" gives "a", "" and "b". With a
    // limit of 4, "abcdef" gives "abcd" and "ef".
    do {
      size_t n = end - p < max_len ? end - p : max_len;
      lines.push_back(text.substr(p, n));
      p += n;
    } while (p < end);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return lines;
}

std::string trim_chars(const std::string &text, const char *chars) {
  size_t a = text.find_first_not_of(chars);
  if (a == std::string::npos) return std::string();
  return text.substr(a, text.find_last_not_of(chars) - a + 1);
}

std::string ascii_lower(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return out;
}

// A base that ends in a separator, or whose last component has no dot, is taken as a folder;
// otherwise its last component is replaced. With name "x", "a/b" gives "a/b/x" and "a/b.cue" gives
// "a/x". A null or empty base gives the name alone.
std::string file_beside(const char *base, const char *name) {
  if (!base || !*base) return name;
  const std::string b = base;
  const size_t sep = b.find_last_of("/\\");
  const std::string last = sep == std::string::npos ? b : b.substr(sep + 1);
  std::string folder;
  if (b.back() == '/' || b.back() == '\\')
    folder = b;
  else if (last.find('.') == std::string::npos)
    folder = b + "/";
  else
    folder = sep == std::string::npos ? "" : b.substr(0, sep + 1);
  return folder + name;
}

}  // namespace PSXVarnV4
