// The code-generation host's test set-up (see host_fixture.h).
#include "tests/codegen_host/host_fixture.h"

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>

#include "runtime/platform/plat_files.h"
#include "runtime/platform/plat_process.h"
#include "runtime/support/crc32.h"
#include "tests/support/disc_fixture.h"

namespace fs = std::filesystem;

const PsxCodegenConfig kTestCodegenConfig = {
    "Testgame", "CGTEST_ROOT", "CGTEST_BUILD", "CGTEST_FORCE", nullptr, nullptr, nullptr,
    "generated/GAME_dispatch.cpp", "build-release", "psxvarn", "psxvarn", nullptr, nullptr, nullptr};

void CodegenHostTest::SetUp() {
  g_host = CodegenHostState{};
  for (const char *name : {"KESTROM_TOOLCHAIN_DIR", "PSXVARN_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "KWZ_TOOLCHAIN_DIR",
                           "KESTROM_DATA_HOME", "KESTROM_PYTHON", "PYTHON", "CMAKE", "KESTROM_TOOLCHAIN_MIN_VERSION",
                           "KESTROM_TOOLCHAIN_SKIP_UPDATE", "CGTEST_ROOT", "CGTEST_BUILD", "CGTEST_FORCE"})
    host_setenv(name, "");
  host_setenv("HOME", dir.file("home"));
  host_setenv("XDG_DATA_HOME", dir.file("home/.local/share"));
  host_setenv("KESTROM_TOOLCHAIN_CACHE", dir.file("cache/kestrom"));
  host_setenv("TMPDIR", dir.file("tmp"));
  fs::create_directories(dir.file("tmp"));
  // The host writes sidecars into the working folder too: this test's own.
  fs::create_directories(dir.file("cwd"));
  if (saved_cwd_.empty()) saved_cwd_ = fs::current_path().string();
  fs::current_path(dir.file("cwd"));
}

void CodegenHostTest::TearDown() {
  g_host = CodegenHostState{};
  if (!saved_cwd_.empty()) fs::current_path(saved_cwd_);
}

std::string CodegenHostTest::make_project(const std::string &rel) {
  const std::string root = dir.file(rel);
  psx_test_write_file(root + "/game.toml", "[game]\nname = \"Testgame\"\ndiscs = [\"a.cue\", \"b.cue\"]\n");
  psx_test_write_file(root + "/psxvarn/psxvarn_cli.py",
                      "import os, sys\n"
                      "root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))\n"
                      "open(os.path.join(root, 'argv.txt'), 'w').write('\\n'.join(sys.argv[1:]) + '\\n')\n"
                      "lines = os.path.join(root, 'lines.txt')\n"
                      "if os.path.exists(lines): sys.stdout.write(open(lines).read())\n"
                      "code = os.path.join(root, 'code.txt')\n"
                      "sys.exit(int(open(code).read()) if os.path.exists(code) else 0)\n");
  return root;
}

void CodegenHostTest::apply(const std::string &root) {
  host_setenv("CGTEST_ROOT", root);
  info = PsxCodegenSlots{};
  psxvarn_codegen_host_apply(&info, &kTestCodegenConfig);
}

std::string CodegenHostTest::recorded_argv(const std::string &root) const {
  return psx_test_read_text(root + "/argv.txt");
}

static void write_exec(const std::string &path, const std::string &text) {
  psx_test_write_file(path, text);
  ::chmod(path.c_str(), 0755);
}

void write_pack(const std::string &folder, const std::string &version, bool broken) {
  write_exec(folder + "/bin/cmake", "#!/bin/sh\nexec " + plat_find_on_path("cmake") + " \"$@\"\n");
  write_exec(folder + "/bin/clang", broken ? "#!/bin/sh\nexit 1\n" : "#!/bin/sh\nexec " + plat_find_on_path("cc") + " \"$@\"\n");
  write_exec(folder + "/bin/ld.lld", "#!/bin/sh\nexit 0\n");
  if (!version.empty()) psx_test_write_file(folder + "/kestrom-toolchain.json", "{\"version\": \"" + version + "\"}\n");
}

std::string pack_zip(const std::string &version, const std::string &top) {
  TempDir staging;
  write_pack(staging.file("pack"), version);
  const std::string zip_path = staging.file("pack.zip");
  int err = 0;
  zip_t *z = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const char *name : {"bin/cmake", "bin/clang", "bin/ld.lld", "kestrom-toolchain.json"}) {
    const std::string file = staging.file(std::string("pack/") + name);
    if (!fs::exists(file)) continue;
    zip_source_t *src = zip_source_file(z, file.c_str(), 0, -1);
    const zip_int64_t at = zip_file_add(z, ((top.empty() ? "" : top + "/") + name).c_str(), src, ZIP_FL_OVERWRITE);
    zip_file_set_external_attributes(z, (zip_uint64_t)at, 0, ZIP_OPSYS_UNIX,
                                     (zip_uint32_t)((S_IFREG | (name[0] == 'b' ? 0755 : 0644)) << 16));
  }
  zip_close(z);
  const std::vector<uint8_t> bytes = psx_test_read_file(zip_path);
  return std::string(bytes.begin(), bytes.end());
}

// CRC-32 is affine over GF(2): the last four bytes are solved for the wanted value.
std::string forge_crc(uint32_t crc, size_t size) {
  std::string data(size, '\x5a');
  auto at = [&](const std::string &d) { return crc32_compute(d.data(), d.size()); };
  const uint32_t base = [&] {
    std::string d = data;
    for (size_t i = size - 4; i < size; i++) d[i] = 0;
    return at(d);
  }();
  uint32_t rows[32], picks[32];
  for (int bit = 0; bit < 32; bit++) {
    std::string d = data;
    for (size_t i = size - 4; i < size; i++) d[i] = 0;
    d[size - 4 + bit / 8] = (char)(1 << (bit % 8));
    rows[bit] = at(d) ^ base;
    picks[bit] = 1u << bit;
  }
  uint32_t want = crc ^ base, choice = 0;
  for (int col = 31, row = 0; col >= 0; col--) {
    int p = row;
    while (p < 32 && !(rows[p] >> col & 1)) p++;
    if (p == 32) continue;
    std::swap(rows[p], rows[row]);
    std::swap(picks[p], picks[row]);
    for (int r = 0; r < 32; r++)
      if (r != row && (rows[r] >> col & 1)) rows[r] ^= rows[row], picks[r] ^= picks[row];
    if (want >> col & 1) want ^= rows[row], choice ^= picks[row];
    row++;
  }
  for (int i = 0; i < 4; i++) data[size - 4 + i] = (char)(choice >> (8 * i));
  return data;
}
