// settings.toml: the tolerant reader, the writer's fixed text, round trips, and the
// in-place [controller] edit of game.toml.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "runtime/config/config_text.h"
#include "runtime/config/toml_access.h"
#include "runtime/config/user_settings.h"
#include "runtime/config/user_settings_fields.h"
#include "tests/settings/settings_test_files.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;

// Loads the text through a real file named settings.toml, since the reader takes a path and not a
// string. The record comes back by value, so it doesn't depend on the folder. An exception from
// the reader passes through to the caller, which the test for a section that isn't a table relies
// on.
static UserSettings read_text(const std::string &text) {
  TempDir dir;
  put(dir.file("settings.toml"), text);
  return load_user_settings(dir.file("settings.toml"));
}

// Caps the size of files this process may write, so that a write fails part-way even
// for root; restored when the object goes.
class FileSizeLimit {
 public:
  // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
  // limit fails with an error instead, so the code under test can see the failure and report it.
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Starting from the old limits keeps the hard limit as it was. Only the soft limit is lowered,
    // and a process without privileges may raise that again up to the hard limit; had the hard
    // limit been lowered too, the destructor could not undo it.
    struct rlimit lim = old_;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  // Runs at the end of the enclosing block, also when a failed ASSERT returns early, so later
  // tests in the same process don't inherit the cap.
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  // The soft and hard limits in force before the constructor ran, kept for the destructor to put
  // back.
  struct rlimit old_;
};

// The exact opening of a file written from scratch, with the blank line before the first table
// included. The tests compare whole texts, so a change to the writer's wording has to be made here
// too.
static const char kHeader[] =
    "# psxvarn user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n"
    "\n";

// Having no settings file is a normal state and not an error: the record holds defaults and
// parse_error stays false. Something that exists at the path but can't be read is treated
// differently, as the folder and FIFO checks further down show.
TEST(UserSettingsRead, MissingFileAndEmptyPathGiveDefaults) {
  TempDir dir;
  for (const fs::path &p : {fs::path(), fs::path(dir.file("absent.toml"))}) {
    UserSettings u = load_user_settings(p);
    EXPECT_FALSE(u.parse_error);
    EXPECT_FALSE(u.has_renderer);
    EXPECT_EQ(u.renderer, 1);
    // Players are counted from 0 in the arrays and from 1 in the file's keys, so index 0 is
    // p1_device and index 4 is p5_device. Out of the box player 1 has the keyboard and player 5
    // has no device.
    EXPECT_EQ(u.player_device[0], "keyboard");
    EXPECT_EQ(u.player_device[4], "none");
    EXPECT_EQ(u.language, "en");
    // No flag set: the writer produces only the fixed skeleton.
    EXPECT_EQ(user_settings_text(u, dir.path()), std::string(kHeader) + "[video]\n\n[audio]\n");
  }
}

// Loading has a side effect on the folder: it removes a leftover whose name is the settings file's
// name followed by .tmp and six more characters. The cut-off text in the leftover must not reach
// the record either, hence the check that supersampling is still 4.
TEST(UserSettingsRead, TemporaryFileOfAKilledSaveGoesAtTheNextLoad) {
  TempDir dir;
  put(dir.file("settings.toml"), "[video]\nsupersampling = 4\n");
  put(dir.file("settings.toml.tmpK1ll3d"), "[video]\nsuper");
  UserSettings u = load_user_settings(dir.file("settings.toml"));
  EXPECT_EQ(u.supersampling, 4);
  EXPECT_FALSE(fs::exists(dir.file("settings.toml.tmpK1ll3d")));
}

// A file is taken whole or not at all when it can't be parsed. In the first case two good keys
// come before the bad line, yet neither may show up in the record. The later cases are about size
// and depth: they must end in parse_error and not in a crash or a long run.
TEST(UserSettingsRead, UnparsableFileSetsParseErrorAndKeepsDefaults) {
  struct Case {
    const char *name;
    std::string text;
  } cases[] = {
      {"syntax error after valid keys", "[video]\nrenderer = \"software\"\nsupersampling = 4\nthis is not toml\n"},
      {"duplicate key", "[video]\nsupersampling = 2\nsupersampling = 3\n"},
      {"nesting deep enough to exhaust the parser's stack", [] {
         // Each bracket gets a line of its own, so the text is deep without having a long line.
         // That keeps this case apart from the one with forty thousand bytes on one line, where
         // the brackets are balanced.
         std::string t = "x = ";
         for (int i = 0; i < 20000; i++) t += "[\n";
         return t + "1\n";  // unclosed: the library would recurse all the way before finding out
       }()},
      {"a key with two thousand dots", [] {
         // Builds a, then .a two thousand times: a key of 4001 characters with 2001 parts, each of
         // which would name a nested table. The text is short in bytes, so a limit on file size
         // alone would not stop it.
         std::string k = "a";
         for (int i = 0; i < 2000; i++) k += ".a";
         return k + " = 1\n";
       }()},
      {"a line of forty thousand bytes", "x = " + std::string(20000, '[') + std::string(20000, ']')},
      {"larger than any configuration file",
       "[video]\nrenderer = \"software\"\n" + std::string(kTomlMaxFileBytes, '#') + "\n"},
  };
  // The flags are checked as well as the value, because a flag left set would make the next save
  // write a setting that was never accepted. The renderer is compared with its default, 1, since
  // the first and last texts ask for software, which reads as 0.
  for (const Case &c : cases) {
    UserSettings u = read_text(c.text);
    EXPECT_TRUE(u.parse_error) << c.name;
    EXPECT_FALSE(u.has_renderer) << c.name;
    EXPECT_FALSE(u.has_supersampling) << c.name;
    EXPECT_EQ(u.renderer, 1) << c.name;
  }
  TempDir dir;
  // The loader reports these two through parse_error, although no text was parsed: the path
  // exists, so falling back silently as for a missing file would hide that the settings were not
  // read.
  fs::create_directory(dir.file("settings.toml"));  // a folder by that name cannot be read
  EXPECT_TRUE(load_user_settings(dir.file("settings.toml")).parse_error);
  // Opening a FIFO for reading normally waits until some process opens it for writing. Nobody does
  // here, so a loader that opened it in the plain way would hang the test run.
  ASSERT_EQ(::mkfifo(dir.file("fifo.toml").c_str(), 0644), 0);  // refused without blocking
  EXPECT_TRUE(load_user_settings(dir.file("fifo.toml")).parse_error);
}

