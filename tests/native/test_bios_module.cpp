// Native BIOS modules: the refusals (ABI, codegen hash, exports, init, descriptor, image,
// corrupt and missing files, a full registry) leave the registry as it was; the builder's
// command line, progress lines and failures; and the program, asked to run its own BIOS
// from a module, building one for the sample BIOS and booting the same way as the linked
// translation, or falling back to it when the cached module is refused.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "runtime/core/bios_registry.h"
#include "runtime/native/bios_module.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/support/crc32.h"
#include "tests/frontend/program_tree.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A module of the contract's shape whose answers the defines choose.
const char *kFakeModule = R"(#include <stdint.h>
#include "psx_bios_tables.h"
#include "psx_module_abi.h"
static void dispatch(CPUState *, uint32_t) {}
static void dispatch_call(CPUState *, uint32_t, uint32_t) {}
static const PsxBiosImage image = {0, 0, 0, 0, 0, 0x80000u, IMAGE_CRC, 0, "", "FAKEBIOS", 0};
static PsxBiosBackend backend = {&image, dispatch, CALL_ENTRY, nullptr, 0, nullptr, 0};
#define EXPORT extern "C" __attribute__((visibility("default")))
EXPORT uint32_t psx_bios_module_abi() { return ABI; }
#ifndef NO_HASH_EXPORT
EXPORT uint32_t psx_bios_module_codegen_hash() { return HASH; }
#endif
EXPORT int psx_bios_module_init(const PsxOverlayCallbacks *callbacks, void *const *hooks) {
  return INIT_OK && callbacks && hooks && (uintptr_t)hooks[PSX_BIOS_HOOK_SIZE] == PSX_BIOS_HOOK_COUNT * sizeof(void *);
}
EXPORT PsxBiosBackend *psx_bios_module_backend() { return &backend; }
)";

uint32_t sample_crc() {
  const std::vector<uint8_t> rom = psx_test_read_file(psx_test_sample_bios());
  return crc32_compute(rom.data(), rom.size());
}

std::string hex8(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "%08X", v);
  return text;
}

// Builds the fake module with `defines` over the defaults (a good module of the sample
// image); empty on failure.
std::string fake_module(const TempDir &dir, const std::string &name, const std::vector<std::string> &defines) {
  const std::string src = dir.file("fake_module.cpp");
  if (!fs::exists(src)) std::ofstream(src) << kFakeModule;
  std::vector<std::string> argv = {PSX_TEST_CXX, "-std=c++20", "-shared", "-fPIC", "-fvisibility=hidden",
                                   "-I", psx_test_source_dir() + "/runtime/include", src, "-o", dir.file(name)};
  std::vector<std::pair<std::string, std::string>> d = {{"ABI", "PSX_BIOS_MODULE_ABI"},
                                                        {"HASH", "0x" + hex8(overlay_loader_codegen_hash()) + "u"},
                                                        {"IMAGE_CRC", "0x" + hex8(sample_crc()) + "u"},
                                                        {"CALL_ENTRY", "dispatch_call"},
                                                        {"INIT_OK", "1"}};
  for (const std::string &def : defines) {
    const std::string key = def.substr(0, def.find('='));
    bool replaced = false;
    for (auto &kv : d)
      if (kv.first == key) kv.second = def.substr(key.size() + 1), replaced = true;
    if (!replaced) d.emplace_back(key, def.find('=') == std::string::npos ? "1" : def.substr(key.size() + 1));
  }
  for (const auto &kv : d) argv.push_back("-D" + kv.first + "=" + kv.second);
  std::string out;
  if (psx_test_run(argv, {}, &out) != 0) {
    ADD_FAILURE() << out;
    return std::string();
  }
  return dir.file(name);
}

std::string cache_path(const std::string &folder) {
  char so[1400];
  EXPECT_TRUE(psx_bios_module_cache_path(folder.c_str(), "OPENBIOS", sample_crc(), so, sizeof so));
  return so;
}

