// Derived discs built by the trusted xdelta3 decoder at install: the verified image in
// the mods cache under the plan's fingerprint (the user's image untouched), a cache entry
// trusted only while its content still matches, and every failure with its own text, no
// cache entry and no temporary file left: a corrupt patch, a patch that fails its
// checksum, a missing decoder, a decoder that writes a short file or far too much (stopped
// at the declared size), a wrong output digest; and a killed build's output goes at the next.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/plat_process.h"
#include "tests/support/child_processes.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;

namespace {

std::string bytes_of(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sha_of(const fs::path &p) { return fingerprint_text(bytes_of(p)); }

std::vector<std::string> folder(const fs::path &p) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(p, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class DerivedDisc : public ::testing::Test {
 protected:
  TempDir dir;
  DiscManifest disc;
  std::string xdelta, source, target_bytes;
  fs::path patch;
  ModResolution plan;
  void SetUp() override {
    xdelta = plat_find_on_path("xdelta3");
    if (xdelta.empty()) GTEST_SKIP() << "xdelta3 is not installed (scripts/setup installs it)";
    psx_test_build_disc({"image", dir.file("user.bin"), "--no-samples", "--root-fill", "2"}, &disc);
    source = bytes_of(disc.image);
    // The derived image: the volume identifier changed and one sector more.
    target_bytes = source;
    target_bytes.replace(16 * 2352 + 24 + 40, 7, "DERIVED");
    target_bytes += std::string(2352, '\x07');
    psx_test_write_file(dir.file("target.bin"), target_bytes);
    patch = dir.file("pkg/d.vcdiff");
    fs::create_directories(patch.parent_path());
    int status = -1;
    std::string why;
    ASSERT_EQ(plat_spawn_lines({xdelta, "-e", "-f", "-s", disc.image, dir.file("target.bin"), patch.string()}, {},
                               [](const std::string &) {}, &status, &why),
              1)
        << why;
    ASSERT_EQ(status, 0);
    RuntimeMods &s = mod_runtime_state();
    s.manager.set_root(dir.file("mods"));
    s.initialized = true;
    s.disc_path = disc.image;
    s.derived_disc_path.clear();
    plan = ModResolution();
    plan.ok = true;
    plan.fingerprint = std::string(64, 'c');
    plan.derived_discs.push_back(
        {"vcdiff", patch, sha_of(patch), target_bytes.size(), fingerprint_text(target_bytes), "legacy.pkg"});
    setenv("PSXVARN_XDELTA3", xdelta.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PSXVARN_XDELTA3");
    RuntimeMods &s = mod_runtime_state();
    s.plan = ModResolution();
    s.initialized = false;
    s.disc_path.clear();
    s.derived_disc_path.clear();
    s.manager.set_root({});
  }
  fs::path cached() const { return fs::path(dir.file("mods/cache")) / (std::string(64, 'c') + ".bin"); }
  // Installs `p`: true, or false with the runtime's message in *error.
  bool install(const ModResolution &p, std::string *error, std::string *printed = nullptr) {
    testing::internal::CaptureStdout();
    const bool ok = mod_runtime_install_plan(p, false, false, error);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return ok;
  }
};

}  // namespace

TEST_F(DerivedDisc, TheDecodedImageIsCachedAndMountedInsteadOfTheUsers) {
  std::string error, out;
  ASSERT_TRUE(install(plan, &error, &out)) << error;
  EXPECT_EQ(out, "psxvarn: building derived disc for legacy.pkg...\npsxvarn: cached derived disc " + cached().string() +
                     "\n");
  EXPECT_EQ(mod_runtime_effective_disc_path(), cached());
  EXPECT_EQ(bytes_of(cached()), target_bytes);
  EXPECT_EQ(bytes_of(disc.image), source) << "the user's image is never written";
  EXPECT_EQ(folder(dir.file("mods/cache")), std::vector<std::string>{cached().filename().string()});
  // The next launch finds it without decoding.
  ASSERT_TRUE(install(plan, &error, &out)) << error;
  EXPECT_EQ(out, "");
  // A cache entry damaged since (same size) is not trusted: it is built again.
  {
    std::fstream f(cached(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.put('\x55');
  }
  ASSERT_TRUE(install(plan, &error, &out)) << error;
  EXPECT_NE(out.find("building derived disc"), std::string::npos);
  EXPECT_EQ(bytes_of(cached()), target_bytes);
}

TEST_F(DerivedDisc, TheRawImageBehindACueSheetIsTheSource) {
  const std::string bin = dir.file("my disc.bin");
  fs::copy_file(disc.image, bin);
  psx_test_write_file(dir.file("sheet.cue"), "FILE \"my disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  mod_runtime_state().disc_path = dir.file("sheet.cue");
  std::string error;
  ASSERT_TRUE(install(plan, &error)) << error;
  EXPECT_EQ(bytes_of(cached()), target_bytes);
  psx_test_write_file(dir.file("empty.cue"), "REM nothing\n");
  mod_runtime_state().disc_path = dir.file("empty.cue");
  EXPECT_EQ(mod_raw_image_path(), fs::path());
  EXPECT_EQ(mod_runtime_state().last_error, "disc CUE has no source file: " + dir.file("empty.cue"));
}

TEST_F(DerivedDisc, FailuresLeaveNoCacheEntryAndThePreviousPlan) {
  // A decoder that exits 0 after writing a short image.
  const std::string fake = dir.file("fake-xdelta3");
  psx_test_write_file(fake, "#!/bin/sh\nprintf short\n");
  chmod(fake.c_str(), 0755);
  // One that would write far more than the declared size, and then say it got through:
  // it is stopped at the declared size (its output is held in the pipe until then).
  const std::string endless = dir.file("endless-xdelta3");
  psx_test_write_file(endless, "#!/bin/sh\nhead -c " + std::to_string(target_bytes.size() + (4 << 20)) +
                                   " /dev/zero\ntouch \"" + dir.file("got-through") + "\"\n");
  chmod(endless.c_str(), 0755);
  psx_test_write_file(dir.file("corrupt.vcdiff"), "\xd6\xc3\xc4\x00 this is not a patch");
  struct Case {
    const char *what;
    std::function<void(ModResolution &)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"corrupt patch",
       [&](ModResolution &p) {
         p.derived_discs[0].patch = dir.file("corrupt.vcdiff");
         p.derived_discs[0].patch_sha256 = sha_of(dir.file("corrupt.vcdiff"));
       },
       "trusted xdelta3 decoder failed with exit code 1"},
      {"patch checksum", [](ModResolution &p) { p.derived_discs[0].patch_sha256 = std::string(64, '0'); },
       "legacy.pkg: derived-disc patch checksum failed"},
      {"missing decoder", [](ModResolution &) { setenv("PSXVARN_XDELTA3", "/nonexistent/xdelta3", 1); },
       "this mod needs the trusted xdelta3 decoder, but it is missing: /nonexistent/xdelta3"},
      {"short output", [&](ModResolution &) { setenv("PSXVARN_XDELTA3", fake.c_str(), 1); },
       "legacy.pkg: derived disc has the wrong output size"},
      {"endless output", [&](ModResolution &) { setenv("PSXVARN_XDELTA3", endless.c_str(), 1); },
       "legacy.pkg: derived disc has the wrong output size"},
      {"output digest", [](ModResolution &p) { p.derived_discs[0].output_sha256 = std::string(64, '1'); },
       "legacy.pkg: derived disc checksum failed"},
  };
  for (const Case &c : cases) {
    setenv("PSXVARN_XDELTA3", xdelta.c_str(), 1);
    ModResolution p = plan;
    c.change(p);
    mod_runtime_state().plan.fingerprint = "previous";
    std::string error;
    EXPECT_FALSE(install(p, &error)) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
    EXPECT_EQ(mod_runtime_state().plan.fingerprint, "previous") << c.what;
    EXPECT_TRUE(folder(dir.file("mods/cache")).empty()) << c.what << ": no cache entry, no temporary file";
    EXPECT_EQ(bytes_of(disc.image), source) << c.what;
  }
  EXPECT_FALSE(fs::exists(dir.file("got-through"))) << "the decoder was stopped at the declared size";
}

// The temporary output of a build at work is kept; one a killed build left goes at the
// next build.
TEST_F(DerivedDisc, AKilledBuildsTemporaryOutputGoesAtTheNextBuild) {
  const fs::path cache = dir.file("mods/cache");
  fs::create_directories(cache);
  std::string error;
  const fs::path live = cache / (std::string(64, 'd') + ".tmp.1");
  const int held = plat_work_create(live.string(), false, &error);
  ASSERT_GE(held, 0) << error;
  // Killed while it writes the image: writing past its file size limit ends the process.
  const ChildResult killed = run_child([&] {
    const rlim_t half = target_bytes.size() / 2;
    const struct rlimit limit = {half, half};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string why;
    mod_runtime_install_plan(plan, false, false, &why);
  });
  ASSERT_TRUE(killed.signaled) << killed.err;
  EXPECT_EQ(killed.signal, SIGXFSZ);
  auto temporaries = [&] {
    std::vector<std::string> names;
    for (const std::string &n : folder(cache))
      if (n.find(".tmp.") != std::string::npos) names.push_back(n);
    return names;
  };
  ASSERT_EQ(temporaries().size(), 2u) << "the killed build left its output";
  ASSERT_TRUE(install(plan, &error)) << error;
  EXPECT_EQ(bytes_of(cached()), target_bytes);
  EXPECT_EQ(temporaries(), std::vector<std::string>{live.filename().string()}) << "the held one stays";
  ::close(held);
}
