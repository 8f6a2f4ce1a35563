// Video settings in effect: the sample game run as a user runs it, with one picture
// setting (settings.toml, game.toml, a developer switch, a graphics preset, a package) at a
// time, and its picture compared with a default run's: the headless picture the frame
// limit writes (software, OpenGL at 1x and 2x), or a present shot of the OpenGL window
// under the virtual X server for what only a presented picture shows. Each row either
// changes the picture or, where docs/SWITCHES.md says the setting shows nowhere in that
// mode, leaves it as it was; both ways it arrives in the session's record.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/frontend/program_tree.h"
#include "tests/frontend/running_game.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_image.h"

namespace {

// What a run is given beyond the minimal game.toml; rows add theirs to their group's.
struct RunSetup {
  std::string settings = {};  // settings.toml's [video] lines
  std::string tables = {};    // more of game.toml
  std::vector<std::string> env = {};
  std::vector<std::string> packages = {};  // bundled packages enabled ("id:feature:values")
  std::string window = {};                 // a window's size for its shot ("\"w\":W,\"h\":H")

  RunSetup operator+(const RunSetup &more) const {
    RunSetup s = *this;
    s.settings += more.settings;
    s.tables += more.tables;
    s.env.insert(s.env.end(), more.env.begin(), more.env.end());
    s.packages.insert(s.packages.end(), more.packages.begin(), more.packages.end());
    if (!more.window.empty()) s.window = more.window;
    return s;
  }
  std::string key() const {
    std::string k = settings + "\x1f" + tables;
    for (const std::string &e : env) k += "\x1f" + e;
    for (const std::string &p : packages) k += "\x1e" + p;
    return k + "\x1d" + window;
  }
};

enum class Mode { kSoftware, kOpenGl, kWindow };

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
};

struct Run {
  bool ran = false;
  Picture picture;
  std::string out, session, debug;  // debug: the gpu_state and texture_filter answers of a window's run
};

// Once the game has loaded its data, with Start held from the first frame, the cube stops
// turning: from then on the wall, the cube, the HUD's two panels and the greeting hold still
// in the window while the sky, the bunting, the hills and the ground move on. Lines of a
// 240-line frame, and shares of the picture's width (4:3 or wide).
struct Still {
  int y0, y1;
  double x0, x1;
};
constexpr Still kStill[] = {{96, 161, 0, 1}, {199, 214, 0, 0.28}, {199, 214, 0.82, 1}, {220, 239, 0, 1}};
constexpr double kStillShare = (65 + 15 * 0.46 + 19) / 240.0;
constexpr int kWindowShotFrame = 70;

// The pixels that differ between two pictures (all of them when their sizes differ); a
// window's shots only where the picture holds still.
long differing(const Picture &a, const Picture &b, bool still_only) {
  if (a.w != b.w || a.h != b.h) return (long)std::max(a.w * a.h, b.w * b.h);
  long n = 0;
  auto area = [&](int y0, int y1, int x0, int x1) {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) {
        const size_t i = ((size_t)y * a.w + x) * 4;
        n += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2];
      }
  };
  if (!still_only) {
    area(0, a.h, 0, a.w);
  } else {
    for (const Still &s : kStill) area(s.y0 * a.h / 240, s.y1 * a.h / 240, (int)(s.x0 * a.w), (int)(s.x1 * a.w));
  }
  return n;
}

// Pellacort's own graphics presets, from its game.toml.
std::string quality_tables() {
  const std::string toml = text_of(psx_test_source_dir() + "/game.toml");
  const size_t at = toml.find("[quality.low]");
  return at == std::string::npos ? "" : "\n" + toml.substr(at);
}

void prepare(const ProgramTree &tree, const RunSetup &s) {
  tree.write_game_toml({{psx_test_sample_disc()}, true, "PLCT_000.01", s.tables});
  if (!s.settings.empty()) tree.write("settings.toml", "[video]\n" + s.settings);
  for (const std::string &p : s.packages) {
    const size_t a = p.find(':'), b = p.find(':', a + 1);
    tree.enable_mod(p.substr(0, a), p.substr(a + 1, b - a - 1), p.substr(b + 1));
  }
}