void plant(const std::string &from, const std::string &to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The registry as it was when the test began, whatever a test registered.
struct RegistryKeep {
  uint32_t count = psx_bios_registry_seeded_count();
  ~RegistryKeep() { psx_bios_registry_truncate(count); }
};

TEST(BiosModule, CachePathNamesArchitectureAbiHashAndImage) {
  char so[1400];
  ASSERT_TRUE(psx_bios_module_cache_path("/opt/game", "SCPH1001", 0x37157331u, so, sizeof so));
  EXPECT_EQ(
      std::string(so), "/opt/game/cache/bios/linux-x64/bm" + std::to_string(kBiosModuleAbi) + "_" + [] {
        char h[16];
        snprintf(h, sizeof h, "%08x", overlay_loader_codegen_hash());
        return std::string(h);
      }() + "_f0/SCPH1001_37157331.so");
  EXPECT_FALSE(psx_bios_module_cache_path(std::string(1400, 'a').c_str(), "SCPH1001", 1, so, sizeof so));
  EXPECT_FALSE(psx_bios_module_cache_path("/opt/game", "SCPH1001", 1, so, 20));
  EXPECT_STREQ(psx_bios_module_known_id(0x37157331u, 0x80000), "SCPH-1001");
  EXPECT_EQ(psx_bios_module_known_id(0x37157331u, 0x80001), nullptr);
}

TEST(BiosModule, RefusedCachedModulesAreDeletedAndTheRegistryIsUnchanged) {
  TempDir dir;
  RegistryKeep keep;
  ScopedSwitch on(PSX_SW_BIOS_MODULE, "1");
  const std::string so = cache_path(dir.path());
  const std::string corrupt = dir.file("corrupt.so");
  std::ofstream(corrupt, std::ios::binary) << std::string(4096, '\x5A');
  const std::string crc = hex8(sample_crc());
  char host_hash[16];
  snprintf(host_hash, sizeof host_hash, "%08x", overlay_loader_codegen_hash());
  const struct {
    const char *what;
    std::string module, reason;
  } cases[] = {
      {"ABI 2", fake_module(dir, "abi.so", {"ABI=2"}), "ABI tag 00000002 != host " + hex8(kBiosModuleAbi)},
      {"another codegen hash", fake_module(dir, "hash.so", {"HASH=0x0BADC0DEu"}),
       std::string("codegen hash 0badc0de != host ") + host_hash},
      {"an export missing", fake_module(dir, "exports.so", {"NO_HASH_EXPORT"}), "not a BIOS module (exports missing)"},
      {"init refuses", fake_module(dir, "init.so", {"INIT_OK=0"}), "module init refused the callback tables"},
      {"no call dispatch", fake_module(dir, "desc.so", {"CALL_ENTRY=nullptr"}), "module descriptor incomplete"},
      {"another image", fake_module(dir, "image.so", {"IMAGE_CRC=0x12345678u"}),
       "module built for another image (CRC 12345678, not " + crc + ")"},
      {"a corrupt file", corrupt, "not a loadable module (not an x86-64 ELF shared object)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.module.empty());
    plant(c.module, so);
    EXPECT_TRUE(psx_bios_module_is_cached(psx_test_sample_bios().c_str(), dir.path().c_str()));
    char error[256] = "";
    EXPECT_EQ(psx_bios_module_acquire(psx_test_sample_bios().c_str(), dir.path().c_str(), 0, error, sizeof error),
              nullptr);
    EXPECT_STREQ(error, "not built yet");
    EXPECT_EQ(std::string(psx_bios_module_last_message()),
              "cached module " + so + " rejected: " + c.reason + " (rebuilding)");
    EXPECT_FALSE(fs::exists(so)) << "a refused module is deleted";
    EXPECT_EQ(psx_bios_registry_seeded_count(), keep.count);
    // Loaded directly, the same refusal (the image check aside: a plain load has none).
    if (c.reason.rfind("module built for", 0) == 0) continue;
    EXPECT_EQ(psx_bios_module_load(c.module.c_str(), error, sizeof error), nullptr);
    EXPECT_EQ(std::string(error), c.reason);
    EXPECT_EQ(psx_bios_registry_seeded_count(), keep.count);
  }
  char error[256] = "";
  EXPECT_EQ(psx_bios_module_load(dir.file("none.so").c_str(), error, sizeof error), nullptr);
  EXPECT_STREQ(error, "module file missing");
}

TEST(BiosModule, ImagesWithoutAProfileAndAFullRegistry) {
  TempDir dir;
  RegistryKeep keep;
  std::ofstream(dir.file("foreign.bin"), std::ios::binary) << std::string(0x80000, '\xA5');
  char error[256] = "";
  const struct {
    const char *what, *switch_value;
    std::string path, reason;
  } cases[] = {
      {"a 512 KiB image of no known console", "1", dir.file("foreign.bin"),
       "no shipped profile matches this image (size/CRC)"},
      {"the built-in image, not asked for", "0", psx_test_sample_bios(),
       "no shipped profile matches this image (size/CRC)"},
      {"no file", "1", dir.file("none.bin"), "cannot read the BIOS file"},
      {"a folder", "1", dir.path(), "cannot read the BIOS file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedSwitch sw(PSX_SW_BIOS_MODULE, c.switch_value);
    EXPECT_EQ(psx_bios_module_acquire(c.path.c_str(), dir.path().c_str(), 1, error, sizeof error), nullptr);
    EXPECT_EQ(std::string(error), c.reason);
    EXPECT_FALSE(psx_bios_module_is_cached(c.path.c_str(), dir.path().c_str()));
  }

  // The ninth backend is refused and its module released.
  static PsxBiosImage filler_image = {0, 0, 0, 0, 0, 1, 1, 0, "", "FILLER", 0};
  static PsxBiosBackend fillers[PSX_BIOS_REGISTRY_MAX];
  for (uint32_t i = 0; psx_bios_registry_seeded_count() < PSX_BIOS_REGISTRY_MAX; i++) {
    fillers[i] = {&filler_image, nullptr, nullptr, nullptr, 0, nullptr, 0};
    ASSERT_TRUE(psx_bios_register(&fillers[i]));
  }
  const std::string good = fake_module(dir, "good.so", {});
  EXPECT_EQ(psx_bios_module_load(good.c_str(), error, sizeof error), nullptr);
  EXPECT_STREQ(error, "backend registry full");
}

// A toolchain whose builder is a script of the test's: it records its arguments, prints
// the progress lines and does what its mode file says.
struct FakeToolchain {
  TempDir dir;
  explicit FakeToolchain(const std::string &mode) {
    const std::string t = dir.file("overlay_toolchain");
    fs::create_directories(t);
    std::ofstream(t + "/psxvarn-bios") << "# the generator is the builder's business\n";
    std::ofstream(t + "/mode") << mode;
    std::ofstream(t + "/bios_module_build.py") << R"(import shutil, sys, os
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "argv"), "w") as f:
    f.write("\n".join(sys.argv[1:]))
print("   dump: read the image")
print("emit: units")
print("a warning for opcode 0x2F, not shown")
print("compile: units")
print("some other line")
mode = open(os.path.join(here, "mode")).read().split()
if mode[0] == "copy":
    shutil.copyfile(mode[1], sys.argv[sys.argv.index("--out") + 1])
    print("self-check: ok")
    print("PSX_BIOS_MODULE_PUBLISHED")
sys.exit(int(mode[0]) if mode[0] != "copy" else 0)
)";
  }
  std::string argv() const { return psx_test_read_text(dir.file("overlay_toolchain/argv")); }
};

