// BIOS profiles: the reader returns a whole record or throws a standard exception with a
// message (nothing else escapes it), and a record holds only what the format allows.
#include <stdexcept>
#include <string>

#include "runtime/config/bios_config.h"
#include "tests/fuzz/fuzz_support.h"

using namespace PSXVarnV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_write("project/bios/profile.toml", data, size);
  BiosConfig c;
  try {
    c = load_bios_config(path);
  } catch (const std::exception &e) {
    FUZZ_CHECK(e.what()[0] != '\0');
    return 0;
  }
  FUZZ_CHECK(c.config_path.is_absolute());
  for (const BiosInstallSlot &s : c.install_slots) FUZZ_CHECK(s.resume >= kBiosResumeJalr && s.resume <= kBiosResumeNone);
  for (const auto &r : c.kernel_patch_ranges) FUZZ_CHECK(r.first < r.second);
  // The same file read again gives the same record.
  FUZZ_CHECK(load_bios_config(path) == c);
  return 0;
}
