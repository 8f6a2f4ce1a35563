// The loader against real modules made from the sample game's panel overlay: the cache
// folder, ABI preflight and marker, the publication path check, loading and its
// refusals, candidates and the duplicate pair, native runs against the interpreter, lazy
// loading on a miss, code that no longer matches, self-modification and the shadow diff.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/hooks.h"
#include "runtime/core/icache.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/gpu/gpu.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_steering.h"
#include "runtime/platform/plat_files.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_cull.h"
#include "tests/core/fixtures/guest_loader.h"
#include "tests/native/fixtures/module_build.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPanel = 0x80130000u;
constexpr uint32_t kShade = 0x80100000u;  // the grid the overlay writes
constexpr uint32_t kReturn = 0x80101000u;
constexpr int kCells = 16 * 8;

std::string text_of(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void write_text(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    const TestModules &m = test_modules();
    if (!m.error.empty()) GTEST_FAIL() << m.error;
    std::vector<uint8_t> rom(0x80000);
    std::string err;
    ASSERT_TRUE(plat_write_file_atomic(dir_.file("bios.bin"), rom.data(), rom.size(), &err)) << err;
    memory_init(dir_.file("bios.bin").c_str());
    // Calls out of native code go through the dispatcher of the BIOS built in.
    psx_bios_activate(psx_bios_bundled());
    psx_machine_reset();
    guest_cpu_reset(cpu_);
    psx_icache_reset();
    ASSERT_EQ(guest_load_exe(cpu_, "pellacort_panel").text, kPanel);
    psx_next_service_cycle = ~0ull >> 1;
    overlay_loader_shutdown();
  }
  void TearDown() override {
    overlay_loader_shutdown();
    memory_set_sr_ptr(nullptr);
  }

  // The cache folder this build reads, after an init with the temporary root.
  std::string init() {
    EXPECT_EQ(overlay_loader_init(dir_.path().c_str(), "PLCT_000.01", 0x1234u), 1);
    char tag[1024];
    EXPECT_EQ(overlay_cache_tag_dir("gcc", tag, sizeof tag), 1);
    return tag;
  }
  std::string install(const std::string &so, const std::string &name = "") {
    const TestModules &m = test_modules();
    const std::string folder = dir_.path() + "/PLCT_000.01/gcc/linux-x64/cg19_" + hex(overlay_loader_codegen_hash()) +
                               "_gc00001234_f0";
    EXPECT_TRUE(test_module_install(so, m.good_ranges, folder, name.empty() ? m.stem : name));
    return folder + "/" + (name.empty() ? m.stem : name) + ".so";
  }
  static std::string hex(uint32_t v) {
    char b[9];
    snprintf(b, sizeof b, "%08x", v);
    return b;
  }

  void prepare_call(uint32_t frame) {
    cpu_.gpr[4] = kShade;
    cpu_.gpr[5] = frame;
    cpu_.gpr[31] = kReturn;
    cpu_.pc = 0;
  }
  // The overlay's call for `frame`, interpreted.
  void interpret(uint32_t frame) {
    prepare_call(frame);
    dirty_ram_dispatch(&cpu_, kPanel, kReturn);
  }
  // The call for `frame` as the dispatcher makes it: every address the code leaves for is
  // dispatched again (the native functions leave for every call and return) until it is
  // back at the return address. The number of dispatches.
  int dispatch_call(uint32_t frame) {
    prepare_call(frame);
    int n = 0;
    for (uint32_t a = kPanel; a != kReturn && n < 1000; n++) {
      cpu_.pc = 0;
      dirty_ram_dispatch(&cpu_, a, kReturn);
      a = cpu_.pc;
    }
    return n;
  }
  std::vector<uint32_t> shade() const {
    std::vector<uint32_t> out;
    for (int i = 0; i < kCells; i += 4) out.push_back(guest_ram_word((kShade & 0x1FFFFFFF) + i));
    return out;
  }
  uint64_t native_count() const {
    uint64_t n = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return n;
  }

  TempDir dir_;
  CPUState cpu_{};
};

