// The fuzz targets' folder and promise check.
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/platform/plat_files.h"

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

// One open, write and close: a stream's buffer, and the folders made again for every
// input, cost the targets with small inputs more than their parsers do.
static bool write_whole(const std::string &path, const uint8_t *data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
  return ::close(fd) == 0 && done == size;
}

std::string fuzz_write(const std::string &name, const uint8_t *data, size_t size) {
  const std::string path = fuzz_dir() + "/" + name;
  if (!write_whole(path, data, size)) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (!write_whole(path, data, size)) fuzz_broken(__FILE__, __LINE__, "the input could be written");
  }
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
