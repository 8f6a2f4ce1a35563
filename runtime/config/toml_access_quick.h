// The common forms of TOML read without the TOML library's parser: its parser tries
// each alternative in turn and formats an error message with the source line for every
// one that does not match (two for each bare key, one for each basic string), which
// made reading a short manifest cost millions of instructions. The reader here takes
// bare keys, [table] and [[array]] headers with bare dotted names, basic strings with
// the short escapes, literal strings, decimal integers and fractions, booleans, arrays
// and one-line inline tables; the document it builds is the library's own, value for
// value and region for region, so every lookup and message afterwards is the same.
// Anything else, and every error, is left to the library, which then gives its own
// answer. The text must have passed the guarded parse's checks (UTF-8, nesting).
#pragma once
#include <string>
#include <toml.hpp>

namespace PSXVarnV4 {

// The document of `text` named `source` (as the library's parse of the same stream
// gives it) into `out`; false, with `out` untouched, when the library must read it.
bool toml_quick_parse(const std::string &text, const std::string &source, toml::value *out);

}  // namespace PSXVarnV4
