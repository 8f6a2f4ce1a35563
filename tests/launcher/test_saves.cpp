// Memory cards and save RAM: a new card is a blank formatted image of 131,072 bytes that
// the game's card inspection accepts; clearing and importing save RAM keep the old file
// whole when the backup or the import cannot be written completely.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/saves.h"
#include "runtime/frontend/launch_checks.h"
#include "runtime/platform/files.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Saves {
  TempDir dir;
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  std::string sram;
  explicit Saves(bool with_inspect = true) {
    sram = dir.file("game.srm");
    VarnLauncherCGameInfo g{};
    g.system_name = "PLAYSTATION";
    g.memcard_inspect = with_inspect ? ae_memcard_inspect : nullptr;
    g.sram_path = sram.c_str();
    g.max_players = 8;
    launcher_model_init(m.get(), nullptr, &g, nullptr);
  }
  ~Saves() { lm_set_copy_writer(nullptr); }
};

// Writes only the first half, as a full disk would.
int short_writer(const std::string &path, const void *data, size_t size, std::string *err) {
  return plat_write_file_atomic(path, data, size / 2, err);
}

}  // namespace

TEST(LauncherSaves, NewCardIsABlankImageTheGameReads) {
  Saves t;
  const std::string card = t.dir.file("card2.mcd");
  EXPECT_EQ(launcher_model_new_memcard(t.m.get(), 1, card.c_str()), 0);
  EXPECT_EQ(fs::file_size(card), 131072u);
  EXPECT_STREQ(t.m->settings.memcard_path[1], card.c_str());
  EXPECT_TRUE(t.m->memcard[1].created);
  EXPECT_TRUE(t.m->memcard[1].inspected);
  EXPECT_TRUE(t.m->memcard[1].formatted);
  EXPECT_EQ(launcher_model_memcard_blocks_used(t.m.get(), 1), 0);
  VarnLauncherCMemcard seen{};
  ASSERT_EQ(ae_memcard_inspect(card.c_str(), &seen), 1);
  EXPECT_EQ(seen.formatted, 1);
  // A card that cannot be written changes nothing and passes the writer's result on.
  EXPECT_NE(launcher_model_new_memcard(t.m.get(), 1, t.dir.file("no/such/folder/c.mcd").c_str()), 0);
  EXPECT_STREQ(t.m->settings.memcard_path[1], card.c_str());
  EXPECT_EQ(launcher_model_new_memcard(t.m.get(), 2, card.c_str()), 1);
}

TEST(LauncherSaves, BlocksUsedWithoutAnInspection) {
  Saves t(false);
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
  EXPECT_TRUE(launcher_model_import_sram(t.m.get(), import.c_str()));
  EXPECT_EQ(psx_test_read_text(t.sram), "someone else's save");
  EXPECT_EQ(psx_test_read_text(t.sram + ".bak"), "progress");
  psx_test_write_file(t.sram, "progress");
  lm_set_copy_writer(short_writer);
  EXPECT_FALSE(launcher_model_import_sram(t.m.get(), import.c_str()));
  EXPECT_EQ(psx_test_read_text(t.sram), "progress");
  EXPECT_FALSE(fs::exists(t.sram + ".part"));
  EXPECT_NE(std::strstr(t.m->notice, "did not read back whole"), nullptr) << t.m->notice;
  EXPECT_FALSE(launcher_model_import_sram(t.m.get(), t.dir.file("missing.srm").c_str()));
  EXPECT_EQ(psx_test_read_text(t.sram), "progress");
}

TEST(LauncherSaves, MultitapLimitsThePlayers) {
  Saves t;
  EXPECT_EQ(launcher_model_visible_player_count(t.m.get()), 2);
  launcher_model_toggle_multitap(t.m.get());
  EXPECT_EQ(launcher_model_visible_player_count(t.m.get()), 8);
  t.m->config_player = 4;
  launcher_model_toggle_multitap(t.m.get());
  EXPECT_EQ(t.m->config_player, 1);
}
