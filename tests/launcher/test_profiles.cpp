// The console profile a game's system name chooses, the fallback rule, and the
// PlayStation profile's rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/stores/launcher_system_profiles.h"
#include "runtime/frontend/launcher_records.h"

// Similar names must not swallow each other: "GAME BOY", "GAME BOY COLOR" and "GAME BOY ADVANCE"
// give three profiles, and "NINTENDO 64" is not caught by plain "Nintendo". "PLAYSTATION 2"
// matches nothing, so it ends at snes unless a flag only the PlayStation needs is raised.
TEST(SystemProfiles, NameChoosesTheProfile) {
  const struct {
    const char *name;
    // A pointer to a member lets the row name the flag itself, so the loop can raise any of them
    // with one statement.
    int32_t VarnLauncherCGameInfo::*fallback_flag;  // null: none of the PlayStation-only rows
    const char *id;
  } cases[] = {
      {"PLAYSTATION", nullptr, "psx"},
      {"playstation", nullptr, "psx"},
      {"PlayStation", nullptr, "psx"},
      {"PLAYSTATION 2", nullptr, "snes"},  // no name matches; nothing asks for the PlayStation
      {"PLAYSTATION 2", &VarnLauncherCGameInfo::renderer_offered, "psx"},
      {"super nintendo", nullptr, "snes"},
      {"NINTENDO 64", nullptr, "n64"},
      {"SEGA GENESIS", nullptr, "genesis"},
      {"Genesis", nullptr, "genesis"},
      {"GAME BOY ADVANCE", nullptr, "gba"},
      {"NINTENDO ENTERTAINMENT SYSTEM", nullptr, "nes"},
      {"Nintendo", nullptr, "nes"},
      {"FAMICOM", nullptr, "nes"},
      {"FAMICOM DISK SYSTEM", nullptr, "nes"},
      {"GAME BOY COLOR", nullptr, "gbc"},
      {"GAME BOY", nullptr, "gb"},
      {"NINTENDO DS", nullptr, "nds"},
      {"MASTER SYSTEM", nullptr, "smsgg"},
      {"VIRTUAL BOY", nullptr, "vb"},
      {"", &VarnLauncherCGameInfo::uses_bios, "psx"},
      {"", &VarnLauncherCGameInfo::pad_modes_offered, "psx"},
      {"", &VarnLauncherCGameInfo::window_size_offered, "psx"},
      {"", &VarnLauncherCGameInfo::internal_resolution_offered, "psx"},
      {"", nullptr, "snes"},
      {nullptr, nullptr, "snes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    // Zeroed for each row, so the flag named by the row is the only one raised and a psx result
    // has a single cause.
    VarnLauncherCGameInfo g{};
    g.system_name = c.name;
    if (c.fallback_flag) g.*c.fallback_flag = 1;
    EXPECT_STREQ(launcher_profile_choose(&g)->id, c.id);
  }
  EXPECT_STREQ(launcher_profile_choose(nullptr)->id, "snes");
}

// The whole text has to match, so a trailing space makes two names differ, and a null on either
// side gives false.
TEST(SystemProfiles, CaseFoldingIsAsciiLettersOnly) {
  EXPECT_TRUE(lps_streq_ci("Game Boy", "GAME BOY"));
  EXPECT_FALSE(lps_streq_ci("GAME BOY", "GAME BOY "));
  // In UTF-8 the two letters are C3 A9 and C3 89, and the second bytes differ by 0x20, just as
  // ASCII upper and lower case do. Folding that bit in every byte would make them equal.
  EXPECT_FALSE(lps_streq_ci("\xc3\xa9", "\xc3\x89"));  // é and É differ
  EXPECT_FALSE(lps_streq_ci(nullptr, "x"));
  EXPECT_FALSE(lps_streq_ci("x", nullptr));
}

TEST(SystemProfiles, PlayStationRows) {
  const LauncherSystemProfile &p = kSystemProfilePsx;
  // An assertion that ends the test, since the lines below index up to row 23 of the table.
  ASSERT_EQ(p.pad_button_count, 24);
  EXPECT_STREQ(p.pad_buttons[0].label, "Up");
  EXPECT_STREQ(p.pad_buttons[4].label, "Triangle");
  EXPECT_STREQ(p.pad_buttons[16].label, "L-Stick Up");
  EXPECT_STREQ(p.pad_buttons[23].label, "R-Stick Right");
  // Each row's index equals its position. The bind tests rely on this order when they pass 6 for
  // Cross or 16 for L-Stick Up.
  for (int i = 0; i < 24; i++) EXPECT_EQ(p.pad_buttons[i].index, i);
  EXPECT_EQ(p.max_players, 8);
  EXPECT_EQ(p.key_slots, 2);
  EXPECT_EQ(p.pad_mode_count, 0);
  EXPECT_EQ(p.save_kind, 2);
  EXPECT_EQ(p.save_slots, 2);
  EXPECT_EQ(p.media_kind, 1);
  EXPECT_EQ(p.hotkey_mask, 0x2C391u);
  ASSERT_EQ(p.picker_pattern_count, 4);
  const char *patterns[] = {"*.cue", "*.bin", "*.car", "*.chd"};
  for (int i = 0; i < 4; i++) EXPECT_STREQ(p.picker_patterns[i], patterns[i]);
  // The sixth entry is the null that ends the list; EXPECT_STREQ takes two null pointers as equal,
  // so the end is checked too.
  const char *settings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
  for (int i = 0; i < 6; i++) EXPECT_STREQ(p.settings_panels[i], settings[i]);
  EXPECT_STREQ(p.dashboard_panels[2], "save");
  EXPECT_STREQ(p.brand_image, "brand_psx.png");
}

// Only the PlayStation's media is a disc; the grids' shapes hold their orders.
TEST(SystemProfiles, OtherProfilesAreCartridges) {
  // The PlayStation profile is left out because it is the one with media_kind 1. A new cartridge
  // profile has to be added here by hand to be checked.
  const LauncherSystemProfile *all[] = {
      &kSystemProfileSnes, &kSystemProfileN64, &kSystemProfileGenesis, &kSystemProfileGba,   &kSystemProfileNes,
      &kSystemProfileGbc,  &kSystemProfileGb,  &kSystemProfileNds,     &kSystemProfileSmsgg, &kSystemProfileVb};
  for (const LauncherSystemProfile *p : all) {
    SCOPED_TRACE(p->id);
    EXPECT_EQ(p->media_kind, 0);
    EXPECT_EQ(p->pad_image_analog, nullptr);
    // The grid's shape matters only where the gamepad can be rebound, so a profile without
    // rebinding may leave its columns and rows at 0.
    if (p->gamepad_rebind) {
      EXPECT_GT(p->gamepad_bind_columns * p->gamepad_bind_rows, 0);
    }
  }
  EXPECT_EQ(kSystemProfileN64.gamepad_bind_columns * kSystemProfileN64.gamepad_bind_rows, 18);
  EXPECT_EQ(kSystemProfileGenesis.pad_mode_count, 2);
  EXPECT_EQ(kSystemProfileGenesis.widescreen_cells, 1);
  EXPECT_STREQ(kSystemProfileN64.picker_description, "N64 ROM (.z64 .n64 .v64)");
}
