// The launcher model's initialisation (each normalisation of the settings it is handed),
// its commit, the view switch, and the disc roster operations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_discs.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Owns one heap-allocated model per test. The arrow operator goes straight through to the model,
// so m->settings reads its field, while get() supplies the raw pointer the launcher functions
// take. new LauncherModel has no parentheses, so it does not by itself zero plain members; the
// tests here run launcher_model_init before they read a field.
struct Model {
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  LauncherModel *operator->() { return m.get(); }
  LauncherModel *get() { return m.get(); }
};

// The braces zero the record, so every offer flag, count and list pointer starts at 0 or null and
// a test switches on only what its rule needs. max_players is 0 as well, which the model turns
// into 2.
VarnLauncherCGameInfo psx_game() {
  VarnLauncherCGameInfo g{};
  g.title = "Pellacort";
  g.system_name = "PLAYSTATION";
  g.media_noun = "Disc";
  return g;
}

}  // namespace

// One row per rule: the game offers what the rule needs, the settings hold the value
// before, and the model's live settings hold the value after.
TEST(LauncherModel, InitNormalisesTheSettings) {
  // Static, because the edit lambdas capture nothing and still name these arrays, and because the
  // game record keeps only pointers to them. The gap between 1 and 5 is deliberate input: it tells
  // a filter value apart from its position in the list.
  static const int32_t kFilterValues[] = {0, 1, 5};
  // Runs parallel to kFilterValues, one label for each value; texture_filter_count gives the
  // length of both.
  static const char *const kFilterLabels[] = {"a", "b", "c"};
  using Edit = std::function<void(VarnLauncherCGameInfo &, VarnLauncherCSettings &)>;
  using Check = std::function<int64_t(const VarnLauncherCSettings &)>;
  // A row is plain data with two functions: edit prepares both records before the initialisation,
  // value picks one result out afterwards. Results widen to int64_t so that int fields, a path's
  // first character and a scaled float share one expected column.
  const struct {
    const char *what;
    Edit edit;
    Check value;
    int64_t expected;
  } cases[] = {
      {"rewind interval 12 stays", [](auto &, auto &s) { s.rewind_interval = 12; },
       [](const auto &s) { return s.rewind_interval; }, 12},
      {"rewind interval 30 becomes 15", [](auto &, auto &s) { s.rewind_interval = 30; },
       [](const auto &s) { return s.rewind_interval; }, 15},
      {"rewind interval 31 becomes 15", [](auto &, auto &s) { s.rewind_interval = 31; },
       [](const auto &s) { return s.rewind_interval; }, 15},
      {"rewind depth 75 becomes 50", [](auto &, auto &s) { s.rewind_depth = 75; },
       [](const auto &s) { return s.rewind_depth; }, 50},
      {"rewind depth 150 stays", [](auto &, auto &s) { s.rewind_depth = 150; },
       [](const auto &s) { return s.rewind_depth; }, 150},
      {"deadzone 23 becomes 20", [](auto &g, auto &s) { g.deadzone_offered = 1, s.deadzone[0] = 23; },
       [](const auto &s) { return s.deadzone[0]; }, 20},
      {"player 2 takes player 1's deadzone", [](auto &g, auto &s) { g.deadzone_offered = 1, s.deadzone[0] = 23; },
       [](const auto &s) { return s.deadzone[1]; }, 20},
      {"deadzone 77 becomes 50", [](auto &g, auto &s) { g.deadzone_offered = 1, s.deadzone[0] = 77; },
       [](const auto &s) { return s.deadzone[0]; }, 50},
      {"a keyboard player gets the D-pad",
       [](auto &g, auto &s) {
         // Each edit is one statement joined by commas, evaluated left to right. The mode starts
         // as 1 on purpose, since the expected 2 then has to come from the rule for source 1 and
         // cannot be the value handed in.
         g.pad_modes_offered = g.pad_mode_choice_offered = 1, s.source[0] = 1, s.pad_mode[0] = 1;
       },
       [](const auto &s) { return s.pad_mode[0]; }, 2},
      {"without the choice every player gets the fixed mode",
       [](auto &g, auto &s) { g.pad_modes_offered = 1, g.pad_mode_fixed = 7, s.pad_mode[3] = 1; },
       [](const auto &s) { return s.pad_mode[3]; }, 2},
      {"interpolation at 100 fps becomes 0",
       [](auto &g, auto &s) { g.frame_interpolation_offered = 1, s.frame_interpolation_fps = 100; },
       [](const auto &s) { return s.frame_interpolation_fps; }, 0},
      {"interpolation at 165 fps stays",
       [](auto &g, auto &s) { g.frame_interpolation_offered = 1, s.frame_interpolation_fps = 165; },
       [](const auto &s) { return s.frame_interpolation_fps; }, 165},
      {"a filter value off the list becomes the first",
       [](auto &g, auto &s) {
         // 3 equals the length of the list but is not one of its values, so it counts as unknown
         // and the first value, 0, takes its place. Were it treated as a position and cut to the
         // last one, the result would not be 0.
         g.texture_filter_offered = 1, g.texture_filter_values = kFilterValues, g.texture_filter_labels = kFilterLabels,
         g.texture_filter_count = 3, s.texture_filter = 3;
       },
       [](const auto &s) { return s.texture_filter; }, 0},
      {"a listed filter value stays",
       [](auto &g, auto &s) {
         // 5 is larger than the count of 3 and still stays, because the setting is looked up among
         // the values and is not used as an index.
         g.texture_filter_offered = 1, g.texture_filter_values = kFilterValues, g.texture_filter_labels = kFilterLabels,
         g.texture_filter_count = 3, s.texture_filter = 5;
       },
       [](const auto &s) { return s.texture_filter; }, 5},
      {"without a filter list the filter is on or off",
       [](auto &g, auto &s) { g.texture_filter_offered = 1, s.texture_filter = 3; },
       [](const auto &s) { return s.texture_filter; }, 1},
      {"a window width off the list becomes 960",
       [](auto &g, auto &s) { g.window_size_offered = 1, s.window_width = 1000; },
       [](const auto &s) { return s.window_width; }, 960},
      {"vsync 0 becomes on", [](auto &g, auto &s) { g.vsync_offered = 1, s.vsync = 0; },
       [](const auto &s) { return s.vsync; }, 1},
      {"supersampling 0 becomes 1", [](auto &g, auto &s) { g.internal_resolution_offered = 1, s.supersampling = 0; },
       [](const auto &s) { return s.supersampling; }, 1},
      {"supersampling 9 becomes 4", [](auto &g, auto &s) { g.internal_resolution_offered = 1, s.supersampling = 9; },
       [](const auto &s) { return s.supersampling; }, 4},
      {"fmv filter 0 becomes 4", [](auto &g, auto &s) { g.fmv_filter_offered = 1, s.fmv_filter = 0; },
       [](const auto &s) { return s.fmv_filter; }, 4},
      {"mouse sensitivity 0 brings the mouse defaults", [](auto &g, auto &s) { g.mouse_offered = 1, s.source[0] = 2; },
       [](const auto &s) { return s.source[0]; }, 1},
      {"a mouse sensitivity of 0.9 is cut to 0.5",
       [](auto &g, auto &s) { g.mouse_offered = 1, s.mouse_sensitivity = 0.9f; },
       [](const auto &s) { return (int64_t)(s.mouse_sensitivity * 100 + 0.5f); }, 50},
      {"fast forward 0 takes the minimum", [](auto &g, auto &s) { g.fast_forward_min = 3, s.fast_forward_speed = 0; },
       [](const auto &s) { return s.fast_forward_speed; }, 3},
      {"fast forward beyond the maximum is cut",
       [](auto &g, auto &s) { g.fast_forward_min = 2, g.fast_forward_max = 8, s.fast_forward_speed = 20; },
       [](const auto &s) { return s.fast_forward_speed; }, 8},
      {"a removed card stays out", [](auto &, auto &s) { s.memcard_inserted[1] = -1; },
       [](const auto &s) { return s.memcard_inserted[1]; }, 0},
      {"a card marked 0 counts as in", [](auto &, auto &s) { s.memcard_inserted[0] = 0; },
       [](const auto &s) { return s.memcard_inserted[0]; }, 1},
      {"the launch block is cleared", [](auto &, auto &s) { s.netplay_launch.valid = 1; },
       [](const auto &s) { return s.netplay_launch.valid; }, 0},
      {"a patch without the offer is dropped",
       [](auto &, auto &s) { s.rom_patch_enabled = 1, std::strcpy(s.rom_patch_path, "x.ips"); },
       [](const auto &s) { return (int64_t)s.rom_patch_enabled + s.rom_patch_path[0]; }, 0},
      {"the language is kept inside the list",
       [](auto &g, auto &s) {
         // Static so that the pointers stay good after the lambda returns: the record is read
         // later, in launcher_model_init.
         static const char *const kLanguages[] = {"en", "fr"};
         // With two languages the last index is 1, so a stored 5 ends up as 1.
         g.languages = kLanguages, g.language_count = 2, s.language = 5;
       },
       [](const auto &s) { return s.language; }, 1},
  };
  // Each row gets new records and a new model, so no row sees what an earlier one set and rows can
  // be added or reordered freely.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    VarnLauncherCGameInfo g = psx_game();
    VarnLauncherCSettings s{};
    // Runs after both records are zeroed and before the initialisation, the only moment at which a
    // row can shape the input. Fields the row leaves alone are 0 and go through their own rules
    // too.
    c.edit(g, s);
    Model m;
    launcher_model_init(m.get(), &s, &g, nullptr);
    EXPECT_EQ(c.value(m->settings), c.expected);
  }
}

