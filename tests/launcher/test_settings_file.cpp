// The INI key editor every launcher-written INI file goes through, and the SNES profile's
// config.ini: values read by kind and range, and written back in place with every comment
// and unknown key kept byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "launcher/stores/ini_edit.h"
#include "launcher/stores/launcher_snes_config.h"
#include "runtime/frontend/launcher_records.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Performs a single write on a fresh file in its own temporary directory and returns the whole
// resulting text, so a caller checks what stayed as well as what changed. `ok`, when given,
// receives the editor's own return value: 1 for a write, 0 for a refusal.
std::string edit(const std::string &before, const char *section, const char *key, const char *value, int *ok = nullptr) {
  TempDir dir;
  const std::string path = dir.file("f.ini");
  psx_test_write_file(path, before);
  const int r = launcher_ini_kv_write(path.c_str(), section, key, value);
  if (ok) *ok = r;
  return psx_test_read_text(path);
}

}  // namespace

// Each `after` is the complete file, so a stray edit anywhere fails the row. A replaced line is
// rebuilt as "key = value" with the caller's spelling: "fullscreen=F11" becomes "Fullscreen = F",
// while the header "[keymap]" keeps its own case. A new key goes below the section's last
// non-blank line, ahead of the blank lines that close the section.
TEST(IniEdit, KeyEditorCases) {
  struct Case {
    const char *name, *before, *section, *key, *value, *after;
  } cases[] = {
      {"insert after the last line", "[KeyMap]\nFullscreen = Alt+Return\n\n[Video]\n", "KeyMap", "Turbo", "Tab",
       "[KeyMap]\nFullscreen = Alt+Return\nTurbo = Tab\n\n[Video]\n"},
      {"commented line comes back", "[KeyMap]\n# Turbo = Tab\nPause = P\n", "KeyMap", "Turbo", "F1",
       "[KeyMap]\nTurbo = F1\nPause = P\n"},
      {"new section after one blank", "[A]\nx = 1\n", "B", "y", "2", "[A]\nx = 1\n\n[B]\ny = 2\n"},
      {"no second blank", "[A]\nx = 1\n\n", "B", "y", "2", "[A]\nx = 1\n\n[B]\ny = 2\n"},
      {"case-insensitive match", "[keymap]\nfullscreen=F11\nFullscreenAlt = 1\n", "KeyMap", "Fullscreen", "F",
       "[keymap]\nFullscreen = F\nFullscreenAlt = 1\n"},
      {"CR line ends", "[A]\r\nx = 1\r\n", "A", "x", "2", "[A]\nx = 2\n"},
      {"other sections untouched", "top = 0\n[A]\nk = 1\n[B]\nk = 1\n", "B", "k", "2",
       "top = 0\n[A]\nk = 1\n[B]\nk = 2\n"},
      {"line ends dropped from values", "[A]\n", "A", "k", "x\r\n[Evil]\ny=1", "[A]\nk = x[Evil]y=1\n"},
      {"missing file", nullptr, "A", "k", "v", "[A]\nk = v\n"},
      // Readers take a key's last line: that is the one replaced.
      {"key twice", "[A]\nk = 1\nk = 2\n", "A", "k", "3", "[A]\nk = 1\nk = 3\n"},
      {"section twice", "[A]\nk = 1\n[B]\n[A]\nk = 2\n\n", "A", "k", "3", "[A]\nk = 1\n[B]\n[A]\nk = 3\n\n"},
      {"new key in the last section", "[A]\nx = 1\n\n[A]\ny = 2\n\n", "A", "k", "3",
       "[A]\nx = 1\n\n[A]\ny = 2\nk = 3\n\n"},
      {"a header without ] is no section", "[A\nk = 1\n", "A", "k", "2", "[A\nk = 1\n\n[A]\nk = 2\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    const std::string path = dir.file("f.ini");
    // A null `before` leaves the path without a file; the new directory for each row guarantees
    // that no earlier row left one there.
    if (c.before) psx_test_write_file(path, c.before);
    EXPECT_EQ(launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value), 1) << c.name;
    EXPECT_EQ(psx_test_read_text(path), c.after) << c.name;
  }
  // Keys and sections that would change the file's structure are refused, the file kept.
  const char *bad[][2] = {{"A]\n[B", "k"}, {"A", "[B]"}, {"A", "k=v"}, {"A", "k\nx"}, {"A", "#k"}, {"", "k"},
                          {"A", ""}};
  for (const auto &b : bad) {
    // Starts at 1 so that the 0 checked below can only have come from the editor.
    int ok = 1;
    EXPECT_EQ(edit("[A]\nk = 1\n", b[0], b[1], "v", &ok), "[A]\nk = 1\n") << b[0] << "/" << b[1];
    EXPECT_EQ(ok, 0);
  }
}

namespace {

// `path` is built from `dir` and must stay declared after it, because members are initialised in
// declaration order.
struct SnesFile {
  TempDir dir;
  std::string path = dir.file("config.ini");
  VarnLauncherCGameInfo game{};
  SnesFile() {
    game.system_name = "Super Nintendo";
    // Borrows the characters of `path`, so the fixture has to stay in place and `path` unchanged
    // while `game` is in use. A copied SnesFile would still point at the first one's string.
    game.config_path = path.c_str();
    game.shader_offered = game.vsync_offered = game.aspect_ratio_offered = game.rewind_offered = 1;
  }
};

}  // namespace

