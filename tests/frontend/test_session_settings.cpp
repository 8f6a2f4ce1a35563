// settings.toml values, game.toml values and developer switches reach the running
// session: the program runs in a folder of its own (headless, and in a window under the
// virtual X server), and each value is read back from what the session ran with (the
// last-run report's "session" member, written from the renderer's and the window's own
// state), from its picture and from its log lines.
#include <cstdlib>

#include "runtime/config/host_keymap.h"
#include "runtime/config/keybinds.h"
#include "runtime/core/memory.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_pause.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_input.h"
#include "runtime/state/rewind.h"
#include "tests/frontend/headless_sample.h"
#include "tests/frontend/program_tree.h"
#include "tests/frontend/window_session.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_image.h"
#include "tests/support/json_check.h"
#include "tests/support/sample_session.h"

namespace {

// One member of the report's "session" object, as written ("" when absent).
std::string session_member(const std::string &report, const std::string &key) {
  // The search for the key begins at the session object, so a member of the same name written
  // earlier in the report is passed over. The match is on exact text: a space between "session":
  // and its brace, none between a member's name and its colon.
  const size_t session = report.find("\"session\": {");
  if (session == std::string::npos) return "";
  const std::string name = "\"" + key + "\":";
  const size_t at = report.find(name, session);
  if (at == std::string::npos) return "";
  const size_t from = at + name.size();
  // A comma ends a member and the closing brace ends the last one, so this reads flat values only:
  // a text with a comma or brace inside would be cut there. With "aspect":"16:9", the cut leaves
  // "16:9" still in its quotes.
  const size_t to = report.find_first_of(",}", from);
  std::string value = report.substr(from, to - from);
  // Texts lose their quotes so that the tables can list numbers and texts alike, 4 and 16:9. The
  // length test comes first because size() - 2 would wrap around for a value of a single
  // character.
  if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// What one run leaves behind, gathered before anything is judged. The status starts at -1, so a
// result that was never filled in does not pass for the 0 of a good run.
struct ProgramRun {
  int status = -1;
  std::string out, report;
  int picture_w = 0, picture_h = 0;
  std::vector<uint8_t> picture;
};

// Runs the sample game for `frames` with settings.toml, extra game.toml lines, the
// switches and the arguments given.
ProgramRun run_program(const ProgramTree &tree, const std::string &settings, const std::string &game_extra,
                       std::vector<std::string> env, const std::vector<std::string> &args, int frames) {
  tree.write_game_toml({{psx_test_sample_disc()}});
  // The extra lines go after the generated game.toml, which therefore has to be written first.
  // They carry their own table header, as "[video]" or "[widescreen]" does in the cases below,
  // since they follow whatever table the generated text ends in.
  if (!game_extra.empty()) tree.write("game.toml", text_of(tree.file("game.toml")) + game_extra);
  // Written even when the settings are empty: a second run in the same folder then starts from its
  // own settings and not from those of the run before.
  tree.write("settings.toml", settings);
  // env is taken by value so that these two can be added to the caller's switches. The frame limit
  // is what ends the run, and SDL's dummy audio driver lets a window session start on a machine
  // without a sound device.
  env.push_back("PSX_FRAME_LIMIT=" + std::to_string(frames));
  env.push_back("SDL_AUDIODRIVER=dummy");
  ProgramRun r;
  r.status = tree.run(args, &r.out, env);
  // The report and the picture are files in the program's folder, so they can be read once the run
  // has returned. They are read whatever the status was; the callers check the status before they
  // look at either.
  r.report = text_of(tree.file("psx_last_run_report.json"));
  psx_test_read_png(tree.file("frame.png"), &r.picture, &r.picture_w, &r.picture_h);
  return r;
}

// One row of the tables below, filled by position. A row that needs a late field has to spell out
// those before it: the 16:9 window gives 0, 0 for the picture and 2 for the frames just to reach
// "16:9".
struct Case {
  const char *what;
  std::string settings, game_extra;
  std::vector<std::string> env, args;
  std::vector<std::pair<std::string, std::string>> members;  // the session's state
  std::vector<std::string> lines;                            // said, in this order
  int picture_w = 0, picture_h = 0;                          // 0: not checked
  // Two frames do for values that are settled at set-up. The rows that check the picture's size
  // run longer, 120 or 300 frames.
  int frames = 2;
  const char *wide = nullptr;  // the bundled widescreen package at this aspect, or none
};

// Runs one row in a folder of its own, so that no settings, package or report carries over from
// the row before, and compares the session's members, the log lines and, if asked, the picture's
// size.
void check(const Case &c, bool windowed) {
  SCOPED_TRACE(c.what);
  ProgramTree tree;
  if (c.wide) tree.enable_wide_picture(c.wide);
  std::vector<std::string> args = c.args;
  // A windowed row is left with the arguments it lists, and some of those rows ask for
  // --headless-opengl themselves; adding --headless here would take away the context they are
  // about.
  if (!windowed) args.insert(args.begin(), "--headless");
  const ProgramRun r = run_program(tree, c.settings, c.game_extra, c.env, args, c.frames);
  // A failed ASSERT returns from this function and not from the test, so the remaining rows still
  // run. The members of a run that failed are not compared, as they would only repeat the failure.
  ASSERT_EQ(r.status, 0) << r.out;
  std::string why;
  EXPECT_TRUE(psx_test_json_valid(r.report, &why)) << why;
  // The comparison is between texts, so a row has to give the digits as the report writes them: a
  // field of view of 2.0 is expected as 2.000, while the scanline strength is expected as 0.25.
  for (const auto &m : c.members) EXPECT_EQ(session_member(r.report, m.first), m.second) << m.first << "\n" << r.report;
  EXPECT_TRUE(appear_in_order(r.out, c.lines));
  if (c.picture_w) {
    EXPECT_EQ(r.picture_w, c.picture_w);
    EXPECT_EQ(r.picture_h, c.picture_h);
  }
}

}  // namespace

// Each row changes a setting, a game.toml value or a switch and names the members it should show
// up in. Several rows set the same thing twice to pin down which source wins: the PSX_ switch
// beats settings.toml, but a switch text that is not understood leaves the setting in force, and a
// scanline strength of 1.5 leaves the 0.25 of the settings.
TEST(SessionSettings, SettingsAndSwitchesReachTheHeadlessSession) {
  // The scales are counted from 240 lines. 720p is 720 / 240 = 3; 1080p is 4.5, taken up to 5 and
  // then limited to the software renderer's 4; 320 lines at 1.5x supersampling are 480, so 2. A
  // 320x240 picture becomes 1280x960 at 4x and 960x720 at 3x. The field of view divides the
  // projection distance: 1000 becomes 500 at 2.0 and 250 at 4.
  const Case cases[] = {
      {"supersampling 4 in software gives a 4x picture",
       "[video]\nsupersampling = 4\n",
       "",
       {},
       {},
       {{"backend", "software"}, {"scale", "4"}, {"requested_scale", "4"}},
       {"psxvarn: renderer backend requested: software",
        "psxvarn: supersampling 4x (antialiasing on, texture filter "
        "nearest)\n"},
       1280,
       960,
       120},
      {"the internal resolution's scale",
       "[video]\ninternal_resolution = \"720p\"\n",
       "",
       {},
       {},
       {{"scale", "3"}, {"internal_resolution", "720"}},
       {"psxvarn: internal resolution 720p (reference 240 lines): 3x requested\n"},
       960,
       720,
       120},
      {"the environment's internal resolution beats the settings, limited in software",
       "[video]\ninternal_resolution = \"720p\"\n",
       "",
       {"PSX_INTERNAL_RESOLUTION=1080p"},
       {},
       {{"scale", "4"}, {"internal_resolution", "1080"}},
       {"psxvarn: supersampling 5x clamped to 4x (software maximum)\n",
        "psxvarn: internal resolution 1080p (reference 240 lines): 4x requested\n"}},
      {"a resolution the switch does not know keeps the settings'",
       "[video]\ninternal_resolution = \"720p\"\n",
       "",
       {"PSX_INTERNAL_RESOLUTION=bogus"},
       {},
       {{"scale", "3"}, {"internal_resolution", "720"}},
       {"psxvarn: PSX_INTERNAL_RESOLUTION=bogus not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or "
        "lines)\n"}},
      {"supersampling on the internal-resolution target",
       "[video]\ninternal_resolution = \"native\"\n",
       "",
       {"PSX_SUPERSAMPLE=1.5", "PSX_INTERNAL_RESOLUTION=320"},
       {},
       {{"scale", "2"}},
       {"psxvarn: supersample 1.5x on the internal-resolution target\n"}},
      {"the texture filter",
       "[video]\ntexture_filtering = \"bilinear\"\n",
       "",
       {},
       {},
       {{"texture_filter", "1"}},
       {"psxvarn: supersampling 1x (antialiasing on, texture filter bilinear)\n"}},
      {"the texture filter switch", "", "", {"PSX_TEXTURE_FILTER=1"}, {}, {{"texture_filter", "1"}}, {}},
      {"16:9 from the widescreen package",
       "",
       "",
       {},
       {},
       {{"aspect", "16:9"}, {"widescreen", "1"}},
       {"psxvarn: mod selected fixed display aspect 16:9\n",
        "psxvarn: widescreen 16:9 (native-wide, present 1:1; engages at game entry)\n"},
       320,
       240,
       300,
       "16:9"},
      {"16:9 in settings.toml without the launcher is the mods' to choose",
       "[video]\naspect_ratio = \"16:9\"\n",
       "",
       {},
       {},
       {{"aspect", "4:3"}, {"widescreen", "0"}},
       {"psxvarn: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"}},
      {"--launcher asked where none can open: 16:9 is the mods' to choose all the same",
       "[video]\naspect_ratio = \"16:9\"\n",
       "",
       {},
       {"--launcher"},
       {{"aspect", "4:3"}, {"widescreen", "0"}},
       {"psxvarn: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"}},
      {"the field of view",
       "[video]\nfov_scale = 2.0\n",
       "",
       {},
       {},
       {{"fov_scale", "2.000"}, {"gte_h_of_1000", "500"}},
       {}},
      {"the field-of-view switch beats the settings",
       "[video]\nfov_scale = 2.0\n",
       "",
       {"PSX_GTE_FOV_SCALE=4"},
       {},
       {{"fov_scale", "4.000"}, {"gte_h_of_1000", "250"}},
       {}},
      {"vsync", "[video]\nvsync = \"off\"\n", "", {}, {}, {{"vsync", "0"}}, {}},
      {"the vsync switch beats the settings",
       "[video]\nvsync = \"off\"\n",
       "",
       {"PSX_VSYNC=2"},
       {},
       {{"vsync", "2"}},
       {}},
      {"post anti-aliasing", "", "", {"PSX_AA_MODE=fxaa_hq"}, {}, {{"post_aa", "2"}}, {}},
      {"a post anti-aliasing text the switch does not take",
       "",
       "",
       {"PSX_AA_MODE=FXAA"},
       {},
       {{"post_aa", "0"}},
       {"psxvarn: PSX_AA_MODE=FXAA not understood (off, fxaa, fxaa_hq)\n"}},
      {"scanlines and their strength",
       "[video]\nscanlines = true\nscanline_strength = 0.25\n",
       "",
       {"PSX_SCANLINE_STRENGTH=1.5"},
       {},
       {{"scanlines", "1"}, {"scanline_strength", "0.25"}},
       {}},
      {"LOD, FMV chroma smoothing, the depth-24 margin",
       "",
       "\n[video]\ntexture_lod = \"mipmap\"\nfmv_chroma_smoothing = true\ndepth24_trailing_margin = 12\n",
       {},
       {},
       {{"texture_lod", "1"}, {"fmv_chroma", "1"}, {"depth24_margin", "12"}},
       {}},
      {"the OpenGL renderer's drawing switches",
       "",
       "",
       {"PSX_DITHERING=2", "PSX_ACCURATE_BLENDING=0", "PSX_PGXP_DEPTH=1", "PSX_FMV_CHROMA=1", "PSX_TEXTURE_LOD=1",
        "PSX_SCANLINES=1"},
       {},
       {{"dithering", "2"},
        {"accurate_blending", "0"},
        {"pgxp_depth", "1"},
        {"fmv_chroma", "1"},
        {"texture_lod", "1"},
        {"scanlines", "1"}},
       {}},
      {"a floor the switch does not know",
       "",
       "",
       {"PSX_DYNRES_MIN=bogus"},
       {},
       {},
       {"psxvarn: PSX_DYNRES_MIN=bogus not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or lines)\n"}},
      {"antialiasing and dynamic resolution",
       "[video]\nantialiasing = false\n",
       "",
       {"PSX_DYNRES=1"},
       {},
       {{"aa", "0"}, {"dynres", "1"}},
       {}},
      {"the render pipeline is handed on",
       "",
       "",
       {"PSX_RENDER_THREAD=1", "PSX_FRAME_GEN=1", "PSX_FRAME_GEN_METHOD=reprojection"},
       {},
       {{"render_thread", "1"}, {"frame_generation", "1"}, {"frame_generation_method", "1"}},
       {}},
      {"thread sizes out of range take their defaults",
       "",
       "",
       {"PSX_PRESENT_THREAD_SLOTS=0", "PSX_RENDER_THREAD_FRAMES=-4"},
       {},
       {{"present_thread_slots", "3"}, {"render_thread_frames", "2"}},
       {}},
      {"thread sizes",
       "",
       "",
       {"PSX_PRESENT_THREAD_SLOTS=5", "PSX_RENDER_THREAD_FRAMES=3"},
       {},
       {{"present_thread_slots", "5"}, {"render_thread_frames", "3"}},
       {}},
      {"precise geometry is handed on",
       "[video]\ngeometry_correction = true\n",
       "",
       {},
       {},
       {{"geometry_correction", "1"}, {"perspective_texturing", "0"}},
       {"psxvarn: geometry correction on, perspective texturing off (needs [video] supersampling >= 2 to be "
        "visible)\n"}},
      {"frame interpolation in settings.toml is the mods' (--launcher or not)",
       "[video]\nframe_interpolation = true\n",
       "",
       {},
       {"--launcher"},
       {{"frame_interpolation", "0"}},
       {"psxvarn: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n"}},
  };
  for (const Case &c : cases) check(c, false);
}

// A wider aspect squashes the projection once the game runs (a game that is not drawn
// native wide, which its projections mark as widescreen-eligible): the picture changes.
TEST(SessionSettings, WideAspectChangesThePicture) {
  ProgramTree tree;
  const std::string projection = "[widescreen]\nnative_wide = false\ngte_game_mode = true\n";
  // The narrow run has to come first: both runs share the folder, and the widescreen package stays
  // enabled in it from the next line on. 300 frames take the run past the BIOS, as the wide aspect
  // engages at game entry.
  const ProgramRun narrow = run_program(tree, "", projection, {}, {"--headless"}, 300);
  tree.enable_wide_picture();
  const ProgramRun wide = run_program(tree, "", projection, {}, {"--headless"}, 300);
  ASSERT_EQ(narrow.status, 0) << narrow.out;
  ASSERT_EQ(wide.status, 0) << wide.out;
  // Equal sizes are required first, so that the difference found next lies in the pixels and not
  // in the picture's dimensions. Two missing pictures would be equal and fail the last check.
  ASSERT_EQ(wide.picture.size(), narrow.picture.size());
  EXPECT_NE(wide.picture, narrow.picture);
}

// The window: its width and fullscreen as settings.toml asks (the software presentation,
// so no OpenGL driver is needed).
TEST(SessionSettings, WindowSettingsReachTheWindow) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  // Window heights follow from the width and the aspect: 1120 x 9 / 16 = 630 and 960 x 3 / 4 =
  // 720. The fullscreen rows expect a virtual screen of 1280x720, which is also what makes the
  // adaptive view 16:9 and "display" a scale of 720 / 240 = 3. Under OpenGL 1080p keeps its 5x,
  // with no software limit of 4.
  const Case cases[] = {
      {"a 16:9 window",
       "[video]\nrenderer = \"software\"\nwindow_width = 1120\n",
       "",
       {},
       {},
       {{"aspect", "16:9"}, {"window_w", "1120"}, {"window_h", "630"}},
       {},
       0,
       0,
       2,
       "16:9"},
      {"window width",
       "[video]\nrenderer = \"software\"\nwindow_width = 960\n",
       "",
       {},
       {},
       {{"window", "1"}, {"window_w", "960"}, {"window_h", "720"}, {"window_mode", "0"}, {"window_icon", "0"}},
       {}},
      {"borderless fullscreen covers the display",
       "[video]\nrenderer = \"software\"\nfullscreen = 1\n",
       "",
       {},
       {},
       {{"window", "1"}, {"fullscreen", "1"}, {"window_mode", "1"}, {"window_w", "1280"}, {"window_h", "720"}},
       {}},
      {"the adaptive view follows the window's shape",
       "[video]\nrenderer = \"software\"\nfullscreen = 1\nadaptive_view = true\n",
       "",
       {},
       {},
       {{"adaptive_view", "1"}, {"aspect", "16:9"}},
       {},
       0,
       0,
       10},
      {"game mode",
       "[video]\nrenderer = \"software\"\n",
       "",
       {"PSX_GAME_MODE=1"},
       {},
       {{"fullscreen", "1"}, {"window_mode", "1"}},
       {"psxvarn: game mode (PSX_GAME_MODE): fullscreen, no launcher\n"}},
      {"OpenGL matching the display's height",
       "[video]\nrenderer = \"opengl\"\ninternal_resolution = \"display\"\n",
       "",
       {},
       {},
       {{"backend", "opengl"}, {"scale", "3"}},
       {"psxvarn: internal resolution Match display (reference 240 lines): 3x requested\n"}},
      {"OpenGL's dynamic resolution from the switches",
       "[video]\ninternal_resolution = \"720p\"\n",
       "",
       {"PSX_DYNRES=1", "PSX_DYNRES_MIN=native"},
       {"--headless-opengl"},
       {{"backend", "opengl"}, {"dynres", "1"}},
       {"psxvarn: dynamic resolution on: 1x..3x (240..720 lines)\n"}},
      {"OpenGL's internal resolution, texture filter and post anti-aliasing",
       "[video]\ninternal_resolution = \"1080p\"\ntexture_filtering = \"bilinear\"\n",
       "",
       {"PSX_AA_MODE=fxaa"},
       {"--headless-opengl"},
       {{"backend", "opengl"}, {"scale", "5"}, {"texture_filter", "1"}, {"post_aa", "1"}},
       {"psxvarn: internal resolution 1080p (reference 240 lines): 5x requested\n"}},
      {"supersampling in the window",
       "[video]\nrenderer = \"software\"\nsupersampling = 2\nvsync = \"off\"\n",
       "",
       {},
       {},
       {{"scale", "2"}, {"vsync", "0"}, {"swap_interval", "0"}},
       {}},
  };
  for (const Case &c : cases) check(c, true);
}

