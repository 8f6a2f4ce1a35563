// The program with native overlay modules: the sample game, holding Select, loads its
// panel overlay from the disc; the headless run's picture with the overlay interpreted
// (no cache), run natively from the module cache, and with refused modules must be the
// same picture, and the program's lines say which way the overlay ran.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/frontend/program_tree.h"
#include "tests/native/fixtures/module_build.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kConfigHash = 0x55C97D96u;  // the sample game.toml's code-generation configuration

struct GameRun {
  int rc = -1;
  std::string out, png;
};

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_modules().error.empty()) GTEST_FAIL() << test_modules().error;
    tree_.write("game.toml", psx_test_read_text(psx_test_build_dir() + "/game.toml"));
  }

  // The sample game for `frames` frames, Select held (the panel is loaded at once).
  GameRun run(const std::string &name, const std::vector<std::string> &extra, int frames = 90) {
    GameRun r;
    r.png = dir_.file(name + ".png");
    std::vector<std::string> env = {"PSX_HOLD_PADS=FFFE", "PSX_FRAME_LIMIT=" + std::to_string(frames),
                                    "PSX_FRAME_PNG=" + r.png};
    // Each run keeps its captures to itself and compiles nothing unless it asks to.
    env.push_back("PSX_OVERLAY_CAPTURES=" + dir_.file(name + "-caps/overlay_captures.json"));
    bool compiler = false;
    for (const std::string &e : extra) compiler |= e.rfind("PSX_OVERLAY_AUTOCOMPILE", 0) == 0;
    if (!compiler) env.push_back("PSX_OVERLAY_AUTOCOMPILE_OFF=1");
    env.insert(env.end(), extra.begin(), extra.end());
    // The program in a folder of its own with this build's game.toml, its cards in the
    // test's folder.
    r.rc = tree_.run({"--headless", "--memcard-dir", dir_.file("cards")}, &r.out, env);
    return r;
  }
  // The tag folder the program reads under `root` (from its own start-up line).
  static std::string tag_folder(const std::string &out) {
    const std::string key = "overlay loader: modules from ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return "";
    return out.substr(at + key.size(), out.find('\n', at) - at - key.size());
  }
  std::string cache(const std::string &name) { return dir_.file("cache-" + name); }

  TempDir dir_;
  ProgramTree tree_;
};

std::string file_bytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

bool has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

TEST_F(Program, PanelRunsNativelyFromTheCacheWithThePictureOfTheInterpreter) {
  const TestModules &m = test_modules();
  const GameRun interp = run("interp", {});
  ASSERT_EQ(interp.rc, 0) << interp.out;
  ASSERT_TRUE(has(interp.out, "panel overlay loaded")) << interp.out;
  EXPECT_FALSE(has(interp.out, "overlay loader")) << "no cache, no loader";

  // An empty cache first: the program says where it looks.
  const GameRun probe = run("probe", {"PSX_OVERLAY_CACHE_ROOT=" + cache("good")});
  const std::string tag = tag_folder(probe.out);
  ASSERT_FALSE(tag.empty()) << probe.out;
  EXPECT_TRUE(has(tag, "/PLCT_000.01/gcc/linux-x64/cg19_")) << tag;
  char gc[32];
  snprintf(gc, sizeof gc, "_gc%08x_f0", kConfigHash);
  EXPECT_TRUE(has(tag, gc)) << tag;
  ASSERT_TRUE(test_module_install(m.good, m.good_ranges, tag, m.stem));

  const GameRun native = run("native", {"PSX_OVERLAY_CACHE_ROOT=" + cache("good")});
  ASSERT_EQ(native.rc, 0) << native.out;
  EXPECT_TRUE(has(native.out, m.stem + ".so -> 2 candidates")) << native.out;
  EXPECT_TRUE(has(native.out, "0x00130000 runs natively")) << native.out;
  EXPECT_EQ(file_bytes(native.png), file_bytes(interp.png)) << "the same picture";
  // The module binds nothing of the program (only the C runtime's weak hooks), and the
  // program offers nothing to bind: a later runtime with the same code-generation hash
  // runs the same file.
  std::string undefined, offered;
  if (psx_test_run({"nm", "-D", "--undefined-only", m.good}, {}, &undefined) == 0 &&
      psx_test_run({"nm", "-D", "--defined-only", psx_test_build_dir() + "/psxvarn"}, {}, &offered) == 0) {
    std::istringstream lines(undefined);
    for (std::string line; std::getline(lines, line);)
      EXPECT_EQ(line.find(" w "), 16u) << "a strong undefined symbol: " << line;
    for (const char *name : {"psx_", "overlay_", "ovl"}) EXPECT_FALSE(has(offered, " " + std::string(name))) << name;
  }

  // Proven against the interpreter first: 32 equal calls (a call an interrupt cuts into
  // is not compared), then native.
  const GameRun diff = run("diff", {"PSX_OVERLAY_CACHE_ROOT=" + cache("good"), "PSX_OVERLAY_DIFF=1"}, 150);
  const GameRun interp150 = run("interp150", {}, 150);
  EXPECT_TRUE(has(diff.out, "0x00130000 matched the interpreter 32 times")) << diff.out;
  EXPECT_TRUE(has(diff.out, "0x00130000 runs natively")) << diff.out;
  EXPECT_FALSE(has(diff.out, "diverged")) << diff.out;
  EXPECT_EQ(file_bytes(diff.png), file_bytes(interp150.png));
}

