// The video field table: each row a key settings.toml or game.toml reads, each member
// filled from where its row says.
#include <string>

#include "runtime/config/user_settings_fields.h"
#include "runtime/config/video_settings.h"
#include "tests/support/test_support.h"

using namespace PSXVarnV4;

namespace {

// Runs the video settings table in its three directions and checks what arrives. The first test
// walks the rows, the second lays a RuntimeConfig and then a UserSettings over one VideoSettings,
// and the third writes a VideoSettings out to a UserSettings and reads that into a fresh one. A
// user value takes effect by its has_ flag rather than by its contents, so the tests set or check
// flags along with values.
TEST(VideoSettingsFields, RowsNameTheirFilesKeys) {
  for (const VideoSettingsField &f : video_settings_fields()) {
    SCOPED_TRACE(std::string(f.section) + "." + f.key);
    EXPECT_TRUE(f.from_game || f.from_user) << "a row fills its member from some file";
    if (f.from_user) {
      EXPECT_NE(user_settings_field(f.section, f.key), nullptr) << "not a settings.toml key";
    }
  }
}

// Unset settings change nothing; set ones reach their members, game.toml's beneath them.
TEST(VideoSettingsFields, SettingsBeatTheGameOnlyWhereGiven) {
  RuntimeConfig rc;
  rc.texture_filtering = 1;
  rc.vsync = 0;
  rc.post_shader = "shaders/crt.glsl";
  rc.window_width = 0;
  // 0.25 is exact in binary, so the comparison holds whichever floating-point width carries it.
  rc.scanline_strength = 0.25;
  VideoSettings v;
  // Set before the game's settings are applied, so a copied 0 would show up in the width check
  // below.
  v.win_w = 1920;
  video_settings_from_game(rc, v);
  EXPECT_EQ(v.texfilter, 1);
  EXPECT_EQ(v.vsync, 0);
  EXPECT_EQ(v.post_shader, "shaders/crt.glsl");
  EXPECT_EQ(v.win_w, 1920) << "a width of 0 keeps the one before";
  EXPECT_FLOAT_EQ(v.scanline_strength, 0.25f);

  // Taken after the game's values are in, so the unflagged 3 must leave the filter at 1.
  const VideoSettings before = v;
  UserSettings s;
  s.texture_filtering = 3;  // not flagged
  video_settings_from_user(s, v);
  EXPECT_EQ(v.texfilter, before.texfilter);
  s.has_texture_filtering = true;
  s.has_aspect_ratio = true;
  s.aspect_num = 16;
  s.aspect_den = 9;
  s.has_hd_texture_pack = true;
  s.hd_texture_pack = "packs/mine";
  video_settings_from_user(s, v);
  EXPECT_EQ(v.texfilter, 3);
  EXPECT_EQ(v.aspect_num, 16);
  EXPECT_EQ(v.aspect_den, 9);
  EXPECT_EQ(v.hd_texture_pack, "packs/mine");
  EXPECT_EQ(v.vsync, 0) << "vsync was not given";
}

// The launch record carries what it shows, flagged, and reads back as the same members.
TEST(VideoSettingsFields, TheLaunchRecordCarriesItsMembersBack) {
  VideoSettings v;
  v.texfilter = 3;
  v.scanline_strength = 0.75f;
  v.aspect_num = 21, v.aspect_den = 9;
  v.audio_freq = 48000;
  v.rewind_depth = 100;
  UserSettings s;
  video_settings_to_user(v, s);
  EXPECT_TRUE(s.has_texture_filtering && s.has_scanline_strength && s.has_aspect_ratio && s.has_frequency);
  EXPECT_EQ(s.texture_filtering, 3);
  EXPECT_DOUBLE_EQ(s.scanline_strength, 0.75);
  EXPECT_EQ(s.aspect_num, 21);
  EXPECT_EQ(s.frequency, 48000);
  EXPECT_FALSE(s.has_vsync) << "the launch record does not carry vsync as it is";
  // Starts from defaults instead of v, so a value that differs from its default must have
  // travelled through s.
  VideoSettings back;
  video_settings_from_user(s, back);
  EXPECT_EQ(back.texfilter, 3);
  EXPECT_EQ(back.aspect_den, 9);
  EXPECT_EQ(back.rewind_depth, 100);
  for (const VideoSettingsField &f : video_settings_fields()) {
    // A row that writes the record but could not read it would lose its value on the way back.
    if (f.to_user) {
      EXPECT_NE(f.from_user, nullptr) << f.key;
    }
  }
}

}  // namespace
