// Shared set-up of the code-generation host's tests: a fresh host state whose
// environment is confined to the test's folder (cache bases, temporary folder, home),
// fake project trees with a scripted SDK command line, toolchain packs as ZIP files,
// and a BIOS image forged to a chosen CRC-32.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/native/codegen_host/host_state.h"
#include "tests/support/test_support.h"

extern const PsxCodegenConfig kTestCodegenConfig;

class CodegenHostTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A project root at `rel` under the test folder: game.toml and an SDK command line
  // that records its arguments in argv.txt, prints lines.txt and exits with code.txt.
  std::string make_project(const std::string &rel = "root");
  // Runs the launcher's apply over this test's configuration (the project named by the
  // root variable).
  void apply(const std::string &root);
  std::string recorded_argv(const std::string &root) const;
  TempDir dir;
  PsxCodegenSlots info{};

 private:
  std::string saved_cwd_;
};

// A pack folder's files: bin/cmake and bin/clang wrapping the system's tools (clang
// failing when `broken`), bin/ld.lld, and the version file when `version` is not empty.
void write_pack(const std::string &folder, const std::string &version, bool broken = false);
// The ZIP of a pack whose files sit under `top` ("" for the archive root).
std::string pack_zip(const std::string &version, const std::string &top);
// `size` bytes whose CRC-32 is `crc`.
std::string forge_crc(uint32_t crc, size_t size);