// Bad values are handled in three ways, depending on the key. Some are refused: supersampling = 33
// leaves the flag unset. Some are clamped: scanline_strength = 2 becomes 1.0. Some go to the
// nearest step, with a tie going down: rewind_depth = 125 lies midway between 100 and 150 and
// gives 100, while 126 gives 150. Keep a key's way when changing its range, as files in use may
// depend on it.
TEST(UserSettingsRead, KeyTable) {
  // Each row: one file, then a check on the record. Rejected values leave value and flag.
  struct Case {
    // A plain C string is enough even for the row with a zero character in a value: the text holds
    // the TOML escape for it, and the real zero appears only once the parser has decoded the
    // string. That value must not match 4k by its first two characters.
    const char *text;
    // Gets the whole record, so a row can check a flag, a value or several fields. The flag
    // matters on its own: fullscreen = 3 sets it although the value ends up 0, whereas fullscreen
    // = "yes" leaves it unset.
    std::function<void(const UserSettings &)> check;
  };
  // Whether letter case counts depends on the key: "4K", "DIGITAL" and "EASY" are taken, but "VRR"
  // is refused though "vrr" is a valid spelling. For controllers, a pN_mode key wins over the
  // pN_analog key: with p2_analog = false and p2_mode = "analog", player 2 gets mode 1; with
  // p2_analog = false alone, mode 2.
  const Case cases[] = {
      {"[video]\nrenderer = \"OpenGL\"", [](auto &u) { EXPECT_FALSE(u.has_renderer); }},
      {"[video]\nrenderer = \"software\"", [](auto &u) { EXPECT_TRUE(u.has_renderer); EXPECT_EQ(u.renderer, 0); }},
      {"[video]\nrenderer = 1", [](auto &u) { EXPECT_FALSE(u.has_renderer); }},
      {"[video]\nsupersampling = 0", [](auto &u) { EXPECT_FALSE(u.has_supersampling); }},
      {"[video]\nsupersampling = 33", [](auto &u) { EXPECT_FALSE(u.has_supersampling); }},
      {"[video]\nsupersampling = 2.0", [](auto &u) { EXPECT_FALSE(u.has_supersampling); }},
      {"[video]\nsupersampling = 32", [](auto &u) { EXPECT_EQ(u.supersampling, 32); }},
      {"[video]\ninternal_resolution = 1", [](auto &u) { EXPECT_FALSE(u.has_internal_resolution); }},
      {"[video]\ninternal_resolution = \"native\"", [](auto &u) { EXPECT_EQ(u.internal_resolution, 1); }},
      {"[video]\ninternal_resolution = 8640", [](auto &u) { EXPECT_EQ(u.internal_resolution, 8640); }},
      {"[video]\ninternal_resolution = 8641", [](auto &u) { EXPECT_FALSE(u.has_internal_resolution); }},
      {"[video]\ninternal_resolution = \"4K\"", [](auto &u) { EXPECT_EQ(u.internal_resolution, 2160); }},
      {"[video]\ninternal_resolution = \"4k\\u0000x\"", [](auto &u) { EXPECT_FALSE(u.has_internal_resolution); }},
      {"[video]\ndynamic_resolution_min = \"display\"", [](auto &u) { EXPECT_EQ(u.dynamic_resolution_min, -1); }},
      {"[video]\nwindow_width = 640", [](auto &u) { EXPECT_EQ(u.window_width, 640); }},
      {"[video]\nwindow_width = 7680", [](auto &u) { EXPECT_EQ(u.window_width, 7680); }},
      {"[video]\nwindow_width = 639", [](auto &u) { EXPECT_FALSE(u.has_window_width); }},
      {"[video]\nwindow_width = 7681", [](auto &u) { EXPECT_FALSE(u.has_window_width); }},
      {"[video]\nfullscreen = true", [](auto &u) { EXPECT_TRUE(u.has_fullscreen); EXPECT_EQ(u.fullscreen, 1); }},
      {"[video]\nfullscreen = 3", [](auto &u) { EXPECT_TRUE(u.has_fullscreen); EXPECT_EQ(u.fullscreen, 0); }},
      {"[video]\nfullscreen = 2", [](auto &u) { EXPECT_EQ(u.fullscreen, 2); }},
      {"[video]\nfullscreen = \"yes\"", [](auto &u) { EXPECT_FALSE(u.has_fullscreen); }},
      {"[video]\nvsync = \"off\"", [](auto &u) { EXPECT_EQ(u.vsync, 0); }},
      {"[video]\nvsync = \"adaptive\"", [](auto &u) { EXPECT_EQ(u.vsync, -1); }},
      {"[video]\nvsync = \"VRR\"", [](auto &u) { EXPECT_FALSE(u.has_vsync); }},
      {"[video]\ntexture_filtering = \"xbr\"", [](auto &u) { EXPECT_EQ(u.texture_filtering, 3); }},
      {"[video]\nfmv_filter = \"sharp\"", [](auto &u) { EXPECT_EQ(u.fmv_filter, 2); }},
      {"[video]\ncrt_filter = \"trinitron\"", [](auto &u) { EXPECT_EQ(u.crt_filter, 3); }},
      {"[video]\nframe_interpolation_fps = 60", [](auto &u) { EXPECT_FALSE(u.has_frame_interpolation_fps); }},
      {"[video]\nframe_interpolation_fps = -5", [](auto &u) { EXPECT_FALSE(u.has_frame_interpolation_fps); }},
      {"[video]\nframe_interpolation_fps = 0", [](auto &u) { EXPECT_TRUE(u.has_frame_interpolation_fps); }},
      {"[video]\nframe_interpolation_fps = 120", [](auto &u) { EXPECT_EQ(u.frame_interpolation_fps, 120); }},
      {"[video]\nrewind_depth = 125", [](auto &u) { EXPECT_EQ(u.rewind_depth, 100); }},
      {"[video]\nrewind_depth = 126", [](auto &u) { EXPECT_EQ(u.rewind_depth, 150); }},
      {"[video]\nrewind_depth = 75", [](auto &u) { EXPECT_EQ(u.rewind_depth, 50); }},
      {"[video]\nrewind_depth = -9000", [](auto &u) { EXPECT_EQ(u.rewind_depth, 50); }},
      {"[video]\nrewind_interval = 6", [](auto &u) { EXPECT_EQ(u.rewind_interval, 4); }},
      {"[video]\nrewind_interval = 14", [](auto &u) { EXPECT_EQ(u.rewind_interval, 15); }},
      {"[video]\nrewind_interval = 2", [](auto &u) { EXPECT_EQ(u.rewind_interval, 1); }},
      {"[video]\nscanline_strength = 2", [](auto &u) { EXPECT_EQ(u.scanline_strength, 1.0); }},
      {"[video]\nscanline_strength = -0.5", [](auto &u) { EXPECT_EQ(u.scanline_strength, 0.0); }},
      {"[video]\nscanline_strength = nan", [](auto &u) { EXPECT_EQ(u.scanline_strength, 0.0); }},
      {"[video]\nscanline_strength = \"x\"", [](auto &u) { EXPECT_FALSE(u.has_scanline_strength); }},
      {"[video]\nfov_scale = 3", [](auto &u) { EXPECT_EQ(u.fov_scale, 3.0); }},
      {"[video]\nfov_scale = +nan", [](auto &u) { EXPECT_FALSE(u.has_fov_scale); }},
      {"[video]\nfov_scale = -inf", [](auto &u) { EXPECT_FALSE(u.has_fov_scale); }},
      {"[video]\naspect_ratio = \"16:9\"", [](auto &u) { EXPECT_EQ(u.aspect_num, 16); EXPECT_EQ(u.aspect_den, 9); }},
      {"[video]\naspect_ratio = \"5:4\"", [](auto &u) { EXPECT_FALSE(u.has_aspect_ratio); }},
      {"[video]\nquality_preset = \"\"", [](auto &u) { EXPECT_FALSE(u.has_quality_preset); }},
      {"[video]\nquality_preset = \"high\"", [](auto &u) { EXPECT_EQ(u.quality_preset, "high"); }},
      {"[audio]\nfrequency = 22050", [](auto &u) { EXPECT_FALSE(u.has_frequency); }},
      {"[audio]\nfrequency = 32040", [](auto &u) { EXPECT_EQ(u.frequency, 32040); }},
      {"[hotkeys]\nrewind_pad = -1", [](auto &u) { EXPECT_FALSE(u.has_rewind_pad); }},
      {"[hotkeys]\nrewind_pad = 2098152", [](auto &u) { EXPECT_FALSE(u.has_rewind_pad); }},
      {"[hotkeys]\nrewind_pad = 2098151", [](auto &u) { EXPECT_EQ(u.rewind_pad, 2098151); }},
      {"[disc]\nselected = 0", [](auto &u) { EXPECT_TRUE(u.has_disc_selected); EXPECT_EQ(u.disc_selected, 1); }},
      {"[disc]\nselected = 3", [](auto &u) { EXPECT_EQ(u.disc_selected, 3); }},
      {"[bios]\npath = \"\"", [](auto &u) { EXPECT_FALSE(u.has_bios_path); }},
      {"[bios]\npath = \"bios/x.bin\"", [](auto &u) { EXPECT_EQ(u.bios_path, fs::path("bios/x.bin")); }},
      {"[controller]\np2_analog = false\np2_mode = \"analog\"", [](auto &u) { EXPECT_EQ(u.player_mode[1], 1); }},
      {"[controller]\np2_analog = false", [](auto &u) { EXPECT_EQ(u.player_mode[1], 2); }},
      {"[controller]\np3_mode = \"whatever\"",
       [](auto &u) { EXPECT_TRUE(u.has_player_mode[2]); EXPECT_EQ(u.player_mode[2], 1); }},
      {"[controller]\np4_mode = \"DIGITAL\"", [](auto &u) { EXPECT_EQ(u.player_mode[3], 2); }},
      {"[controller]\np5_mode = \"hybrid\"", [](auto &u) { EXPECT_EQ(u.player_mode[4], 1); }},
      {"[controller]\np1_device = \"\"", [](auto &u) { EXPECT_FALSE(u.has_player_device[0]); }},
      {"[controller]\np2_device = \"gamepad0\"", [](auto &u) { EXPECT_EQ(u.player_device[1], "gamepad0"); }},
      {"[controller]\ndeadzone = 5000\np2_deadzone = 100",
       [](auto &u) {
         // The file sets deadzone = 5000 and p2_deadzone = 100. Players 1, 3, 4 and 5 have no
         // value of their own and take 5000, while player 2 keeps 100. All five flags end up set,
         // so a filled-in value counts as set just like one from the file.
         EXPECT_EQ(u.deadzone, 5000);
         for (int p : {0, 2, 3, 4}) EXPECT_EQ(u.player_deadzone[p], 5000) << p;
         // In the next row p1_deadzone = 40000 is out of range and refused, which leaves player 1
         // without a value, and the global 1234 takes its place. With no global deadzone in the
         // file, the refusal leaves player 1's flag unset.
         for (int p = 0; p < 5; p++) EXPECT_TRUE(u.has_player_deadzone[p]) << p;
         EXPECT_EQ(u.player_deadzone[1], 100);
       }},
      {"[controller]\np1_deadzone = 40000\ndeadzone = 1234",
       [](auto &u) { EXPECT_EQ(u.player_deadzone[0], 1234); }},
      {"[controller]\np1_deadzone = 40000", [](auto &u) { EXPECT_FALSE(u.has_player_deadzone[0]); }},
      {"[tembari_timing]\nmode = \"EASY\"", [](auto &u) { EXPECT_EQ(u.tembari_mode, "easy"); }},
      {"[tembari_timing]\nmode = \"fast\"", [](auto &u) { EXPECT_FALSE(u.has_tembari_mode); }},
      {"[tembari_timing]\nextra_late = 61", [](auto &u) { EXPECT_FALSE(u.has_tembari_extra_late); }},
      {"[tembari_timing]\nextra_late = 60", [](auto &u) { EXPECT_EQ(u.tembari_extra_late, 60); }},
      {"[netplay]\nplayer_name = \"\"", [](auto &u) { EXPECT_FALSE(u.has_player_name); }},
      {"[localization]\nlanguage = \"\"", [](auto &u) { EXPECT_FALSE(u.has_language); EXPECT_EQ(u.language, "en"); }},
      {"[launcher]\nskip_launcher = true", [](auto &u) { EXPECT_TRUE(u.skip_launcher); }},
      // A wrong type skips one key only; the keys around it are read.
      {"[video]\nsupersampling = \"2\"\nwindow_width = 800\n[memcard]\nenable1 = 1\nenable2 = false",
       [](auto &u) {
         // Here supersampling is a string and enable1 an integer where a boolean is wanted. Both
         // are dropped one by one, and window_width and enable2, which stand next to them, still
         // arrive.
         EXPECT_FALSE(u.has_supersampling);
         EXPECT_EQ(u.window_width, 800);
         EXPECT_FALSE(u.has_memcard_enable1);
         EXPECT_FALSE(u.memcard_enable2);
       }},
      // Missing sections and unknown keys change nothing.
      {"[other]\nx = 1\n[video]\nunknown = 3", [](auto &u) { EXPECT_FALSE(u.has_renderer); }},
  };
  // A refused value, an unknown key and an unknown section are all compatible with parse_error
  // being false; that flag is kept for text or files that can't be read at all. The trace prints
  // the row's text, since the checks inside the lambdas don't say which row they belong to.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    UserSettings u = read_text(c.text);
    EXPECT_FALSE(u.parse_error);
    c.check(u);
  }
}