// The program's icon, in assets/ beside it, goes on the game window.
TEST(SessionSettings, WindowGetsTheProgramsIcon) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  ProgramTree tree;
  // The copied file is what makes the difference: the "window width" row above runs in a folder
  // without it and expects window_icon to be 0.
  tree.write("assets/psxvarn.png", text_of(psx_test_build_dir() + "/assets/psxvarn.png"));
  const ProgramRun r = run_program(tree, "[video]\nrenderer = \"software\"\n", "", {}, {}, 2);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(session_member(r.report, "window_icon"), "1") << r.report;
}

// The Scanlines key (F6 by default) turns scanlines on and off and says so.
TEST(SessionSettings, ScanlinesKeyToggles) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  CPUState cpu{};
  launch_set_hidden_window(true);
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  ASSERT_EQ(host_set_up(HostSetup()), 1);
  host_keymap_load(nullptr);
  // The starting state is read and not assumed, as the expected notices depend on it: from off
  // they are "Scanlines on" and then "Scanlines off". Two presses bring the state back, which the
  // check after the loop confirms.
  const int was = menu_host_video_scanlines();
  for (const char *said : {was ? "Scanlines off" : "Scanlines on", was ? "Scanlines on" : "Scanlines off"}) {
    // Press and release are both queued, so the second round is a new press and not a key still
    // held. Neither has an effect until the events are drained, hence the notice is read after
    // that.
    ASSERT_EQ(plat_sdl_push_key("F6", true, host_window()), 1);
    ASSERT_EQ(plat_sdl_push_key("F6", false, host_window()), 1);
    drain_host_events();
    EXPECT_STREQ(host_osd_notice(), said);
  }
  EXPECT_EQ(menu_host_video_scanlines(), was);
  end_window_session();
}

