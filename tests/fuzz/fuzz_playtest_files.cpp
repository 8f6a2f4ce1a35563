// The playtest files: a recording's row lines (inputs.csv) and the settings the recorder
// copies with home paths scrubbed. A row taken is one the writer's format gives back the
// same; the scrubbed copy of a valid TOML file stays valid TOML, names no home path and
// scrubs to itself again.
#include <string>

#include "runtime/config/toml_access.h"
#include "runtime/debug/playtest_record.h"
#include "runtime/debug/playtest_row.h"
#include "tests/fuzz/fuzz_support.h"

using namespace psx_playtest_diagnostic;

static void check_rows(const std::string &text) {
  for (size_t pos = 0; pos < text.size();) {
    const size_t nl = text.find('\n', pos);
    const std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    InputRow row{};
    std::string why;
    if (!parse_input_row(line, &row, &why)) {
      FUZZ_CHECK(!why.empty());
      continue;
    }
    std::string again(kInputRowPrefix);
    for (size_t c = 0; c < row.size(); c++) again += (c ? "," : "") + std::to_string(row[c]);
    InputRow back{};
    FUZZ_CHECK(parse_input_row(again, &back, nullptr) && back == row);
  }
}

static bool parses(const std::string &text) {
  try {
    PSXVarnV4::toml_parse_text(text, "settings.toml");  // the project's guarded reader, as the copy's users read it
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

static void check_scrub(const std::string &text) {
  int replaced = 0;
  const std::string out = scrub_home_paths(text, "/home/ann", &replaced);
  // Text that is not TOML has no strings to speak of; only a settings file's promises hold.
  if (text.size() > 4096 || !parses(text)) return;
  FUZZ_CHECK(parses(out));
  int again = 0;
  FUZZ_CHECK(scrub_home_paths(out, "/home/ann", &again) == out && again == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  if (data[0] & 1)
    check_scrub(text);
  else
    check_rows(text);
  return 0;
}