// A wrong type is forgiven for a key but not for a whole section: with video = 1 the lookup of
// keys inside it throws, and the loader lets the exception out. Callers of load_user_settings
// therefore have to be ready for one.
TEST(UserSettingsRead, SectionThatIsNotATableThrowsTheTypeError) {
  try {
    read_text("video = 1\n");
    // Reached only when the loader returned normally. FAIL records the failure and returns from
    // the test, so the handler below doesn't mistake it for the expected exception.
    FAIL() << "no exception";
  } catch (const std::exception &e) {
    // Compares only the part of the message that names the failing lookup, and leaves the rest of
    // the text free.
    EXPECT_NE(std::string(e.what()).find("toml::value::contains(key): "), std::string::npos) << e.what();
  }
}

// Pins the writer's output to the byte: order of tables and keys, padding before the equals signs
// and blank lines between tables. [video] and [audio] would be there even when empty; the other
// tables appear only when they have a line to hold. The order in which the fields are set here
// plays no part.
TEST(UserSettingsWrite, GoldenText) {
  UserSettings u;
  // 7 is no known renderer, and the writer falls back to "software" instead of leaving the line
  // out. The same goes for fmv_filter = -1 below, which comes out as "bicubic". Compare
  // dynamic_resolution_min = 0, where the line is dropped.
  u.has_renderer = true, u.renderer = 7;
  u.has_supersampling = true, u.supersampling = 4;
  u.has_internal_resolution = true, u.internal_resolution = 1080;
  u.has_dynamic_resolution_min = true, u.dynamic_resolution_min = 0;  // no spelling: no line
  u.has_texture_filtering = true, u.texture_filtering = 2;
  u.has_fmv_filter = true, u.fmv_filter = -1;
  u.has_scanline_strength = true, u.scanline_strength = 0.5;
  // Written as 1, without a decimal point, which TOML reads as an integer. The reader has to
  // accept integers for this key, or a scale of 1.0 would be lost at the next load.
  u.has_fov_scale = true, u.fov_scale = 1.0;
  u.has_turbo_loads = true, u.turbo_loads = true;  // never written
  u.has_fullscreen = true, u.fullscreen = 2;
  // The reader turns "off" into 0 as well, but the writer has one spelling for each value and uses
  // "immediate".
  u.has_vsync = true, u.vsync = 0;
  u.has_quality_preset = true, u.quality_preset = "high";
  u.has_aspect_ratio = true, u.aspect_num = 16, u.aspect_den = 9;
  u.has_rewind_depth = true, u.rewind_depth = 100;
  u.has_spu_hq = true, u.spu_hq = true;
  u.has_fast_forward_pad = true, u.fast_forward_pad = 1528;
  u.has_player_name = true;  // flagged but empty: no [netplay]
  u.has_disc_selected = true, u.disc_selected = 2;
  u.has_memcard_enable2 = true, u.memcard_enable2 = false;
  u.has_player_mode[1] = true, u.player_mode[1] = 2;
  // This one field produces two lines in the text below: p1_deadzone = 2000 and, since no global
  // deadzone is set, a copy of it as deadzone = 2000.
  u.has_player_deadzone[0] = true, u.player_deadzone[0] = 2000;
  u.has_language = true, u.language = "de";
  u.has_tembari_extra_late = true, u.tembari_extra_late = 5;
  std::string want = std::string(kHeader) +
                     "[video]\n"
                     "renderer          = \"software\"\n"
                     "supersampling     = 4\n"
                     "internal_resolution = \"1080p\"\n"
                     "texture_filtering = \"bilinear\"\n"
                     "fmv_filter        = \"bicubic\"\n"
                     "scanline_strength = 0.5\n"
                     "fov_scale         = 1\n"
                     "fullscreen        = 2\n"
                     "vsync             = \"immediate\"\n"
                     "quality_preset    = \"high\"\n"
                     "aspect_ratio      = \"16:9\"\n"
                     "rewind_depth      = 100\n"
                     "\n[audio]\n"
                     "spu_hq = true\n"
                     "\n[hotkeys]\n"
                     "fast_forward_pad = 1528\n"
                     "\n[disc]\n"
                     "selected = 2\n"
                     "\n[memcard]\n"
                     "enable2 = false\n"
                     "\n[controller]\n"
                     "p1_deadzone = 2000\n"
                     "p2_mode   = \"digital\"\n"
                     "deadzone  = 2000\n"
                     "\n[localization]\n"
                     "language = \"de\"\n"
                     "\n[tembari_timing]\n"
                     "extra_late = 5\n";
  // The second argument is the folder that stored paths are made relative to. No path is set in
  // this record, so a folder that doesn't exist does no harm.
  EXPECT_EQ(user_settings_text(u, "/nowhere"), want);
}

