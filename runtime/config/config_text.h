// Text helpers shared by the configuration readers.
#pragma once
#include <string>

namespace PSXVarnV4 {

// A copy with the ASCII letters A-Z mapped to a-z; every other byte unchanged.
std::string ascii_lower(const std::string &text);

}  // namespace PSXVarnV4
