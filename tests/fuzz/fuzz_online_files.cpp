// The launcher's online-play readers of outside text: moderation.ini keeps at most 512
// entries, each with a valid account id and a label without control characters, and a
// save read back gives the same list; the emoji scanner reports sequences inside the
// text; display form and back stay inside their buffers; the network settings file
// fills its fields within their sizes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/online/emoji.h"
#include "launcher/online/emoji_text.h"
#include "launcher/online/np_lobby_ops.h"
#include "launcher/stores/moderation.h"
#include "tests/fuzz/fuzz_support.h"

// The list's entries as sorted "id=label/level" lines.
static std::string entries() {
  std::vector<std::string> all;
  for (int i = 0; i < varn_moderation_count(); i++) {
    char id[40], label[64];
    int level = 0;
    FUZZ_CHECK(varn_moderation_get(i, id, sizeof id, label, sizeof label, &level));
    FUZZ_CHECK(varn_moderation_valid_id(id) && (level == 1 || level == 2));
    for (const char *p = label; *p; p++) FUZZ_CHECK((unsigned char)*p >= 0x20 && *p != 0x7F);
    all.push_back(std::string(id) + "=" + label + "/" + std::to_string(level));
  }
  std::sort(all.begin(), all.end());
  std::string out;
  for (const std::string &e : all) out += e + "\n";
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_write("mod/moderation.ini", data, size);
  const std::string folder = fuzz_dir() + "/mod";
  varn_moderation_load(folder.c_str());
  FUZZ_CHECK(varn_moderation_count() >= 0 && varn_moderation_count() <= 512);
  const std::string before = entries();
  FUZZ_CHECK(varn_moderation_save() == 0);
  varn_moderation_load(folder.c_str());
  FUZZ_CHECK(entries() == before);

  const char *text = reinterpret_cast<const char *>(data);
  for (size_t at = 0, start = 0, length = 0; at < size; at = start + length) {
    if (!varn_emoji_scan(text, size, at, &start, &length)) break;
    FUZZ_CHECK(start >= at && length > 0 && start + length <= size);
  }
  const std::string line(text, strnlen(text, size));
  emoji_set_pixel_size(size & 1 ? 16 : 0);
  char shown[257], wire[1024];
  emoji_display(line.c_str(), shown, sizeof shown);
  FUZZ_CHECK(std::strlen(shown) < sizeof shown);
  emoji_restore(shown, wire);
  FUZZ_CHECK(std::strlen(wire) < sizeof wire);

  fuzz_write("net/saves/netplay/network settings", data, size);
  // The model is large and every init clears it whole: one made once spares each input
  // mapping and faulting in fresh pages for it.
  static LauncherModel *const m = new LauncherModel;
  launcher_model_init(m, nullptr, nullptr, nullptr);
  np_load_network_settings(m, (fuzz_dir() + "/net").c_str());
  FUZZ_CHECK(std::strlen(m->lobby.lobby_url) < sizeof m->lobby.lobby_url);
  FUZZ_CHECK(std::strlen(m->lobby.preferred_address) < sizeof m->lobby.preferred_address);
  FUZZ_CHECK(std::strlen(m->lobby.preferred_port) < sizeof m->lobby.preferred_port);
  return 0;
}
