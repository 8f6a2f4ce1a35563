// HD textures in the sample game's OpenGL window (hidden, on the virtual X server): with
// either sample pack the build writes and HD textures switched on as the settings do,
// the presented picture shows the pack's pattern on the cube's faces (through the render
// thread too); with the pack folder missing, empty or broken the game says so on screen
// and draws the very picture it draws with HD textures off; dumped textures make a pack
// a user can edit. The program itself keeps a pack's residency across a save state and,
// with the software renderer, says that it draws the game's own textures. Pictures are
// present shots.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/content/gpu_hd_textures.h"
#include "runtime/core/video_timing.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/present_shots.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/platform/host_clock.h"
#include "runtime/platform/launch_state.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/rt_ring.h"
#include "tests/frontend/program_tree.h"
#include "tests/frontend/running_game.h"
#include "tests/frontend/window_session.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Shot {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  // Pixels whose colour `is` picks.
  template <typename F>
  int count(F is) const {
    int n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += is(rgb[i], rgb[i + 1], rgb[i + 2]) ? 1 : 0;
    return n;
  }
};

// An image file read as RGB ("" rgb when it cannot be, yet).
Shot load_shot(const std::string &path) {
  Shot s;
  int n = 0;
  if (unsigned char *img = stbi_load(path.c_str(), &s.w, &s.h, &n, 3)) {
    s.rgb.assign(img, img + (size_t)s.w * s.h * 3);
    stbi_image_free(img);
  }
  return s;
}

// The two patterns of the sample packs: magenta squares (hash-named pack), orange
// squares (name-keyed pack); the game's own textures have neither colour.
bool magenta(int r, int g, int b) { return r > 200 && g < 70 && b > 200; }
bool orange(int r, int g, int b) { return r > 235 && g > 100 && g < 160 && b < 30; }

std::string sample_pack(const char *layout) { return psx_test_build_dir() + "/sample-texture-packs/" + layout; }

struct GameRun {
  Shot shot;
  std::string notice;  // the on-screen notice after start-up ("" none)
};

class HdTexturesPicture : public ::testing::Test {
 protected:
  TempDir dir;
  int runs = 0;

  // Boots the sample game in a hidden OpenGL window with HD textures as given, runs
  // `frames` frames (and, when a replacement is `replaced` into the picture, on until the
  // session serves one) and takes the picture of the next one; the test is skipped
  // without an OpenGL context.
  GameRun run(bool hd_textures, const std::string &pack, bool render_thread = false, bool dump = false,
              bool replaced = false) {
    const int frames = 120;
    GameRun r;
    gl_renderer_install();
    launch_set_hidden_window(true);
    host_window_set_video_aa(0);
    psx_test_boot_sample_with(&cpu, psx_test_sample_disc(), [&](SessionSetup &setup) {
      setup.renderer = 1;
      setup.video.hd_textures = hd_textures;
      setup.video.hd_texture_pack = pack;
      setup.memcard_folder = dir.path();
      setup.video.render_thread = render_thread;
      setup.video.hd_texture_dump = dump;
    });
    r.notice = host_osd_notice();
    // The pictures compared are the game's own: start-up's notice has gone by then.
    host_osd_set_clock([] { return psx_host_mono_ms() + 3600000; });
    EXPECT_EQ(host_set_up(HostSetup()), 1);
    if (host_window_gl_active()) {
      cadence_set_frame_period_ms(0.0);
      g_video_timing_generation_seen = psx_video_timing_generation();
      gl_renderer_set_screenshot_dir(dir.path().c_str());
      EXPECT_EQ(headless_run_frames(&cpu, (uint64_t)frames), (uint64_t)frames);
      // A replacement is decoded on the pack's worker thread, which a loaded machine may
      // hold back for many frames: the picture waits until the session serves one.
      for (int i = 0; replaced && i < 3000 && !served(); i++) EXPECT_EQ(headless_run_frames(&cpu, 1), 1u);
      if (render_thread) rt_drain();  // the shot is the next frame's, not one still queued
      const std::string name = "shot" + std::to_string(runs++) + ".png";
      const uint32_t seq = present_shot_seq();
      EXPECT_EQ(present_shot_request(name.c_str()), 1);
      EXPECT_EQ(headless_run_frames(&cpu, 1), 1u);
      // The render thread presents, and writes the shot, after the frame has run here.
      for (int i = 0; i < 6000 && present_shot_seq() == seq; i++) psx_host_sleep_ms(10);
      EXPECT_EQ(present_shot_seq(), seq + 1) << "the frame was presented";
      r.shot = load_shot(dir.file(name));
    }
    end_window_session();
    menu_host_set_render_thread(0);
    host_osd_set_clock(nullptr);
    return r;
  }
  // Whether a draw got its replacement image so far.
  static bool served() {
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    return d.ready_draws > 0;
  }
  bool have_display() {
    const char *d = std::getenv("DISPLAY");
    return d && *d;
  }
  CPUState cpu{};
};