// The panel's call natively: its entry, each pass it calls and each return into the middle
// of the panel function after a pass run natively (the returns by range), with the
// interpreter's registers, memory and guest time.
TEST_F(Loader, ModuleRunsAsTheInterpreterDoesEnteredAtItsEntryAndInTheMiddle) {
  const uint64_t c0 = psx_cycle_count + g_psx_cyc_batch;
  interpret(7);
  const uint64_t interp_cycles = psx_cycle_count + g_psx_cyc_batch - c0;
  const std::vector<uint32_t> expected = shade();
  const CPUState after = cpu_;
  ASSERT_NE(expected, std::vector<uint32_t>(expected.size(), 0)) << "the overlay shades its grid";
  for (int i = 0; i < kCells; i += 4) psx_host_write_word((kShade & 0x1FFFFFFF) + i, 0);
  install(test_modules().good);
  init();
  constexpr uint32_t kAfterPass = 0x801300D0u;  // where the panel goes on after each pass
  overlay_loader_cps_probe_set(kAfterPass);
  psx_icache_reset();  // the cache as cold as the interpreted run found it
  const uint64_t c1 = psx_cycle_count + g_psx_cyc_batch;
  EXPECT_EQ(dispatch_call(7), 1 + 2 * 12) << "the entry, then each pass and the return after it";
  EXPECT_EQ(psx_cycle_count + g_psx_cyc_batch - c1, interp_cycles) << "the interpreter's guest time";
  EXPECT_EQ(native_count(), 25u);
  EXPECT_EQ(overlay_loader_candidate_count(), 2) << "loaded lazily on the miss: the panel and its pass";
  EXPECT_EQ(shade(), expected);
  for (int r = 1; r < 32; r++) EXPECT_EQ(cpu_.gpr[r], after.gpr[r]) << "r" << r;
  EXPECT_EQ(cpu_.pc, kReturn);
  EXPECT_EQ(cpu_.hi, after.hi);
  EXPECT_EQ(cpu_.lo, after.lo);
  uint32_t pc = 0, chosen = 0;
  uint64_t count = 0;
  int ci = 0, nranges = 0, matched = 0, outcome = 0, in_range = 0;
  overlay_loader_cps_probe_get(&pc, &count, &chosen, &ci, &nranges, &matched, &outcome, &in_range);
  EXPECT_EQ(count, 12u) << "every return after a pass went by range";
  EXPECT_EQ(chosen, kPanel & 0x1FFFFFFF);
  EXPECT_EQ(outcome, 2) << "and ran natively";
  EXPECT_EQ(overlay_loader_segment_native(), 0u) << "KSEG0 code only";
}

// The widescreen layer's margin and rewrites, and NCLIP's exact sign, are in the table a
// module is handed: a module that asks slot 13 sees the margin of the picture as it is now.
TEST_F(Loader, ModulesAreOfferedTheWidescreenServices) {
  widescreen_install();
  gte_nclip_stats_reset();
  EXPECT_EQ(psx_hooks_native_service(48), (void *)psx_ws_nclip_branch);
  EXPECT_EQ(psx_hooks_native_service(49), (void *)psx_ws_cull_scale);
  install(test_modules().margin);
  init();
  gpu_write_gp1(0x08000001);  // a 320-column display
  for (const int wide : {1, 0}) {
    gpu_ws_set_full_2d(wide);
    gpu_ws_configure(wide ? 16 : 4, wide ? 9 : 3, 0, 0, wide ? 2 : 0);
    prepare_call(3);
    ASSERT_EQ(overlay_loader_dispatch(&cpu_, kPanel), 1) << overlay_loader_last_msg();
    EXPECT_EQ(cpu_.gpr[4], wide ? 53u : 0u);
    EXPECT_EQ(cpu_.gpr[5], (uint32_t)-1) << "the plain sign: no NCLIP made -5";
  }
  gpu_ws_set_full_2d(0);
  // The module's questions are counted under its site.
  GteNclipStat sites[256];
  const int n = gte_nclip_site_stats(sites, 256);
  int asked = 0;
  for (int i = 0; i < n; i++)
    if (sites[i].key == 0x80130000u) asked = (int)sites[i].count;
  EXPECT_EQ(asked, 2);
  gte_nclip_stats_reset();
}