std::vector<std::pair<float, std::string>> g_progress;
void record_progress(void *, float fraction, const char *text) { g_progress.emplace_back(fraction, text); }

TEST(BiosModule, TheBuilderGetsItsArgumentsAndItsLinesBecomeProgress) {
  RegistryKeep keep;
  ScopedSwitch on(PSX_SW_BIOS_MODULE, "1");
  // A BIOS path a shell would run a command from: it stays one argument.
  TempDir images;
  const std::string bios = images.file("my \"$(touch pwned)\" bios.bin");
  fs::copy_file(psx_test_sample_bios(), bios);
  char error[256] = "";
  const struct {
    const char *what, *mode;
    std::string reason;
  } failures[] = {
      {"the builder fails", "3", "bios_module_build.py exited 3 (see log above)"},
      {"the builder writes nothing", "0", "builder reported success but wrote no module"},
  };
  for (const auto &c : failures) {
    SCOPED_TRACE(c.what);
    FakeToolchain t(c.mode);
    EXPECT_TRUE(psx_bios_module_supported(t.dir.path().c_str()));
    EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), t.dir.path().c_str(), 1, error, sizeof error), nullptr);
    EXPECT_EQ(std::string(error), c.reason);
    EXPECT_EQ(psx_bios_registry_seeded_count(), keep.count);
    EXPECT_FALSE(fs::exists(images.file("pwned")));
    EXPECT_FALSE(fs::exists(t.dir.file("pwned")));
  }

  TempDir fakes;
  FakeToolchain t("copy " + fake_module(fakes, "good.so", {}));
  g_progress.clear();
  psx_bios_module_set_progress(record_progress, nullptr);
  PsxBiosBackend *b = psx_bios_module_acquire(bios.c_str(), t.dir.path().c_str(), 1, error, sizeof error);
  psx_bios_module_set_progress(nullptr, nullptr);
  ASSERT_NE(b, nullptr) << error;
  EXPECT_STREQ(b->image->image_id, "FAKEBIOS");
  EXPECT_EQ(psx_bios_registry_seeded_count(), keep.count + 1);
  const std::string so = cache_path(t.dir.path());
  EXPECT_EQ(t.argv(), "--dump\n" + bios + "\n--toolchain\n" + t.dir.file("overlay_toolchain") +
                          "\n--stem\nOPENBIOS\n--out\n" + so + "\n--flavor\n0\n--arch-abi\nlinux-x64\n--compiler\ngcc");
  const std::vector<std::pair<float, std::string>> want = {
      {0.02f, "Starting the BIOS build\xE2\x80\xA6"},
      {0.05f, "dump: read the image"},
      {0.15f, "Varniling your BIOS image\xE2\x80\xA6"},
      {0.3f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
      {-1.0f, "some other line"},
      {0.9f, "Checking the built backend\xE2\x80\xA6"},
      {1.0f, "BIOS backend ready."},
  };
  EXPECT_EQ(g_progress, want);
  EXPECT_TRUE(psx_bios_module_is_cached(bios.c_str(), t.dir.path().c_str()));
  // Acquired again: the registered backend, without the cache.
  fs::remove(so);
  EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), t.dir.path().c_str(), 0, error, sizeof error), b);
}

