// A playtest recording's input row: what the guest's serial port presented in one frame
// and a digest of main RAM, sampled at each guest VBlank. The recording writes it to
// inputs.csv as "N " and the 16 values separated by commas; the replay reads such lines
// back and compares them column by column, so both sides share this one definition.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace psx_playtest_diagnostic {

constexpr size_t kInputColumns = 16;
using InputRow = std::array<int64_t, kInputColumns>;

enum InputColumn : size_t {
  kColSequence = 0,
  kColP1Buttons = 1,
  kColP2Buttons = 2,
  kColP1Analog = 3,
  kColP1Lx = 4,  // then ly, rx, ry
  kColP2Analog = 8,
  kColP2Lx = 9,  // then ly, rx, ry
  kColRamDigest = 13,
  kColP1Connected = 14,
  kColP2Connected = 15,
};

// inputs.csv: the first header line, the prefix of every row and the session's text for
// the sampling point.
inline constexpr std::string_view kInputFormat = "psxvarn-input-v2";
inline constexpr std::string_view kInputRowPrefix = "N ";
inline constexpr std::string_view kInputBoundary = "guest-vblank-sio-pad-state";

// The column's name in replay messages ("sequence", "P1 buttons", ... "P2 connected").
const char *input_column_name(size_t column);

// The four header lines of inputs.csv, each ending in a line feed.
std::string input_header(const std::string &execution, const std::string &plan, const std::string &build);

// The digest reads kDigestWords words of main RAM per VBlank, kDigestStride words apart.
constexpr uint32_t kDigestWords = 4096;
constexpr uint32_t kDigestStride = 128;

// The digest of main RAM for VBlank `sequence`: every 128th word of the 2 MiB, starting
// at a word offset that rotates through 0..127 with the sequence, mixed FNV-style.
uint32_t ram_digest(uint32_t sequence);

// The input row of VBlank `sequence`: both pad slots as the serial port presents them,
// then the RAM digest.
InputRow sample_input_row(uint32_t sequence);

// One row line of inputs.csv (its line feed already taken off; one trailing carriage
// return is allowed). False for anything but "N " and 16 integers in their columns'
// ranges, with the reason and the line itself in *why when given.
bool parse_input_row(std::string_view line, InputRow *row, std::string *why);

}  // namespace psx_playtest_diagnostic
