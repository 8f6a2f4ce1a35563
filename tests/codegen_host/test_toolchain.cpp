// The toolchain pack: a download served by a loopback HTTP server is installed only when
// its SHA-256 matches the pin (a tampered pack, or a build without a pin, is refused
// before anything is extracted); the installer's cache layout and what it never
// touches; the update check; and a failing pack outside the cache reported, not moved.
#include <filesystem>

#include "runtime/support/sha256.h"
#include "tests/codegen_host/host_fixture.h"
#include "tests/codegen_host/http_server.h"
#include "tests/support/disc_fixture.h"

namespace fs = std::filesystem;

static const char kDownloadPath[] =
    "/BrasswickToolKit/Brasswick-Toolchains/releases/latest/download/cmake-clang-v1-linux-x64.zip";

class CodegenToolchain : public CodegenHostTest {
 protected:
  std::string base() const { return dir.file("cache/kestrom"); }
  int ensure(int mode, std::string *error) {
    char buf[256] = {};
    const int ok = host_ensure_toolchain_with_progress(mode, nullptr, buf, sizeof buf, nullptr, nullptr);
    *error = buf;
    return ok;
  }
};

TEST_F(CodegenToolchain, PinnedDownloadInstallsAndTamperedIsRefused) {
  const std::string root = make_project();
  apply(root);
  const std::string zip = pack_zip("1.0.14 beta/2", "cmake-clang-v1");
  const std::string pin = psx_test_sha256_hex(zip.data(), zip.size());
  // A folder of the user's own in the cache base, which no install may remove.
  psx_test_write_file(base() + "/notes/keep.txt", "mine\n");
  {
    LoopbackHttpServer server({{kDownloadPath, zip}});
    host_set_pack_source(server.base().c_str(), server.base().c_str(), pin.c_str());
    std::string error;
    ASSERT_EQ(ensure(2, &error), 1) << error;
    EXPECT_EQ(server.requests(), 1);
  }
  const std::string pack = base() + "/1.0.14_beta_2";
  EXPECT_TRUE(fs::is_regular_file(pack + "/bin/cmake"));
  EXPECT_TRUE(fs::is_symlink(base() + "/latest"));
  EXPECT_EQ(fs::weakly_canonical(base() + "/latest"), fs::weakly_canonical(pack));
  EXPECT_EQ(g_host.cli_toolchain_bin, pack + "/bin");
  EXPECT_EQ(psx_test_read_text(root + "/toolchain/.psxvarn-bin"), pack + "/bin\n");
  EXPECT_TRUE(host_toolchain_is_ready());

  // A newer pack replaces the older one the installer made, never the user's folder.
  const std::string newer = pack_zip("1.0.15", "");
  {
    LoopbackHttpServer server({{kDownloadPath, newer}});
    host_set_pack_source(server.base().c_str(), server.base().c_str(),
                                         psx_test_sha256_hex(newer.data(), newer.size()).c_str());
    std::string error;
    ASSERT_EQ(ensure(2, &error), 1) << error;
  }
  EXPECT_TRUE(fs::is_regular_file(base() + "/1.0.15/bin/cmake"));
  EXPECT_FALSE(fs::exists(pack));
  EXPECT_EQ(psx_test_read_text(base() + "/notes/keep.txt"), "mine\n");

  // Tampered bytes under the same pin: refused, nothing extracted, nothing left behind.
  std::string tampered = pack_zip("6.6.6", "");
  {
    LoopbackHttpServer server({{kDownloadPath, tampered}});
    host_set_pack_source(server.base().c_str(), server.base().c_str(), pin.c_str());
    std::string error;
    EXPECT_EQ(ensure(2, &error), 0);
    EXPECT_EQ(error, "Downloaded toolchain does not match the pinned SHA-256; it was not installed.");
    EXPECT_EQ(server.requests(), 1);
  }
  EXPECT_FALSE(fs::exists(base() + "/6.6.6"));
  for (const fs::path &e : psx_test_folder_entries(base()))
    EXPECT_TRUE(e.filename() == "1.0.15" || e.filename() == "latest" || e.filename() == "notes") << e;

  // A build without a pin downloads nothing.
  {
    LoopbackHttpServer server({{kDownloadPath, zip}});
    host_set_pack_source(server.base().c_str(), server.base().c_str(), "");
    std::string error;
    EXPECT_EQ(ensure(2, &error), 0);
    EXPECT_EQ(error, "Toolchain download refused: this build pins no SHA-256 for the pack.");
    EXPECT_EQ(server.requests(), 0);
  }
}