// The image's shipped profile is read before the builder runs: one that does not read
// fails the build with the reader's text naming the file, and the builder never starts.
TEST(BiosModule, AShippedProfileThatDoesNotReadStopsTheBuild) {
  RegistryKeep keep;
  ScopedSwitch on(PSX_SW_BIOS_MODULE, "1");
  const struct {
    const char *what, *text, *reason;
  } cases[] = {
      {"a [runtime] table", "[program]\nname = \"x\"\n[runtime]\nfast = true\n", "a BIOS profile has no [runtime] block"},
      {"no [varniler] table", "[program]\nname = \"x\"\nrom = \"b.bin\"\nload_address = \"BFC00000\"\n"
       "text_size = \"80000\"\n", "missing [varniler] block"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    FakeToolchain t("0");
    const std::string profile = t.dir.file("overlay_toolchain/bios_profiles/OPENBIOS.toml");
    fs::create_directories(fs::path(profile).parent_path());
    std::ofstream(profile) << c.text;
    char error[512] = "";
    EXPECT_EQ(psx_bios_module_acquire(psx_test_sample_bios().c_str(), t.dir.path().c_str(), 1, error, sizeof error),
              nullptr);
    const std::string want = "BIOS profile refused: " + profile + ": " + c.reason;
    EXPECT_EQ(std::string(error).substr(0, want.size()), want);
    EXPECT_FALSE(fs::exists(t.dir.file("overlay_toolchain/argv")));
    EXPECT_EQ(psx_bios_registry_seeded_count(), keep.count);
  }
}

// The program, told to run its BIOS from a module: each refused cached module is deleted
// and, with no toolchain beside the program to build another, the linked translation
// boots the game to the same picture.
TEST(BiosModuleProgram, RefusedModulesLeaveTheBiosToTheLinkedTranslation) {
  TempDir fakes;
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  const std::vector<std::string> frames = {"PSX_FRAME_LIMIT=60", "PSX_OVERLAY_AUTOCOMPILE_OFF=1"};
  auto run = [&](const std::string &name, std::vector<std::string> env, std::string *out) {
    env.insert(env.end(), frames.begin(), frames.end());
    env.push_back("PSX_FRAME_PNG=" + tree.file(name + ".png"));
    EXPECT_EQ(tree.run({"--headless"}, out, env), 0) << *out;
    return psx_test_read_text(tree.file(name + ".png"));
  };
  std::string out;
  const std::string linked = run("linked", {}, &out);
  const std::string so = cache_path(tree.path());
  const std::string corrupt = fakes.file("corrupt.so");
  std::ofstream(corrupt, std::ios::binary) << std::string(4096, '\x5A');
  const struct {
    const char *what;
    std::string module, reason;
  } cases[] = {
      {"corrupt", corrupt, "not a loadable module (not an x86-64 ELF shared object)"},
      {"abi", fake_module(fakes, "abi.so", {"ABI=2"}), "ABI tag 00000002 != host " + hex8(kBiosModuleAbi)},
      {"hash", fake_module(fakes, "hash.so", {"HASH=0x0BADC0DEu"}), "codegen hash 0badc0de != host "},
      {"image", fake_module(fakes, "image.so", {"IMAGE_CRC=0x12345678u"}), "module built for another image"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    plant(c.module, so);
    EXPECT_EQ(run(c.what, {"PSX_BIOS_MODULE=1"}, &out), linked);
    EXPECT_TRUE(has(out, "psx_bios_module: cached module " + so + " rejected: " + c.reason)) << out;
    EXPECT_TRUE(has(out, "no overlay toolchain beside the executable (or no compiler); the built-in translation "
                         "runs it"))
        << out;
    EXPECT_FALSE(has(out, "runs from its native module")) << out;
    EXPECT_FALSE(fs::exists(so));
  }
}

// The sample BIOS built into a module by the real toolchain (at -O0: the build is a test
// of the path, not of the code's speed), loaded, and booting the game with the linked
// translation's trace: the same interrupts taken, interpreted instructions, guest time,
// waits skipped and picture; the next run loads it from the cache.
TEST(BiosModuleProgram, SampleBiosBuiltLoadedAndRunNativelyWithTheSameBootTrace) {
  RegistryKeep keep;
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  fs::create_directory_symlink(psx_test_build_dir() + "/overlay_toolchain", tree.file("overlay_toolchain"));
  auto run = [&](const std::string &name, std::vector<std::string> env, std::string *out) {
    env.insert(env.end(), {"PSX_FRAME_LIMIT=120", "PSX_OVERLAY_AUTOCOMPILE_OFF=1", "PSX_BIOS_MODULE_OPT=0",
                           "PSX_FRAME_PNG=" + tree.file(name + ".png")});
    EXPECT_EQ(tree.run({"--headless"}, out, env), 0) << *out;
    return psx_test_read_text(tree.file(name + ".png"));
  };
  // The lines that tell the boot apart, without the host's timing.
  auto trace = [](const std::string &out) {
    std::string t;
    for (const char *key : {"tty: ", "vertical blank interrupts taken", "s of guest time in", "waits skipped"}) {
      for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
        const size_t start = out.rfind('\n', at) + 1;
        std::string line = out.substr(start, out.find('\n', at) - start);
        if (has(line, "real time")) line = line.substr(0, line.find(" in ")) + line.substr(line.find("; idle"));
        t += line + "\n";
      }
    }
    return t;
  };
  std::string linked_out, built_out, cached_out;
  const std::string linked = run("linked", {}, &linked_out);
  const std::string built = run("built", {"PSX_BIOS_MODULE=1"}, &built_out);
  const std::string so = cache_path(tree.path());
  ASSERT_TRUE(has(built_out, "psx_bios_module: building OPENBIOS backend from ")) << built_out;
  ASSERT_TRUE(has(built_out, "PSX_BIOS_MODULE_PUBLISHED " + so)) << built_out;
  EXPECT_TRUE(has(built_out, "psx_bios_module: loaded " + so + " (OPENBIOS, CRC " + hex8(sample_crc()) + ")"))
      << built_out;
  EXPECT_TRUE(has(built_out, "BIOS OPENBIOS runs from its native module")) << built_out;
  EXPECT_EQ(built, linked) << "the same picture";
  EXPECT_FALSE(trace(linked_out).empty());
  EXPECT_EQ(trace(built_out), trace(linked_out));

  const std::string cached = run("cached", {"PSX_BIOS_MODULE=1"}, &cached_out);
  EXPECT_FALSE(has(cached_out, "building OPENBIOS")) << cached_out;
  EXPECT_TRUE(has(cached_out, "BIOS OPENBIOS runs from its native module")) << cached_out;
  EXPECT_EQ(cached, linked);
  EXPECT_EQ(trace(cached_out), trace(linked_out));

  // The module's backend runs its own code: its dispatch entry lies in the module file,
  // not in the program's linked translation.
  char error[256] = "";
  PsxBiosBackend *b = psx_bios_module_load(so.c_str(), error, sizeof error);
  ASSERT_NE(b, nullptr) << error;
  EXPECT_NE(b, psx_bios_bundled());
  EXPECT_EQ(b->image->bundled, 0u);
  Dl_info info = {};
  ASSERT_TRUE(dladdr(reinterpret_cast<void *>(b->dispatch), &info));
  Dl_info program = {};
  ASSERT_TRUE(dladdr(reinterpret_cast<void *>(psx_bios_bundled()->dispatch), &program));
  EXPECT_NE(info.dli_fbase, program.dli_fbase);
  EXPECT_TRUE(has(info.dli_fname, "/proc/self/fd/")) << info.dli_fname;
}

}  // namespace
