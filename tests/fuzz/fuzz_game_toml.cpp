// game.toml: the loader accepts the file or throws a standard exception with a message
// (nothing else escapes it). (The [controller] edit of the same file is game_toml_edit:
// a TOML parse is most of either's time, and one input through both cost the two at once.)
#include <stdexcept>
#include <string>

#include "runtime/config/game_config.h"
#include "tests/fuzz/fuzz_support.h"

using namespace PSXVarnV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_write("project/game.toml", data, size);
  try {
    load_game_config(path);
  } catch (const std::exception &e) {
    FUZZ_CHECK(e.what()[0] != '\0');
  }
  return 0;
}
