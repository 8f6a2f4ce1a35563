// The fuzz targets' folder and promise check.
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/platform/files.h"

namespace fs = std::filesystem;

namespace {
struct FuzzDir {
  std::string path = plat_make_temp_dir("psxvarn-fuzz-");
  ~FuzzDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};
}  // namespace

const std::string &fuzz_dir() {
  static FuzzDir dir;
  if (dir.path.empty()) fuzz_broken(__FILE__, __LINE__, "a temporary folder could be made");
  return dir.path;
}

std::string fuzz_write(const std::string &name, const uint8_t *data, size_t size) {
  const std::string path = fuzz_dir() + "/" + name;
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write((const char *)data, (std::streamsize)size);
  if (!out) fuzz_broken(__FILE__, __LINE__, "the input could be written");
  return path;
}

std::string fuzz_write(const std::string &name, const std::string &bytes) {
  return fuzz_write(name, (const uint8_t *)bytes.data(), bytes.size());
}

std::string fuzz_read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void fuzz_broken(const char *file, int line, const char *what) {
  std::fprintf(stderr, "%s:%d: promise broken: %s\n", file, line, what);
  std::abort();
}
