// Where the statements of a TOML text lie: table headers and key/value pairs with the
// key paths they define and the byte offsets of their keys and values, inline-table
// members included. Edits of a file a person wrote use it to change one value and keep
// every other byte, and to tell headers and keys from text inside strings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PSXVarnV4 {

struct TomlStatement {
  enum class Kind : uint8_t { kTable, kArrayTable, kKeyValue, kInlineMember };
  Kind kind;
  // The whole key path the statement defines: a header's table, or the table path of a
  // key/value followed by its (dotted) key, with quotes and escapes resolved.
  std::vector<std::string> path;
  // The start of the statement's first line and the end of its last one (at the line
  // feed or the text's end, a trailing comment included). Members: their key and value.
  size_t line_begin = 0, line_end = 0;
  // The key as written (a header's: inside the brackets, without the blanks around it).
  size_t key_begin = 0, key_end = 0;
  // The value as written (headers: empty, at the key's end).
  size_t value_begin = 0, value_end = 0;
};

// The statements of `text` in text order; an inline table's members follow it (members
// of inline tables inside arrays are left out: they define no key path). Meant for text
// the TOML library accepted; other text gives some layout, never a read out of bounds.
std::vector<TomlStatement> toml_layout(const std::string &text);

// The offset just past the string whose opening quote (' or ") is at `i`: the closing
// quote(s) of a basic, literal or multi-line string. A single-line string that a line
// feed cuts ends there; one the text cuts ends at the text's end.
size_t toml_string_end(const std::string &text, size_t i);

}  // namespace PSXVarnV4