TEST_F(HdTexturesPicture, EitherSamplePackShowsItsPatternOnTheCube) {
  if (!have_display()) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  const GameRun stock = run(false, "");
  if (stock.shot.rgb.empty()) GTEST_SKIP() << "no OpenGL context";
  EXPECT_LT(stock.shot.count(magenta), 20);
  EXPECT_LT(stock.shot.count(orange), 20);

  const GameRun indexed = run(true, sample_pack("indexed"), false, false, true);
  EXPECT_GT(indexed.shot.count(magenta), 2000) << "the hash-named pack's squares on the cube";
  EXPECT_LT(indexed.shot.count(orange), 20);

  const GameRun keyed = run(true, sample_pack("keyed"), false, false, true);
  EXPECT_GT(keyed.shot.count(orange), 2000) << "the name-keyed pack's squares on the cube";
  EXPECT_LT(keyed.shot.count(magenta), 20);
  EXPECT_EQ(keyed.shot.w, stock.shot.w);
  EXPECT_TRUE(keyed.shot.rgb != stock.shot.rgb);

  // With the render thread the notices and lookups run there, in the order recorded.
  const GameRun threaded = run(true, sample_pack("indexed"), true, false, true);
  EXPECT_GT(threaded.shot.count(magenta), 2000) << "the render thread draws the replacement";
}

// A pack that cannot serve leaves the game's own picture, with a notice saying why.
TEST_F(HdTexturesPicture, AMissingEmptyOrBrokenPackGivesANoticeAndTheStockPicture) {
  if (!have_display()) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  const GameRun stock = run(false, "");
  if (stock.shot.rgb.empty()) GTEST_SKIP() << "no OpenGL context";
  fs::create_directories(dir.file("empty"));
  // The name-keyed sample with its image cut short and a config.yaml it cannot read.
  fs::copy(sample_pack("keyed"), dir.file("broken"), fs::copy_options::recursive);
  for (const fs::directory_entry &e : fs::directory_iterator(dir.file("broken/replacements")))
    fs::resize_file(e.path(), 100);
  psx_test_write_file(dir.file("broken/config.yaml"), "max_vram_write_splits: lots\n");
  struct Case {
    std::string pack, notice;
  };
  const std::vector<Case> cases = {
      {dir.file("missing"), "HD textures: no texture pack found"},
      {dir.file("empty"), "HD textures: the texture pack holds no replacements"},
      {dir.file("broken"), "HD textures: see the log on the texture pack"},
  };
  for (const Case &c : cases) {
    const GameRun r = run(true, c.pack);
    EXPECT_EQ(r.notice, c.notice) << c.pack;
    EXPECT_TRUE(r.shot.rgb == stock.shot.rgb) << c.pack << ": the game's own picture";
  }
}

// Dumping writes the game's textures into a pack of the name-keyed layout; one of them,
// repainted and moved into its replacements, is what the next run draws.
TEST_F(HdTexturesPicture, DumpedTexturesMakeAPackAUserCanEdit) {
  if (!have_display()) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  const GameRun dumping = run(false, dir.file("mine"), false, true);
  if (dumping.shot.rgb.empty()) GTEST_SKIP() << "no OpenGL context";
  std::string cube;
  for (const fs::directory_entry &e : fs::directory_iterator(dir.file("mine/dumps"))) {
    int w = 0, h = 0, n = 0;
    if (stbi_info(e.path().c_str(), &w, &h, &n) && w == 64 && h == 64) cube = e.path().filename().string();
  }
  ASSERT_FALSE(cube.empty()) << "the cube's 64 x 64 texture among the dumps";
  int w = 0, h = 0, n = 0;
  unsigned char *px = stbi_load(dir.file("mine/dumps/" + cube).c_str(), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  for (int i = 0; i < w * h; i++) px[i * 4] = 255, px[i * 4 + 1] = 0, px[i * 4 + 2] = 255, px[i * 4 + 3] = 255;
  EXPECT_NE(stbi_write_png(dir.file("mine/replacements/" + cube).c_str(), w, h, 4, px, w * 4), 0);
  stbi_image_free(px);
  const GameRun edited = run(true, dir.file("mine"), false, false, true);
  EXPECT_GT(edited.shot.count(magenta), 2000) << "the repainted dump on the cube";
}

// The program switched on by settings.toml, driven through its debug server: a state
// saved with the hash-named pack on leaves the pack's residency beside the slot, loading
// it takes the residency back silently and the cube keeps its replacement; a residency
// file that no longer fits the state is refused with the slot loader's message.
TEST(HdTexturesProgram, ASaveStateKeepsThePacksResidency) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  tree.write("settings.toml", "[video]\nhd_textures = true\nhd_texture_pack = \"" + sample_pack("indexed") + "\"\n");
  DebugRun run(tree, {"--hidden-window"}, {"PSX_FRAME_LIMIT=36000"});
  auto ask = [&](const std::string &members) { return run.ask(members); };
  // The next presented picture, once the presenter wrote it.
  int shots = 0;
  auto shot = [&] {
    const std::string name = "shot" + std::to_string(shots++) + ".png";
    ask("\"cmd\":\"present_shot\",\"path\":\"" + name + "\"");
    Shot s;
    for (int i = 0; i < 1000 && s.rgb.empty(); i++) {
      psx_host_sleep_ms(10);
      s = load_shot(tree.file("diagnostics/" + name));
    }
    return s;
  };
  // Pictures until one shows the replacement (a slow build takes a while to reach the cube).
  auto replaced = [&] {
    for (int i = 0; i < 60; i++)
      if (shot().count(magenta) > 2000) return true;
    return false;
  };
  // A save or load request, answered once the slot code has done it.
  auto slot_op = [&](const char *op) {
    EXPECT_NE(ask(std::string("\"cmd\":\"savestate\",\"slot\":0,\"op\":\"") + op + "\"").find("\"ok\":true"),
              std::string::npos);
    for (int i = 0; i < 1000 && ask("\"cmd\":\"savestate_status\"").find("\"pending\":0") == std::string::npos; i++)
      psx_host_sleep_ms(10);
  };
  const std::string residency = tree.file("cards/openbios/state_80010000_slot00.hdres");
  if (run.connected()) {
    EXPECT_TRUE(replaced()) << "the cube with its replacement";
    slot_op("save");
    EXPECT_TRUE(fs::exists(residency)) << "the residency beside the slot";
    slot_op("load");
    EXPECT_TRUE(replaced()) << "the replacement after the load";
    // The VRAM checksum in the residency no longer matches the state.
    {
      std::fstream f(residency, std::ios::in | std::ios::out | std::ios::binary);
      f.seekg(8);
      const int byte = f.get();
      f.seekp(8);
      f.put((char)(byte ^ 0xFF));
    }
    slot_op("load");
    ask("\"cmd\":\"quit\"");
  } else {
    ADD_FAILURE() << "no debug token";
  }
  std::string out;
  EXPECT_EQ(run.finish(&out), 0) << out;
  if (out.find("renderer = opengl") == std::string::npos) GTEST_SKIP() << "no OpenGL context:\n" << out;
  EXPECT_EQ(occurrences(out, "savestate: LOADED slot 0"), 2u) << out;
  EXPECT_EQ(occurrences(out, "savestate: slot 0 HD texture residency not restored (different pack or VRAM); "
                             "replacements resume on new uploads\n"),
            1u)
      << out;
}