Picture read_picture(const std::string &path) {
  Picture p;
  psx_test_read_png(path, &p.rgba, &p.w, &p.h);
  return p;
}

// A headless run to its frame limit: the picture it writes.
Run headless(Mode mode, const RunSetup &s) {
  ProgramTree tree;
  prepare(tree, s);
  std::vector<std::string> env = {"PSX_FRAME_LIMIT=60"};
  env.insert(env.end(), s.env.begin(), s.env.end());
  Run r;
  r.ran = tree.run({mode == Mode::kSoftware ? "--headless" : "--headless-opengl"}, &r.out, env) == 0;
  r.picture = read_picture(tree.file("frame.png"));
  r.session = session_record(tree);
  return r;
}

// The OpenGL window, hidden, driven through the debug server: a present shot of a picture
// whose still bands have settled, and the answers on the widescreen layer and the filter.
Run windowed(const RunSetup &s) {
  ProgramTree tree;
  prepare(tree, s);
  // Start held; a run the test cannot drive ends by its frame limit.
  std::vector<std::string> env = {"PSX_HOLD_PADS=FFF7", "PSX_FRAME_LIMIT=3000"};
  env.insert(env.end(), s.env.begin(), s.env.end());
  Run r;
  {
    DebugRun run(tree, {"--hidden-window", "--renderer", "opengl"}, env);
    if (run.connected()) {
      auto reach = [&](long long frame) {
        for (int i = 0; i < 3000 && number_of(run.ask("\"cmd\":\"frame\""), "frame") < frame; i++)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      };
      reach(kWindowShotFrame);
      if (!s.window.empty()) {  // and a few frames to take the new shape
        run.ask("\"cmd\":\"window_size\"," + s.window);
        reach(number_of(run.ask("\"cmd\":\"frame\""), "frame") + 5);
      }
      r.debug = run.ask("\"cmd\":\"gpu_state\"") + run.ask("\"cmd\":\"texture_filter\"");
      if (run.ask("\"cmd\":\"present_shot\",\"path\":\"shot.png\"").find("\"staged\":true") != std::string::npos)
        for (int i = 0; i < 3000 && !r.picture.w; i++) {
          r.picture = read_picture(tree.file("diagnostics/shot.png"));
          if (!r.picture.w) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      run.ask("\"cmd\":\"quit\"");
    }
    r.ran = run.finish(&r.out) == 0 && run.connected();
  }
  r.session = session_record(tree);
  return r;
}

struct Row {
  const char *what;
  RunSetup setup;
  // The picture differs from the group's default run; else it is the same picture, as
  // docs/SWITCHES.md says for this mode.
  bool changes;
  std::vector<std::string> record = {};  // members of the session's record
  std::vector<std::string> lines = {};   // what the run prints
  const char *against = nullptr;         // another row of the group instead of the default
  std::vector<std::string> debug = {};   // pieces of a window's debug answers
};

struct Group {
  Mode mode;
  RunSetup base;
  std::vector<Row> rows;
};

// Runs each group's default and rows (one run per setup: rows and defaults that come to
// the same setup share it) and checks every row.
void check(const std::vector<Group> &groups) {
  if (groups.front().mode != Mode::kSoftware) PSX_TEST_NEED_DISPLAY();
  std::map<std::string, Run> runs;
  auto run_of = [&](Mode mode, const RunSetup &s) -> const Run & {
    const std::string key = std::to_string((int)mode) + s.key();
    auto it = runs.find(key);
    if (it == runs.end()) it = runs.emplace(key, mode == Mode::kWindow ? windowed(s) : headless(mode, s)).first;
    return it->second;
  };
  for (const Group &g : groups) {
    const Run &base = run_of(g.mode, g.base);
    if (g.mode != Mode::kSoftware && base.out.find("renderer = opengl") == std::string::npos)
      GTEST_SKIP() << "no OpenGL context:\n" << base.out;
    ASSERT_TRUE(base.ran) << base.out;
    ASSERT_GT(base.picture.w, 0) << base.out;
    for (const Row &row : g.rows) {
      SCOPED_TRACE(row.what);
      const Run &r = run_of(g.mode, g.base + row.setup);
      ASSERT_TRUE(r.ran) << r.out;
      ASSERT_GT(r.picture.w, 0) << r.out;
      const Run *against = &base;
      for (const Row &other : g.rows)
        if (row.against && std::string(other.what) == row.against) against = &run_of(g.mode, g.base + other.setup);
      const Picture &a = against->picture, &b = r.picture;
      const long n = differing(a, b, g.mode == Mode::kWindow);
      if (row.changes)
        EXPECT_GT(n * 200, (long)(b.w * b.h * (g.mode == Mode::kWindow ? kStillShare : 1.0)))
            << n << " pixels differ (" << b.w << "x" << b.h << ")";
      else
        EXPECT_EQ(n, 0) << "the same picture as " << (row.against ? row.against : "the default run");
      for (const std::string &member : row.record)
        EXPECT_NE(r.session.find(member), std::string::npos) << member << " in " << r.session;
      for (const std::string &line : row.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
      for (const std::string &piece : row.debug)
        EXPECT_NE(r.debug.find(piece), std::string::npos) << piece << " in " << r.debug;
    }
  }
}

const RunSetup k2x = {"supersampling = 2\n"};
const RunSetup kPrecise = {"geometry_correction = true\n"};

// A "pfx 1" preset whose one pass inverts the picture, in a folder of the test's own.
struct InvertPreset {
  TempDir dir;
  InvertPreset() {
    psx_test_write_file(dir.file("invert.glsl"), "void main() { o = vec4(1.0 - texture(u_tex, v_uv).rgb, 1.0); }\n");
    psx_test_write_file(dir.file("invert.pfx"), "pfx 1\npass invert\nshader invert.glsl\ninput u_tex source\n");
  }
  std::string env() const { return "PSX_POST_SHADER=" + dir.file("invert.pfx"); }
};

}  // namespace

TEST(VideoSettingsEffect, SoftwarePicture) {
  check({{Mode::kSoftware,
          {},
          {{"PSX_TEXTURE_FILTER=1: the software renderer filters",
            {.env = {"PSX_TEXTURE_FILTER=1"}},
            true,
            {"\"texture_filter\":1"}},
           {"crt_filter crt: the crt screen's colours",
            {"crt_filter = \"crt\"\n"},
            true,
            {"\"screen\":1"},
            {"psxvarn: screen-colour model crt\n"}},
           {"crt_filter composite", {"crt_filter = \"composite\"\n"}, true, {"\"screen\":2"}},
           {"PSX_SCREEN=crt beats the raw setting", {.env = {"PSX_SCREEN=crt"}}, true, {"\"screen\":1"}},
           {"adaptive_view in a headless run: no window to follow",
            {"adaptive_view = true\n"},
            false,
            {"\"aspect\":\"4:3\"", "\"adaptive_view\":1"}}}},
         {Mode::kSoftware,
          k2x,
          {{"crt_filter at 2x: raised resolutions show VRAM's colours",
            {"crt_filter = \"crt\"\n"},
            false,
            {"\"screen\":1", "\"scale\":2"}}}}});
}

TEST(VideoSettingsEffect, OpenGlPictureAt1x) {
  check({{Mode::kOpenGl,
          {.tables = quality_tables()},
          {{"texture_filtering bilinear",
            {"texture_filtering = \"bilinear\"\n"},
            true,
            {"\"texture_filter\":1"},
            {"psxvarn: supersampling 1x (antialiasing on, texture filter bilinear)\n"}},
           {"texture_filtering xbr", {"texture_filtering = \"xbr\"\n"}, true, {"\"texture_filter\":3"}},
           {"PSX_TEXTURE_FILTER=1", {.env = {"PSX_TEXTURE_FILTER=1"}}, true, {"\"texture_filter\":1"}},
           {"PSX_QUALITY=high: the tier's xBR",
            {.env = {"PSX_QUALITY=high"}},
            true,
            {"\"texture_filter\":3", "\"anisotropy\":8", "\"supersample\":2.000"},
            {"psxvarn: graphics preset high"}},
           {"quality_preset ultra",
            {"quality_preset = \"ultra\"\n"},
            true,
            {"\"texture_filter\":3", "\"anisotropy\":16", "\"supersample\":4.000", "\"dithering\":2"},
            {"psxvarn: graphics preset ultra"}},
           {"PSX_DITHERING=0", {.env = {"PSX_DITHERING=0"}}, true, {"\"dithering\":0"}},
           {"PSX_DITHERING=2: output pixels are native pixels at 1x",
            {.env = {"PSX_DITHERING=2"}},
            false,
            {"\"dithering\":2"}},
           {"PSX_ACCURATE_BLENDING=0: the 1x picture is read from VRAM",
            {.env = {"PSX_ACCURATE_BLENDING=0"}},
            false,
            {"\"accurate_blending\":0"}},
           {"crt_filter: the OpenGL surface shows VRAM's colours", {"crt_filter = \"crt\"\n"}, false, {"\"screen\":1"}},
           {"PSX_SUPERSAMPLE=2.0: no target at native",
            {.env = {"PSX_SUPERSAMPLE=2.0"}},
            false,
            {"\"supersample\":2.000", "\"scale\":1"},
            {"psxvarn: supersample 2x on the internal-resolution target\n"}}}}});
}

TEST(VideoSettingsEffect, OpenGlPictureAt2x) {
  // Everything that is drawn over a presented picture, in one run: a headless run presents
  // none of it.
  const InvertPreset invert;
  const RunSetup post = {"scanlines = true\nscanline_strength = 1.0\nantialiasing = false\n",
                         "",
                         {"PSX_BLOOM=2", "PSX_AA_MODE=fxaa", invert.env()}};
  check(
      {{Mode::kOpenGl,
        k2x + RunSetup{.tables = quality_tables()},
        {{"texture_filtering bilinear", {"texture_filtering = \"bilinear\"\n"}, true, {"\"texture_filter\":1"}},
         {"texture_filtering xbr", {"texture_filtering = \"xbr\"\n"}, true, {"\"texture_filter\":3"}},
         {"PSX_QUALITY=high", {.env = {"PSX_QUALITY=high"}}, true, {"\"texture_filter\":3", "\"scale\":2"}},
         {"quality_preset ultra: xBR and fine dithering", {"quality_preset = \"ultra\"\n"}, true, {"\"dithering\":2"}},
         {"PSX_DITHERING=0", {.env = {"PSX_DITHERING=0"}}, true, {"\"dithering\":0"}},
         {"PSX_DITHERING=2", {.env = {"PSX_DITHERING=2"}}, true, {"\"dithering\":2"}},
         {"PSX_ACCURATE_BLENDING=0", {.env = {"PSX_ACCURATE_BLENDING=0"}}, true, {"\"accurate_blending\":0"}},
         {"PSX_TEXTURE_LOD=1 PSX_ANISO=16: precise geometry's only",
          {.env = {"PSX_TEXTURE_LOD=1", "PSX_ANISO=16"}},
          false,
          {"\"texture_lod\":1", "\"anisotropy\":16"}},
         {"post effects: drawn when a picture is presented",
          post,
          false,
          {"\"scanlines\":1", "\"scanline_strength\":1.00", "\"bloom\":2.00", "\"post_aa\":1", "\"aa\":0"}}}}});
}

TEST(VideoSettingsEffect, OpenGlPrecisePicture) {
  check({{Mode::kOpenGl,
          k2x + kPrecise,
          {{"PSX_TEXTURE_LOD=1 on precise primitives", {.env = {"PSX_TEXTURE_LOD=1"}}, true, {"\"texture_lod\":1"}},
           {"PSX_ANISO=16 with LOD",
            {.env = {"PSX_TEXTURE_LOD=1", "PSX_ANISO=16"}},
            true,
            {"\"anisotropy\":16"},
            {},
            "PSX_TEXTURE_LOD=1 on precise primitives"},
           {"PSX_ANISO=16 without LOD", {.env = {"PSX_ANISO=16"}}, false, {"\"anisotropy\":16"}},
           {"PSX_TEXTURE_FILTER=2: the stable filter",
            {.env = {"PSX_TEXTURE_FILTER=2"}},
            true,
            {"\"texture_filter\":2"}}}},
         // A target in lines: supersample raises it, and the scale with it.
         {Mode::kOpenGl,
          {"internal_resolution = 480\n"},
          {{"PSX_SUPERSAMPLE=2.0 on 480 lines",
            {.env = {"PSX_SUPERSAMPLE=2.0"}},
            true,
            {"\"scale\":4", "\"supersample\":2.000"}}}}});
}

TEST(VideoSettingsEffect, WindowPictureAt1x) {
  check({{Mode::kWindow,
          {},
          {{"texture_filtering bilinear: the renderer and its debug answer",
            {"texture_filtering = \"bilinear\"\n"},
            true,
            {"\"texture_filter\":1"},
            {},
            nullptr,
            {"\"mode\":1"}},
           {"antialiasing = false: the window's picture unfiltered", {"antialiasing = false\n"}, true, {"\"aa\":0"}},
           {"PSX_ACCURATE_BLENDING=0: the surface's colours",
            {.env = {"PSX_ACCURATE_BLENDING=0"}},
            true,
            {"\"accurate_blending\":0"}}}}});
}

TEST(VideoSettingsEffect, WindowPostEffectsAt2x) {
  const InvertPreset invert;
  check({{Mode::kWindow,
          k2x,
          {{"scanlines", {"scanlines = true\n"}, true, {"\"scanlines\":1"}},
           {"scanline_strength",
            {"scanlines = true\nscanline_strength = 0.2\n"},
            true,
            {"\"scanline_strength\":0.20"},
            {},
            "scanlines"},
           {"PSX_AA_MODE=fxaa", {.env = {"PSX_AA_MODE=fxaa"}}, true, {"\"post_aa\":1"}},
           {"PSX_POST_SHADER: an inverting preset", {.env = {invert.env()}}, true, {"\"post_shader\":1"}}}}});
}

TEST(VideoSettingsEffect, WindowBloom) {
  check({{Mode::kWindow,
          k2x,
          {{"bloom without precise geometry: nothing 3D or additive to glow",
            {.env = {"PSX_BLOOM=2"}},
            false,
            {"\"bloom\":2.00"}}}},
         {Mode::kWindow,
          k2x + kPrecise,
          {{"bloom over the precise 3D cube", {.env = {"PSX_BLOOM=2"}}, true, {"\"bloom\":2.00"}}}}});
}

TEST(VideoSettingsEffect, AdaptiveViewInAWideWindow) {
  check({{Mode::kWindow,
          {.window = "\"w\":1280,\"h\":540"},
          {{"adaptive_view: the picture takes the window's shape",
            {"adaptive_view = true\n"},
            true,
            {"\"adaptive_view\":1", "\"aspect\":\"16:9\""}}}}});
}

TEST(VideoSettingsEffect, WideHudSize) {
  const RunSetup wide = {.packages = {"psx.enhancement.widescreen:widescreen:aspect = \"16:9\"\n"}};
  check({{Mode::kWindow,
          wide,
          {{"the HUD size package at 16:9: the same wide picture",
            {.packages = {"psx.enhancement.widescreen-hud:widescreen-hud:size = \"proportional\"\n"}},
            false,
            {"\"aspect\":\"16:9\",\"widescreen\":1"},
            {"psxvarn: mod selected proportional widescreen HUD size\n"},
            nullptr,
            {"\"proportional\":1"}}}}});
}