TEST_F(CodegenToolchain, ZipInstallFromNestedFolderAndLatestTag) {
  const std::string root = make_project();
  apply(root);
  TempDir zips;
  psx_test_write_file(zips.file("deep.zip"), pack_zip("latest", "outer/inner"));
  std::string error;
  ASSERT_TRUE(host_install_toolchain_from_zip(zips.file("deep.zip"), nullptr, nullptr, &error)) << error;
  EXPECT_TRUE(fs::is_regular_file(base() + "/offline/bin/cmake"));  // "latest" is no tag
  // Mode 0 never downloads: with the pack installed it is ready (it has no version).
  host_setenv("KESTROM_TOOLCHAIN_MIN_VERSION", "off");
  LoopbackHttpServer server(std::map<std::string, std::string>{});
  host_set_pack_source(server.base().c_str(), server.base().c_str(), std::string(64, '0').c_str());
  EXPECT_EQ(ensure(0, &error), 1) << error;
  EXPECT_EQ(server.requests(), 0);
  // A zip without bin/cmake.
  psx_test_write_file(zips.file("empty.zip"), pack_zip("", "x").substr(0, 0));
  EXPECT_FALSE(host_install_toolchain_from_zip(zips.file("empty.zip"), nullptr, nullptr, &error));
}

TEST_F(CodegenToolchain, UpdateCheck) {
  const std::string root = make_project();
  apply(root);
  write_pack(root + "/toolchain", "1.0.14");
  LoopbackHttpServer server({{std::string("/repos/BrasswickToolKit/Brasswick-Toolchains/releases/latest"),
                              "{\"url\":\"x\",\"tag_name\":\"v1.0.15\",\"name\":\"n\"}"}});
  host_set_pack_source(server.base().c_str(), server.base().c_str(), "");
  char current[64], latest[64];
  EXPECT_EQ(host_toolchain_update_available(current, sizeof current, latest, sizeof latest), 0);
  EXPECT_EQ(server.requests(), 0);  // a build without a pinned pack asks nobody
  host_set_pack_source(nullptr, nullptr, std::string(64, 'a').c_str());
  EXPECT_EQ(host_toolchain_update_available(current, sizeof current, latest, sizeof latest), 1);
  EXPECT_STREQ(current, "1.0.14");
  EXPECT_STREQ(latest, "v1.0.15");
  EXPECT_EQ(server.requests(), 1);
  host_setenv("KESTROM_TOOLCHAIN_SKIP_UPDATE", "1");
  EXPECT_EQ(host_toolchain_update_available(current, sizeof current, latest, sizeof latest), 0);
  EXPECT_EQ(server.requests(), 1);  // no network at all
  host_setenv("KESTROM_TOOLCHAIN_SKIP_UPDATE", "0");
  write_pack(root + "/toolchain", "v1.0.15");
  EXPECT_EQ(host_toolchain_update_available(current, sizeof current, latest, sizeof latest), 0);
  EXPECT_EQ(server.requests(), 2);
}

TEST_F(CodegenToolchain, FailingPackOutsideTheCacheIsReportedNotMoved) {
  const std::string root = make_project();
  apply(root);
  const std::string mine = dir.file("my-tools");
  write_pack(mine, "1.0.14", /*broken=*/true);
  host_setenv("KESTROM_TOOLCHAIN_DIR", mine);
  host_toolchain_is_ready();
  EXPECT_TRUE(fs::is_regular_file(mine + "/bin/cmake"));
  EXPECT_FALSE(fs::exists(mine + ".broken"));
  ASSERT_NE(host_toolchain_repair_note(), nullptr);
  EXPECT_STREQ(host_toolchain_repair_note(),
               "Portable toolchain is installed but cannot compile/link (path or library error). Redownload the "
               "latest pack.");
  // One the installer made in its cache is set aside as .broken.
  host_setenv("KESTROM_TOOLCHAIN_DIR", "");
  TempDir zips;
  psx_test_write_file(zips.file("p.zip"), pack_zip("1.0.20", ""));
  std::string error;
  ASSERT_TRUE(host_install_toolchain_from_zip(zips.file("p.zip"), nullptr, nullptr, &error)) << error;
  psx_test_write_file(base() + "/1.0.20/bin/clang", "#!/bin/sh\nexit 1\n");
  fs::remove(root + "/toolchain");
  fs::remove(base() + "/latest");
  host_toolchain_is_ready();
  EXPECT_TRUE(fs::exists(base() + "/1.0.20.broken/bin/cmake"));
  EXPECT_FALSE(fs::exists(base() + "/1.0.20"));
}
