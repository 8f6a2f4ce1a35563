// game.toml: the loader accepts the file or throws a standard exception with a message
// (nothing else escapes it), and the [controller] edit either refuses the text or gives
// the same document with only the one key set, the same way twice.
#include <stdexcept>
#include <string>

#include "runtime/config/game_config.h"
#include "runtime/config/toml_access.h"
#include "runtime/config/user_settings.h"
#include "tests/fuzz/fuzz_support.h"

using namespace PSXVarnV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text((const char *)data, size);
  const std::string path = fuzz_write("project/game.toml", text);
  try {
    load_game_config(path);
  } catch (const std::exception &e) {
    FUZZ_CHECK(e.what()[0] != '\0');
  }

  const bool value = size % 2;
  std::string edited;
  if (!controller_bool_edit(text, "multitap_analog", value, &edited)) return 0;
  const toml::value doc = toml_parse_text(edited, "game.toml");
  FUZZ_CHECK(toml::find<bool>(doc, "controller", "multitap_analog") == value);
  std::string again;
  FUZZ_CHECK(controller_bool_edit(edited, "multitap_analog", value, &again));
  FUZZ_CHECK(again == edited);
  return 0;
}