// With neither settings nor a game record, each field must come from the model's own defaults. The
// profile is then the same fallback that launcher_profile_choose gives for a null game.
TEST(LauncherModel, InitWithoutRecords) {
  Model m;
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  EXPECT_STREQ(m->title, "Unknown Game");
  EXPECT_STREQ(m->media_noun, "ROM");
  EXPECT_EQ(m->max_players, 2);
  EXPECT_EQ(m->assist_pad_index, -1);
  EXPECT_STREQ(m->profile->id, "snes");
  // -1 stands for no disc at all, since 0 would already be the first entry of a roster.
  EXPECT_EQ(m->disc_selected, -1);
  EXPECT_STREQ(m->file_name, "(none)");
  EXPECT_EQ(m->settings.rewind_depth, 50);
  // The first index is the input and the second the bind slot, with slot 0 the primary key.
  EXPECT_STREQ(m->key_label[0][0], "Up");
  EXPECT_STREQ(m->key_label[11][0], "RShift");
  EXPECT_STREQ(m->pad_label[0], "(unbound)");
  launcher_model_init(nullptr, nullptr, nullptr, nullptr);  // no model: nothing happens
}

// One model is initialised three times over, so each call must work the limit out again from the
// record and must not keep the earlier result. 0 gives 2, and 12 is cut to the 8 of the
// PlayStation profile.
TEST(LauncherModel, PlayersAreClampedToTheProfile) {
  VarnLauncherCGameInfo g = psx_game();
  Model m;
  g.max_players = 0;
  launcher_model_init(m.get(), nullptr, &g, nullptr);
  EXPECT_EQ(m->max_players, 2);
  g.max_players = 12;
  launcher_model_init(m.get(), nullptr, &g, nullptr);
  EXPECT_EQ(m->max_players, 8);
  // Only the system name changes; the record still asks for 12 players, and the Game Boy profile
  // cuts that to 1.
  g.system_name = "GAME BOY";
  launcher_model_init(m.get(), nullptr, &g, nullptr);
  EXPECT_EQ(m->max_players, 1);
}

