// Hexadecimal fields of game.toml and BIOS profiles, and output stems of program files.
#include "runtime/config/hex_fields.h"

#include <fmt/format.h>

#include <stdexcept>

namespace PSXVarnV4 {

// The base-16 unsigned conversion with a 32-bit unsigned long, as configuration files
// were first written for: a minus sign negates modulo 2^32, a magnitude above
// 0xFFFFFFFF is out of range.
static uint32_t convert_hex32(const std::string &value) {
  unsigned long long magnitude = std::stoull(value, nullptr, 16);  // throws on no digits
  bool negative = false;
  for (char c : value) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
    negative = c == '-';
    break;
  }
  // stoull already negated a "-" value; take the magnitude back to check its range.
  if (negative) magnitude = 0ULL - magnitude;
  if (magnitude > 0xFFFFFFFFULL) throw std::out_of_range("stoul: value does not fit in 32 bits");
  uint32_t v = (uint32_t)magnitude;
  return negative ? 0u - v : v;
}

uint32_t parse_hex(const std::string &value, const std::string &field) {
  try {
    return convert_hex32(value);
  } catch (const std::logic_error &e) {  // invalid_argument and out_of_range
    throw std::runtime_error(fmt::format("config field '{}': expected hex string, got '{}' ({})", field, value, e.what()));
  }
}

std::string derive_out_stem(const std::string &name) {
  if (name.size() < 4) return name;
  std::string tail = name.substr(name.size() - 4);
  for (char &c : tail) c = (char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  if (tail == ".bin" || tail == ".exe") return name.substr(0, name.size() - 4);
  return name;
}

}  // namespace PSXVarnV4
