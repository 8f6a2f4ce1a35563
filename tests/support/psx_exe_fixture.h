// PS-X EXE images made by tests: a header with the given layout and a payload.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

struct PsxExeLayout {
  uint32_t entry_pc = 0x80010000;
  uint32_t load_address = 0x80010000;
  uint32_t text_size = 0x800;
  uint32_t bss_start = 0;
  uint32_t bss_size = 0;
};

inline void psx_exe_put32(std::vector<uint8_t> &b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; i++) b[off + i] = (uint8_t)(v >> (8 * i));
}

// The header and `text_size` payload bytes (zero unless `payload` gives them).
inline std::vector<uint8_t> psx_exe_image(const PsxExeLayout &l, const std::vector<uint8_t> &payload = {}) {
  std::vector<uint8_t> b(2048 + (size_t)l.text_size, 0);
  std::memcpy(b.data(), "PS-X EXE", 8);
  psx_exe_put32(b, 0x10, l.entry_pc);
  psx_exe_put32(b, 0x18, l.load_address);
  psx_exe_put32(b, 0x1C, l.text_size);
  psx_exe_put32(b, 0x28, l.bss_start);
  psx_exe_put32(b, 0x2C, l.bss_size);
  if (!payload.empty()) std::memcpy(b.data() + 2048, payload.data(), std::min(payload.size(), (size_t)l.text_size));
  return b;
}

inline void psx_exe_write(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
}