TEST(LauncherModel, DiscRosterAndSelection) {
  TempDir dir;
  // The middle entry has an empty path. It ends the roster even though disc_count says 3 and a
  // third entry with a path follows, which is why the count below is 1.
  VarnLauncherCDisc discs[3] = {{1, nullptr, "a.cue"}, {0, nullptr, ""}, {3, nullptr, "c.cue"}};
  VarnLauncherCGameInfo g = psx_game();
  g.discs = discs;
  g.disc_count = 3;
  Model m;
  launcher_model_init(m.get(), nullptr, &g, nullptr);
  EXPECT_EQ(launcher_model_disc_count(m.get()), 1);  // the roster stops at the empty entry

  // Both discs carry number 0 and a null second member, so the label "Disc 2" read below cannot
  // have been taken straight from the record.
  VarnLauncherCDisc two[2] = {{0, nullptr, "game (disc 1).bin"}, {0, nullptr, "game (disc 2).bin"}};
  g.discs = two;
  g.disc_count = 2;
  VarnLauncherCSettings s{};
  // The stored setting is one more than the roster index, as the 2 stored for index 1 further down
  // shows. 5 is beyond the two discs and selects the last, index 1; a stored 0 selects index 0.
  s.disc_selected = 5;
  launcher_model_init(m.get(), &s, &g, nullptr);
  EXPECT_EQ(launcher_model_disc_selected(m.get()), 1);
  s.disc_selected = 0;
  launcher_model_init(m.get(), &s, &g, nullptr);
  EXPECT_EQ(launcher_model_disc_selected(m.get()), 0);
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 1), "Disc 2");
  // Index 2 is one past the end. The label is then an empty string, not null, so callers can print
  // it unchecked; the number of a disc that does not exist is 0.
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 2), "");
  EXPECT_EQ(launcher_model_disc_number(m.get(), 7), 0);
  // The same stem, ignoring case, chooses the disc it belongs to.
  launcher_model_set_rom(m.get(), "D:/games/Game (Disc 2).cue");
  // Folder and extension play no part: the path ends in .cue while the roster's entry ends in
  // .bin. The choice is kept twice, as index 1 in the model and as 2 in the settings.
  EXPECT_EQ(launcher_model_disc_selected(m.get()), 1);
  EXPECT_EQ(m->settings.disc_selected, 2);
  EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 0), "game (disc 1).bin");
}

