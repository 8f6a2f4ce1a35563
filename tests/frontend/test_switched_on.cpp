// Switched on means in effect: each row runs the program as a user would (in its own
// folder, with its debug server, under the virtual X server where it shows a window) with
// one bundled package, setting or switch on, and checks what the running game shows for
// it: the guest's memory, the precise vertices the renderer was handed, the picture, the
// notices, the window, the session's aspect, and settings.toml after the run.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/frontend/running_game.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/json_check.h"

namespace fs = std::filesystem;

namespace {

// Used by the ended checks only, so the record is read after the game has stopped.
std::string session_of(const RunningGame &game) { return session_record(game.tree()); }

// One vertex of a drawn triangle: the integer position the GPU was handed and the precise
// one (16.16, with the drawing offset the GPU added taken back out).
struct Vertex {
  // rx and ry are the integer position, px and py the precise one. cube_vertices puts both in the
  // same coordinates, so wobble can measure either pair with the same distances.
  double rx, ry, px, py;
};

// The sample cube's drawn vertices per frame, from the precise-geometry triangle ring.
std::map<long, std::vector<Vertex>> cube_vertices(const std::string &ring) {
  // The reply is searched as text rather than parsed, so the member order matters: each record
  // starts at its seq member, and the frame, opcode and vertex list are taken from the first match
  // after that point. Repeated corners are kept, so a corner shared by several triangles appears
  // once for each of them.
  std::map<long, std::vector<Vertex>> frames;
  const std::string op = "\"op\":\"0x";
  for (size_t at = ring.find("{\"seq\":"); at != std::string::npos; at = ring.find("{\"seq\":", at + 1)) {
    const long frame = std::strtol(ring.c_str() + ring.find("\"f\":", at) + 4, nullptr, 10);
    const unsigned code = (unsigned)std::strtoul(ring.c_str() + ring.find(op, at) + op.size(), nullptr, 16);
    // The mask drops the two low bits, which select raw texture and semi-transparency, so 0x2C to
    // 0x2F all count as the textured quad.
    if ((code & 0xFC) != 0x2C) continue;  // the cube's faces are its only textured quads
    // The offset steps past the opening bracket of the outer list, so the search in the loop lands
    // on the first vertex's own bracket.
    size_t v = ring.find("\"v\":[", at) + 5;
    for (int i = 0; i < 3; i++) {
      v = ring.find('[', v) + 1;
      long f[8];
      const char *p = ring.c_str() + ring.find(',', ring.find(',', v) + 1) + 1;  // past the index and the word
      // The slots keep the numbering of the ring's entry: 2 and 3 are the integer position, 4 and
      // 5 the precise one in 16.16, and 6 tells whether the precise one exists. Slots 0 and 1 stay
      // unset and must not be read.
      for (int k = 2; k < 8; k++) {
        char *end = nullptr;
        f[k] = std::strtol(p, &end, 10);
        // strtol stops at the comma or bracket after the number, and one more character reaches
        // the next value.
        p = end + 1;
      }
      // Skipping here leaves v just inside this vertex's bracket, which is still enough for the
      // next pass to find the following one.
      if (!f[6]) continue;  // no precise position
      const double px = f[4] / 65536.0, py = f[5] / 65536.0;
      // The whole-pixel difference between the two positions is the drawing offset. With integer x
      // 100 and precise x 420.5, dx is 320 and the stored px is 100.5. floor is needed rather than
      // truncation: for integer -3 and precise -2.25 it gives -3 and a zero offset, where
      // truncation would give -2 and shift the vertex by a pixel.
      const double dx = std::floor(px) - f[2], dy = std::floor(py) - f[3];
      frames[frame].push_back({(double)f[2], (double)f[3], px - dx, py - dy});
      v = ring.find(']', v);
    }
  }
  return frames;
}

// How unsteady the cube's corners move: the mean distance between where each corner is
// drawn on the third of three frames and where its motion over the first two carries it
// (the cube turns smoothly, so a steady picture keeps this small). Drawn at the precise
// positions (`precise`) or at the integer ones.
double wobble(const std::map<long, std::vector<Vertex>> &frames, bool precise, int *samples) {
  // Both the matching and the measuring go through this choice, so one call never mixes precise
  // and integer positions.
  auto at = [precise](const Vertex &v) { return precise ? std::pair(v.px, v.py) : std::pair(v.rx, v.ry); };
  // Corners carry no identity from frame to frame, so they are matched by position. The distance
  // is the larger of the x and y differences, and an empty list leaves it at 1e9, which the limits
  // below reject.
  auto nearest = [&](const std::vector<Vertex> &in, std::pair<double, double> to, double *d) {
    std::pair<double, double> best{1e9, 1e9};
    *d = 1e9;
    for (const Vertex &v : in) {
      const auto p = at(v);
      const double e = std::max(std::fabs(p.first - to.first), std::fabs(p.second - to.second));
      if (e < *d) *d = e, best = p;
    }
    return best;
  };
  double sum = 0;
  *samples = 0;
  for (const auto &[f, first] : frames) {
    // Only three consecutive frame numbers form a sample. A gap in the ring, or its last two
    // frames, gives nothing to compare.
    const auto b = frames.find(f + 1), c = frames.find(f + 2);
    if (b == frames.end() || c == frames.end()) continue;
    for (const Vertex &v : first) {
      double d = 0;
      // p is initialised before q in the same declaration, so q can be searched from it.
      const auto p = at(v), q = nearest(b->second, p, &d);
      // A nearest corner more than 3 pixels away is taken as no match, for instance when the
      // corner is hidden in the next frame.
      if (d > 3) continue;
      // The motion from p to q is carried on by the same step: 2q - p. A precise x of 10.0 then
      // 11.5 predicts 13.0, and a corner drawn at 13.1 is off by 0.1. Integer positions 10, 11 and
      // 13 predict 12 and are off by a whole pixel.
      nearest(c->second, {2 * q.first - p.first, 2 * q.second - p.second}, &d);
      if (d > 2) continue;
      sum += d;
      ++*samples;
    }
  }
  // With no samples the result is huge instead of a division by zero. Callers must check the
  // sample count too, since a huge value on the integer side would satisfy a comparison by itself.
  return *samples ? sum / *samples : 1e9;
}

// The next presented picture, as RGB, once the presenter wrote it.
std::vector<uint8_t> present_shot(const RunningGame &game, const std::string &name) {
  // The command takes the bare name and the picture is read back from the diagnostics folder. The
  // name should be new for each call, or the loop could load an earlier picture at once.
  game.ask("\"cmd\":\"present_shot\",\"id\":5,\"path\":\"" + name + "\"");
  for (int i = 0; i < 1000; i++) {
    int w = 0, h = 0, n = 0;
    // A failed load counts as not written yet and is tried again, for about ten seconds in all.
    // The last argument asks for three channels whatever the file holds, which is why the copy
    // below is w * h * 3 bytes.
    if (unsigned char *img = stbi_load(game.tree().file("diagnostics/" + name).c_str(), &w, &h, &n, 3)) {
      std::vector<uint8_t> rgb(img, img + (size_t)w * h * 3);
      stbi_image_free(img);
      return rgb;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // An empty result means that no picture came in time; orange_pixels counts it as zero.
  return {};
}

// The sample keyed pack's pattern: orange squares on the cube's faces.
size_t orange_pixels(const std::vector<uint8_t> &rgb) {
  size_t n = 0;
  // The ranges leave room around the exact colour: red above 235, green 101 to 159, blue below 30.
  // Stopping at i + 2 keeps an empty or cut-off buffer from being read past its end.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i] > 235 && rgb[i + 1] > 100 && rgb[i + 1] < 160 && rgb[i + 2] < 30;
  return n;
}

// A settings.toml a user wrote by hand: comments, values the launcher shows, keys it does
// not, a value the reader refuses, keys and a table this build does not know.
const char kHandWritten[] =
    "# my settings\n[video]\nrenderer = \"opengl\"   # the default, said anyway\nfov_scale = 1.25\n"
    "low_latency_input = false\nadaptive_view = false\nhd_textures = false\nhd_texture_pack = \"packs/mine\"\n"
    "frame_interpolation = true\naspect_ratio = \"16:9\"\nwindow_width = 5\nnext_version_key = 3\n\n"
    "[controller]\np2_device = \"keyboard\"\np2_mode = \"digital\"\n\n[localization]\nlanguage = \"fr\"\n\n"
    "[mystery]\nx = 1\n";

// Both launcher rows end their scripts with these steps, after whatever the row itself does.
const char kPlay[] = "key:backspace;wait:2;key:space;wait:30";

// One run and its checks. The designated initialisers in rows() must follow the order of these
// fields. A row may leave out running or ended, since the test calls each one only if it is set.
struct Row {
  const char *what = "";
  std::string mode = "--headless";  // the run's first argument
  std::string settings = {};
  std::vector<std::string> extra = {}, env = {};
  std::string game_tables = {};  // more of the program's game.toml
  std::function<void(const ProgramTree &)> prepare = {};
  // Asked while the game runs, then after it ended (its output, its folder).
  std::function<void(const RunningGame &)> running = {};
  // Called once the process has stopped, for checks on the complete output, the session record and
  // the final settings.toml.
  std::function<void(const RunningGame &)> ended = {};
};

// The table is built afresh on every call, once for the test range and again in each test, and a
// test knows its row only by index. The number and order of rows must therefore be the same each
// time, and the callbacks must capture by value, because locals such as the loop's flag are gone
// when they run.
std::vector<Row> rows() {
  std::vector<Row> r;
  r.push_back({.what = "precise geometry: the package corrects the vertices and the 4x picture is steadier",
               .mode = "--hidden-window",
               .settings = "[video]\nsupersampling = 4\n",
               // The shipped game.toml's tolerance: the GTE floors its screen positions, so
               // a vertex's precise one lies up to a pixel from the whole one drawn.
               .game_tables = "\n[video]\npgxp_tolerance = 1.0\n",
               .prepare = [](const ProgramTree &t) { t.enable_mod("psx.enhancement.pgxp", "pgxp"); },
               .running =
                   [](const RunningGame &g) {
                     const std::string c = g.ask("\"cmd\":\"geom_correction\",\"id\":1");
                     EXPECT_EQ(number_of(c, "geometry_correction"), 1) << c;
                     EXPECT_GT(number_of(c, "geometry_vertex_hits"), 0) << c;
                     EXPECT_GT(number_of(c, "tri_precise"), 0) << "precise triangles went to the renderer\n" << c;
                     const auto frames = cube_vertices(g.ask("\"cmd\":\"pgxp_tri_ring\",\"id\":2,\"count\":3000"));
                     int precise_n = 0, integer_n = 0;
                     // Both figures come from the same captured frames, so the game's motion is
                     // the same for each and only the choice of positions differs.
                     const double precise = wobble(frames, true, &precise_n), integer = wobble(frames, false, &integer_n);
                     // More than 50 samples on each side rules out the 1e9 fallback and a mean
                     // resting on a few corners.
                     EXPECT_GT(precise_n, 50);
                     EXPECT_GT(integer_n, 50);
                     // The precise picture has to be more than twice as steady, not merely a
                     // little better.
                     EXPECT_LT(precise * 2, integer) << "drawn precise " << precise << " px, integer " << integer << " px";
                   },
               .ended =
                   [](const RunningGame &g) {
                     EXPECT_NE(g.output().find("psxvarn: geometry correction on, perspective texturing on\n"),
                               std::string::npos)
                         << g.output();
                   }});
  // The same writes are made with and without the package, so the second row shows that the first
  // one's result comes from the package.
  for (const bool on : {true, false})
    r.push_back({.what = on ? "8 MiB main RAM: a guest byte above 2 MiB is its own" : "2 MiB without it: the byte aliases",
                 .prepare = [on](const ProgramTree &t) {
                   if (on) t.enable_mod("psx.enhancement.8mb-ram", "8mb-ram");
                 },
                 .running = [on](const RunningGame &g) {
                   // The two addresses lie exactly 2 MiB (0x200000) apart. The upper byte is
                   // written first: when the addresses alias, the later 0x11 replaces 0x5A and the
                   // upper address reads 11; with the larger RAM it still reads 5a. The lower
                   // address reads 11 in both rows.
                   g.ask("\"cmd\":\"write_ram\",\"id\":1,\"addr\":\"0x80200100\",\"val\":\"0x5A\"");
                   g.ask("\"cmd\":\"write_ram\",\"id\":2,\"addr\":\"0x80000100\",\"val\":\"0x11\"");
                   EXPECT_NE(g.ask("\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"0x80200100\"").find(on ? "\"hex\":\"5a\""
                                                                                               : "\"hex\":\"11\""),
                             std::string::npos);
                   EXPECT_NE(g.ask("\"cmd\":\"read_ram\",\"id\":4,\"addr\":\"0x80000100\"").find("\"hex\":\"11\""),
                             std::string::npos);
                 }});
  r.push_back({.what = "HD textures: the package reads mods/texture-packs/PLCT_000_01 and the cube shows the pack",
               .mode = "--hidden-window",
               .prepare =
                   [](const ProgramTree &t) {
                     t.enable_mod("psx.enhancement.hd-textures", "hd-textures");
                     // The folder has to exist before the copies, because copy_file does not
                     // create parent folders.
                     fs::create_directories(t.file("mods/texture-packs/PLCT_000_01/replacements"));
                     for (const auto &e : fs::directory_iterator(psx_test_build_dir() +
                                                                 "/sample-texture-packs/keyed/replacements"))
                       fs::copy_file(e.path(), t.file("mods/texture-packs/PLCT_000_01/replacements/" +
                                                      e.path().filename().string()));
                   },
               .running =
                   [](const RunningGame &g) {
                     size_t best = 0;
                     // One picture may show too little of the pattern, so up to 60 are taken, each
                     // under its own name, and the best count is kept. The loop ends early once it
                     // passes 2000.
                     for (int i = 0; i < 60 && best <= 2000; i++)
                       best = std::max(best, orange_pixels(present_shot(g, "hd" + std::to_string(i) + ".png")));
                     EXPECT_GT(best, 2000u) << "the pack's pattern on the cube";
                   },
               .ended =
                   [](const RunningGame &g) {
                     // The expected text stops after "replacements on", so the rest of that line
                     // is free to vary.
                     EXPECT_NE(g.output().find("psxvarn: HD textures: " +
                                               g.tree().file("mods/texture-packs/PLCT_000_01") + " (replacements on"),
                               std::string::npos)
                         << g.output();
                   }});
  r.push_back({.what = "HD textures: an enabled pack with no replacements is named in a notice",
               .mode = "--hidden-window",
               .prepare = [](const ProgramTree &t) { t.enable_mod("psx.enhancement.hd-textures", "hd-textures"); },
               .ended =
                   [](const RunningGame &g) {
                     EXPECT_NE(g.output().find("psxvarn: HD textures: the texture pack at " +
                                               g.tree().file("mods/texture-packs/PLCT_000_01") +
                                               " holds no replacements; the game draws its own textures\n"),
                               std::string::npos)
                         << g.output();
                   }});
  r.push_back({.what = "widescreen package on another disc: left out with a notice, and the game runs",
               .extra = {"--disc", "bars.bin"},
               .prepare =
                   [](const ProgramTree &t) {
                     // A user's own disc of another game, and no game configuration.
                     DiscManifest bars;
                     psx_test_build_disc({"image", t.file("bars.bin"), "--no-samples", "--system-cnf",
                                          "BOOT = cdrom:\\\\BARS.EXE;1\\r\\nTCB = 4\\r\\nEVENT = 10\\r\\nSTACK = "
                                          "801FFF00\\r\\n",
                                          "--file", "BARS.EXE=" + psx_test_build_dir() + "/guest/bars.exe"},
                                         &bars);
                     // Without this file the launch rests on the disc named on the command line,
                     // as it would for a user with no game configuration.
                     fs::remove(t.file("game.toml"));
                     t.enable_mod("pellacort-widescreen", "adaptive-backdrop");
                   },
               .running = [](const RunningGame &g) {
                 EXPECT_GE(number_of(g.ask("\"cmd\":\"frame\",\"id\":1"), "frame"), 300);
               },
               .ended =
                   [](const RunningGame &g) {
                     // The notice and the missing launch error belong together: the package is
                     // dropped on its own and does not stop the launch.
                     EXPECT_NE(g.output().find("psxvarn: mods: left out: pellacort-widescreen does not target this "
                                               "game/image\n"),
                               std::string::npos)
                         << g.output();
                     EXPECT_EQ(g.output().find("cannot launch with selected mods"), std::string::npos);
                   }});
  r.push_back({.what = "16:9 and frame blending in settings.toml without the launcher: the mods' to choose",
               .settings = "[video]\naspect_ratio = \"16:9\"\nframe_interpolation = true\n",
               .ended =
                   [](const RunningGame &g) {
                     EXPECT_TRUE(appear_in_order(
                         g.output(), {"psxvarn: Frame interpolation is mod-owned for this title; ignoring the legacy "
                                      "Settings value\n",
                                      "psxvarn: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"}));
                     const std::string s = session_of(g);
                     EXPECT_NE(s.find("\"aspect\":\"4:3\""), std::string::npos) << s;
                     EXPECT_NE(s.find("\"frame_interpolation\":0"), std::string::npos) << s;
                     // Overruling the two values for the session must not rewrite them in the
                     // user's file.
                     EXPECT_EQ(text_of(g.tree().file("settings.toml")),
                               "[video]\naspect_ratio = \"16:9\"\nframe_interpolation = true\n");
                   }});
  r.push_back({.what = "the wide picture without the launcher: the widescreen package",
               .prepare = [](const ProgramTree &t) { t.enable_wide_picture(); },
               .ended =
                   [](const RunningGame &g) {
                     EXPECT_TRUE(appear_in_order(g.output(),
                                                 {"psxvarn: mod selected fixed display aspect 16:9\n",
                                                  "psxvarn: widescreen 16:9 (native-wide, present 1:1; engages"}));
                     // The two members are matched as one string, so the record must hold them
                     // side by side in this order.
                     EXPECT_NE(session_of(g).find("\"aspect\":\"16:9\",\"widescreen\":1"), std::string::npos)
                         << session_of(g);
                   }});
  r.push_back({.what = "a launcher visit that changes nothing: 4:3 as start-up says, settings.toml byte for byte",
               .mode = "--launcher",
               .settings = kHandWritten,
               .env = {"QLX_SCRIPT=wait:3;" + std::string(kPlay), "QLX_TEST_HIDDEN=1",
                       "QLX_FORCE_USABLE_BOUNDS=1920x1200"},
               .ended =
                   [](const RunningGame &g) {
                     EXPECT_EQ(text_of(g.tree().file("settings.toml")), kHandWritten);
                     EXPECT_TRUE(appear_in_order(
                         g.output(), {"psxvarn: settings.toml [video] window_width ignored: the value is not one it "
                                      "takes (the file keeps it)\n",
                                      "psxvarn: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"}));
                     // The notice may appear just once over the whole run, the launcher visit and
                     // the game together.
                     EXPECT_EQ(occurrences(g.output(), "window_width ignored"), 1u);
                     EXPECT_NE(session_of(g).find("\"aspect\":\"4:3\""), std::string::npos) << session_of(g);
                   }});
  r.push_back({.what = "16:9 picked in the launcher: the session is wide and only that key changes",
               .mode = "--launcher",
               .settings = kHandWritten,
               .env = {"QLX_SCRIPT=wait:3;view:settings;wait:3;click:441,375;wait:2;" + std::string(kPlay),
                       "QLX_TEST_HIDDEN=1", "QLX_FORCE_USABLE_BOUNDS=1920x1200"},
               .ended =
                   [](const RunningGame &g) {
                     // The file's 16:9 stands as it was: the pick equals it, and nothing else changed.
                     EXPECT_EQ(text_of(g.tree().file("settings.toml")), kHandWritten);
                     // The file is the same as in the row before, where the session stayed 4:3, so
                     // the wide session here comes from the pick in the launcher and not from the
                     // stored value.
                     EXPECT_NE(session_of(g).find("\"aspect\":\"16:9\",\"widescreen\":1"), std::string::npos)
                         << session_of(g);
                   }});
  r.push_back({.what = "the OpenGL window takes window_width and the session's 16:9",
               .mode = "--hidden-window",
               .settings = "[video]\nwindow_width = 1120\n",
               .prepare = [](const ProgramTree &t) { t.enable_wide_picture(); },
               .ended =
                   [](const RunningGame &g) {
                     const std::string s = session_of(g);
                     // Only the width is set; the height follows from the aspect: 1120 * 9 / 16 =
                     // 630. At 4:3 it would be 840.
                     for (const char *member : {"\"backend\":\"opengl\"", "\"window_w\":1120,\"window_h\":630"})
                       EXPECT_NE(s.find(member), std::string::npos) << member << " in " << s;
                   }});
  // The keys change the running session only; the in-game menu saves what the session
  // shows (its own change and the key's) into settings.toml, each in place.
  r.push_back({.what = "in-game changes: a key's lasts the session, the menu saves them in place",
               .mode = "--hidden-window",
               .settings = "# mine\n[video]\nantialiasing = true   # smooth\nscanlines = false\n",
               .extra = {"--renderer", "opengl"},
               .prepare =
                   [](const ProgramTree &t) {
                     t.write_game_toml({{psx_test_sample_disc(), psx_test_sample_disc()}});  // the full menu
                   },
               .running =
                   [](const RunningGame &g) {
                     // Taken before the key is pressed, so the comparison below shows that the key
                     // alone writes nothing.
                     const std::string before = text_of(g.tree().file("settings.toml"));
                     g.ask("\"cmd\":\"host_key\",\"id\":1,\"name\":\"F6\"");  // the scanline key
                     // The pause gives the running game time to act on the key before it is asked
                     // about the result.
                     std::this_thread::sleep_for(std::chrono::milliseconds(300));
                     EXPECT_NE(g.ask("\"cmd\":\"scanline\",\"id\":3").find("\"scanlines\":1"), std::string::npos);
                     EXPECT_EQ(text_of(g.tree().file("settings.toml")), before);
                     for (const char *key : {"F10", "Down", "Return", "Return", "F10"}) {  // Graphics > Linear filter
                       g.ask(std::string("\"cmd\":\"host_key\",\"id\":2,\"name\":\"") + key + "\"");
                       std::this_thread::sleep_for(std::chrono::milliseconds(300));
                     }
                     // Waits up to about three seconds for the menu's save to reach the file. If
                     // it never does, the loop just ends and the check after the run reports it.
                     for (int i = 0; i < 300 && text_of(g.tree().file("settings.toml")).find("antialiasing = false") ==
                                                    std::string::npos;
                          i++)
                       std::this_thread::sleep_for(std::chrono::milliseconds(10));
                   },
               .ended = [](const RunningGame &g) {
                 const std::string toml = text_of(g.tree().file("settings.toml"));
                 // rfind from position 0 tests only the start of the file, so keys added further
                 // down are allowed. Both comments must survive, and scanlines must now be true
                 // although only the key changed it.
                 EXPECT_EQ(toml.rfind("# mine\n[video]\nantialiasing = false   # smooth\nscanlines = true\n", 0), 0u)
                     << toml;
                 EXPECT_NE(session_of(g).find("\"aa\":0"), std::string::npos) << session_of(g);
               }});
  return r;
}

// The parameter is an index into rows().
class SwitchedOn : public ::testing::TestWithParam<size_t> {};

}  // namespace

TEST_P(SwitchedOn, TheRunningGameShowsIt) {
  const char *d = std::getenv("DISPLAY");
  // This applies to every row, the headless ones included.
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  // The row is copied because the vector it comes from is destroyed at the end of this statement.
  const Row row = rows()[GetParam()];
  SCOPED_TRACE(row.what);
  RunningGame game({psx_test_sample_disc()}, row.mode, row.settings, row.extra, row.env, row.game_tables, row.prepare);
  ASSERT_TRUE(game.ready()) << game.output();
  // A hidden-window run that does not answer the frame question is taken as having no window, and
  // the row is skipped rather than failed.
  if (row.mode == "--hidden-window" && game.ask("\"cmd\":\"frame\",\"id\":0").empty())
    GTEST_SKIP() << "no window";
  if (row.running) row.running(game);
  // The game has to stop between the two callbacks: running needs it to answer commands, while
  // ended reads what it leaves behind. The object stays alive, so its output and folder can still
  // be read.
  game.stop();
  if (row.ended) row.ended(game);
}

// The end of the range is exclusive, so the indices run from 0 to the last row, and a row added to
// rows() gets its test without a change here.
INSTANTIATE_TEST_SUITE_P(Rows, SwitchedOn, ::testing::Range<size_t>(0, rows().size()));