TEST_F(Loader, CodeThatNoLongerMatchesFallsBack) {
  install(test_modules().good);
  init();
  prepare_call(1);
  ASSERT_EQ(overlay_loader_dispatch(&cpu_, kPanel), 1);
  // The guest puts other code there: one word of the function changes.
  psx_host_write_word((kPanel & 0x1FFFFFFF) + 0x40, guest_ram_word((kPanel & 0x1FFFFFFF) + 0x40) ^ 0x100);
  prepare_call(1);
  EXPECT_EQ(overlay_loader_dispatch(&cpu_, kPanel), 0) << "the interpreter runs it";
  EXPECT_EQ(overlay_loader_registered_count(), 1) << "the pass it calls is still what it was";
  uint64_t stale = 0, invalidations = 0;
  overlay_loader_get_counters(nullptr, &invalidations, nullptr, nullptr, nullptr, &stale, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
  EXPECT_EQ(invalidations, 1u);
  EXPECT_GE(stale, 1u);
  // Put back, it runs natively again.
  psx_host_write_word((kPanel & 0x1FFFFFFF) + 0x40, guest_ram_word((kPanel & 0x1FFFFFFF) + 0x40) ^ 0x100);
  prepare_call(1);
  EXPECT_EQ(overlay_loader_dispatch(&cpu_, kPanel), 1);
}

TEST_F(Loader, RefusedModulesLeaveTheCodeToTheInterpreter) {
  const TestModules &m = test_modules();
  const std::string corrupt = dir_.file("corrupt.so");
  std::string bytes = text_of(m.good);
  bytes.resize(bytes.size() / 3);
  write_text(corrupt, bytes);
  const struct {
    const char *name;
    std::string so;
    std::string message;
  } cases[] = {
      {"wrong ABI marker", m.wrong_abi, "ABI/flavor mismatch in "},
      {"corrupt shared object", corrupt, "corrupt module "},
  };
  for (const auto &c : cases) {
    overlay_loader_shutdown();
    fs::remove_all(dir_.path() + "/PLCT_000.01");
    const std::string path = install(c.so);
    write_text(fs::path(path).parent_path() / test_abi_marker(), "");  // swept before: the load must refuse it
    init();
    prepare_call(0);
    EXPECT_EQ(overlay_loader_dispatch(&cpu_, kPanel), 0) << c.name;
    EXPECT_NE(std::string(overlay_loader_last_msg()).find(c.message), std::string::npos) << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_candidate_count(), 0) << c.name;
    EXPECT_TRUE(fs::exists(path)) << c.name << ": a refused module is never deleted";
  }
  // The ABI message names both values.
  overlay_loader_shutdown();
  fs::remove_all(dir_.path() + "/PLCT_000.01");
  const std::string path = install(m.wrong_abi);
  write_text(fs::path(path).parent_path() / test_abi_marker(), "");  // marked: no sweep
  init();
  EXPECT_EQ(overlay_loader_publish(path.c_str()), 0);
  EXPECT_NE(std::string(overlay_loader_last_msg()).find(test_abi_message()), std::string::npos)
      << overlay_loader_last_msg();
}

TEST_F(Loader, AbiPreflightMarksCleanFolders) {
  const std::string good = install(test_modules().good);
  init();
  const fs::path marker = fs::path(good).parent_path() / test_abi_marker();
  EXPECT_TRUE(fs::exists(marker)) << "every module passed";
  overlay_loader_shutdown();
  fs::remove(marker);
  install(test_modules().wrong_abi, "00130000_00000001");
  init();
  EXPECT_FALSE(fs::exists(marker)) << "a stale module keeps the folder unmarked";
  EXPECT_NE(std::string(overlay_loader_last_msg()).find("abi preflight: rejected 1"), std::string::npos)
      << overlay_loader_last_msg();
  EXPECT_TRUE(fs::exists(fs::path(good).parent_path() / "00130000_00000001.so"));
}