TEST(LauncherModel, AutofillFindsTheSetsOtherDiscs) {
  TempDir dir;
  // The disc number stands in the folder name and in the file name, so finding the second disc
  // from the first means changing it in both places.
  const std::string one = dir.file("Disc 1/Game (Disc 1).cue"), two = dir.file("Disc 2/Game (Disc 2).cue");
  psx_test_write_file(one, "x");
  psx_test_write_file(two, "x");
  // A near miss: "Disc 10" begins with "Disc 1". It must not be taken for either disc of this
  // two-disc set.
  psx_test_write_file(dir.file("Disc 10/Game (Disc 10).cue"), "x");
  VarnLauncherCDisc discs[2] = {{1, nullptr, "missing1.cue"}, {2, nullptr, "missing2.cue"}};
  VarnLauncherCGameInfo g = psx_game();
  g.discs = discs;
  g.disc_count = 2;
  Model m;
  launcher_model_init(m.get(), nullptr, &g, nullptr);
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 0);  // nothing opens yet
  launcher_model_set_disc_path(m.get(), 0, one.c_str());
  // The result counts the entries filled in by this call. Disc 0 now has a file that exists, and
  // from it the missing path of disc 1 is found, so the count is 1.
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 1);
  EXPECT_EQ(launcher_model_disc_path(m.get(), 1), two);
  EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 2);
}

TEST(LauncherModel, ViewsAndCommit) {
  TempDir dir;
  const std::string disc = dir.file("game.cue");
  psx_test_write_file(disc, "FILE \"game.bin\" BINARY\n");
  VarnLauncherCGameInfo g = psx_game();
  // A relative name, so a file written under it would land in the working folder; the check at the
  // end looks for it there.
  g.rom_sidecar_name = "remembered.cfg";
  Model m;
  VarnLauncherCSettings s{};
  s.rewind_depth = 100;
  launcher_model_init(m.get(), &s, &g, disc.c_str());
  launcher_model_set_view(m.get(), 1);
  launcher_model_set_view(m.get(), 10);
  // View 10 is refused and the earlier view stays; it is not cut to the nearest valid one.
  EXPECT_EQ(m->view, 1);
  launcher_model_open_config(m.get(), 12);
  EXPECT_EQ(m->view, 2);
  // A player index, by contrast, is cut: 12 becomes 7, the last of eight. That holds although this
  // game allows only 2 players, so the bound is not max_players.
  EXPECT_EQ(m->config_player, 7);
  // Zeroed first, so the 100 read back can only have been put there by the commit.
  VarnLauncherCSettings out{};
  launcher_model_commit(m.get(), &out);
  EXPECT_EQ(out.rewind_depth, 100);
  // A disc is never remembered by the launcher: the program keeps disc.cfg itself.
  EXPECT_FALSE(std::filesystem::exists("remembered.cfg"));
}
