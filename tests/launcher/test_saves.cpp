// Memory cards and save RAM: a new card is a blank formatted image of 131,072 bytes that
// the game's card inspection accepts; clearing and importing save RAM keep the old file
// whole when the backup or the import cannot be written completely.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_saves.h"
#include "runtime/frontend/ae_launch_checks.h"
#include "runtime/platform/plat_files.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A PlayStation model with a save RAM path in a temporary folder. Passing false leaves out the
// card inspection callback.
struct Saves {
  TempDir dir;
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  std::string sram;
  explicit Saves(bool with_inspect = true) {
    sram = dir.file("game.srm");
    VarnLauncherCGameInfo g{};
    g.system_name = "PLAYSTATION";
    g.memcard_inspect = with_inspect ? ae_memcard_inspect : nullptr;
    // Points into the sram member rather than a local, so the text lives as long as the fixture
    // does.
    g.sram_path = sram.c_str();
    g.max_players = 8;
    launcher_model_init(m.get(), nullptr, &g, nullptr);
  }
  // The copy writer is set without naming a model, so it would stay in force for later tests.
  // Resetting it here also covers a test that leaves early on a failed ASSERT.
  ~Saves() { launcher_set_copy_writer(nullptr); }
};

// Writes only the first half, as a full disk would.
int short_writer(const std::string &path, const void *data, size_t size, std::string *err) {
  return plat_write_file_atomic(path, data, size / 2, err);
}

}  // namespace

TEST(LauncherSaves, NewCardIsABlankImageTheGameReads) {
  Saves t;
  const std::string card = t.dir.file("card2.mcd");
  // Slots count from zero, so 1 is the second card, and a result of 0 means success.
  EXPECT_EQ(launcher_model_new_memcard(t.m.get(), 1, card.c_str()), 0);
  EXPECT_EQ(fs::file_size(card), 131072u);
  EXPECT_STREQ(t.m->settings.memcard_path[1], card.c_str());
  EXPECT_TRUE(t.m->memcard[1].created);
  EXPECT_TRUE(t.m->memcard[1].inspected);
  EXPECT_TRUE(t.m->memcard[1].formatted);
  EXPECT_EQ(launcher_model_memcard_blocks_used(t.m.get(), 1), 0);
  VarnLauncherCMemcard seen{};
  // Inspects the file directly as well, so the test does not rest on the flags the model set for
  // itself.
  ASSERT_EQ(ae_memcard_inspect(card.c_str(), &seen), 1);
  EXPECT_EQ(seen.formatted, 1);
  // A card that cannot be written changes nothing and passes the writer's result on.
  EXPECT_NE(launcher_model_new_memcard(t.m.get(), 1, t.dir.file("no/such/folder/c.mcd").c_str()), 0);
  EXPECT_STREQ(t.m->settings.memcard_path[1], card.c_str());
  // There are two slots, 0 and 1; an index past them is refused with 1.
  EXPECT_EQ(launcher_model_new_memcard(t.m.get(), 2, card.c_str()), 1);
}

TEST(LauncherSaves, BlocksUsedWithoutAnInspection) {
  Saves t(false);
  // With no inspection callback the model answers with these set figures for the two slots, and
  // with 0 for a slot beyond them.
  EXPECT_EQ(launcher_model_memcard_blocks_used(t.m.get(), 0), 0x25);
  EXPECT_EQ(launcher_model_memcard_blocks_used(t.m.get(), 1), 0x09);
  EXPECT_EQ(launcher_model_memcard_blocks_used(t.m.get(), 2), 0);
}

TEST(LauncherSaves, ClearKeepsABackup) {
  Saves t;
  psx_test_write_file(t.sram, "progress");
  EXPECT_TRUE(launcher_model_clear_sram(t.m.get()));
  EXPECT_FALSE(fs::exists(t.sram));
  EXPECT_EQ(psx_test_read_text(t.sram + ".bak"), "progress");
}

