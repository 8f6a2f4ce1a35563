// BIOS file names: a user's BIOS setting turned into a file (as given, a file of the same
// console model beside it or in a "bios" folder next to it, or one found walking up from
// the executable's folder). The model token of SCPH-1001.bin is "1001", of
// Japan-SCPH1001.BIN "SCPH1001": the upper-case stem after its last "-".
#pragma once
#include <filesystem>
#include <string>

namespace PSXVarnV4 {

std::string bios_model_token(const std::filesystem::path &path);
// A ".bin" or ".rom" file (any case) whose model token is `token` (not empty).
bool bios_name_matches(const std::filesystem::path &entry, const std::string &token);
// The file itself when it exists (and is no folder), else the first file of its model
// in its folder, then in the "bios" folder beside it; else `path` unchanged.
std::filesystem::path resolve_bios_rom(const std::filesystem::path &path);

}  // namespace PSXVarnV4

// The BIOS file a setting names: empty for an empty setting; an existing path made
// absolute; a model match beside it; an absolute path as it stands; else searched upward
// from the executable's folder (the path itself, a model match, then under
// "psxvarn-v4"); else the setting unchanged. Never fails; the caller checks existence.
std::filesystem::path bios_paths_resolve(const char *setting, const char *argv0);
