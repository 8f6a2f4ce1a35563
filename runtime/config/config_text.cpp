// Text helpers shared by the configuration readers. Byte-wise on purpose: configuration
// words are ASCII, and a locale must never change how a file reads.
#include "runtime/config/config_text.h"

namespace PSXVarnV4 {

std::string ascii_lower(const std::string &text) {
  std::string s = text;
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

}  // namespace PSXVarnV4