TEST_F(Program, RefusedModulesLeaveThePanelToTheInterpreter) {
  const TestModules &m = test_modules();
  const GameRun interp = run("interp", {});
  ASSERT_EQ(interp.rc, 0) << interp.out;
  const std::string corrupt = dir_.file("corrupt.so");
  {
    std::string bytes = file_bytes(m.good);
    for (size_t i = 0x40; i < bytes.size(); i += 7) bytes[i] = (char)(bytes[i] ^ 0x5A);
    std::ofstream(corrupt, std::ios::binary) << bytes;
  }
  std::string other = file_bytes(m.good_ranges);
  other.replace(other.find("\nF ") + 12, 8, "0BADC0DE");
  const std::string other_ranges = dir_.file("other.ranges");
  std::ofstream(other_ranges, std::ios::binary) << other;
  const struct {
    const char *name;
    std::string so, ranges, diagnostic;
  } cases[] = {
      {"abi", m.wrong_abi, m.good_ranges, "abi preflight: rejected 1 stale DLL(s)"},
      {"corrupt", corrupt, m.good_ranges, "abi preflight: rejected 1 stale DLL(s)"},
      {"bytes", m.good, other_ranges, "was built from other bytes than RAM holds at 0x80130000"},
  };
  for (const auto &c : cases) {
    const GameRun probe = run(std::string("probe-") + c.name, {"PSX_OVERLAY_CACHE_ROOT=" + cache(c.name)});
    const std::string tag = tag_folder(probe.out);
    ASSERT_FALSE(tag.empty()) << probe.out;
    ASSERT_TRUE(test_module_install(c.so, c.ranges, tag, m.stem));
    const GameRun r = run(c.name, {"PSX_OVERLAY_CACHE_ROOT=" + cache(c.name)});
    EXPECT_EQ(r.rc, 0) << c.name << "\n" << r.out;
    EXPECT_TRUE(has(r.out, c.diagnostic)) << c.name << "\n" << r.out;
    EXPECT_FALSE(has(r.out, "runs natively")) << c.name;
    EXPECT_EQ(file_bytes(r.png), file_bytes(interp.png)) << c.name << ": the interpreter's picture";
    EXPECT_TRUE(fs::exists(tag + "/" + m.stem + ".so")) << "never deleted";
  }
  // Swept modules stay out at load time too: with the folder marked, the load refuses.
  const std::string tag = tag_folder(run("probe-abi2", {"PSX_OVERLAY_CACHE_ROOT=" + cache("abi")}).out);
  std::ofstream(tag + "/" + test_abi_marker()).close();
  const GameRun marked = run("abi-marked", {"PSX_OVERLAY_CACHE_ROOT=" + cache("abi")});
  EXPECT_TRUE(has(marked.out, "ABI/flavor mismatch in ")) << marked.out;
  EXPECT_TRUE(has(marked.out, test_abi_message())) << marked.out;
  EXPECT_EQ(file_bytes(marked.png), file_bytes(interp.png));

  // Modules only under another code-generation hash: the program says so loudly and the
  // panel stays interpreted.
  const std::string read_tag = tag_folder(run("probe-hash", {"PSX_OVERLAY_CACHE_ROOT=" + cache("hash")}).out);
  const size_t cg = read_tag.rfind("/cg19_");
  ASSERT_NE(cg, std::string::npos) << read_tag;
  const std::string other_tag = read_tag.substr(0, cg) + "/cg19_0badc0de" + read_tag.substr(cg + 14);
  ASSERT_TRUE(test_module_install(m.good, m.good_ranges, other_tag, m.stem));
  const GameRun hash = run("hash", {"PSX_OVERLAY_CACHE_ROOT=" + cache("hash")});
  EXPECT_EQ(hash.rc, 0) << hash.out;
  EXPECT_TRUE(has(hash.out, "*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/" + read_tag.substr(cg + 1) +
                                " but shards exist under gcc/" + other_tag.substr(cg + 1)))
      << hash.out;
  EXPECT_FALSE(has(hash.out, "runs natively")) << hash.out;
  EXPECT_EQ(file_bytes(hash.png), file_bytes(interp.png));
}

