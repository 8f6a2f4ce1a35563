// The launcher's INI stores over any file: the key editor's change is the line that
// counts afterwards, and each console's store (the SNES config.ini, the NES keybinds.ini,
// the Game Boy runtime_prefs.ini, the Genesis settings.ini) reads back from its file the
// change it has just written, whatever the file held before (keys and sections twice,
// headers without "]", long lines, stray carriage returns).
#include <string>
#include <vector>

#include "launcher/stores/console_binds.h"
#include "launcher/stores/ini_edit.h"
#include "launcher/stores/launcher_snes_config.h"
#include "runtime/frontend/launcher_records.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The editor over the file: afterwards the key's line that counts holds the new value.
void check_editor(const uint8_t *data, size_t size, const char *section, const char *key, IniMatch match) {
  const std::string path = fuzz_write("edit.ini", data, size);
  if (!launcher_ini_kv_write(path.c_str(), section, key, "77", match)) return;
  const std::vector<std::string> lines = ini_split_lines(fuzz_read(path));
  const IniKeySpot spot = ini_find_key(lines, section, key, match);
  FUZZ_CHECK(spot.line >= 0 && lines[(size_t)spot.line] == std::string(key) + " = 77");
}

int snes_volume(const std::string &path, VarnLauncherCSettings *out) {
  VarnLauncherCGameInfo game{};
  game.system_name = "Super Nintendo";
  game.config_path = path.c_str();
  *out = VarnLauncherCSettings{};
  out->volume = 100;
  launcher_settings_load(out, &game);
  return out->volume;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  check_editor(data, size, "Sound", "Volume", IniMatch{});
  check_editor(data, size, "player1", "up", IniMatch{true, false, 256});

  // SNES: a changed volume is saved where the game's reader takes it.
  const std::string snes = fuzz_write("config.ini", data, size);
  VarnLauncherCSettings base;
  const int volume = snes_volume(snes, &base) == 37 ? 38 : 37;
  VarnLauncherCSettings live = base;
  live.volume = volume;
  VarnLauncherCGameInfo game{};
  game.system_name = "Super Nintendo";
  game.config_path = snes.c_str();
  launcher_settings_save(&live, &base, &game);
  VarnLauncherCSettings again;
  FUZZ_CHECK(snes_volume(snes, &again) == volume);

  // NES, Game Boy, Genesis: a key set through the store reads back from the file. The NES
  // file ends with the default file's camera section, so the store does not add its
  // twelve keys one write at a time on every input.
  static const std::string camera = [] {
    const std::string made = fuzz_dir() + "/default-keybinds.ini";
    rui_nes_binds_init(made.c_str());
    const std::string text = fuzz_read(made);
    const size_t at = text.find("\n[camera]\n");
    return at == std::string::npos ? std::string() : text.substr(at, text.find("\n\n", at + 1) - at + 1);
  }();
  const std::string nes = fuzz_write("keybinds.ini", std::string((const char *)data, size) + camera);
  rui_nes_binds_init(nes.c_str());
  rui_nes_binds_set(nes.c_str(), 0, 0, 20);
  rui_nes_binds_init(nes.c_str());
  FUZZ_CHECK(rui_nes_binds_get(nes.c_str(), 0, 0) == 20);

  const std::string gb = fuzz_write("runtime_prefs.ini", data, size);
  rui_gb_binds_init(gb.c_str());
  rui_gb_binds_set_slot(gb.c_str(), 0, 0, 4);
  rui_gb_binds_init(gb.c_str());
  FUZZ_CHECK(rui_gb_binds_get_slot(gb.c_str(), 0, 0) == 4);

  const std::string genesis = fuzz_write("settings.ini", data, size);
  rui_genesis_binds_init(genesis.c_str());
  rui_genesis_binds_set_key(genesis.c_str(), 0, 0, 30);
  rui_genesis_binds_init(genesis.c_str());
  FUZZ_CHECK(rui_genesis_binds_get_key(genesis.c_str(), 0, 0) == 30);
  return 0;
}