// The backup's name is taken by a folder that cannot be replaced: neither clear nor import
// touches the save RAM, and the notice says why.
TEST(LauncherSaves, FailingBackupKeepsTheSaveRam) {
  Saves t;
  psx_test_write_file(t.sram, "progress");
  // The inner folder makes the .bak folder non-empty, so it cannot simply be replaced by a file or
  // removed as an empty directory.
  fs::create_directories(t.sram + ".bak/keep");
  const std::string import = t.dir.file("other.srm");
  psx_test_write_file(import, "someone else's");
  EXPECT_FALSE(launcher_model_clear_sram(t.m.get()));
  EXPECT_EQ(psx_test_read_text(t.sram), "progress");
  EXPECT_NE(std::strstr(t.m->notice, "the backup failed"), nullptr) << t.m->notice;
  EXPECT_FALSE(launcher_model_import_sram(t.m.get(), import.c_str()));
  EXPECT_EQ(psx_test_read_text(t.sram), "progress");
}

// The import is written short: the check after the write sees it, and the save RAM keeps
// its old contents (the backup was made first).
TEST(LauncherSaves, ShortImportKeepsTheSaveRam) {
  Saves t;
  psx_test_write_file(t.sram, "progress");
  const std::string import = t.dir.file("other.srm");
  psx_test_write_file(import, "someone else's save");
  // A first import with the normal writer shows that the same files succeed, so the later failure
  // can only come from the short writer.
  EXPECT_TRUE(launcher_model_import_sram(t.m.get(), import.c_str()));
  EXPECT_EQ(psx_test_read_text(t.sram), "someone else's save");
  EXPECT_EQ(psx_test_read_text(t.sram + ".bak"), "progress");
  // Puts the old contents back, since the import above replaced them.
  psx_test_write_file(t.sram, "progress");
  launcher_set_copy_writer(short_writer);
  EXPECT_FALSE(launcher_model_import_sram(t.m.get(), import.c_str()));
  EXPECT_EQ(psx_test_read_text(t.sram), "progress");
  // The partial file must be removed too, not left beside the save RAM.
  EXPECT_FALSE(fs::exists(t.sram + ".part"));
  EXPECT_NE(std::strstr(t.m->notice, "did not read back whole"), nullptr) << t.m->notice;
  // An import file that does not exist fails as well and leaves the save RAM alone.
  EXPECT_FALSE(launcher_model_import_sram(t.m.get(), t.dir.file("missing.srm").c_str()));
  EXPECT_EQ(psx_test_read_text(t.sram), "progress");
}

TEST(LauncherSaves, MultitapLimitsThePlayers) {
  Saves t;
  // Two players are visible without the multitap; with it the limit rises to the game's
  // max_players, 8 here.
  EXPECT_EQ(launcher_model_visible_player_count(t.m.get()), 2);
  launcher_model_toggle_multitap(t.m.get());
  EXPECT_EQ(launcher_model_visible_player_count(t.m.get()), 8);
  // Player 4 is no longer visible once the multitap goes off, so the toggle must also move the
  // selection back, to 1.
  t.m->config_player = 4;
  launcher_model_toggle_multitap(t.m.get());
  EXPECT_EQ(t.m->config_player, 1);
}

namespace {

// Offers the game either a binary or a text password file, never both, so each test exercises one
// storage form.
struct Password {
  TempDir dir;
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  std::string bin, text;
  explicit Password(bool binary) {
    bin = dir.file("save.bin");
    text = dir.file("password.txt");
    VarnLauncherCGameInfo g{};
    g.system_name = "PLAYSTATION";
    if (binary)
      g.password_bin_path = bin.c_str();
    else
      g.password_text_path = text.c_str();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
  }
};

}  // namespace