// A height with a name is written by its name and another valid one as a bare number: 1080 gives
// "1080p", 1000 gives 1000. Values that the reader would refuse, such as 0 and 8641, give no line,
// so the writer doesn't put them into a file.
TEST(UserSettingsWrite, ValueSpellings) {
  struct Case {
    int32_t ir;
    const char *line;  // null: no line
  } irs[] = {{1080, "internal_resolution = \"1080p\"\n"}, {1000, "internal_resolution = 1000\n"},
             {-1, "internal_resolution = \"display\"\n"}, {2160, "internal_resolution = \"4k\"\n"},
             {0, nullptr}, {8641, nullptr}};
  for (const Case &c : irs) {
    UserSettings u;
    u.has_internal_resolution = true;
    u.internal_resolution = c.ir;
    std::string text = user_settings_text(u, "");
    // For a null line the search is for the bare key and not for a full line, so the key written
    // with any value at all would fail the check.
    if (c.line)
      EXPECT_NE(text.find(c.line), std::string::npos) << c.ir;
    else
      EXPECT_EQ(text.find("internal_resolution"), std::string::npos) << c.ir;
  }
  UserSettings u;
  // Numbers are written with six significant digits: 0.1234567 becomes 0.123457, so it doesn't
  // come back exactly. The small value below checks the exponent form, 1e-05, which is a valid
  // TOML float. The round-trip tests use values such as 0.25 and 1.5 that survive this rounding.
  u.has_scanline_strength = true, u.scanline_strength = 0.1234567;
  u.has_fov_scale = true, u.fov_scale = 0.00001;
  // The reader gives -1 for "adaptive"; the writer uses that spelling for -3 too, so a reload
  // would turn -3 into -1.
  u.has_vsync = true, u.vsync = -3;
  std::string text = user_settings_text(u, "");
  EXPECT_NE(text.find("scanline_strength = 0.123457\n"), std::string::npos);
  EXPECT_NE(text.find("fov_scale         = 1e-05\n"), std::string::npos);
  EXPECT_NE(text.find("vsync             = \"adaptive\"\n"), std::string::npos);
}

// Quotes, backslashes and control characters can't stand unescaped in a basic TOML string, and
// writing them raw would change the value or make the whole file unparsable at the next load. The
// tab has a short escape; the byte 0x01 has none and takes the four-digit form.
TEST(UserSettingsWrite, EscapedStringsReadBackUnchanged) {
  TempDir dir;
  UserSettings u;
  u.has_player_name = true, u.player_name = "a \"quoted\" back\\slash\ttab\x01";
  // The two last bytes are one non-ASCII letter in UTF-8. They have to come back as the same two
  // bytes, not as two separate characters.
  u.has_lobby_url = true, u.lobby_url = "http://x/\xc3\xa9";
  ASSERT_TRUE(save_user_settings(dir.file("settings.toml"), u));
  std::string text = slurp(dir.file("settings.toml"));
  EXPECT_NE(text.find("player_name = \"a \\\"quoted\\\" back\\\\slash\\ttab\\u0001\"\n"), std::string::npos) << text;
  UserSettings back = load_user_settings(dir.file("settings.toml"));
  EXPECT_EQ(back.player_name, u.player_name);
  EXPECT_EQ(back.lobby_url, u.lobby_url);
}

// A path inside the settings folder is stored relative to it, so the folder can be moved as a
// whole; a path outside stays absolute. With the record below, bios/scph.bin loses the folder in
// front, and the disc path is written as given.
TEST(UserSettingsWrite, StoredPaths) {
  TempDir dir;
  UserSettings u;
  u.has_bios_path = true, u.bios_path = dir.file("bios/scph.bin");
  u.has_disc_path = true, u.disc_path = "/elsewhere/game.cue";
  // A backslash is turned into a forward slash. This also spares the file an escape, since a
  // backslash inside a basic string would have to be doubled.
  u.has_memcard_dir = true, u.memcard_dir = "cards\\slot";
  // The folder itself has no relative name left after its own path is taken off, so it is stored
  // as a dot. An empty string would not do: the reader treats an empty BIOS path, for one, as not
  // set.
  u.has_memcard_card1 = true, u.memcard_card1 = dir.path();
  std::string text = user_settings_text(u, dir.path());
  EXPECT_NE(text.find("\n[bios]\npath = \"bios/scph.bin\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[disc]\npath = \"/elsewhere/game.cue\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("dir     = \"cards/slot\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("card1   = \".\"\n"), std::string::npos) << text;
}

// The text is in the writer's own form, so it serves as both input and expected result: load it,
// save over it and compare every byte. When a key is added here, its line has to follow the
// writer's order and padding. Player 1's deadzone and the global one are both 100, as the writer's
// copying rule would make them.
TEST(UserSettingsWrite, RoundTripKeepsEveryKey) {
  const std::string text = std::string(kHeader) +
                           "[video]\n"
                           "renderer          = \"vulkan\"\n"
                           "supersampling     = 3\n"
                           "internal_resolution = \"1440p\"\n"
                           "dynamic_resolution = true\n"
                           "dynamic_resolution_min = 600\n"
                           "window_width      = 1920\n"
                           "antialiasing      = false\n"
                           "texture_filtering = \"xbr\"\n"
                           "fmv_filter        = \"sharp\"\n"
                           "geometry_correction   = true\n"
                           "perspective_texturing = true\n"
                           "crt_filter        = \"composite\"\n"
                           "scanlines         = true\n"
                           "scanline_strength = 0.25\n"
                           "fov_scale         = 1.5\n"
                           "auto_skip_fmv     = true\n"
                           "fast_boot         = true\n"
                           "bios_hle          = true\n"
                           "fullscreen        = 1\n"
                           "low_latency_input = false\n"
                           "render_thread = true\n"
                           "present_thread = true\n"
                           "frame_generation = true\n"
                           "vsync             = \"vrr\"\n"
                           "frame_interpolation = true\n"
                           "frame_interpolation_fps = 144\n"
                           "quality_preset    = \"custom\"\n"
                           "quality_base      = \"high\"\n"
                           "quality_hardware  = \"0123456789abcdef\"\n"
                           "quality_detected  = \"medium\"\n"
                           "aspect_ratio      = \"21:9\"\n"
                           "adaptive_view     = true\n"
                           "rewind            = true\n"
                           "rewind_depth      = 200\n"
                           "rewind_interval   = 8\n"
                           "\n[audio]\n"
                           "frequency = 48000\n"
                           "spu_hq = true\n"
                           "\n[hotkeys]\n"
                           "rewind_pad = 5\n"
                           "save_state_menu_pad = 101\n"
                           "fast_forward_pad = 1003\n"
                           "fast_forward_toggle_pad = 0\n"
                           "\n[launcher]\nskip_launcher = true\n"
                           "\n[netplay]\n"
                           "player_name = \"Ann\"\n"
                           "lobby_url = \"http://lobby\"\n"
                           "\n[bios]\npath = \"bios/scph1001.bin\"\n"
                           "\n[disc]\n"
                           "path = \"discs/game.cue\"\n"
                           "selected = 2\n"
                           "\n[memcard]\n"
                           "dir     = \"cards\"\n"
                           "card1   = \"cards/a.mcd\"\n"
                           "card2   = \"/abs/b.mcd\"\n"
                           "enable1 = false\n"
                           "enable2 = true\n"
                           "\n[controller]\n"
                           "p1_device = \"keyboard\"\n"
                           "p1_mode   = \"digital\"\n"
                           "p1_deadzone = 100\n"
                           "p2_device = \"gamepad0\"\n"
                           "p2_mode   = \"analog\"\n"
                           "p2_deadzone = 200\n"
                           "p3_deadzone = 300\n"
                           "p4_deadzone = 400\n"
                           "p5_device = \"jogcon\"\n"
                           "p5_deadzone = 500\n"
                           "multitap  = false\n"
                           "multitap_analog = false\n"
                           "jogcon_force_feedback = true\n"
                           "deadzone  = 100\n"
                           "\n[localization]\nlanguage = \"fr\"\n"
                           "\n[tembari_timing]\n"
                           "mode = \"permissive\"\n"
                           "extra_early = 3\n"
                           "extra_late = 4\n";
  TempDir dir;
  put(dir.file("settings.toml"), text);
  UserSettings u = load_user_settings(dir.file("settings.toml"));
  ASSERT_FALSE(u.parse_error);
  ASSERT_TRUE(save_user_settings(dir.file("settings.toml"), u));
  EXPECT_EQ(slurp(dir.file("settings.toml")), text);
}

