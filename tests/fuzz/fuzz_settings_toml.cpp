// settings.toml: the reader takes any file (a broken one is set aside as a parse error, a
// section that is not a table raises the type error its callers catch); what it read saves
// without changing the file, and a changed record saves and reads back as that record.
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
  // The record read, saved again, writes nothing: the file stays byte for byte.
  const std::string original = fuzz_read(path);
  FUZZ_CHECK(save_user_settings(path, first));
  FUZZ_CHECK(fuzz_read(path) == original);
  // One setting changed: the file reads back as that record (the deprecated key and the
  // values the reader refuses aside, which a save may drop), and saving it again writes
  // nothing more.
  UserSettings changed = first;
  changed.has_frequency = true;
  changed.frequency = first.frequency == 48000 ? 44100 : 48000;
  FUZZ_CHECK(save_user_settings(path, changed));
  const std::string written = fuzz_read(path);
  UserSettings back = load_user_settings(path);
  FUZZ_CHECK(!back.parse_error);
  for (UserSettings *u : {&back, &changed}) {
    u->has_turbo_loads = false, u->turbo_loads = false;
    u->rejected.clear();
  }
  FUZZ_CHECK(back == changed);
  FUZZ_CHECK(save_user_settings(path, load_user_settings(path)));
  FUZZ_CHECK(fuzz_read(path) == written);
  return 0;
}
