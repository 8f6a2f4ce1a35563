// The playtest input row: sampling both pad slots and the RAM digest at a guest VBlank,
// the inputs.csv header, and the strict reading of a row line that the replay relies on.
#include "runtime/debug/playtest_row.h"

#include <cctype>
#include <charconv>

#include "runtime/devices/sio_pad.h"
#include "runtime/mods/mod_runtime.h"

namespace psx_playtest_diagnostic {

namespace {

// Turns the state of two pad slots and a sparse hash of main RAM into 16 integers, and turns a
// text line back into the same 16 integers. Sampling fills the row by column index, while parsing
// fills it from left to right, so both depend on the column order this table also follows. One
// limit per column decides what parsing accepts. Nothing is kept between calls: the sequence
// number passed in selects which RAM words are hashed, so two digests are comparable only for the
// same sequence.
constexpr const char *kColumnNames[kInputColumns] = {
    "sequence",  "P1 buttons", "P2 buttons", "P1 analog", "P1 lx", "P1 ly",      "P1 rx",        "P1 ry",
    "P2 analog", "P2 lx",      "P2 ly",      "P2 rx",     "P2 ry", "RAM digest", "P1 connected", "P2 connected"};

constexpr uint32_t kMainRamBase = 0x80000000u;
constexpr uint32_t kMainRamBytes = 0x200000u;
// 4096 words * 128 words apart * 4 bytes = 0x200000. Changing one constant alone would leave RAM
// unread or run past its end.
static_assert(kDigestWords * kDigestStride * 4 == kMainRamBytes, "the digest spans main RAM once");

// The largest value a column accepts; every column's smallest is 0.
uint64_t column_limit(size_t column) {
  switch (column) {
    case kColSequence:
    case kColRamDigest: return 0xFFFFFFFFu;
    case kColP1Buttons:
    case kColP2Buttons: return 0xFFFF;
    case kColP1Analog:
    case kColP2Analog:
    case kColP1Connected:
    case kColP2Connected: return 1;
    // Columns 4-7 and 9-12 end up here; a new column needs its own case unless it holds a byte.
    default: return 0xFF;  // stick bytes
  }
}

// Samples columns 1-12 and 14-15 of one slot; first is the slot's analog column.
void sample_slot(int slot, InputRow &row, size_t buttons, size_t first, size_t connected) {
  uint8_t sticks[4] = {128, 128, 128, 128};
  row[buttons] = sio_get_pad_buttons_slot(slot);
  // Reduced to 0 or 1 because parsing refuses anything larger in this column.
  row[first] = sio_get_pad_analog(slot) != 0 ? 1 : 0;
  sio_get_pad_sticks(slot, sticks);
  // Slot 0 has first = 3 and fills columns 4-7; slot 1 has first = 8 and fills 9-12.
  for (size_t i = 0; i < 4; i++) row[first + 1 + i] = sticks[i];
  row[connected] = sio_get_pad_connected(slot) != 0 ? 1 : 0;
}

// The cast matters: std::isspace is undefined for a negative char. Commas count as blanks, so "5,
// 7" and "5 7" read alike.
bool is_blank(char c) { return c == ',' || std::isspace((unsigned char)c); }

bool refuse(std::string *why, const std::string &reason, std::string_view line) {
  if (why) {
    constexpr size_t kShown = 160;  // enough to recognise the line; a runaway line is cut
    *why = reason + " in line \"" + std::string(line.substr(0, kShown)) + (line.size() > kShown ? "...\"" : "\"");
  }
  return false;
}

}  // namespace

const char *input_column_name(size_t column) { return column < kInputColumns ? kColumnNames[column] : "?"; }

std::string input_header(const std::string &execution, const std::string &plan, const std::string &build) {
  return "# " + std::string(kInputFormat) + "\n# execution " + execution + "\n# plan " + plan + "\n# build " + build +
         "\n";
}

uint32_t ram_digest(uint32_t sequence) {
  // Sequence 130 gives phase 2, so the reads go 0x80000008, 0x80000208 and on to 0x801FFE08. A
  // difference in a single word shows only when its phase comes round, up to 127 VBlanks later.
  const uint32_t phase = sequence % kDigestStride;
  uint32_t h = 0x811C9DC5u;
  for (uint32_t offset = 0; offset < kMainRamBytes; offset += kDigestStride * 4) {
    h = (h ^ psx_mod_read_word(kMainRamBase + phase * 4 + offset)) * 0x01000193u;
    // Multiplication carries changes only towards the higher bits; this brings them back down.
    h ^= h >> 15;
  }
  return h;
}

InputRow sample_input_row(uint32_t sequence) {
  InputRow row{};
  row[kColSequence] = sequence;
  sample_slot(0, row, kColP1Buttons, kColP1Analog, kColP1Connected);
  sample_slot(1, row, kColP2Buttons, kColP2Analog, kColP2Connected);
  row[kColRamDigest] = ram_digest(sequence);
  return row;
}

bool parse_input_row(std::string_view line, InputRow *row, std::string *why) {
  const std::string_view whole = line;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() < kInputRowPrefix.size() || line.substr(0, kInputRowPrefix.size()) != kInputRowPrefix)
    return refuse(why, "no \"N \" row prefix", whole);
  InputRow values{};
  size_t at = kInputRowPrefix.size();
  for (size_t column = 0; column < kInputColumns; column++) {
    while (at < line.size() && is_blank(line[at])) at++;
    // std::from_chars does not accept a leading plus sign, so one is skipped by hand.
    if (at < line.size() && line[at] == '+') at++;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(line.data() + at, line.data() + line.size(), v);
    if (ec == std::errc::result_out_of_range)
      return refuse(why, std::string(kColumnNames[column]) + " out of range", whole);
    // The column index equals the number of values already read: a line that ends after five
    // reports 5.
    if (ec != std::errc()) return refuse(why, std::to_string(column) + " values where 16 are expected", whole);
    if (v < 0 || (uint64_t)v > column_limit(column))
      return refuse(why, std::string(kColumnNames[column]) + " out of range", whole);
    values[column] = v;
    at = (size_t)(end - line.data());
  }
  while (at < line.size() && is_blank(line[at])) at++;
  if (at != line.size()) return refuse(why, "text after the 16 values", whole);
  // Stored only after the whole line has passed, so a refused line leaves the caller's row
  // untouched.
  if (row) *row = values;
  return true;
}

}  // namespace psx_playtest_diagnostic