// Saving over a file the user wrote edits it in place: a record read from it and saved
// unchanged writes nothing, so its spellings, comments, keys this build does not know and
// values the reader refuses stay as they are; a changed setting changes only its value
// (in the writer's spelling), a new one is added to its table, one cleared goes, and the
// deprecated turbo_loads goes with the first save that writes.
TEST(UserSettingsWrite, SavesEditTheFileInPlace) {
  TempDir dir;
  const std::string path = dir.file("settings.toml");
  // Each oddity has a purpose: "off" and "1080" are spellings the writer would not use,
  // turbo_loads is deprecated, window_width = 5 is below the minimum of 640, future_key is
  // unknown, p3_analog is the older form of a mode, and [elsewhere] is a table the reader has no
  // use for.
  const std::string text =
      "# mine\n[video]\nvsync = \"off\"   # no tearing please\nfullscreen = true\ninternal_resolution = \"1080\"\n"
      "turbo_loads = true\nwindow_width = 5\nfuture_key = [1, 2]\n"
      "[controller]\np3_analog = false\ndeadzone = 900\n\n[elsewhere]\nx = 1\n";
  put(path, text);
  UserSettings u = load_user_settings(path);
  // The list names keys that are known but whose value was refused, as the table in brackets and
  // then the key. The unknown future_key isn't in it.
  EXPECT_EQ(u.rejected, (std::vector<std::string>{"[video] window_width"}));
  // turbo_loads survives this save: nothing changed, so nothing is written, and it is dropped only
  // along with a real change.
  ASSERT_TRUE(save_user_settings(path, u));
  EXPECT_EQ(slurp(path), text);

  u.vsync = 1;
  // Clearing the flag is what removes the line. The value is set back to its default as well,
  // because the comparison at the end covers it, and a record loaded without the key holds the
  // default.
  u.has_fullscreen = false, u.fullscreen = 0;
  // The file has no [audio] table yet, so the save adds one at the end, after a blank line,
  // instead of putting it where a newly written file would have it.
  u.has_spu_hq = true, u.spu_hq = true;
  ASSERT_TRUE(save_user_settings(path, u));
  EXPECT_EQ(slurp(path),
            "# mine\n[video]\nvsync = \"on\"   # no tearing please\ninternal_resolution = \"1080\"\n"
            "window_width = 5\nfuture_key = [1, 2]\n"
            "[controller]\np3_analog = false\ndeadzone = 900\n\n[elsewhere]\nx = 1\n\n[audio]\nspu_hq = true\n");
  UserSettings back = load_user_settings(path);
  // The file still holds the refused window_width, so a load lists it again. Both lists are
  // emptied, which leaves the comparison to the settings themselves.
  back.rejected.clear(), u.rejected.clear();
  // The record was loaded while turbo_loads was still in the file and kept it through the save,
  // but the second save removed the line. Without this the two records would differ in that
  // setting.
  u.has_turbo_loads = false, u.turbo_loads = false;
  EXPECT_EQ(back, u);
}

// A save must replace the old file in one step or not at all. Were the new text written straight
// into settings.toml, running out of space half-way would cost the user the old settings too.
TEST(UserSettingsWrite, FailureLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir.file("settings.toml");
  const std::string old = "[video]\nsupersampling = 2\n";
  put(path, old);
  UserSettings u;
  // 4096 bytes of name alone are four times the limit set below, so the write is sure to hit it
  // whatever else the text contains.
  u.has_player_name = true, u.player_name = std::string(4096, 'n');
  {
    // The braces end the cap right after the save. Otherwise it would still apply to whatever the
    // process writes next, such as a log or a test report.
    FileSizeLimit limit(1024);  // the new text cannot be written whole
    EXPECT_FALSE(save_user_settings(path, u));
  }
  EXPECT_EQ(slurp(path), old);
  // Counts the entries of the folder, a default-made iterator being the end. The one entry is
  // settings.toml, so the failed save has also cleared up after itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temp left
}

// The record is empty, yet a file has to appear. Writing nothing for an unchanged record holds for
// a file that is already there; with no file, the save makes one, and both levels of folder above
// it.
TEST(UserSettingsWrite, CreatesMissingFolders) {
  TempDir dir;
  UserSettings u;
  EXPECT_TRUE(save_user_settings(dir.file("a/b/settings.toml"), u));
  EXPECT_TRUE(fs::is_regular_file(dir.file("a/b/settings.toml")));
}

// The record after a save to a fresh folder and a load.
static UserSettings saved_and_loaded(const UserSettings &u) {
  // In an empty folder there is no text to edit, so the save writes the whole file anew. The
  // in-place edit has its own test above.
  TempDir dir;
  // An ASSERT can't be used here, since it returns without a value and this function returns a
  // record. After a failed save the load finds no file and gives defaults, so the caller's
  // comparison is likely to fail too.
  EXPECT_TRUE(save_user_settings(dir.file("settings.toml"), u));
  return load_user_settings(dir.file("settings.toml"));
}

// One setting with a value other than its default; `after` says how the record read
// back differs from the one saved when the setting is the only one set.
struct SettingRow {
  // Table and key as in the settings file. They have to match an entry of user_settings_fields(),
  // which is how the round-trip test finds settings without a row.
  std::string section, key;
  // Sets the flag along with the value: the writer goes by the flag, so a value alone would not be
  // saved. aspect_ratio is one key but needs two numbers.
  std::function<void(UserSettings &)> set;
  // Null when the record comes back exactly as saved. Test it before calling, because calling an
  // empty std::function throws.
  std::function<void(UserSettings &)> after;
};

