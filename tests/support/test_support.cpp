// Test helpers: locations of the build, guest programs and fixtures; temp folders.
#include "tests/support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/platform/files.h"

std::string psx_test_build_dir() {
  const char *e = std::getenv("PSX_BUILD_DIR");
  return e && e[0] ? e : PSX_TEST_BUILD_DIR;
}

std::string psx_test_source_dir() { return PSX_TEST_SOURCE_DIR; }

std::string psx_test_guest_exe(const std::string &name) { return psx_test_build_dir() + "/guest/" + name + ".exe"; }

std::string psx_test_fixtures_dir() {
  const char *e = std::getenv("PSX_FIXTURES_DIR");
  std::string dir = e && e[0] ? e : PSX_TEST_FIXTURES_DIR;
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) ? dir : std::string();
}

std::vector<uint8_t> psx_test_read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TempDir::TempDir() : path_(plat_make_temp_dir("psxvarn-test-")) {}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}
