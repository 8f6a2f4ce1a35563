// config.ini's [KeyMap]: any text gives a key map whose labels fit the buffer they are
// asked into, and whose questions answer without harm.
#include <cstring>
#include <string>

#include "runtime/config/host_keymap.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_write("config.ini", data, size);
  host_keymap_load(path.c_str());
  uint8_t keyboard[512] = {};
  keyboard[size % 512] = 1;
  for (int a = 0; a < kHostKeyActionCount; a++) {
    char small[8], large[128];
    std::memset(small, 'x', sizeof small);
    host_keymap_label(a, small, sizeof small);
    FUZZ_CHECK(std::memchr(small, '\0', sizeof small) != nullptr);
    host_keymap_label(a, large, sizeof large);
    FUZZ_CHECK(std::strncmp(small, large, std::strlen(small)) == 0);
    host_keymap_match_event(a, 'a', 4, kHostModCtrl);
    host_keymap_down(a, keyboard, 0);
  }
  return 0;
}