static std::vector<SettingRow> non_default_rows() {
  using U = UserSettings;
  // A new setting needs a row here, or the count in the round-trip test fails. The rows are also
  // all applied to one record, so a row should touch only its own fields. Choose values that the
  // reader takes unchanged: a rewind_depth of 125 would come back as 100, and a fraction with more
  // than six digits would be rounded.
  std::vector<SettingRow> rows = {
      {"video", "renderer", [](U &u) { u.has_renderer = true, u.renderer = 2; }, nullptr},
      {"video", "supersampling", [](U &u) { u.has_supersampling = true, u.supersampling = 4; }, nullptr},
      {"video", "internal_resolution", [](U &u) { u.has_internal_resolution = true, u.internal_resolution = 1080; },
       nullptr},
      {"video", "dynamic_resolution", [](U &u) { u.has_dynamic_resolution = true, u.dynamic_resolution = true; },
       nullptr},
      {"video", "dynamic_resolution_min",
       [](U &u) { u.has_dynamic_resolution_min = true, u.dynamic_resolution_min = 1440; }, nullptr},
      {"video", "window_width", [](U &u) { u.has_window_width = true, u.window_width = 1920; }, nullptr},
      {"video", "antialiasing", [](U &u) { u.has_antialiasing = true, u.antialiasing = false; }, nullptr},
      {"video", "texture_filtering", [](U &u) { u.has_texture_filtering = true, u.texture_filtering = 3; }, nullptr},
      {"video", "fmv_filter", [](U &u) { u.has_fmv_filter = true, u.fmv_filter = 2; }, nullptr},
      {"video", "geometry_correction", [](U &u) { u.has_geometry_correction = true, u.geometry_correction = true; },
       nullptr},
      {"video", "perspective_texturing",
       [](U &u) { u.has_perspective_texturing = true, u.perspective_texturing = true; }, nullptr},
      {"video", "crt_filter", [](U &u) { u.has_crt_filter = true, u.crt_filter = 3; }, nullptr},
      {"video", "scanlines", [](U &u) { u.has_scanlines = true, u.scanlines = true; }, nullptr},
      {"video", "scanline_strength", [](U &u) { u.has_scanline_strength = true, u.scanline_strength = 0.25; },
       nullptr},
      {"video", "post_shader",
       [](U &u) { u.has_post_shader = true, u.post_shader = "/presets/crt/scanlines.glslp"; }, nullptr},
      {"video", "fov_scale", [](U &u) { u.has_fov_scale = true, u.fov_scale = 1.5; }, nullptr},
      {"video", "auto_skip_fmv", [](U &u) { u.has_auto_skip_fmv = true, u.auto_skip_fmv = true; }, nullptr},
      // Deprecated: never written, so it does not come back.
      {"video", "turbo_loads", [](U &u) { u.has_turbo_loads = true, u.turbo_loads = true; },
       [](U &u) { u.has_turbo_loads = false, u.turbo_loads = false; }},
      {"video", "fast_boot", [](U &u) { u.has_fast_boot = true, u.fast_boot = true; }, nullptr},
      {"video", "bios_hle", [](U &u) { u.has_bios_hle = true, u.bios_hle = true; }, nullptr},
      {"video", "fullscreen", [](U &u) { u.has_fullscreen = true, u.fullscreen = 2; }, nullptr},
      {"video", "low_latency_input", [](U &u) { u.has_low_latency_input = true, u.low_latency_input = false; },
       nullptr},
      {"video", "render_thread", [](U &u) { u.has_render_thread = true, u.render_thread = true; }, nullptr},
      {"video", "hd_textures", [](U &u) { u.has_hd_textures = true, u.hd_textures = true; }, nullptr},
      {"video", "hd_texture_dump", [](U &u) { u.has_hd_texture_dump = true, u.hd_texture_dump = true; }, nullptr},
      {"video", "hd_texture_pack", [](U &u) { u.has_hd_texture_pack = true, u.hd_texture_pack = "packs/mine"; }, nullptr},
      {"video", "present_thread", [](U &u) { u.has_present_thread = true, u.present_thread = true; }, nullptr},
      {"video", "frame_generation", [](U &u) { u.has_frame_generation = true, u.frame_generation = true; }, nullptr},
      {"video", "vsync", [](U &u) { u.has_vsync = true, u.vsync = -1; }, nullptr},
      {"video", "frame_interpolation", [](U &u) { u.has_frame_interpolation = true, u.frame_interpolation = true; },
       nullptr},
      {"video", "frame_interpolation_fps",
       [](U &u) { u.has_frame_interpolation_fps = true, u.frame_interpolation_fps = 144; }, nullptr},
      {"video", "quality_preset", [](U &u) { u.has_quality_preset = true, u.quality_preset = "custom"; }, nullptr},
      {"video", "quality_base", [](U &u) { u.has_quality_base = true, u.quality_base = "high"; }, nullptr},
      {"video", "quality_hardware", [](U &u) { u.has_quality_hardware = true, u.quality_hardware = "0123abcd"; },
       nullptr},
      {"video", "quality_detected", [](U &u) { u.has_quality_detected = true, u.quality_detected = "medium"; },
       nullptr},
      {"video", "aspect_ratio", [](U &u) { u.has_aspect_ratio = true, u.aspect_num = 21, u.aspect_den = 9; },
       nullptr},
      {"video", "adaptive_view", [](U &u) { u.has_adaptive_view = true, u.adaptive_view = true; }, nullptr},
      {"video", "rewind", [](U &u) { u.has_rewind = true, u.rewind = true; }, nullptr},
      {"video", "rewind_depth", [](U &u) { u.has_rewind_depth = true, u.rewind_depth = 200; }, nullptr},
      {"video", "rewind_interval", [](U &u) { u.has_rewind_interval = true, u.rewind_interval = 8; }, nullptr},
      {"audio", "frequency", [](U &u) { u.has_frequency = true, u.frequency = 48000; }, nullptr},
      {"audio", "spu_hq", [](U &u) { u.has_spu_hq = true, u.spu_hq = true; }, nullptr},
      {"audio", "volume", [](U &u) { u.has_volume = true, u.volume = 35; }, nullptr},
      {"hotkeys", "rewind_pad", [](U &u) { u.has_rewind_pad = true, u.rewind_pad = 5; }, nullptr},
      {"hotkeys", "save_state_menu_pad", [](U &u) { u.has_save_state_menu_pad = true, u.save_state_menu_pad = 101; },
       nullptr},
      {"hotkeys", "fast_forward_pad", [](U &u) { u.has_fast_forward_pad = true, u.fast_forward_pad = 1003; },
       nullptr},
      {"hotkeys", "fast_forward_toggle_pad",
       [](U &u) { u.has_fast_forward_toggle_pad = true, u.fast_forward_toggle_pad = 2098151; }, nullptr},
      {"launcher", "skip_launcher", [](U &u) { u.has_skip_launcher = true, u.skip_launcher = true; }, nullptr},
      {"netplay", "player_name", [](U &u) { u.has_player_name = true, u.player_name = "Ann \"A\\B\"\t\x01"; },
       nullptr},
      {"netplay", "lobby_url", [](U &u) { u.has_lobby_url = true, u.lobby_url = "http://lobby/\xc3\xa9"; }, nullptr},
      {"bios", "path", [](U &u) { u.has_bios_path = true, u.bios_path = "bios/scph1001.bin"; }, nullptr},
      {"disc", "path", [](U &u) { u.has_disc_path = true, u.disc_path = "/elsewhere/game.cue"; }, nullptr},
      {"disc", "selected", [](U &u) { u.has_disc_selected = true, u.disc_selected = 3; }, nullptr},
      {"memcard", "dir", [](U &u) { u.has_memcard_dir = true, u.memcard_dir = "cards"; }, nullptr},
      {"memcard", "card1", [](U &u) { u.has_memcard_card1 = true, u.memcard_card1 = "cards/a.mcd"; }, nullptr},
      {"memcard", "card2", [](U &u) { u.has_memcard_card2 = true, u.memcard_card2 = "/abs/b.mcd"; }, nullptr},
      {"memcard", "enable1", [](U &u) { u.has_memcard_enable1 = true, u.memcard_enable1 = false; }, nullptr},
      {"memcard", "enable2", [](U &u) { u.has_memcard_enable2 = true, u.memcard_enable2 = false; }, nullptr},
      {"controller", "multitap", [](U &u) { u.has_multitap = true, u.multitap = false; }, nullptr},
      {"controller", "multitap_analog", [](U &u) { u.has_multitap_analog = true, u.multitap_analog = false; },
       nullptr},
      {"controller", "jogcon_force_feedback",
       [](U &u) { u.has_jogcon_force_feedback = true, u.jogcon_force_feedback = true; }, nullptr},
      // Alone, a global deadzone is written in the older single-deadzone form, which
      // gives every player that deadzone.
      {"controller", "deadzone", [](U &u) { u.has_deadzone = true, u.deadzone = 7000; },
       [](U &u) {
         // With deadzone = 7000 as the only line, the reader gives 7000 to all five players and
         // sets their flags, so that is what the expected record has to hold although none of it
         // was set before the save.
         u.has_player_deadzone.fill(true);
         u.player_deadzone.fill(7000);
       }},
      {"localization", "language", [](U &u) { u.has_language = true, u.language = "fr"; }, nullptr},
      {"tembari_timing", "mode", [](U &u) { u.has_tembari_mode = true, u.tembari_mode = "permissive"; }, nullptr},
      {"tembari_timing", "extra_early", [](U &u) { u.has_tembari_extra_early = true, u.tembari_extra_early = 3; },
       nullptr},
      {"tembari_timing", "extra_late", [](U &u) { u.has_tembari_extra_late = true, u.tembari_extra_late = 60; },
       nullptr},
  };
  // Adds the device, mode and deadzone rows for each player. The values of devices and deadzones
  // differ by player, such as "gamepad2" and 3000 for player 3, so a mix-up between two players
  // shows.
  for (int p = 0; p < kUserSettingsPlayers; p++) {
    // The lambdas capture p by value because they run long after the loop has ended; a reference
    // would point to a variable that is gone.
    rows.push_back({"controller", kDevKeys[p],
                    [p](U &u) { u.has_player_device[p] = true, u.player_device[p] = "gamepad" + std::to_string(p); },
                    nullptr});
    rows.push_back({"controller", kModeKeys[p], [p](U &u) { u.has_player_mode[p] = true, u.player_mode[p] = 2; },
                    nullptr});
    // Player 1's deadzone alone is written with its copy as the global deadzone, which
    // reads back as player 1's: no other player takes it.
    rows.push_back({"controller", kDzKeys[p],
                    [p](U &u) { u.has_player_deadzone[p] = true, u.player_deadzone[p] = 1000 * (p + 1); },
                    p == 0 ? std::function<void(U &)>([](U &u) { u.has_deadzone = true, u.deadzone = 1000; })
                           : nullptr});
  }
  return rows;
}

// Takes each setting through a save and a load alone, then all of them together. Alone, a failure
// points to one key, and values filled in from other keys show up; together, settings that disturb
// each other are found.
TEST(UserSettingsRoundTrip, EveryFieldComesBackAsSaved) {
  const std::vector<SettingRow> rows = non_default_rows();
  // The rows cover every setting the table knows, and nothing else.
  for (const UserSettingsField &f : user_settings_fields()) {
    size_t n = 0;
    // The comparison counts as 0 or 1, so n is the number of rows for this field. 0 means that a
    // setting was added without a row, 2 that one was entered twice.
    for (const SettingRow &r : rows) n += r.section == f.section && r.key == f.key;
    EXPECT_EQ(n, 1u) << "[" << f.section << "] " << f.key;
  }
  // Each field has been found in exactly one row by now, so equal totals leave no room for a row
  // whose key the table doesn't know.
  EXPECT_EQ(rows.size(), user_settings_fields().size());

  UserSettings all;
  for (const SettingRow &r : rows) {
    SCOPED_TRACE("[" + r.section + "] " + r.key);
    UserSettings u;
    r.set(u);
    // A row that sets nothing would pass the round trip without testing anything, so the record
    // must differ from a fresh one before it is saved.
    ASSERT_NE(u, UserSettings()) << "the row's value is the default";
    // The expected result starts as a copy of what is saved, and `after` changes the copy only.
    // The record that goes to disk stays as the row made it.
    UserSettings want = u;
    if (r.after) r.after(want);
    UserSettings back = saved_and_loaded(u);
    // On failure both records are shown as settings text, which can be read key by key. Settings
    // that the writer never writes don't appear in it.
    EXPECT_EQ(back, want) << user_settings_text(back, "") << "\nwas saved from\n" << user_settings_text(u, "");
    // Done last and on the shared record, so the test of each single row isn't affected by the
    // rows before it.
    r.set(all);
  }
  // Every setting at once, with a global deadzone apart from player 1's.
  all.has_turbo_loads = false, all.turbo_loads = false;
  // Now every player has a deadzone of their own, so the global 7000 has nobody to fill in for,
  // and no `after` step is needed as in the row where it stands alone.
  UserSettings back = saved_and_loaded(all);
  EXPECT_EQ(back, all) << user_settings_text(back, "") << "\nwas saved from\n" << user_settings_text(all, "");
  // Guards the test data: the rows give 7000 for the global value and 1000 for player 1. If they
  // were made equal, the case of two different values would silently drop out of this test.
  EXPECT_NE(all.deadzone, all.player_deadzone[0]);
}