TEST(SnesSettingsFile, ReadsByKindAndRange) {
  SnesFile f;
  psx_test_write_file(f.path,
                      "; the game's own comment\n"
                      "[graphics]\n"
                      "  windowscale = 3 ; big\n"
                      "Shader = crt.glsl ; keep\n"
                      "VSync = false\n"
                      "DisplayAspect = SquareFrame\n"
                      "OutputMethod = opengl\n"
                      "[Sound]\n"
                      "Volume = 50abc\n"
                      "AudioFreq = 44100\n"
                      "EnableAudio = FALSE\n"
                      "[Controller]\n"
                      "GuidP1 = 030000005e040000\n"
                      "SourceP2 = 7\n");
  VarnLauncherCSettings s{};
  // These seeds tell a rejected entry from one that was read: volume 80 must survive "50abc" and
  // source 1 must survive the out-of-range 7, while enable_audio has to drop from 1 to 0 on
  // "FALSE".
  s.volume = 80;
  s.source[1] = 1;
  s.enable_audio = 1;
  launcher_settings_load(&s, &f.game);
  EXPECT_EQ(s.window_scale, 3);
  // A text value runs to the end of its line, so "; keep" belongs to the path. After a number the
  // same kind of tail is ignored: "3 ; big" reads as 3.
  EXPECT_STREQ(s.shader_path, "crt.glsl ; keep");
  // Off is stored as 2, not 0, so "VSync = false" gives 2; saving 2 writes "VSync = 0".
  EXPECT_EQ(s.vsync, 2);
  EXPECT_EQ(s.aspect_ratio, 2);
  EXPECT_EQ(s.output_method, 2);
  EXPECT_EQ(s.volume, 80);
  EXPECT_EQ(s.frequency, 44100);
  EXPECT_EQ(s.enable_audio, 0);
  EXPECT_STREQ(s.gamepad_guid[0], "030000005e040000");
  EXPECT_EQ(s.source[1], 1);

  // `s` still holds 3 from the first load. The out-of-range 9 must leave that value alone, neither
  // clamping it nor resetting it to zero.
  psx_test_write_file(f.path, "[Graphics]\nWindowScale = 9\n");
  launcher_settings_load(&s, &f.game);
  EXPECT_EQ(s.window_scale, 3);
}

TEST(SnesSettingsFile, WritesOnlyChangesAndKeepsEverythingElse) {
  SnesFile f;
  const std::string before =
      "# Pellacort-style settings; keep this comment\n"
      "[Graphics]\n"
      "WindowScale = 2   # user note\n"
      "VSync = 1\n"
      "DisplayAspect = SquareFrame\n"
      "CustomKey = untouched\n"
      "\n"
      "[Controller]\n"
      "SourceP1 = 1\n";
  psx_test_write_file(f.path, before);
  VarnLauncherCSettings base{};
  launcher_settings_load(&base, &f.game);
  // `base` is the snapshot that a save compares against. With `live` an exact copy, the first save
  // has no difference to write.
  VarnLauncherCSettings live = base;
  launcher_settings_save(&live, &base, &f.game);
  EXPECT_EQ(psx_test_read_text(f.path), before);  // nothing changed, nothing written

  live.vsync = 2;
  // One changed source leads to two edits: "SourceP1 = 2" in place, and "EnableGamepad1 = true" in
  // a [GamepadMap] section added at the end after one blank line.
  live.source[0] = 2;
  live.window_scale = 42;  // out of range: not written
  launcher_settings_save(&live, &base, &f.game);
  EXPECT_EQ(psx_test_read_text(f.path),
            "# Pellacort-style settings; keep this comment\n"
            "[Graphics]\n"
            "WindowScale = 2   # user note\n"
            "VSync = 0\n"
            "DisplayAspect = SquareFrame\n"
            "CustomKey = untouched\n"
            "\n"
            "[Controller]\n"
            "SourceP1 = 2\n"
            "\n"
            "[GamepadMap]\n"
            "EnableGamepad1 = true\n");
  // Going back to `base` leaves just the aspect and the shader path as differences. The file's
  // "VSync = 0" from the previous save is not compared, since changes are measured against `base`
  // and not against the file.
  live = base;
  live.aspect_ratio = 1;
  std::snprintf(live.shader_path, sizeof live.shader_path, "a\nb");  // a line end is never written
  launcher_settings_save(&live, &base, &f.game);
  const std::string after = psx_test_read_text(f.path);
  EXPECT_NE(after.find("DisplayAspect = 8:7\n"), std::string::npos);
  // The whole key is left out. This is stricter than the key editor, which drops the line ends and
  // writes the rest of the value.
  EXPECT_EQ(after.find("Shader"), std::string::npos);
}

TEST(SnesSettingsFile, OtherProfilesTouchNoFile) {
  SnesFile f;
  f.game.system_name = "PLAYSTATION";
  psx_test_write_file(f.path, "[Graphics]\nWindowScale = 3\n");
  VarnLauncherCSettings s{}, base{};
  launcher_settings_load(&s, &f.game);
  EXPECT_EQ(s.window_scale, 0);
  // 5 differs from the zeroed `base` and is a value the SNES profile could have written, so only
  // the system name can explain the unchanged file.
  s.window_scale = 5;
  launcher_settings_save(&s, &base, &f.game);
  EXPECT_EQ(psx_test_read_text(f.path), "[Graphics]\nWindowScale = 3\n");
  EXPECT_FALSE(launcher_settings_supported(nullptr));
}
