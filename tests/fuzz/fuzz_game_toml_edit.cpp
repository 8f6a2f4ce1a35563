// game.toml's [controller] edit: over any text it either refuses or gives the same document
// with only the one key set, the same way twice. The edit takes a text only when its
// document equals the original's with the key set, so the second edit giving the text back
// unchanged also proves the edited text holds the value: no parse of the target's own.
#include <string>

#include "runtime/config/user_settings.h"
#include "tests/fuzz/fuzz_support.h"

using namespace PSXVarnV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text((const char *)data, size);
  const bool value = size % 2;
  std::string edited;
  if (!controller_bool_edit(text, "multitap_analog", value, &edited)) return 0;
  FUZZ_CHECK(edited.find("multitap_analog") != std::string::npos);
  std::string again;
  FUZZ_CHECK(controller_bool_edit(edited, "multitap_analog", value, &again));
  FUZZ_CHECK(again == edited);
  return 0;
}