// Checks that moving a file to the writer's own form doesn't change its meaning. Each text is
// read, saved to an empty folder and read again, and the two records must match. This covers older
// forms such as p3_analog, a value that is refused, and a global deadzone that fills in for
// missing ones.
TEST(UserSettingsRoundTrip, FilesReadTheSameAfterTheirFirstSave) {
  const char *const files[] = {
      // Player 1's deadzone alone: the save adds its copy as the global deadzone, and
      // players 2 to 5 keep having none.
      "[controller]\np1_deadzone = 5000\n",
      "[controller]\np1_deadzone = 5000\ndeadzone = 5000\n",
      "[controller]\np1_deadzone = 5000\ndeadzone = 900\n",
      "[controller]\ndeadzone = 5000\np2_deadzone = 100\n",
      "[controller]\np1_deadzone = 40000\ndeadzone = 1234\n",
      "[controller]\np3_analog = false\ndeadzone = 900\n",
      "[video]\nvsync = \"off\"\nfullscreen = true\ninternal_resolution = \"1080\"\nturbo_loads = true\n",
  };
  for (const char *text : files) {
    SCOPED_TRACE(text);
    UserSettings first = read_text(text);
    first.has_turbo_loads = false, first.turbo_loads = false;  // never written
    first.rejected.clear();  // a file written anew holds no value the reader refuses
    EXPECT_EQ(saved_and_loaded(first), first);
  }
  // With p1_deadzone = 5000 as the only line, the reader also sets the global deadzone to 5000.
  // This is the same copy that the writer makes, so the record is equal before and after the first
  // save.
  UserSettings u = read_text("[controller]\np1_deadzone = 5000\n");
  EXPECT_TRUE(u.has_deadzone);
  EXPECT_EQ(u.deadzone, 5000);
  // The copied global value must not spread: players 2 to 5 stay unset at their default of 3277.
  // In a file with only deadzone = 5000 they would take 5000, so the reader has to tell the two
  // situations apart.
  for (int p = 1; p < kUserSettingsPlayers; p++) {
    EXPECT_FALSE(u.has_player_deadzone[p]) << p;
    EXPECT_EQ(u.player_deadzone[p], 3277) << p;
  }
}

TEST(UserSettingsRoundTrip, GlobalDeadzoneApartFromPlayerOnesIsKept) {
  // As the launcher hands them over: the same value for player 1 and the global one.
  UserSettings launcher;
  // 3276 is one below the default of 3277, so a value that got lost and fell back to the default
  // would be noticed.
  launcher.has_player_deadzone[0] = true, launcher.player_deadzone[0] = 3276;
  launcher.has_deadzone = true, launcher.deadzone = 3276;
  // Players 2 to 5 are unset in this record and must come back unset, although the file holds a
  // global deadzone they could take.
  EXPECT_EQ(saved_and_loaded(launcher), launcher);
  // A global deadzone of its own is written as itself, not replaced by player 1's.
  UserSettings apart = launcher;
  apart.deadzone = 9000;
  // Setting the flags gives players 2 to 5 lines of their own with the value they already hold, so
  // the reader has no gap to fill with 9000.
  for (int p = 1; p < kUserSettingsPlayers; p++) apart.has_player_deadzone[p] = true;
  std::string text = user_settings_text(apart, "");
  // Two spaces before the equals sign are the padding of the global key. The player lines have
  // one, so the search can't be met by p1_deadzone or its like.
  EXPECT_NE(text.find("deadzone  = 9000\n"), std::string::npos) << text;
  EXPECT_EQ(saved_and_loaded(apart), apart);
}

