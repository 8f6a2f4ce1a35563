// The game options file (game_options.toml): which option values living only in guest
// RAM are kept across runs, where they live, how wide they are and which are valid.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXVarnV4 {

struct GameOption {
  std::string name;
  uint32_t addr = 0;
  int32_t size = 1;            // bytes, 1 or 2
  uint32_t init_store_pc = 0;  // 0 when not given
  bool has_range = false;
  int64_t min = 0;
  int64_t max = 0;
  bool operator==(const GameOption &) const = default;
};

using GameOptions = std::vector<GameOption>;

// The options in file order; empty for an empty path, a missing file or a file without
// [[option]]. Throws (std::runtime_error, or the TOML library's error) for anything it
// cannot accept, never returning part of a list.
GameOptions load_game_options(const std::filesystem::path &file);

}  // namespace PSXVarnV4
