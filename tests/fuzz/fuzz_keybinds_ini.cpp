// keybinds.ini: any text gives binds (a player left without a key gets the defaults), and
// the binds saved read back as the same binds.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/config/keybinds.h"
#include "tests/fuzz/fuzz_support.h"

static std::vector<int32_t> all_binds() {
  std::vector<int32_t> out;
  const KeybindRow *rows = psx_keybinds_get();
  for (int p = 0; p < kKeybindPlayers; p++)
    for (int c = 0; c < kKeybindButtons; c++) {
      out.push_back(rows[p].codes[c]);
      out.push_back(psx_keybinds_get_button_alt(p + 1, c));
    }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_write("keys/keybinds.ini", data, size);
  const std::string folder = fuzz_dir() + "/keys/";
  psx_keybinds_init(folder.c_str());
  const std::vector<int32_t> first = all_binds();
  for (int32_t code : first) FUZZ_CHECK(code >= 0 && code < kKeybindCodeLimit);
  FUZZ_CHECK(psx_keybinds_save());
  psx_keybinds_init(folder.c_str());
  FUZZ_CHECK(all_binds() == first);
  return 0;
}
