// The SNES profile's gamepad layouts and per-pad profiles in the launcher settings file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/model/launcher_console_bind_model.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/snes_pad_profiles.h"
#include "launcher/model/launcher_snes_bind_model.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The SNES profile's keyboard binds live in the working folder: the fixture works in its own.
struct SnesPads {
  // Declared first, because the members below are initialized from it in this order. It is also
  // destroyed last, after the destructor body has left the folder.
  TempDir dir;
  // Read before the next member changes the folder. Swapped, the destructor would "return" to the
  // temporary folder.
  std::string old_cwd = std::filesystem::current_path().string();
  bool in_dir = ::chdir(dir.path().c_str()) == 0;
  std::string config = dir.file("config.ini");
  VarnLauncherCGameInfo game{};
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  explicit SnesPads(const std::string &text = "") {
    // Empty text means no config.ini at all, so the model starts from its defaults.
    if (!text.empty()) psx_test_write_file(config, text);
    game.system_name = "SUPER NINTENDO";
    // Borrows the string's buffer: `config` must not change while the model may still read this
    // pointer.
    game.config_path = config.c_str();
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    launcher_binds_load(m.get(), config.c_str(), nullptr);
  }
  ~SnesPads() { std::filesystem::current_path(old_cwd); }
  std::string text() { return psx_test_read_text(config); }
};

}  // namespace

TEST(SnesPads, DefaultLabelsInViewOrder) {
  SnesPads t;
  ASSERT_TRUE(t.in_dir);
  ASSERT_STREQ(t.m->profile->id, "snes");
  EXPECT_TRUE(std::filesystem::exists(t.dir.file("keybinds.ini")));
  // View order is not file order. The file line has Back and Start at positions 4 and 5, where the
  // view shows the two buttons labelled B and A and puts Start and Back last.
  const char *expected[12] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B",     "A",
                              "Y",        "X",          "L1",         "R1",          "Start", "Back"};
  for (int i = 0; i < 12; i++) EXPECT_STREQ(t.m->pad_label[i], expected[i]) << i;
}

TEST(SnesPads, PartialLayoutLineKeepsDefaults) {
  // Section and key are in lower case and a comment trails the values. The two names fill
  // positions 0 and 1, and positions 2 to 11 keep their defaults.
  SnesPads t("[gamepadmap]\ncontrols = DpadUp,DpadDown # mine\n");
  std::string order[12];
  snes_gamepad_read_config_order(0, order);
  EXPECT_EQ(order[0], "DpadUp");
  EXPECT_EQ(order[1], "DpadDown");
  EXPECT_EQ(order[2], "DpadLeft");
  EXPECT_EQ(order[11], "Rb");
}

TEST(SnesPads, CapturingAButtonWritesOnePosition) {
  SnesPads t("# keep me\n[GamepadMap]\nDeadzone = 20\n");
  t.m->config_player = 1;
  // The launcher calls count players from 1, so 2 here is index 1 for
  // snes_gamepad_read_config_order and the key ControlsP2 in the file. View 5 is file position 7,
  // whose default is already A. The line still appears, with all twelve names, since the file had
  // none for this player.
  launcher_binds_set_pad_button(t.m.get(), 2, 5, 1, 0, 0);  // view B of player 2 <- SDL south
  EXPECT_EQ(t.text(),
            "# keep me\n[GamepadMap]\nDeadzone = 20\n"
            "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n");
  EXPECT_STREQ(t.m->pad_label[5], "A");
  launcher_binds_set_pad_button(t.m.get(), 2, 8, 2, 2, 1);  // right stick: ignored
  launcher_binds_set_pad_button(t.m.get(), 2, 8, 2, 4, 1);  // left trigger
  std::string order[12];
  snes_gamepad_read_config_order(1, order);
  // View 8 is file position 10. Position 7 keeps its A, so a later capture rewrites the line
  // without losing the earlier one.
  EXPECT_EQ(order[10], "L2");
  EXPECT_EQ(order[7], "A");
  launcher_binds_reset_player(t.m.get(), 2);
  snes_gamepad_read_config_order(1, order);
  EXPECT_EQ(order[10], "Lb");
}

TEST(SnesPads, ProfilesSaveApplyRenameDelete) {
  SnesPads t;
  std::snprintf(t.m->settings.gamepad_guid[0], 40, "%s", "03000000abcd");
  t.m->settings.source[0] = 2;
  // Out of range on purpose: the profile stores 100.
  t.m->settings.deadzone[0] = 130;
  std::snprintf(t.m->pad_name[0], 64, "%s", "Pad One");
  launcher_binds_set_pad_button(t.m.get(), 1, 0, 1, 0, 0);
  launcher_binds_save_snes_gamepad(t.m.get(), 1);
  char value[128];
  // The GUID is in upper case and the key in lower case here, so neither lookup depends on case.
  ASSERT_EQ(snes_profile_get("03000000ABCD", "controls", value, sizeof value), 1);
  EXPECT_EQ(std::string(value).rfind("A, DpadDown", 0), 0u);
  snes_profile_get("03000000abcd", "Deadzone", value, sizeof value);
  EXPECT_STREQ(value, "100");
  EXPECT_EQ(launcher_binds_snes_profile_exists(t.m.get(), 1), 1);

  // Puts the default layout back first, so the A seen after applying can come from nowhere but the
  // stored profile.
  launcher_binds_reset_player(t.m.get(), 1);
  launcher_binds_apply_snes_pad_profile(t.m.get(), 1);
  EXPECT_EQ(t.m->settings.deadzone[0], 100);
  EXPECT_STREQ(t.m->pad_label[0], "A");

  launcher_binds_rename_snes_gamepad(t.m.get(), 1, "Couch pad");
  snes_profile_get("03000000abcd", "NameCustom", value, sizeof value);
  EXPECT_STREQ(value, "1");
  EXPECT_STREQ(t.m->pad_name[0], "Couch pad");

  launcher_binds_delete_snes_gamepad(t.m.get(), 1);
  // Deleting removes the keys but leaves the section header in the file. An empty section does not
  // count as a profile.
  EXPECT_EQ(snes_profile_get("03000000abcd", "Controls", value, sizeof value), 0);
  EXPECT_EQ(launcher_binds_snes_profile_exists(t.m.get(), 1), 0);
  EXPECT_NE(t.text().find("[Controller.03000000abcd]"), std::string::npos);
  // With no profile left, applying sets the dead zone to 10.
  launcher_binds_apply_snes_pad_profile(t.m.get(), 1);
  EXPECT_EQ(t.m->settings.deadzone[0], 10);
  EXPECT_STREQ(t.m->pad_label[0], "A");  // the active layout stays

  // No GUID, or another profile: nothing happens.
  t.m->settings.gamepad_guid[1][0] = 0;
  const std::string before = t.text();
  launcher_binds_save_snes_gamepad(t.m.get(), 2);
  EXPECT_EQ(t.text(), before);
  EXPECT_EQ(snes_gamepad_label("lb"), "L1");
  EXPECT_EQ(snes_gamepad_label(""), "(unbound)");
}
