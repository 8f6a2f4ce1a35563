// A strict check that a text is one JSON value (RFC 8259), for tests of replies and
// reports that are written by hand rather than by a JSON library.
#pragma once
#include <string>

// True when `text` (white space around it allowed) is exactly one JSON value; otherwise
// false with the offset and what was expected in *why.
bool psx_test_json_valid(const std::string &text, std::string *why = nullptr);
