// Writing and reading whole files in the settings tests.
#pragma once
#include <fstream>
#include <string>

#include "tests/support/test_support.h"

inline void put(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string slurp(const std::string &path) {
  std::vector<uint8_t> b = psx_test_read_file(path);
  return std::string(b.begin(), b.end());
}