// The edit looks for the controller table in any form TOML allows. It replaces the key where it
// exists and otherwise adds it to the table that is there: after its last non-empty line, next to
// a dotted key under the root, or inside an inline table. A new table goes at the end, after a
// blank line, if none is found; [controller.extra] alone doesn't count as one.
TEST(ControllerEdit, TextCases) {
  struct Case {
    const char *name;
    // Replacing a line drops its indentation and trailing comment but keeps the spelling of a
    // quoted or dotted key. The end of the text follows the input when a table exists: x = 1
    // without a final line feed gives a result without one. A newly added table does end in a line
    // feed.
    std::string in, want;
  } cases[] = {
      {"no [controller] table", "[game]\nname = \"x\"\n",
       "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
      {"no table, no final line feed", "[game]\nname = \"x\"",
       "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
      {"replaces a tight line", "[controller]\nmultitap_analog=false\n", "[controller]\nmultitap_analog = true\n"},
      {"replaces a spaced line with indentation and comment", "[controller]\n  multitap_analog   \t= false # old\n",
       "[controller]\nmultitap_analog = true\n"},
      {"leaves a longer key and a commented line alone",
       "[controller]\n# multitap_analog = false\nmultitap_analog_extra = 1\n",
       "[controller]\n# multitap_analog = false\nmultitap_analog_extra = 1\nmultitap_analog = true\n"},
      {"inserts after the last non-empty line of the table", "[controller]\np1_mode = \"analog\"\n\n\n[video]\nx = 1\n",
       "[controller]\np1_mode = \"analog\"\nmultitap_analog = true\n\n\n[video]\nx = 1\n"},
      {"only the header: directly after it", "[controller]\n\n[video]\n", "[controller]\nmultitap_analog = true\n\n[video]\n"},
      {"header with blanks and comment", "  [controller] # pads\nx = 1", "  [controller] # pads\nx = 1\nmultitap_analog = true"},
      {"CR LF lines become LF", "[controller]\r\nx = 1\r\n", "[controller]\nx = 1\nmultitap_analog = true\n"},
      {"a key in a later table is not touched", "[controller]\nx = 1\n[other]\nmultitap_analog = false\n",
       "[controller]\nx = 1\nmultitap_analog = true\n[other]\nmultitap_analog = false\n"},
      {"empty text", "", "\n[controller]\nmultitap_analog = true\n"},
      // Every spelling of the header and the key that TOML allows names the same ones.
      {"header with blanks inside", "[ controller ]\nx = 1\n[video]\n",
       "[ controller ]\nx = 1\nmultitap_analog = true\n[video]\n"},
      {"double-quoted header", "[\"controller\"]\nx = 1\n", "[\"controller\"]\nx = 1\nmultitap_analog = true\n"},
      {"single-quoted header", "['controller']\n", "['controller']\nmultitap_analog = true\n"},
      {"escaped header", "[\"contr\\u006Fller\"]\n", "[\"contr\\u006Fller\"]\nmultitap_analog = true\n"},
      {"quoted key", "[controller]\n\"multitap_analog\" = false\n", "[controller]\n\"multitap_analog\" = true\n"},
      {"dotted key under the root", "controller.multitap = true\n[audio]\nx = 1\n",
       "controller.multitap = true\ncontroller.multitap_analog = true\n[audio]\nx = 1\n"},
      {"the key itself dotted under the root", "controller . 'multitap_analog' = false # old\n",
       "controller . 'multitap_analog' = true\n"},
      {"inline table", "controller = { multitap = true }\n[video]\n",
       "controller = { multitap = true, multitap_analog = true }\n[video]\n"},
      {"inline table holding the key", "controller = { multitap_analog = false, x = [1, {y = 2}] }\n",
       "controller = { multitap_analog = true, x = [1, {y = 2}] }\n"},
      {"empty inline table", "controller = {}\n", "controller = { multitap_analog = true }\n"},
      {"only a sub-table", "[controller.extra]\nx = 1\n",
       "[controller.extra]\nx = 1\n\n[controller]\nmultitap_analog = true\n"},
      // Text inside strings is not structure.
      {"headers inside a multi-line string",
       "[game]\nnotes = \"\"\"\n[controller]\nmultitap_analog = false\n\"\"\"\n",
       "[game]\nnotes = \"\"\"\n[controller]\nmultitap_analog = false\n\"\"\"\n\n[controller]\nmultitap_analog = true\n"},
      {"a multi-line string in the table", "[controller]\nnote = '''\n[audio]\n\n'''\n\n[video]\n",
       "[controller]\nnote = '''\n[audio]\n\n'''\nmultitap_analog = true\n\n[video]\n"},
      {"a multi-line array in the table", "[controller]\nx = [\n  1, # one\n  2,\n]\n[video]\n",
       "[controller]\nx = [\n  1, # one\n  2,\n]\nmultitap_analog = true\n[video]\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // Asserted, not just expected, because a refusal leaves the output untouched and the checks
    // after it would then run on an empty string.
    ASSERT_TRUE(controller_bool_edit(c.in, "multitap_analog", true, &out));
    EXPECT_EQ(out, c.want);
    // Comparing text shows where the line went; parsing the result shows that it is still valid
    // TOML and that the key belongs to the controller table. A line put inside a multi-line string
    // would look right but not be found here.
    toml::value doc = toml_parse_text(out, "game.toml");
    EXPECT_TRUE(toml::find<bool>(doc, "controller", "multitap_analog"));
  }
}

// In each of these texts the key can't be added and leave valid TOML with the same meaning. The
// edit refuses by returning false and doesn't write a text that would break the rest of the game's
// configuration.
TEST(ControllerEdit, TextThatCannotTakeTheKeyIsRefused) {
  const char *const texts[] = {
      "[controller\nx = 1\n",                     // not TOML
      "[[controller]]\nx = 1\n",                  // an array of tables
      "controller = 5\n",                         // not a table
      "[controller.multitap_analog]\nx = 1\n",    // the key names a table
      "controller = [{ multitap_analog = 1 }]\n",  // inside an array
  };
  for (const char *text : texts) {
    // A marker that the edit would not produce. It shows that the output is left alone on refusal,
    // so a caller can't pick up a half-made text.
    std::string out = "untouched";
    EXPECT_FALSE(controller_bool_edit(text, "multitap_analog", true, &out)) << text;
    EXPECT_EQ(out, "untouched");
  }
}

TEST(ControllerEdit, Files) {
  TempDir dir;
  const std::string game = dir.file("game.toml");
  // Missing file: created.
  EXPECT_TRUE(upsert_game_toml_controller_bool(game, "multitap_analog", false));
  // The same result as for empty text in the table above, with its leading blank line: a missing
  // file is edited as if it had no contents.
  EXPECT_EQ(slurp(game), "\n[controller]\nmultitap_analog = false\n");
  // Existing file: edited, the rest kept.
  put(game, "[game]\nname = \"Pellacort\"\n[controller]\nmultitap = true\n");
  EXPECT_TRUE(upsert_game_toml_controller_bool(game, "multitap_analog", true));
  EXPECT_EQ(slurp(game), "[game]\nname = \"Pellacort\"\n[controller]\nmultitap = true\nmultitap_analog = true\n");
  // Null or empty key: refused, file untouched.
  EXPECT_FALSE(upsert_game_toml_controller_bool(game, "", true));
  // The key is passed as a C string, so null is a possible value and has to be checked before
  // anything reads it. The comparison below covers both refused calls.
  EXPECT_FALSE(upsert_game_toml_controller_bool(game, nullptr, true));
  EXPECT_EQ(slurp(game), "[game]\nname = \"Pellacort\"\n[controller]\nmultitap = true\nmultitap_analog = true\n");
  // A file the edit cannot keep valid: refused, file untouched.
  put(game, "controller = \"pad\"\n[game]\nname = \"Pellacort\"\n");
  // controller is already a string here. Adding a [controller] table would define the name a
  // second time, which TOML forbids, and replacing the string would throw away what the user
  // wrote.
  EXPECT_FALSE(upsert_game_toml_controller_bool(game, "multitap_analog", true));
  EXPECT_EQ(slurp(game), "controller = \"pad\"\n[game]\nname = \"Pellacort\"\n");
  // Something that exists but cannot be read as a file (a folder): nothing is written.
  const std::string folder = dir.file("folder.toml");
  fs::create_directory(folder);
  // Unlike a missing path, this must not be taken for an empty file: whatever exists but can't be
  // read is left as it is.
  EXPECT_FALSE(upsert_game_toml_controller_bool(folder, "multitap_analog", true));
  EXPECT_TRUE(fs::is_directory(folder));
}

// An edit is only possible with the whole text in hand. Writing after a failed or partial read
// would replace the file with little more than the new line, so each case checks both the refusal
// and that the file is still what it was.
TEST(ControllerEdit, UnreadableFileIsLeftAlone) {
  TempDir dir;
  // A FIFO exists but is not a file that can be read whole.
  const std::string fifo = dir.file("fifo.toml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_FALSE(upsert_game_toml_controller_bool(fifo, "multitap_analog", true));
  struct stat st;
  // A return value of false isn't enough. Moving a new file over the path would turn the FIFO into
  // a regular file, and the type check below would show it.
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // A file too large to take in whole keeps every byte.
  const std::string big = dir.file("game.toml");
  put(big, "[game]\nname = \"Pellacort\"\n");
  // Grows the file to one byte over the limit by filling it with zero bytes, without having to
  // build a text of that size in memory.
  fs::resize_file(big, kTomlMaxFileBytes + 1);
  EXPECT_FALSE(upsert_game_toml_controller_bool(big, "multitap_analog", true));
  EXPECT_EQ(fs::file_size(big), kTomlMaxFileBytes + 1);
  std::ifstream f(big, std::ios::binary);
  // 26 bytes is the length of the text written first: 7 for the table line and 19 for the name
  // line, line feeds included. Together with the size check this shows that the start was neither
  // overwritten nor cut off.
  std::string head(26, '\0');
  f.read(head.data(), 26);
  EXPECT_EQ(head, "[game]\nname = \"Pellacort\"\n");
  if (::geteuid() != 0) {  // root reads regardless of permissions
    // Mode 0200 lets the owner write but not read. Writing would be possible, so the refusal has
    // to come from the failed read. The permissions are put back before slurp, which needs to read
    // the file.
    const std::string locked = dir.file("locked.toml");
    put(locked, "[game]\n");
    ::chmod(locked.c_str(), 0200);
    EXPECT_FALSE(upsert_game_toml_controller_bool(locked, "multitap_analog", true));
    ::chmod(locked.c_str(), 0644);
    EXPECT_EQ(slurp(locked), "[game]\n");
  }
}

TEST(ConfigText, LinesTrimAndCase) {
  using V = std::vector<std::string>;
  // A line feed ends a line and doesn't start another: empty text has no lines, and "a" with or
  // without a final line feed has one.
  EXPECT_EQ(text_lines(""), V{});
  EXPECT_EQ(text_lines("a"), V{"a"});
  EXPECT_EQ(text_lines("a\n"), V{"a"});
  // One carriage return directly before the line feed belongs to the line ending and goes; others
  // stay, as the next check shows. The extra parentheses keep the macro from taking the commas in
  // the braces as separators between its arguments.
  EXPECT_EQ(text_lines("a\r\n\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(text_lines("\r\rx\r\n"), (V{"\r\rx"}));
  // The second argument is a maximum length, and longer lines are cut into pieces: seven letters
  // at 3 give 3, 3 and 1. A line of exactly 3 doesn't leave an empty piece behind, so the empty
  // entry in the next check is the real second line.
  EXPECT_EQ(text_lines("abcdefg\nhi\n", 3), (V{"abc", "def", "g", "hi"}));
  EXPECT_EQ(text_lines("abc\n\n", 3), (V{"abc", ""}));
  // Takes the given characters off both ends and leaves those in the middle; text made up of
  // nothing else becomes empty.
  EXPECT_EQ(trim_chars(" \t x y \n", " \t\n"), "x y");
  EXPECT_EQ(trim_chars(" \t ", " \t"), "");
  // Only the letters A to Z change. The last two bytes are a capital letter with an accent in
  // UTF-8 and stay as they are, so the result doesn't depend on the locale.
  EXPECT_EQ(ascii_lower("AbC-\xC3\x89"), "abc-\xC3\x89");
}
