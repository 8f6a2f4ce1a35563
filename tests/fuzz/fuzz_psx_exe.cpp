// PS-X EXE files: the reader accepts an image whose header and payload fit main RAM and
// refuses anything else with a message, never throwing.
#include <string>
#include <vector>

#include "runtime/disc/psx_exe_reader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string error;
  std::optional<PSXVarn::PS1Executable> exe = PSXVarn::PS1ExeParser::parse_buffer(std::vector<uint8_t>(data, data + size), error);
  if (!exe) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(exe->payload.size() == exe->header.text_size());
  std::string again;
  FUZZ_CHECK(exe->validate(again));
  PSXVarn::PS1Executable narrowed = *exe;
  PSXVarn::apply_static_analysis_bound(narrowed, exe->header.load_address() + 0x100, again);
  PSXVarn::decode_analysis_guard_bytes(exe->header, exe->header.text_size());
  return 0;
}
