// TOML documents of every configuration reader (game.toml, game_options.toml,
// settings.toml): the one guarded parse (size cap; UTF-8, line length and nesting
// checked before the TOML library sees the text, so no input can reach its faulty error
// paths, exhaust its recursion or stall it) and the typed lookups the table readers
// share. Lookups throw the TOML library's own errors (std::out_of_range for a missing
// key, toml::type_error for a wrong type).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <toml.hpp>
#include <utility>
#include <vector>

namespace PSXVarnV4 {

// Largest configuration file read and longest line accepted. The library's time grows
// with the square of a line's length (every value rescans its line), so long arrays
// must be wrapped over lines.
constexpr uint64_t kTomlMaxFileBytes = 1u << 20;
constexpr size_t kTomlMaxLineBytes = 4096;
// The library parses arrays, inline tables and dotted keys recursively, so a small
// hostile text could exhaust the stack: at most this many arrays and inline tables open
// at once, and dots in one key (no configuration comes near either).
constexpr int kTomlMaxBrackets = 32;
constexpr int kTomlMaxKeyDots = 16;

// Parses `text` (`name` is the file name the library's messages show). Throws
// toml::syntax_error for bad TOML, text that is not UTF-8, a line longer than
// kTomlMaxLineBytes, nesting beyond any of the limits above and a header or dotted key
// that goes into an empty array (the library reads outside the array there).
toml::value toml_parse_text(const std::string &text, const std::string &name);
// Reads and parses a file: std::runtime_error when it cannot be read (missing, not a
// regular file, larger than kTomlMaxFileBytes), else as toml_parse_text. The same path
// read again with the same bytes answers a copy of the last document parsed.
toml::value toml_parse_file(const std::filesystem::path &path);

// The value under `key`, or null when absent; throws toml::type_error when `table` is
// not a table.
const toml::value *toml_entry(const toml::value &table, const std::string &key);

// The entries of a table in the order the file wrote them (the library keeps tables
// unordered); entries without a source position follow, by key.
std::vector<std::pair<std::string, const toml::value *>> toml_entries_in_file_order(const toml::value &table);

// The array under `key`, or null when absent; throws toml::type_error for another type.
const toml::array *toml_array(const toml::value &table, const std::string &key);

std::string toml_string(const toml::value &table, const std::string &key);
bool toml_bool(const toml::value &table, const std::string &key);
int64_t toml_int(const toml::value &table, const std::string &key);
// An integer narrowed to 32 bits by saturation, so that a range check on the result
// still refuses a value beyond the 32-bit range instead of seeing its low bits.
int32_t toml_int32(const toml::value &table, const std::string &key);
std::vector<std::string> toml_strings(const toml::value &table, const std::string &key);

// Required hexadecimal string / array of them, converted with parse_hex and `field`.
uint32_t toml_hex(const toml::value &table, const std::string &key, const std::string &field);
std::vector<uint32_t> toml_hex_list(const toml::value &table, const std::string &key, const std::string &field);

// Present keys only: the value replaces `out` (lists: appended in file order).
void toml_opt(const toml::value &table, const std::string &key, bool &out);
void toml_opt(const toml::value &table, const std::string &key, std::string &out);
void toml_opt(const toml::value &table, const std::string &key, int32_t &out);
void toml_opt_hex(const toml::value &table, const std::string &key, const std::string &field, uint32_t &out);
void toml_opt_hex_list(const toml::value &table, const std::string &key, const std::string &field,
                       std::vector<uint32_t> &out);

}  // namespace PSXVarnV4
