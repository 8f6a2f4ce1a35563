// Parsing TOML text from files the user edits. The TOML library parses nested arrays,
// inline tables and dotted keys recursively, so a small hostile file can exhaust the
// stack; text nested deeper than any configuration needs is refused before parsing.
#pragma once
#include <string>

#include <toml.hpp>

namespace PSXVarnV4 {

// Whether the text's nesting stays within the limits toml_parse_text accepts: at most 32
// open brackets or braces, and at most 16 dots in one key, outside strings and comments.
bool toml_nesting_ok(const std::string &text);

// Parses the text as a TOML document named `name` in messages. Throws std::runtime_error
// for text nested too deeply and the library's exceptions for anything else.
toml::value toml_parse_text(const std::string &text, const std::string &name);

}  // namespace PSXVarnV4
