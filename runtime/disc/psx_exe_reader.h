// PS-X EXE reader: the 2048-byte header, its checks against what main RAM can hold,
// the payload, the analysis guard carried in the header, and the narrowing of an image
// to a static-analysis bound. Every refusal is an English message; nothing throws.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace PSXVarn {

constexpr size_t kPS1ExeHeaderSize = 2048;

// The header as stored (little-endian); bytes the reader does not interpret are kept.
struct PS1ExeHeader {
  uint8_t bytes[kPS1ExeHeaderSize] = {};

  uint32_t word(size_t offset) const;
  void set_word(size_t offset, uint32_t value);

  uint32_t entry_pc() const { return word(0x010); }
  uint32_t load_address() const { return word(0x018); }
  uint32_t text_size() const { return word(0x01C); }
  uint32_t bss_start() const { return word(0x028); }
  uint32_t bss_size() const { return word(0x02C); }
};

struct PS1Executable {
  PS1ExeHeader header;
  std::vector<uint8_t> payload;       // exactly text_size bytes
  uint32_t analysis_guard_bytes = 0;  // 0 when the header carries no valid guard

  bool validate(std::string &error) const;
};

// On failure the error text is replaced. On success it is left alone, except for an
// entry point outside the loaded range, which sets a warning that is not an error.
class PS1ExeParser {
 public:
  static std::optional<PS1Executable> parse_file(const std::filesystem::path &path, std::string &error);
  static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t> &bytes, std::string &error);
  static bool validate_header(const PS1ExeHeader &header, std::string &error);
};

// The guard byte count of a header that carries "PSXVGRD1" with a count the text can
// hold (a multiple of 4 from 4 to 4096, text at least count + 4 bytes); else 0.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader &header, uint32_t text_size);

// Narrows the image to the text size static analysis chose (or accepts the file's own
// size or its page-rounded reservation unchanged).
bool apply_static_analysis_bound(PS1Executable &executable, uint32_t bound, std::string &error);

}  // namespace PSXVarn
