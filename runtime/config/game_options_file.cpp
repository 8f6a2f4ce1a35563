// Reader of game_options.toml: [[option]] tables into GameOption records.
#include "runtime/config/game_options_file.h"

#include <fmt/format.h>

#include <stdexcept>

#include "runtime/config/hex_fields.h"
#include "runtime/config/toml_access.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

// Builds the list one [[option]] table at a time and throws on the first bad entry, so a caller
// gets the whole list or an exception. The name is read before the other keys because their error
// messages quote it.
GameOptions load_game_options(const fs::path &file) {
  GameOptions options;
  std::error_code ec;
  // The error_code overload keeps a failed status lookup from throwing; such a path counts as
  // missing.
  if (file.empty() || !fs::exists(fs::status(file, ec))) return options;
  toml::value root = toml_parse_file(file);
  const toml::array *list = toml_array(root, "option");
  if (!list) return options;
  for (const toml::value &e : *list) {
    GameOption o;
    o.name = toml_string(e, "name");
    o.addr = toml_hex(e, "addr", fmt::format("game_options [[option]] '{}' addr", o.name));
    // The whole integer is checked: 2^32 + 1 is not a size of 1.
    int64_t size = toml_int(e, "size");
    if (size != 1 && size != 2)
      throw std::runtime_error(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size));
    o.size = (int32_t)size;
    if (e.contains("init_store_pc"))
      o.init_store_pc = toml_hex(e, "init_store_pc", fmt::format("game_options '{}' init_store_pc", o.name));
    // max = 3 alone gives the range 0 to 3; without max, has_range stays false.
    if (e.contains("max")) {
      o.max = toml_int(e, "max");
      o.min = e.contains("min") ? toml_int(e, "min") : 0;
      if (o.max < o.min)
        throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min));
      o.has_range = true;
    }
    options.push_back(std::move(o));
  }
  return options;
}

}  // namespace PSXVarnV4
