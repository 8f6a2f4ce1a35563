// Shared pieces of the fuzz targets: a private folder for the inputs that parsers read
// from files, and the check that stops the run when a parser breaks a promise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A folder of this process's own, made on first use and removed at exit.
const std::string &fuzz_dir();
// Writes the bytes to fuzz_dir()/name (folders made as needed) and returns the path.
std::string fuzz_write(const std::string &name, const uint8_t *data, size_t size);
std::string fuzz_write(const std::string &name, const std::string &bytes);
std::string fuzz_read(const std::string &path);

// Stops the run (abort, which libFuzzer reports with the input) when a promise is broken.
[[noreturn]] void fuzz_broken(const char *file, int line, const char *what);
#define FUZZ_CHECK(cond)                                       \
  do {                                                         \
    if (!(cond)) fuzz_broken(__FILE__, __LINE__, #cond);        \
  } while (0)
