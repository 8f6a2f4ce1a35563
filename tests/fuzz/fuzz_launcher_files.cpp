// The launcher's readers of user files: launcher-window.ini gives a size in range or
// none, any file chosen as a cartridge image gets one of the seven verdicts with texts
// that end inside their buffers, and a game-password file gives either no password or
// twelve digits 1..8 in three groups (a text file: its first line, cut to 127 bytes).
#include <cstring>
#include <string>

#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_saves.h"
#include "launcher/model/launcher_media.h"
#include "tests/fuzz/fuzz_support.h"

static bool terminated(const char *text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string ini = fuzz_write("launcher-window.ini", data, size);
  int w = 0, h = 0;
  launcher_window_ini_read(ini.c_str(), &w, &h);
  FUZZ_CHECK(w == -1 || (w >= 200 && w <= 16384));
  FUZZ_CHECK(h == -1 || (h >= 200 && h <= 16384));

  static const VarnLauncherCRomEntry kKnown[] = {{"Known (USA)", nullptr, nullptr, "CBF43926", 1, "note"},
                                                 {"Other (Europe)", nullptr, nullptr, "00000000", 0, nullptr}};
  VarnLauncherCGameInfo game{};
  game.system_name = "SUPER NINTENDO";
  game.title = "Fuzz";
  game.has_rom_crc32 = size & 1;
  game.rom_crc32 = 0x12345678;
  game.accepted_roms = kKnown;
  game.accepted_rom_count = 2;
  game.rom_mismatch_note = "Mismatch.";
  // The model is large and every init clears it whole: one made once spares each input
  // mapping and faulting in fresh pages for it.
  static LauncherModel *const m = new LauncherModel;
  launcher_model_init(m, nullptr, &game, nullptr);
  launcher_model_set_rom(m, ini.c_str());
  FUZZ_CHECK(m->identity_status >= 0 && m->identity_status <= 6);
  FUZZ_CHECK(terminated(m->identity_message, sizeof m->identity_message));
  FUZZ_CHECK(size == 0 || std::strlen(m->crc32_text) == 8);
  char report[4096];
  const int n = launcher_model_rom_report(m, report, sizeof report);
  FUZZ_CHECK(n >= 0 && (size_t)n < sizeof report && report[n] == '\0');

  for (int binary = 0; binary < 2; binary++) {
    VarnLauncherCGameInfo g{};
    g.system_name = "NINTENDO ENTERTAINMENT SYSTEM";
    (binary ? g.password_bin_path : g.password_text_path) = ini.c_str();
    g.password_record_offset = binary && size > 40 ? data[0] : 0;
    launcher_model_init(m, nullptr, &g, nullptr);
    launcher_model_password_reload(m);
    const char *p = m->password_text;
    FUZZ_CHECK(terminated(p, sizeof m->password_text) && std::strlen(p) <= 127);
    if (binary && *p) {
      FUZZ_CHECK(std::strlen(p) == 14 && p[4] == '-' && p[9] == '-');
      for (int i = 0; i < 14; i++) FUZZ_CHECK(i == 4 || i == 9 || (p[i] >= '1' && p[i] <= '8'));
    }
  }
  return 0;
}
