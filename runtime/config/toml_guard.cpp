// Nesting check in front of the TOML library's recursive parser.
#include "runtime/config/toml_guard.h"

#include <sstream>
#include <stdexcept>

namespace PSXVarnV4 {

static constexpr int kMaxBrackets = 32;
static constexpr int kMaxKeyDots = 16;

// One pass with no recursion, so the check itself uses constant stack however deep the text nests.
bool toml_nesting_ok(const std::string &text) {
  int depth = 0, dots = 0;
  size_t i = 0, n = text.size();
  // Compares at most the characters left, so a quote near the end of the text is handled; callers
  // test i < n first.
  auto starts = [&](const char *s) { return text.compare(i, 3, s) == 0; };
  while (i < n) {
    char c = text[i];
    if (c == '#') {
      while (i < n && text[i] != '\n') i++;
      continue;
    }
    // Must come before the single-quote test, which would take the first two quotes as an empty
    // string.
    if (starts("\"\"\"") || starts("'''")) {
      const char *close = c == '"' ? "\"\"\"" : "'''";
      // Only basic strings have escapes: skipping the character after a backslash keeps \" from
      // closing the string.
      for (i += 3; i < n && !starts(close); i++)
        if (c == '"' && text[i] == '\\') i++;
      i += 3;
      continue;
    }
    if (c == '"' || c == '\'') {
      for (i++; i < n && text[i] != c && text[i] != '\n'; i++)
        if (c == '"' && text[i] == '\\') i++;
      i++;
      continue;
    }
    if (c == '[' || c == '{') {
      // The 32nd open bracket passes, the 33rd fails.
      if (++depth > kMaxBrackets) return false;
    } else if (c == ']' || c == '}') {
      depth--;
    }
    if (c == '.') {
      if (++dots > kMaxKeyDots) return false;
    } else if (c == '=' || c == ',' || c == '\n' || c == '[' || c == ']' || c == '{' || c == '}') {
      // Dots count per key or value: a.b = 1.5 reaches one, resets at the equals sign, then
      // reaches one again.
      dots = 0;
    }
    i++;
  }
  return true;
}

toml::value toml_parse_text(const std::string &text, const std::string &name) {
  // The name prefixes this message and is also the library's source name, so either error
  // identifies the same text.
  if (!toml_nesting_ok(text)) throw std::runtime_error(name + ": nested too deeply to be a configuration file");
  std::istringstream in(text);
  return toml::parse(in, name);
}

}  // namespace PSXVarnV4
