// The launcher's PlayStation bind stores over any input.ini or keybinds.ini: the pad store
// shows bounded labels without control characters, what it writes back has one base
// mapping section and reads back to the same labels; the keyboard store holds only key
// codes and mouse buttons, and what it writes reads back to the same codes.
#include <cstring>
#include <string>

#include "launcher/psx_binds.h"
#include "tests/fuzz/fuzz_support.h"

static void pad_labels(const std::string &path, std::string out[24]) {
  for (int i = 0; i < 24; i++) {
    char label[32];
    rui_psx_pad_binds_label(path.c_str(), "03000000de2800000112000001000000", i, label, sizeof label);
    FUZZ_CHECK(std::memchr(label, '\0', sizeof label) != nullptr);
    for (const char *p = label; *p; p++) FUZZ_CHECK((unsigned char)*p >= 0x20);
    out[i] = label;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string pads = fuzz_write("binds/input.ini", data, size);
  rui_psx_pad_binds_init(pads.c_str());
  // A change writes the file whole.
  rui_psx_pad_binds_remember(pads.c_str(), "03000000de2800000112000001000000", "fuzz pad", 30);
  std::string before[24], after[24];
  pad_labels(pads, before);
  const std::string text = fuzz_read(pads);
  FUZZ_CHECK(text.find("\n[mapping]\n") == text.rfind("\n[mapping]\n") || text.rfind("[mapping]\n", 0) == 0);
  rui_psx_pad_binds_init(pads.c_str());
  pad_labels(pads, after);
  for (int i = 0; i < 24; i++) FUZZ_CHECK(before[i] == after[i]);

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
