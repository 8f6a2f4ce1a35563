// Small text helpers of the configuration readers that work on lines by hand (INI
// files, the values file).
#pragma once
#include <string>
#include <vector>

namespace PSXVarnV4 {

// The lines of a text: split at line feeds, one carriage return dropped from each line's
// end; a final line without a line feed is a line, the text after a final line feed is
// not. A line longer than `max_len` comes in pieces of `max_len`, as a line reader with a
// fixed buffer hands it over.
std::vector<std::string> text_lines(const std::string &text, size_t max_len = std::string::npos);

// The text without leading and trailing characters from `chars`.
std::string trim_chars(const std::string &text, const char *chars);

// The text with ASCII letters lower-cased.
std::string ascii_lower(const std::string &text);

}  // namespace PSXVarnV4
