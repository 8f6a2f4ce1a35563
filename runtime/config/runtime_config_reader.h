// Reader of the runtime tables of a game.toml document (used by the game configuration
// loader and its quality presets).
#pragma once
#include <filesystem>
#include <toml.hpp>

#include "runtime/config/runtime_config.h"

namespace PSXVarnV4 {

// The runtime record of a whole document; absent tables and keys keep the defaults.
// Throws std::runtime_error naming the table, key and value for a refused value, and
// the TOML library's errors for wrong types and missing required keys.
RuntimeConfig parse_runtime_block(const toml::value &root, const std::filesystem::path &project_root);

// The [video], [audio] and [controller] share of parse_runtime_block.
void runtime_read_video(const toml::value &video, const std::filesystem::path &project_root, RuntimeConfig &rc);
void runtime_read_audio(const toml::value &audio, RuntimeConfig &rc);
void runtime_read_controller(const toml::value &controller, RuntimeConfig &rc);

}  // namespace PSXVarnV4
