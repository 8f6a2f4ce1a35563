// The launcher's PlayStation pad bind store over any input.ini: it shows bounded labels
// without control characters, what it writes back has one base mapping section and reads
// back to the same labels. (The keyboard store over keybinds.ini is launcher_keybinds: the
// two stores share nothing, and one input through both cost twice the time.)
#include <cstring>
#include <string>

#include "launcher/stores/psx_binds.h"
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
  return 0;
}