TEST(LauncherSaves, BinaryPasswordRoundTrip) {
  Password t(true);
  psx_test_write_file(t.bin, "0123456789");
  // In order: 11 digits, 13 digits, a letter among the digits, and a fourth group. Exactly 12
  // digits are accepted, and a refused commit must leave the 10-byte file as it is.
  for (const char *bad : {"1234-5678-123", "1234-5678-1239", "1234-5678-12x4", "1234-5678-1234-1"}) {
    launcher_model_password_commit(t.m.get(), bad);
    EXPECT_EQ(fs::file_size(t.bin), 10u) << bad;  // nothing written
  }
  // Spaces are ignored, and the digits are shown again in groups of four.
  launcher_model_password_commit(t.m.get(), " 1234 - 5678 -8765 ");
  EXPECT_EQ(fs::file_size(t.bin), 2048u);
  EXPECT_STREQ(t.m->password_text, "1234-5678-8765");
  const std::vector<uint8_t> file = psx_test_read_file(t.bin);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 7), "VXQPASS");
  EXPECT_EQ(file[8], 1);  // version
  // Digits are stored as plain values, not characters. Twelve of them from index 9 fill up to
  // index 20, which puts the check byte at 21.
  EXPECT_EQ(file[9], 1);  // the first digit
  // A record whose check byte is off by one is not shown.
  std::vector<uint8_t> broken = file;
  // Only the check byte changes, so the tag, version and digits still look right and the check
  // alone can reject the record.
  broken[21]++;
  std::string bytes(broken.begin(), broken.end());
  psx_test_write_file(t.bin, bytes);
  launcher_model_password_reload(t.m.get());
  EXPECT_STREQ(t.m->password_text, "");
}

TEST(LauncherSaves, TextPasswordRoundTrip) {
  Password t(false);
  launcher_model_password_commit(t.m.get(), "ABCD-EFGH");
  // The file gets a closing newline that the text held by the model does not have.
  EXPECT_EQ(psx_test_read_text(t.text), "ABCD-EFGH\n");
  EXPECT_STREQ(t.m->password_text, "ABCD-EFGH");
}

TEST(LauncherSaves, Accessories) {
  TempDir dir;
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  VarnLauncherCGameInfo g{};
  g.system_name = "NINTENDO 64";
  g.pak_port_count = 2;
  g.max_players = 4;
  g.solar_sensor_offered = g.virtual_stylus_offered = 1;
  launcher_model_init(m.get(), nullptr, &g, nullptr);
  const int ports = launcher_model_pak_ports(m.get());
  ASSERT_GE(ports, 2);
  // An index equal to the port count is one past the last. The call returns that number instead of
  // 0 and must not fall back to the last port, which stays empty.
  EXPECT_EQ(launcher_model_set_tpak_rom(m.get(), ports, "/roms/gb.gb"), ports);  // past the ports
  EXPECT_STREQ(m->settings.tpak_rom[ports - 1], "");
  EXPECT_EQ(launcher_model_set_tpak_rom(m.get(), 1, "/roms/gb.gb"), 0);
  // An unset 0 acts as on, so the first toggle stores -1 for off and the next one 1. Testing this
  // setting for non-zero would therefore take off for on.
  m->settings.tpak_enabled[1] = 0;
  launcher_model_toggle_tpak(m.get(), 1);
  EXPECT_EQ(m->settings.tpak_enabled[1], -1);
  launcher_model_toggle_tpak(m.get(), 1);
  EXPECT_EQ(m->settings.tpak_enabled[1], 1);
  // Blanks at both ends are trimmed, then the text is cut to 15 characters.
  launcher_model_set_solar_zip(m.get(), "  12345678901234567890\t");
  EXPECT_STREQ(m->settings.solar_zip, "123456789012345");
  // Values above the upper limit are clamped to 1200 rather than refused.
  launcher_model_set_solar_full_sun(m.get(), 5000);
  EXPECT_EQ(m->settings.solar_full_sun, 1200);
  // Follows the same rule as the port setting above: 0 toggles to -1, which reads as disabled
  // although the stylus is offered.
  m->settings.virtual_stylus = 0;
  launcher_model_toggle_virtual_stylus(m.get());
  EXPECT_EQ(m->settings.virtual_stylus, -1);
  EXPECT_FALSE(launcher_model_virtual_stylus_enabled(m.get()));
}
