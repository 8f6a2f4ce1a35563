// The presentation, render-setting, memory and status debug commands seen by a client of
// the running sample game: headless (the software renderer, no presents) for the families
// that need no GL, and in a hidden window of the virtual X server for the GL renderer's:
// its logs and settings, its VRAM surface against the CPU copy, and the present image
// ring filled by the presents and read back as PNG files of the diagnostics folder.
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "runtime/platform/plat_socket.h"
#include "tests/frontend/running_game.h"
#include "tests/support/golden_image.h"

namespace {

std::string hex_of(const std::string &reply) {
  const std::string k = "\"hex\":\"";
  const size_t at = reply.find(k);
  if (at == std::string::npos) return "";
  return reply.substr(at + k.size(), reply.find('"', at + k.size()) - at - k.size());
}

// Waits (up to about 20 s) until the game's frame counter reaches `frame`.
void wait_frame(const RunningGame &game, long long frame) {
  for (int i = 0; i < 2000 && number_of(game.ask("\"cmd\":\"frame\",\"id\":0"), "frame") < frame; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class HeadlessViewCommands : public RunningGameSuite {};

TEST_F(HeadlessViewCommands, StatusOfTheServicesAroundTheGame) {
  run_table({
      {"netplay_status",
       "",
       {"\"active\":0,\"host\":0,\"rollback\":0,\"architecture\":\"off\",\"max_players\":0,\"players\":0,\"tick\":0,"
        "\"resolved_through\":0,\"stall\":\"off\",\"remote_lead\":0,\"desync\":0,\"desync_tick\":0,\"local_hash\":0,"
        "\"remote_hash\":0}"}},
      {"resident_status", "", {"\"packs\":["}},
      {"resident_events", ",\"count\":0", {"\"error\":\"count must be positive\""}},
      {"resident_events", ",\"frame_hi\":-5", {"\"total\":", "\"capacity\":", "\"entries\":["}},
      {"mod_counters", "", {"\"frame\":", "\"counters\":[", "\"overflow\":"}},
      {"kernel_bless", "", {"\"entries\":", "\"clean\":", "\"mismatch\":", "\"patch_skips\":"}},
      {"host_launch_timings", "", {"\"capacity\":256", "\"stage\":\"commit\""}},
  });
}

TEST_F(HeadlessViewCommands, GuestWordsAndVramPixels) {
  auto r = run_table({
      {"mem_words", "", {"\"error\":\"missing addr\""}},
      {"mem_words", ",\"addr\":\"80010000\",\"count\":0", {"\"addr\":\"0x80010000\",\"words\":[\"0x"}},
      {"mem_words", ",\"addr\":\"0x1F801814\",\"count\":2", {"\"addr\":\"0x1F801814\",\"words\":[\"0x"}},
      {"mem_words", ",\"addr\":\"0x80000000\",\"count\":9999", {}},
      {"vram_peek", ",\"x\":1020,\"w\":8", {"\"x\":1020,\"y\":0,\"w\":8,\"h\":1,\"hex\":\""}},
      {"vram_peek", ",\"w\":500,\"h\":0", {"\"w\":128,\"h\":1,"}},
      // The software renderer has no GL surface.
      {"gl_fbo_peek", "", {"\"error\":\"GL pipeline inactive or rect out of range\""}},
      {"gl_vram_diff", "", {"\"error\":\"GL pipeline inactive\""}},
  });
  EXPECT_EQ(count_of(r["mem_words,\"addr\":\"80010000\",\"count\":0"], "\"0x"), 2u) << "the address and one word";
  EXPECT_EQ(count_of(r["mem_words,\"addr\":\"0x80000000\",\"count\":9999"], "\"0x"), 1u + 256u);
  const std::string edge = hex_of(r["vram_peek,\"x\":1020,\"w\":8"]);
  ASSERT_EQ(edge.size(), 32u);
  EXPECT_EQ(edge.substr(16), "0000000000000000") << "outside VRAM reads zero";
  // The same pixels the screen-wide reads see: a row of the displayed area is not all zero
  // once the game draws.
  const std::string row = hex_of(ask("\"cmd\":\"vram_peek\",\"id\":1,\"x\":0,\"y\":100,\"w\":128,\"h\":4"));
  EXPECT_EQ(row.size(), 128u * 4 * 4);
  EXPECT_NE(row.find_first_not_of('0'), std::string::npos) << "the game's picture is in VRAM";
}

TEST_F(HeadlessViewCommands, CaptureMarkAndTheRingsItFreezes) {
  auto r = run_table({
      {"capture_mark", ",\"op\":\"peek\"", {"\"error\":\"op must be status|mark|release\""}},
      {"capture_mark", "", {"\"frozen\":0,\"mark_frame\":0,\"count\":0,\"wide_path\":\"\",\"wide_ok\":0,", "\"gp0_ring\":[0,0]"}},
      {"capture_mark", ",\"op\":\"mark\"", {"\"frozen\":1,", "\"count\":1,\"wide_path\":\"capture_mark_", "\"wide_ok\":0"}},
      {"capture_mark", ",\"op\":\"mark\"", {"\"frozen\":1,", "\"count\":1,"}},
      {"present_image_ring_stats", "", {"\"frozen\":1,\"capacity\":600,\"height\":120}"}},
      {"capture_mark", ",\"op\":\"release\"", {"\"frozen\":0,", "\"count\":1,"}},
      {"capture_mark", ",\"op\":\"mark\"", {"\"frozen\":1,", "\"count\":2,"}},
      {"capture_mark", ",\"op\":\"release\"", {"\"frozen\":0,"}},
      // Headless runs never present: the ring stays empty.
      {"present_image_ring_stats",
       "",
       {"\"oldest\":0,\"newest\":0,\"count\":0,\"oldest_sequence\":0,\"newest_sequence\":0,\"frozen\":0"}},
      {"present_image_ring_get", ",\"frame\":0", {"\"error\":\"need frame or sequence and path\""}},
      {"present_image_ring_get", ",\"path\":\"x.png\"", {"\"error\":\"need frame or sequence and path\""}},
      {"present_image_ring_get", ",\"path\":\"x.png\",\"frame\":0", {"\"error\":\"image not in presented-image ring\""}},
      {"present_image_ring_get", ",\"path\":\"../x.png\",\"frame\":0", {"\"error\":\"refused path: "}},
      {"present_image_ring_get", ",\"path\":\"a/x.png\",\"sequence\":1", {"\"error\":\"refused path: "}},
      {"gpu_timeline", ",\"to\":5,\"from\":9", {"\"error\":\"to < from\""}},
      {"gpu_timeline", ",\"to\":3,\"from\":-3", {"\"frames\":[", "\"events\":[", "\"truncated\":false"}},
      {"gpu_timeline", "", {"\"events\":[[", "\"vblank\"", "\"truncated\":"}},
      {"frame_perf", "", {"\"error\":\"no frame_perf samples (GL timer queries unavailable, or no GL frames yet)\""}},
      {"frame_gen", "", {"\"ok\":true,\"enabled\":0,\"method\":\"redraw\",", "\"generated\":0,"}},
      {"render_thread", "", {"\"ok\":true,"}},
      {"gl_coh_ring", ",\"n\":1", {"\"total\":", "\"events\":["}},
  });
  // A mark while frozen takes nothing new: the same frame.
  const std::string first = r["capture_mark,\"op\":\"mark\""];
  EXPECT_GT(number_of(first, "mark_frame"), 300);
  // The window holds only events of frames 0..3: [sequence, cycle, frame, kind, a, b].
  const std::string early = r["gpu_timeline,\"to\":3,\"from\":-3"];
  const std::regex event("\\[(\\d+),(\\d+),(\\d+),\"");
  int events = 0;
  for (std::sregex_iterator it(early.begin(), early.end(), event), end; it != end; ++it, events++)
    EXPECT_LE(std::stoll((*it)[3]), 3) << early;
  // A window of the newest two frames: the 32k-record ring keeps only the last few hundred
  // frames of a running game, so the window follows the ring's own newest frame.
  const std::string now = ask("\"cmd\":\"gpu_timeline\",\"id\":1,\"from\":0,\"to\":0");
  std::smatch span;
  ASSERT_TRUE(std::regex_search(now, span, std::regex("\"frames\":\\[(\\d+),(\\d+)\\]"))) << now;
  const long long newest = std::stoll(span[2]);
  ASSERT_GT(newest, 300) << now;
  const std::string late =
      ask(fmt::format("\"cmd\":\"gpu_timeline\",\"id\":1,\"from\":{},\"to\":{}", newest - 1, newest));
  for (std::sregex_iterator it(late.begin(), late.end(), event), end; it != end; ++it) {
    EXPECT_GE(std::stoll((*it)[3]), newest - 1) << late;
    EXPECT_LE(std::stoll((*it)[3]), newest) << late;
  }
  EXPECT_NE(late.find("\"vblank\""), std::string::npos) << late;
}

TEST_F(HeadlessViewCommands, ProjectionSettingsAndTheXrBridge) {
  auto r = run_table({
      {"ws_aspect", ",\"num\":16,\"den\":0", {"\"error\":\"need num>0 den>0 (4 3 = squash off)\""}},
      {"ws_aspect", ",\"num\":16", {"\"error\":\"need num>0 den>0"}},
      {"ws_aspect", ",\"num\":4,\"den\":3", {"\"ok\":true,\"num\":4,\"den\":3}"}},
      {"ws_far_threshold", "", {"\"threshold\":", "\"sz_n\":"}},
      {"ws_far_threshold", ",\"t\":-7", {"\"threshold\":-7,"}},
      {"ws_far_threshold", "", {"\"threshold\":-7,\"sz_min\":0,\"sz_max\":0,\"sz_n\":0,\"sz_far\":0}"}},
      {"ws_dome", "", {"\"on\":1,\"num\":16,\"den\":9}"}},
      {"ws_dome", ",\"on\":0", {"\"on\":0,\"num\":16,\"den\":9}"}},
      {"ws_dome_probe", "", {"\"n\":", "\"funcs\":["}},
      {"ws_dome_probe", ",\"on\":1,\"thr\":1", {"\"n\":0,\"funcs\":[]}"}},
      {"ws_dome_probe", ",\"on\":0", {"\"funcs\":["}},
      {"openxr_stats",
       "",
       {"\"compiled\":0,\"enabled\":0,", "\"stage\":\"off\",\"runtime\":\"\",\"last_failure\":\"\","}},
      {"openxr_views", "", {"\"eyes\":[{\"eye\":0,", "{\"eye\":1,", "\"projection_q16\":[0,0,0,0]}]}"}},
      // The loader finds no runtime: the bridge says so in the loader's words, and the
      // game runs on (the commands below).
      {"openxr_control", ",\"enable\":1", {"\"error\":\"OpenXR enable refused (runtime: XR_ERROR_RUNTIME_UNAVAILABLE)\""}},
      {"openxr_stats", "", {"\"compiled\":1,\"enabled\":0,", "\"stage\":\"runtime\"", "\"result\":-51,",
                            "\"last_failure\":\"runtime: XR_ERROR_RUNTIME_UNAVAILABLE\",\"last_failure_result\":-51,",
                            "\"failures\":1,"}},
      {"openxr_control", ",\"enable\":0,\"recenter\":1", {"\"compiled\":1,\"enabled\":0,", "\"stage\":\"off\"", "\"submitted\":0,"}},
      {"frame", "", {"\"frame\":"}},
      {"openxr_input", "", {"\"sequence\":", "\"stick\":[[0.000000,0.000000],[0.000000,0.000000]]", "\"p1_source\":0}"}},
      {"openxr_hands", "", {"\"age_ms\":4294967295,", "\"pose\":[[{\"active\":0,"}},
      // No render pass runs without the OpenGL renderer: stereo eyes have no GL side (1).
      {"render_pass_stats",
       "",
       {"\"ok\":true,\"attempts\":0,\"passes\":0,", "\"local_views\":0,\"local_attempts\":0,",
        "\"disabled\":0,\"status\":1,"}},
      {"stereo_stats", "", {"\"ok\":true,\"attempts\":0,\"pairs\":0,", "\"status\":1,", "\"captures\":[]}"}},
      {"stereo_dump", ",\"count\":2", {"\"error\":\"missing path\""}},
      {"stereo_dump", ",\"path\":\"pairs\",\"count\":101", {"\"error\":\"count must be 1..100\""}},
      {"stereo_dump", ",\"path\":\"../pairs\"", {"\"error\":\"refused path: "}},
      {"stereo_dump", ",\"path\":\"/tmp/pairs\"", {"\"error\":\"refused path: "}},
      {"stereo_dump", ",\"path\":\"pairs\",\"count\":3", {"\"ok\":true,\"count\":3}"}},
      {"stereo_dump", ",\"path\":\"\"", {"\"ok\":true,\"count\":1}"}},
      {"render_pass_refuse", "", {"\"ok\":true,\"on\":1,\"status\":1}"}},
      {"render_pass_refuse", ",\"on\":0", {"\"ok\":true,\"on\":0,\"status\":1}"}},
      {"render_pass_stats", "", {"\"early_presents\":0,", "\"last_plan\":{\"plans\":0,", "\"showing\":null}}"}},
      {"render_pass_stats", ",\"x\":\"half\"", {"\"error\":\"x must be a number\""}},
      {"render_pass_stats", ",\"x\":0.5", {"\"showing\":null}}"}},
  });
  EXPECT_EQ(count_of(r["openxr_hands"], "\"orientation_xyzw\":[0.000000000,0.000000000,0.000000000,0.000000000]"), 4u);
  // An empty answer: the client reads no text at all, and its connection ends at once
  // (the client keeps its own end open; the wait is a guard, not a measure), so neither
  // the client nor the server is held; the next request is answered.
  const int fd = plat_tcp_connect_loopback(game_->port());
  ASSERT_GE(fd, 0);
  const std::string line = "{\"cmd\":\"synth_recurse\",\"id\":1,\"token\":\"" + game_->token() + "\"}\n";
  ASSERT_EQ(plat_tcp_send_all(fd, line.data(), line.size(), line.size(), 5000, 5000, nullptr), line.size());
  uint8_t ready = 0;
  ASSERT_EQ(plat_tcp_wait_any_readable(&fd, 1, 30000, &ready), 1) << "the server holds the connection";
  char byte;
  long got;
  while ((got = plat_tcp_recv(fd, &byte, 1)) == -2) plat_tcp_wait_any_readable(&fd, 1, 1000, &ready);
  EXPECT_EQ(got, 0) << "the connection ended without a byte";
  plat_tcp_close(fd);
  EXPECT_NE(ask("\"cmd\":\"ping\",\"id\":2").find("\"ok\":true"), std::string::npos);
  EXPECT_NE(ask("\"cmd\":\"stereo_stats\",\"id\":3").find("\"id\":3,\"ok\":true"), std::string::npos);
}

// Without a GL context the renderer keeps its settings for when it has one: each reads
// back what was set, and a request without arguments changes nothing.
TEST_F(HeadlessViewCommands, RenderSettingsWithoutAContext) {
  run_table({
      {"post_aa", ",\"mode\":2", {"\"mode\":2,"}},
      {"post_aa", "", {"\"mode\":2,"}},
      {"post_aa", ",\"mode\":0", {"\"mode\":0,"}},
      {"dithering", "", {"\"mode\":"}},
      {"texture_lod", "", {"\"mode\":", "\"aniso\":"}},
      {"accurate_blending", "", {"\"on\":"}},
      {"fmv_chroma", "", {"\"on\":", "\"frames\":"}},
      {"bloom", "", {"\"strength\":", "\"reused\":"}},
      {"scanline", "", {"\"scanlines\":", "\"strength_pct\":"}},
      {"gl_ws_ablate", "", {"\"mode\":"}},
      {"gl_wide_fast", "", {"\"on\":"}},
      {"gl_texwin_batch", "", {"\"on\":"}},
  });
}

TEST_F(HeadlessViewCommands, SoftwareTextureFilterIsAnOnOffFlag) {
  run_table({
      {"texture_filter", ",\"mode\":2", {"\"mode\":1}"}},
      {"texture_filter", "", {"\"mode\":1}"}},
      {"texture_filter", ",\"mode\":0", {"\"mode\":0}"}},
  });
}

// The GL renderer's families in a hidden window of the virtual X server, the picture
// presented with an output gamma of 2.2 (the shots below see it).
class GlViewCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char *d = std::getenv("DISPLAY");
    if (d && *d) game_ = new RunningGame({psx_test_sample_disc()}, "--hidden-window", "", {}, {"PSX_POST_GAMMA=2.2"});
  }
  static void TearDownTestSuite() {
    delete game_;
    game_ = nullptr;
  }
  void SetUp() override {
    if (!game_) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
    ASSERT_TRUE(game_->ready()) << "no token; output:\n" << game_->output();
  }
  static inline RunningGame *game_ = nullptr;
};

TEST_F(GlViewCommands, RenderSettingsAreAppliedAndReadBack) {
  run_table(*game_, {
      {"post_aa", ",\"mode\":7", {"\"mode\":0,\"passes\":", "\"gpu_us\":0.0}"}},
      {"post_aa", ",\"mode\":1", {"\"mode\":1,"}},
      {"post_aa", "", {"\"mode\":1,"}},
      {"post_aa", ",\"mode\":0", {"\"mode\":0,"}},
      {"dithering", ",\"mode\":3", {"\"mode\":0}"}},
      {"dithering", ",\"mode\":2", {"\"mode\":2}"}},
      {"dithering", ",\"mode\":-1", {"\"mode\":2}"}},
      {"dithering", ",\"mode\":0", {"\"mode\":0}"}},
      {"texture_lod", ",\"mode\":0,\"aniso\":4", {"\"mode\":0,\"aniso\":4}"}},
      {"texture_lod", ",\"aniso\":64", {"\"mode\":0,\"aniso\":16}"}},
      {"texture_lod", ",\"aniso\":0", {"\"mode\":0,\"aniso\":1}"}},
      {"texture_lod", ",\"mode\":1", {"\"mode\":1,\"aniso\":1}"}},
      {"texture_lod", "", {"\"mode\":1,\"aniso\":1}"}},
      {"accurate_blending", ",\"on\":1", {"\"on\":1}"}},
      {"accurate_blending", ",\"on\":0", {"\"on\":0}"}},
      {"fmv_chroma", ",\"on\":1", {"\"on\":1,\"frames\":"}},
      {"fmv_chroma", ",\"on\":0", {"\"on\":0,"}},
      {"texture_filter", ",\"mode\":2", {"\"mode\":2}"}},
      {"texture_filter", ",\"mode\":9", {"\"mode\":0}"}},
      {"bloom", ",\"strength\":0.5,\"threshold\":0.25", {"\"strength\":0.500,\"threshold\":0.250,\"passes\":"}},
      {"bloom", ",\"strength\":3", {"\"strength\":0.500,", "\"timed\":0,\"us_mean\":0.0,\"gen_timed\":0"}},
      {"bloom", ",\"threshold\":0", {"\"threshold\":0.250,"}},
      {"bloom", ",\"strength\":0", {"\"strength\":0.000,"}},
      {"scanline", ",\"on\":1,\"pct\":35", {"\"scanlines\":1,\"strength_pct\":35}"}},
      {"scanline", ",\"pct\":150", {"\"scanlines\":1,\"strength_pct\":35}"}},
      {"scanline", ",\"pct\":-4", {"\"strength_pct\":35}"}},
      {"scanline", ",\"on\":0", {"\"scanlines\":0,\"strength_pct\":35}"}},
      {"gl_ws_ablate", ",\"mode\":5", {"\"mode\":0}"}},
      {"gl_ws_ablate", ",\"mode\":2", {"\"mode\":2}"}},
      {"gl_ws_ablate", ",\"mode\":0", {"\"mode\":0}"}},
      {"gl_wide_fast", ",\"on\":0", {"\"on\":0}"}},
      {"gl_wide_fast", ",\"on\":1", {"\"on\":1}"}},
      {"gl_texwin_batch", ",\"on\":1", {"\"on\":1}"}},
      {"gl_texwin_batch", ",\"on\":0", {"\"on\":0}"}},
  });
}

// Held in the host pause, with the CPU copy brought up to date (a raw VRAM picture does
// that), the GL surface and the GPU model's VRAM are the same pixels.
TEST_F(GlViewCommands, TheSurfaceMatchesTheCpuCopy) {
  ASSERT_NE(game_->ask("\"cmd\":\"host_pause\",\"id\":1,\"on\":1").find("\"ok\":true"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto r = run_table(*game_, {
      {"dump_buffer", ",\"path\":\"sync.png\"", {"\"ok\":true"}},
      {"gl_fbo_peek", ",\"x\":1020,\"w\":8", {"\"error\":\"GL pipeline inactive or rect out of range\""}},
      {"gl_fbo_peek", ",\"x\":0,\"y\":100,\"w\":128,\"h\":16", {"\"gpu_dirty\":", "\"pending\":[", "\"pack\":["}},
      {"vram_peek", ",\"x\":0,\"y\":100,\"w\":128,\"h\":16", {"\"hex\":\""}},
      {"gl_vram_diff", "", {"\"mismatches\":0,\"bbox\":[1024,512,-1,-1]", "\"samples_xy_fbo_cpu\":[]}"}},
      {"gl_coh_ring", ",\"n\":8192", {"\"events\":[[", "\"peek\",0,100,127,115]", "\"diff\",0,0,1023,511]"}},
  });
  game_->ask("\"cmd\":\"host_pause\",\"id\":1,\"on\":0");
  const std::string gl = hex_of(r["gl_fbo_peek,\"x\":0,\"y\":100,\"w\":128,\"h\":16"]);
  EXPECT_EQ(gl.size(), 128u * 16 * 4);
  EXPECT_NE(gl.find_first_not_of('0'), std::string::npos) << "the game's picture is there";
  EXPECT_EQ(gl, hex_of(r["vram_peek,\"x\":0,\"y\":100,\"w\":128,\"h\":16"]));
}

TEST_F(GlViewCommands, PresentationLogsAndTimeline) {
  auto r = run_table(*game_, {
      {"render_thread", "", {"\"ok\":true,"}},
      {"gl_interp", "", {"\"enabled\":0,", "\"source\":\"", "\"captures\":"}},
      {"gl_present_ring", ",\"n\":3", {"\"now_ms\":", "\"events\":[[", "\"vram\""}},
      {"gl_coh_ring", ",\"n\":50,\"frame_min\":1", {"\"events\":[["}},
      {"batch_sites", "", {"\"tex\":[", "\"flat\":["}},
      {"present_ring", ",\"n\":2", {"\"events\":[["}},
      {"gpu_timeline", "", {"\"present\"", "\"vblank\""}},
  });
  EXPECT_EQ(count_of(r["gl_present_ring,\"n\":3"], "],["), 3u * 2 + 2) << "three presents, each with four groups";
}

// The presents fill the present image ring; 100 frames later it holds 100 more images,
// and one read back is the thumbnail of the picture: 120 rows, the game's colours.
TEST_F(GlViewCommands, PresentImageRingAfterAHundredFrames) {
  const std::string before = game_->ask("\"cmd\":\"present_image_ring_stats\",\"id\":1");
  const long long frame0 = number_of(game_->ask("\"cmd\":\"frame\",\"id\":0"), "frame");
  wait_frame(*game_, frame0 + 100);
  auto r = run_table(*game_, {{"present_image_ring_stats", "", {"\"frozen\":0,\"capacity\":600,\"height\":120}"}}});
  const std::string after = r["present_image_ring_stats"];
  EXPECT_GE(number_of(after, "newest_sequence") - number_of(before, "newest_sequence"), 100) << before << after;
  EXPECT_GE(number_of(after, "newest"), frame0 + 100);
  EXPECT_EQ(number_of(after, "count"), std::min(600LL, number_of(after, "newest_sequence")));
  const long long seq = number_of(after, "newest_sequence"), newest = number_of(after, "newest");

  auto got = run_table(*game_, {
      {"present_image_ring_get",
       ",\"sequence\":" + std::to_string(seq) + ",\"frame\":5,\"path\":\"thumb.png\"",
       {"\"sequence\":" + std::to_string(seq) + ",\"width\":160,\"height\":120}"}},
      {"present_image_ring_get",
       ",\"frame\":" + std::to_string(newest) + ",\"path\":\"thumb_frame.png\"",
       {"\"frame\":" + std::to_string(newest) + ",\"sequence\":-1,\"width\":160,\"height\":120}"}},
      {"present_image_ring_get", ",\"sequence\":" + std::to_string(seq) + ",\"path\":\"thumb.png\"",
       {"\"error\":\"png write failed\""}},
      {"present_image_ring_get", ",\"sequence\":" + std::to_string(seq) + ",\"path\":\"/tmp/thumb.png\"",
       {"\"error\":\"refused path: "}},
  });
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(psx_test_read_png(game_->tree().file("diagnostics/thumb.png"), &rgba, &w, &h));
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
  size_t lit = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) lit += rgba[i] | rgba[i + 1] | rgba[i + 2] ? 1 : 0;
  EXPECT_GT(lit, rgba.size() / 8) << "the thumbnail shows the game's picture";
  EXPECT_FALSE(psx_test_read_png(game_->tree().file("thumb.png"), &rgba, &w, &h)) << "only the diagnostics folder";

  // A capture mark stops the ring; a release lets it run again.
  game_->ask("\"cmd\":\"capture_mark\",\"id\":1,\"op\":\"mark\"");
  const long long frozen_at = number_of(game_->ask("\"cmd\":\"present_image_ring_stats\",\"id\":1"), "newest_sequence");
  wait_frame(*game_, number_of(game_->ask("\"cmd\":\"frame\",\"id\":0"), "frame") + 10);
  EXPECT_EQ(number_of(game_->ask("\"cmd\":\"present_image_ring_stats\",\"id\":1"), "newest_sequence"), frozen_at);
  game_->ask("\"cmd\":\"capture_mark\",\"id\":1,\"op\":\"release\"");
  wait_frame(*game_, number_of(game_->ask("\"cmd\":\"frame\",\"id\":0"), "frame") + 10);
  EXPECT_GT(number_of(game_->ask("\"cmd\":\"present_image_ring_stats\",\"id\":1"), "newest_sequence"), frozen_at);
}

struct Png {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  const uint8_t *at(int x, int y) const { return &rgba[((size_t)y * w + x) * 4]; }
};

Png read_png(const std::string &path) {
  Png p;
  EXPECT_TRUE(psx_test_read_png(path, &p.rgba, &p.w, &p.h)) << path;
  return p;
}

// Present shots go where every file a command writes goes, a repeated default name
// numbered and a name given that is taken refused; they show the window as presented,
// here with the session's output gamma over the guest's colours.
TEST_F(GlViewCommands, PresentShotsLandInTheDiagnosticsFolderWithTheOutputGamma) {
  auto shot = [&](const std::string &args) {
    const std::string reply = game_->ask("\"cmd\":\"present_shot\",\"id\":1" + args);
    const long long seq = number_of(reply, "seq");
    std::string done;
    for (int i = 0; i < 1000 && number_of(done, "seq") <= seq; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      done = game_->ask("\"cmd\":\"present_shot_seq\",\"id\":2");
    }
    return reply + done;
  };
  const std::string first = shot(""), second = shot("");
  EXPECT_NE(first.find("\"path\":\"psx_present_shot.png\",\"staged\":true"), std::string::npos) << first;
  EXPECT_NE(first.find("\"wrote\":true"), std::string::npos) << first;
  EXPECT_NE(second.find("\"path\":\"psx_present_shot_2.png\",\"staged\":true"), std::string::npos) << second;
  EXPECT_NE(second.find("\"wrote\":true"), std::string::npos) << second;
  EXPECT_NE(game_->ask("\"cmd\":\"present_shot\",\"id\":3,\"path\":\"psx_present_shot.png\"")
                .find("\"error\":\"cannot open file: psx_present_shot.png already exists\""),
            std::string::npos);
  EXPECT_NE(game_->ask("\"cmd\":\"present_shot\",\"id\":4,\"path\":\"../out.png\"").find("\"error\":\"refused path: "),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(game_->tree().file("screenshots/psx_present_shot.png")));
  const Png presented = read_png(game_->tree().file("diagnostics/psx_present_shot.png"));
  ASSERT_GT(presented.w, 0);
  // The sky near the picture's top, in the presented window and in the guest's own
  // colours: each channel c of the guest is shown as 255 (c / 255)^(1 / 2.2).
  ASSERT_NE(game_->ask("\"cmd\":\"screenshot_file\",\"id\":5,\"path\":\"native.png\"").find("\"ok\":true"),
            std::string::npos);
  const Png native = read_png(game_->tree().file("diagnostics/native.png"));
  ASSERT_GT(native.w, 0);
  const int cx = presented.w / 2;
  int top = 0, bottom = presented.h - 1;
  auto lit = [&](int y) {
    const uint8_t *p = presented.at(cx, y);
    return p[0] | p[1] | p[2];
  };
  while (top < bottom && !lit(top)) top++;
  while (bottom > top && !lit(bottom)) bottom--;
  const uint8_t *guest = native.at(native.w / 2, native.h / 20);
  const uint8_t *shown = presented.at(cx, top + (bottom - top + 1) / 20);
  int lift = 0;  // how much brighter the picture is shown than the guest drew it
  for (int c = 0; c < 3; c++) {
    const double expected = 255.0 * std::pow(guest[c] / 255.0, 1.0 / 2.2);
    EXPECT_NEAR(shown[c], expected, 16.0) << "channel " << c << ": guest " << (int)guest[c];
    lift += shown[c] - guest[c];
  }
  EXPECT_GT(lift, 60) << "guest " << (int)guest[0] << "," << (int)guest[1] << "," << (int)guest[2] << " shown "
                      << (int)shown[0] << "," << (int)shown[1] << "," << (int)shown[2];
}

}  // namespace

// The widescreen layer's diagnostics answer from the running game: tag statistics, the
// UI pre-pass and backdrop ring fragments, and the census, whose dump takes a plain name
// in the diagnostics folder only.
TEST_F(HeadlessViewCommands, WidescreenDiagnostics) {
  run_table({
      {"ws_tag_stats", "", {"\"hud\":{\"tag_calls\":", "\"background\":{\"tag_calls\":", "\"last_hit_frame\":"}},
      {"ws_ui_groups", "", {"\"active\":", "\"join_gap\":24,", "\"rank_dropped\":[", "\"items\":["}},
      {"ws_backdrop_ring", "", {"\"seq\":", "\"ents\":["}},
      {"ws_census", ",\"action\":\"on\"", {"\"on\":1,\"seq\":"}},
      {"ws_census", ",\"start\":0,\"end\":100000,\"out\":\"../escape.csv\"", {"\"error\":\"refused path: "}},
      {"ws_census", ",\"start\":0,\"end\":100000,\"out\":\"sub/x.csv\"", {"\"error\":\"refused path: "}},
      {"ws_census", ",\"start\":-1,\"end\":3", {"\"error\":\"need start>=0 end>=0\""}},
      {"ws_census", ",\"action\":\"off\"", {"\"on\":0,\"seq\":"}},
      {"ws_census", ",\"start\":0,\"end\":100000", {"\"path\":\"psx_census.csv\""}},
      {"vxq6_freshfix", "", {"\"freshfix\":1,", "\"validate_total\":0,\"validate_bad\":-1}"}},
      {"vxq6_freshfix", ",\"on\":0,\"validate\":1", {"\"freshfix\":0,", "\"validate_bad\":"}},
      {"vxq6_freshfix", ",\"on\":1", {"\"freshfix\":1,"}},
      {"ws_backdrop_margin", "", {"\"margin\":0,\"mode\":\"off\"}"}},
      {"ws_backdrop_margin", ",\"m\":-2", {"\"margin\":-2,\"mode\":\"adaptive\"}"}},
      {"ws_backdrop_margin", ",\"m\":-7", {"\"margin\":-7,\"mode\":\"whole-row\"}"}},
      {"ws_backdrop_margin", ",\"m\":12", {"\"margin\":12,\"mode\":\"widen-cols\"}"}},
      {"ws_backdrop_margin", ",\"m\":0", {"\"mode\":\"off\"}"}},
  });
}

// The widescreen settings the debug server tunes while the game runs, each read back.
TEST_F(HeadlessViewCommands, WidescreenSettings) {
  run_table({
      {"ws_margin", "", {"\"error\":\"missing value (>=0 to force, -1 to clear)\""}},
      {"ws_margin", ",\"value\":-2", {"\"error\":\"missing value (>=0 to force, -1 to clear)\""}},
      {"ws_margin", ",\"value\":7", {"\"override\":7,\"x_margin\":7,"}},
      {"ws_margin", ",\"value\":-1", {"\"override\":-1,\"x_margin\":0,"}},
      {"ws_hud_mode", ",\"tag_rects\":-1", {"\"error\":\"missing tag_rects (0|1)\""}},
      {"ws_hud_mode", ",\"tag_rects\":3", {"\"tag_rects\":1}"}},
      {"ws_hud_mode", ",\"tag_rects\":0", {"\"tag_rects\":0}"}},
      {"ws_aspect_cone_site", "", {"\"error\":\"missing address\""}},
      {"ws_aspect_cone_site", ",\"address\":\"0x80010000\"", {"\"error\":\"aspect-cone site not configured\""}},
      {"ws_nw", "", {"\"native_wide\":0,\"mode\":0,\"nw_extra\":0,\"projection_correction\":0,", "\"nclip_rescues\":"}},
      {"ws_nw", ",\"projection_correction\":1", {"\"projection_correction\":1,\"projection_vertices\":"}},
      {"ws_nw", ",\"projection_correction\":0", {"\"projection_correction\":0,"}},
      {"ws_nw", ",\"on\":1", {"\"native_wide\":"}},
      {"ws_nw", ",\"on\":0", {"\"native_wide\":0,"}},
      {"ws_backdrop_stretch", ",\"thresh\":4", {"\"on\":1,\"pct\":0,\"thresh\":4,\"mode\":1,\"dbg\":{\"applied\":"}},
      {"ws_backdrop_stretch", ",\"thresh\":24", {"\"thresh\":24,", "\"src_hi\":\""}},
      {"ws_dbg_stretch", ",\"mode\":2,\"clut\":\"7f40\"",
       {"\"mode\":2,\"on\":1,\"pct\":0,\"lo\":\"00000000\",\"hi\":\"00000000\",\"clut\":\"7f40\",\"matched\":"}},
      {"ws_dbg_stretch", ",\"mode\":0,\"lo\":\"0x80138000\",\"hi\":\"0x80139000\"",
       {"\"mode\":0,", "\"lo\":\"00138000\",\"hi\":\"00139000\""}},
      {"ws_dbg_stretch", ",\"lo\":\"0\",\"hi\":\"0\",\"clut\":\"0\"", {"\"lo\":\"00000000\",\"hi\":\"00000000\",\"clut\":\"0000\""}},
  });
}