// Only the OpenGL renderer draws replacements: the headless run's software renderer
// says so, names the pack it read, and runs on.
TEST(HdTexturesProgram, TheSoftwareRendererSaysItDrawsTheGamesOwnTextures) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  tree.write("settings.toml", "[video]\nhd_textures = true\nhd_texture_pack = \"" + sample_pack("keyed") + "\"\n");
  std::string out;
  ASSERT_EQ(tree.run({"--headless"}, &out, {"PSX_FRAME_LIMIT=30"}), 0) << out;
  EXPECT_TRUE(appear_in_order(out, {"psxvarn: texture pack '" + sample_pack("keyed") + "': 1 replacements, 0 ambiguous, 0 ignored\n",
                                    "psxvarn: HD textures: replacement textures are drawn by the OpenGL renderer only"}));
}

// The texture-replacement session through the debug server of a running game: reported,
// its dumping switched on alone, its replacements switched off, and bad values refused.
TEST(HdTexturesProgram, TheDebugServerReportsAndSwitchesTheSession) {
  // A copy of the sample pack: with dumping on, the game's textures go into its folder.
  TempDir packs;
  const std::string pack = packs.file("keyed");
  fs::copy(sample_pack("keyed"), pack, fs::copy_options::recursive);
  RunningGame game({psx_test_sample_disc()}, "--headless",
                   "[video]\nhd_textures = true\nhd_texture_pack = \"" + pack + "\"\n");
  ASSERT_TRUE(game.ready()) << game.output();
  run_table(game, {
      {"hd_textures",
       "",
       {"\"root\":\"" + pack + "\",", "\"replacements\":true,\"dump\":false,", "\"backend\":\"software\",",
        "\"replacement_backend_supported\":false,", "\"replacement_count\":1,", "\"diagnostic\":\""}},
      {"hd_textures", ",\"replacements\":2", {"\"error\":\"replacements and dump must be 0 or 1\""}},
      {"hd_textures", ",\"dump\":-2", {"\"error\":\"replacements and dump must be 0 or 1\""}},
      {"hd_textures", ",\"dump\":1", {"\"replacements\":true,\"dump\":true,"}},
      {"hd_textures", ",\"replacements\":0", {"\"replacements\":false,\"dump\":true,"}},
      {"hd_textures", ",\"reload\":1", {"\"root\":\"" + pack + "\","}},
  });
}

// Without a pack the session only reports; changing it names what is missing.
TEST(HdTexturesProgram, WithoutAPackTheDebugServerOnlyReports) {
  RunningGame game({psx_test_sample_disc()});
  ASSERT_TRUE(game.ready()) << game.output();
  run_table(game, {
      {"hd_textures", "", {"\"root\":\"\",\"active\":false,", "\"replacement_count\":0,"}},
      {"hd_textures", ",\"dump\":1", {"\"error\":\"no texture pack is configured; enable the mod and click Play\""}},
  });
}

}  // namespace
