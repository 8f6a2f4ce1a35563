// Whole launcher visits for the cartridge profiles, driven by the launcher's script in a
// hidden window: the SNES settings file read into the settings handed back and left byte
// for byte when nothing changed, the NES bind file made on load, and Play preparing the
// patched ROM the visit then hands back (or refusing a bad patch with the ROM untouched).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/launcher.h"
#include "launcher/stores/varnui_rom_digest.h"
#include "tests/support/disc_fixture.h"
#include "tests/launcher_visit/visit_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The SNES keyboard binds live in the working folder.
struct Visit : LauncherVisitFixture {
  int run(const char *script, const std::string &media) { return visit(script, media); }
};

}  // namespace

TEST_F(Visit, SnesSettingsFileIsReadAndKept) {
  const std::string config = dir.file("config.ini");
  const std::string text = "; the game's file\n[graphics]\nWindowScale = 3 ; mine\n[Sound]\nVolume = 40\n";
  psx_test_write_file(config, text);
  game.system_name = "SUPER NINTENDO";
  game.config_path = config.c_str();
  settings.window_scale = 1;
  settings.volume = 100;
  ASSERT_EQ(run("wait:2;quit", dir.file("none.sfc")), 1);
  EXPECT_EQ(settings.window_scale, 3);
  EXPECT_EQ(settings.volume, 40);
  EXPECT_EQ(psx_test_read_text(config), text);
  EXPECT_TRUE(std::filesystem::exists(dir.file("keybinds.ini")));
}

TEST_F(Visit, NesBindFileIsMadeOnLoad) {
  const std::string binds = dir.file("nes-keys.ini");
  game.system_name = "NINTENDO ENTERTAINMENT SYSTEM";
  game.keybinds_path = binds.c_str();
  ASSERT_EQ(run("wait:2;quit", dir.file("none.nes")), 1);
  EXPECT_EQ(psx_test_read_text(binds).rfind("# NES Controller Keybinds\n", 0), 0u);
}

namespace {

std::string ips(uint8_t value) {
  std::string p = "PATCH";
  p += std::string("\x00\x00\x02\x00\x01", 5);
  p += (char)value;
  return p + "EOF";
}

}  // namespace

TEST_F(Visit, PlayPreparesThePatchedRom) {
  const std::string rom(2048, 'r');
  const std::string rom_path = dir.file("game.sfc");
  psx_test_write_file(rom_path, rom);
  std::filesystem::create_directories(dir.file("cache"));
  const std::string cache = dir.file("cache");
  game.system_name = "SUPER NINTENDO";
  game.has_rom_crc32 = 1;
  game.rom_crc32 = varnui_crc32_compute(rom.data(), rom.size());
  game.rom_patch_offered = 1;
  game.rom_patch_cache_dir = cache.c_str();
  psx_test_write_file(dir.file("fix.ips"), ips('P'));
  std::snprintf(settings.rom_patch_path, sizeof settings.rom_patch_path, "%s", dir.file("fix.ips").c_str());
  settings.rom_patch_enabled = 1;
  ASSERT_EQ(run("wait:2;key:backspace;wait:2;key:space;wait:3", rom_path), 0);
  const std::string chosen = out;
  EXPECT_EQ(chosen.rfind(cache + "/", 0), 0u) << chosen;
  EXPECT_EQ(psx_test_read_text(chosen), rom.substr(0, 2) + "P" + rom.substr(3));
  EXPECT_EQ(std::string(settings.rom_patch_source), rom_path);
  EXPECT_EQ(std::strlen(settings.rom_patch_sha1), 40u);

  // A patch cut short: Play (focused by its shortcut, then pressed) stays put, the visit ends closed, nothing is cached.
  std::filesystem::remove_all(cache);
  std::filesystem::create_directories(cache);
  psx_test_write_file(dir.file("fix.ips"), ips('P').substr(0, 10));
  EXPECT_EQ(run("wait:2;key:backspace;wait:2;key:space;wait:3", rom_path), 1);
  EXPECT_TRUE(psx_test_folder_entries(cache).empty());
  EXPECT_EQ(psx_test_read_text(rom_path), rom);
}
