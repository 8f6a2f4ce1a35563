// Folder helpers of the configuration loaders: the project root against which
// relative paths of game.toml and BIOS profiles resolve, and paths made relative.
#pragma once
#include <filesystem>

namespace PSXVarnV4 {

// The project root for a configuration file: its folder when it holds the packaged
// licence marker ("licenses/psxvarn-LICENSE"), else the first of that folder and up to
// seven above it holding ".gitignore", ".git" or "CMakeLists.txt", else its folder.
// File system errors other than "not found" are thrown (std::filesystem::filesystem_error).
std::filesystem::path find_project_root(const std::filesystem::path &config_path);

}  // namespace PSXVarnV4