// The menu's "reload bindings" reads keybinds.ini (and input.ini) again from the program's
// folder: a bind changed in the file takes effect at the next host service.
TEST(SessionSettings, ReloadBindingsReadsTheFilesAgain) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  TempDir dir;
  CPUState cpu{};
  launch_set_hidden_window(true);
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  HostSetup setup;
  setup.config_dir = dir.path();
  ASSERT_EQ(host_set_up(setup), 1);
  uint8_t keys[512] = {};
  // The array stands in for a keyboard state indexed by scancode, with Q alone held down.
  keys[name_to_scancode("Q")] = 1;
  // In the pad word a clear bit means pressed. Bit 0x4000 is Cross, so a non-zero result here says
  // that Q does not press it yet, and zero after the reload says that it does.
  const int before = psx_keybinds_pad_word(keys, 1);
  EXPECT_NE(before & 0x4000, 0) << "Q is not Cross by default";
  const std::string defaults = text_of(dir.file("keybinds.ini"));  // the set-up wrote the defaults there
  ASSERT_FALSE(defaults.empty());
  psx_test_write_file(dir.file("keybinds.ini"), "[player1]\ncross = Q\n");
  // A menu whose "reload bindings" the host carries out at its next service.
  static const PsxMenuHost *host = nullptr;
  // The menu exists to get hold of the host's table, which its second callback stores and accepts
  // by returning 1. Callbacks given as plain function pointers cannot capture, so the pointer they
  // fill has to be static.
  static const PsxMenuProvider menu = {
      1,       "bindings test",
      nullptr, [](void *, SDL_Window *, void *, const PsxMenuHost *h) { return (host = h) != nullptr ? 1 : 0; },
      nullptr, [](void *) { return 0; },
      nullptr, nullptr,
      nullptr};
  ASSERT_EQ(menu_host_attach(&menu, nullptr, nullptr), 1);
  // This call files the request, and the service on the next line carries it out. Checking the pad
  // word between the two would still find the old binds.
  host->reload_bindings();
  host_pause_service();
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1) & 0x4000, 0) << "Q presses Cross after the reload";
  psx_test_write_file(dir.file("keybinds.ini"), defaults);  // the binds back for the tests after this one
  host_reload_bindings();
  // The whole word is compared, not just Cross, so whatever Q did under the default binds has to
  // be back as well. The binds outlive the temporary folder, which is why restoring the file alone
  // would not do.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), before);
  menu_host_detach();
  end_window_session();
}

// The end of a session shuts rewind down: its history goes, and the next session decides
// again whether it records.
class SessionEndRewind : public HeadlessSampleTest {};

TEST_F(SessionEndRewind, RewindIsShutDown) {
  ASSERT_TRUE(boot_headless(false));
  psx_test_rewind_afresh();
  headless_run_frames(&cpu, 60);
  // Without at least one snapshot recorded in the 60 frames, the count of 0 after the shutdown
  // would prove nothing.
  ASSERT_GT(psx_rewind_snap_count(), 0);
  session_run_shutdown_runtime();
  EXPECT_EQ(psx_rewind_snap_count(), 0);
  EXPECT_EQ(psx_rewind_enabled(), 0) << "undecided until the next session configures it";
  session_release_cpu();
}
