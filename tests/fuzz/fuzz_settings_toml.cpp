// settings.toml: the reader takes any file (a broken one is set aside as a parse error, a
// section that is not a table raises the type error its callers catch), and what it read
// saves and reads back as the same record, written as the same text.
#include <exception>
#include <string>

#include "runtime/config/user_settings.h"
#include "tests/fuzz/fuzz_support.h"

using namespace PSXVarnV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_write("settings/settings.toml", data, size);
  UserSettings first;
  try {
    first = load_user_settings(path);
  } catch (const std::exception &e) {
    // A section bound to something other than a table: the library's type error, which
    // every caller takes as "go on with defaults, save nothing".
    FUZZ_CHECK(std::string(e.what()).find("toml::value::contains(key)") != std::string::npos);
    return 0;
  }
  if (first.parse_error) {
    FUZZ_CHECK(first == [] {
      UserSettings d;
      d.parse_error = true;
      return d;
    }());
    return 0;
  }
  first.has_turbo_loads = false, first.turbo_loads = false;  // read, never written
  FUZZ_CHECK(save_user_settings(path, first));
  const std::string written = fuzz_read(path);
  const UserSettings back = load_user_settings(path);
  FUZZ_CHECK(!back.parse_error);
  FUZZ_CHECK(back == first);
  FUZZ_CHECK(save_user_settings(path, back));
  FUZZ_CHECK(fuzz_read(path) == written);
  return 0;
}
