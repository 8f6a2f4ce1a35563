// Hexadecimal fields of game.toml and BIOS profiles, and output stems of program files.
#include "runtime/config/hex_fields.h"

#include <fmt/format.h>

#include <stdexcept>

namespace PSXVarnV4 {

// The 64-bit base-16 unsigned conversion, limited to 32 bits. A minus sign would make
// stoull negate modulo 2^64 and turn "-1" into a valid-looking address, so negative
// texts are refused like any other malformed value.
static uint32_t convert_hex32(const std::string &value) {
  for (char c : value) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
    if (c == '-') throw std::invalid_argument("stoull: negative value");
    break;
  }
  unsigned long long v = std::stoull(value, nullptr, 16);  // throws on no digits
  if (v > 0xFFFFFFFFULL) throw std::out_of_range("stoull: value does not fit in 32 bits");
  return (uint32_t)v;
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
