// The launcher's PlayStation keyboard bind store over any keybinds.ini: it holds only key
// codes and mouse buttons, and what it writes reads back to the same codes.
#include <string>

#include "launcher/stores/psx_binds.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string keys = fuzz_write("binds/keybinds.ini", data, size);
  rui_psx_binds_init(keys.c_str());
  int codes[5][24][2];
  for (int p = 0; p < 5; p++)
    for (int i = 0; i < 24; i++)
      for (int s = 0; s < 2; s++) {
        codes[p][i][s] = rui_psx_binds_get_slot(keys.c_str(), p, i, s);
        FUZZ_CHECK(codes[p][i][s] >= 0 && codes[p][i][s] <= 517);
      }
  rui_psx_binds_save(keys.c_str());
  rui_psx_binds_init(keys.c_str());
  for (int p = 0; p < 5; p++)
    for (int i = 0; i < 24; i++)
      for (int s = 0; s < 2; s++) FUZZ_CHECK(rui_psx_binds_get_slot(keys.c_str(), p, i, s) == codes[p][i][s]);
  return 0;
}