// The loader's start makes the game's data-shard folder beside its module cache, level by
// level; a game id that is not one folder name gets none and the loader still starts.
TEST_F(Loader, StartMakesTheGamesDataShardFolder) {
  init();
  EXPECT_TRUE(fs::is_directory(dir_.path() + "/PLCT_000.01/datashards"));
  overlay_loader_shutdown();
  EXPECT_EQ(overlay_loader_init(dir_.path().c_str(), "../escape", 0x1234u), 1);
  EXPECT_FALSE(fs::exists(dir_.path() + "/../escape/datashards"));
}

TEST_F(Loader, DuplicatePairReusesTheLoadedOne) {
  const std::string first = install(test_modules().good);
  const std::string second = install(test_modules().good, test_modules().stem + "_00000002");
  init();
  EXPECT_EQ(overlay_loader_publish(first.c_str()), 2) << "the panel and its pass";
  EXPECT_EQ(overlay_loader_publish(second.c_str()), -1);
  EXPECT_EQ(overlay_loader_pair_aliases(), 1u);
  EXPECT_EQ(overlay_loader_candidate_count(), 2);
  EXPECT_NE(std::string(overlay_loader_last_msg()).find("validated duplicate overlay pair"), std::string::npos);
}

TEST_F(Loader, PairAndManifestMustAgree) {
  const TestModules &m = test_modules();
  const std::string path = install(m.good);
  std::string man = text_of(m.good_ranges);
  const size_t p = man.find("\nP ");
  ASSERT_NE(p, std::string::npos);
  man.erase(p + 1, man.find('\n', p + 1) - p);  // the module still exports its pair id
  write_text(fs::path(path).replace_extension(".ranges"), man);
  init();
  EXPECT_EQ(overlay_loader_publish(path.c_str()), 0);
  EXPECT_NE(std::string(overlay_loader_last_msg()).find("pair mismatch"), std::string::npos);
}

TEST_F(Loader, PublicationPathsMustNameModulesInsideTheCache) {
  const std::string good = install(test_modules().good);
  init();
  char canonical[4096];
  EXPECT_EQ(published_path_valid(good.c_str(), canonical, sizeof canonical), 1);
  TempDir other;
  const std::string outside = other.file("elsewhere/" + test_modules().stem + ".so");
  test_module_install(test_modules().good, test_modules().good_ranges, other.file("elsewhere"), test_modules().stem);
  const std::string link = fs::path(good).parent_path() / "00130000_0000000A.so";
  fs::create_symlink(outside, link);
  const std::string badname = fs::path(good).parent_path() / "panel.so";
  fs::copy_file(good, badname);
  const std::string traversal = fs::path(good).parent_path().string() + "/../../../../../../" +
                                fs::path(other.path()).filename().string() + "/elsewhere/" + test_modules().stem + ".so";
  for (const std::string &p : {outside, link, badname, traversal, std::string(5000, 'a'), std::string()})
    EXPECT_EQ(published_path_valid(p.c_str(), canonical, sizeof canonical), 0) << p.substr(0, 200);
  char small[8];
  EXPECT_EQ(published_path_valid(good.c_str(), small, sizeof small), 0) << "refused, never cut short";
}

TEST_F(Loader, SelfModificationBlacklistsARunningCandidate) {
  install(test_modules().self_mod);
  init();
  prepare_call(0);
  ASSERT_EQ(overlay_loader_dispatch(&cpu_, kPanel), 1) << "it ran, storing into its own code";
  EXPECT_EQ(overlay_loader_registered_count(), 1) << "the pass it calls was not written";
  uint32_t pc = 0, address = 0, size = 0;
  overlay_loader_get_counters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &pc, &address, &size, nullptr, nullptr);
  EXPECT_EQ(address & 0x1FFFFFFF, (kPanel & 0x1FFFFFFF) + 0x10);
  EXPECT_EQ(size, 4u);
  EXPECT_NE(std::string(overlay_loader_last_msg()).find("blacklist self-mod entry 0x00130000"), std::string::npos);
  prepare_call(0);
  EXPECT_EQ(overlay_loader_dispatch(&cpu_, kPanel), 0) << "never native again";
}

