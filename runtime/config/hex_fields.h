// Hexadecimal configuration values and the code generator's default output stem.
#pragma once
#include <cstdint>
#include <string>

namespace PSXVarnV4 {

// Reads a hexadecimal configuration value (optional blanks, "+" and "0x"; digits up to
// the first other character). Throws std::runtime_error naming `field` and the value
// when there is no digit, the text is negative or the value needs more than 32 bits.
uint32_t parse_hex(const std::string &value, const std::string &field);

// `name` without a final ".bin" or ".exe" (any letter case); otherwise unchanged.
std::string derive_out_stem(const std::string &name);

}  // namespace PSXVarnV4