// Modules wrong in one general register, one GTE register or their cycle count: the
// shadow diff catches each on the panel's first call, the panel never runs natively, and
// the picture is the interpreter's.
TEST_F(Program, ShadowDiffCatchesAModuleWrongInOneRegisterGteRegisterOrCycleCount) {
  const TestModules &m = test_modules();
  const GameRun interp = run("interp", {});
  const struct {
    const char *name;
    std::string so, line;
  } cases[] = {
      {"reg", m.wrong_reg, "0x00130000 diverged from the interpreter (kind 2, index 26"},
      {"gte", m.wrong_gte, "0x00130000 diverged from the interpreter (kind 6, index 9"},
      {"cycles", m.wrong_cycles, "0x00130000 diverged from the interpreter (kind 15, index -1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag =
        tag_folder(run(std::string("probe-") + c.name, {"PSX_OVERLAY_CACHE_ROOT=" + cache(c.name)}).out);
    ASSERT_TRUE(test_module_install(c.so, m.good_ranges, tag, m.stem));
    const GameRun r = run(c.name, {"PSX_OVERLAY_CACHE_ROOT=" + cache(c.name), "PSX_OVERLAY_DIFF=1"});
    EXPECT_TRUE(has(r.out, c.line)) << r.out;
    EXPECT_FALSE(has(r.out, "0x00130000 runs natively")) << r.out;
    EXPECT_EQ(file_bytes(r.png), file_bytes(interp.png)) << "the interpreter's result stands";
  }
}

// The overlay's road without a module made by hand: the program captures the panel as
// it runs interpreted, the toolchain beside the program compiles the store (as the
// program's own compiler runs it; its background run is the frontend's test), and the
// next run uses the module from its start with the interpreter's picture.
TEST_F(Program, ThePanelCapturedByTheProgramRunsNativelyInTheNextRun) {
  const GameRun interp = run("interp", {});
  ASSERT_EQ(interp.rc, 0) << interp.out;
  const GameRun first = run("capture", {"PSX_OVERLAY_CACHE_ROOT=" + cache("auto")});
  ASSERT_EQ(first.rc, 0) << first.out;
  const std::string store = dir_.file("capture-caps/overlay_captures.json");
  EXPECT_TRUE(has(file_bytes(store), "\"load_addr\": \"0x80130000\"")) << file_bytes(store).substr(0, 400);
  const std::string tag = tag_folder(first.out);
  ASSERT_FALSE(tag.empty()) << first.out;
  const std::string t = psx_test_build_dir() + "/overlay_toolchain";
  std::string out;
  ASSERT_EQ(psx_test_run({"python3", t + "/compile_overlays.py", "--captures", store, "--varniler", t + "/psxvarn-game",
                          "--runtime-include", t + "/include", "--out-dir", tag, "--compiler", "gcc"},
                         {}, &out),
            0)
      << out;
  EXPECT_TRUE(has(out, "PSX_SHARD_PUBLISHED " + tag + "/00130000_")) << out;
  EXPECT_TRUE(has(out, "PSX_SHARD_RESULT ok=")) << out;
  const GameRun next = run("next", {"PSX_OVERLAY_CACHE_ROOT=" + cache("auto")});
  EXPECT_TRUE(has(next.out, "0x00130000 runs natively")) << next.out;
  EXPECT_EQ(file_bytes(next.png), file_bytes(interp.png)) << "the same picture";
  // Compiled again, nothing changes: the module is already in the cache.
  out.clear();
  ASSERT_EQ(psx_test_run({"python3", t + "/compile_overlays.py", "--captures", store, "--varniler", t + "/psxvarn-game",
                          "--runtime-include", t + "/include", "--out-dir", tag},
                         {}, &out),
            0)
      << out;
  EXPECT_FALSE(has(out, "PSX_SHARD_PUBLISHED")) << out;
}

// A compiler that fails: the game goes on interpreted with the same picture (the status
// the debug server reports is the frontend's test).
TEST_F(Program, ABrokenCompilerLeavesThePanelInterpretedAndSaysSo) {
  constexpr int kFrames = 400;  // the first run starts after a few samples
  const GameRun interp = run("interp-long", {}, kFrames);
  const GameRun r = run("broken", {"PSX_OVERLAY_CACHE_ROOT=" + cache("broken"), "PSX_OVERLAY_AUTOCOMPILE_CMD=exit 7"},
                        kFrames);
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(has(r.out, "overlay autocompile command overridden by environment")) << r.out;
  EXPECT_FALSE(has(r.out, "runs natively")) << r.out;
  EXPECT_EQ(file_bytes(r.png), file_bytes(interp.png));
}

}  // namespace
