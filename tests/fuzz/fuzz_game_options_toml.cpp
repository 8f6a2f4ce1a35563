// game_options.toml: the whole list or an exception, never part of one; the options it
// gives configure the persistent fields (at most 32).
#include <exception>
#include <string>

#include "runtime/config/game_options_file.h"
#include "runtime/config/game_options_values.h"
#include "tests/fuzz/fuzz_support.h"

using namespace PSXVarnV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_write("game_options.toml", data, size);
  GameOptions options;
  try {
    options = load_game_options(path);
  } catch (const std::exception &e) {
    FUZZ_CHECK(e.what()[0] != '\0');
    return 0;
  }
  for (const GameOption &o : options) FUZZ_CHECK(o.size == 1 || o.size == 2);
  const std::string values = fuzz_dir() + "/absent.values";
  const int n = game_options_configure(values.c_str(), options);
  FUZZ_CHECK(n == (int)std::min<size_t>(options.size(), kGameOptionsMaxFields));
  return 0;
}