// A module wrong in one general register, in one GTE register or in the cycles it charges
// is caught on its first shadowed call, with the kind of the difference, and never runs
// natively after.
TEST_F(Loader, ShadowDiffCatchesAModuleWrongInOneRegisterGteRegisterOrCycleCount) {
  const TestModules &m = test_modules();
  const struct {
    const char *name;
    std::string so, record;
  } cases[] = {
      {"register", m.wrong_reg, "\"kind\":2,\"index\":26,\"reg\":26"},
      {"gte", m.wrong_gte, "\"kind\":6,\"index\":9,\"reg\":-1"},
      {"cycles", m.wrong_cycles, "\"kind\":15,\"index\":-1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    overlay_loader_shutdown();
    fs::remove_all(dir_.path() + "/PLCT_000.01");
    install(c.so);
    init();
    overlay_loader_set_diff_mode(1);
    interpret(0);  // the dispatcher hands the call to the shadow diff
    uint64_t runs = 0, divs = 0;
    uint32_t first = 0;
    overlay_loader_get_shadow_summary(&runs, &divs, &first);
    EXPECT_EQ(runs, 1u);
    EXPECT_EQ(divs, 1u);
    EXPECT_EQ(first, kPanel & 0x1FFFFFFF);
    char buf[4096];
    overlay_loader_dump_shadow(buf, sizeof buf);
    EXPECT_NE(std::string(buf).find(c.record), std::string::npos) << buf;
    if (c.so == m.wrong_cycles) {
      const std::string text = buf;
      const size_t n = text.find("\"cycle_native\":"), i = text.find("\"cycle_interp\":");
      ASSERT_NE(n, std::string::npos);
      EXPECT_EQ(std::stoull(text.substr(n + 15)), std::stoull(text.substr(i + 15)) + 3) << "three cycles more";
    }
    if (c.so == m.wrong_reg) {
      overlay_loader_dump_shadow_detail(buf, sizeof buf);
      EXPECT_NE(std::string(buf).find("{\"r\":26,\"name\":\"k0\""), std::string::npos) << buf;
    }
    EXPECT_EQ(native_count(), 0u) << "the replay is no native dispatch";
    interpret(1);
    EXPECT_EQ(native_count(), 0u) << "a diverged candidate falls back for good";
  }
}

TEST_F(Loader, ShadowDiffTrustsAfterThirtyTwoPasses) {
  install(test_modules().good);
  init();
  overlay_loader_set_diff_mode(1);
  for (uint32_t f = 0; f < 32; f++) interpret(f);
  uint64_t runs = 0, divs = 0;
  overlay_loader_get_shadow_summary(&runs, &divs, nullptr);
  EXPECT_EQ(runs, 32u);
  EXPECT_EQ(divs, 0u);
  const uint64_t replays = native_count();
  interpret(32);
  overlay_loader_get_shadow_summary(&runs, nullptr, nullptr);
  EXPECT_EQ(runs, 32u) << "the 33rd call runs natively without comparison";
  EXPECT_EQ(native_count(), replays + 1);
}

TEST_F(Loader, LazyLoadingPicksTheModuleWhoseBytesMatch) {
  const TestModules &m = test_modules();
  // A module for another version of the overlay (its CRCs do not match RAM) beside the
  // right one: the miss loads the right one only.
  std::string man = text_of(m.good_ranges);
  const size_t f = man.find("\nF ");
  man.replace(f + 12, 8, "DEADBEEF");
  const std::string other = install(m.good, "00130000_DEADBEEF");
  write_text(fs::path(other).replace_extension(".ranges"), man);
  install(m.good);
  init();
  prepare_call(0);
  ASSERT_EQ(overlay_loader_dispatch(&cpu_, kPanel), 1);
  int modules = 0;
  overlay_loader_get_counters(&modules, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
  EXPECT_EQ(modules, 1);
  EXPECT_NE(std::string(overlay_loader_last_msg()).find(m.stem + ".so -> 2 candidates"), std::string::npos)
      << overlay_loader_last_msg();
}

}  // namespace
