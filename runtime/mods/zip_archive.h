// Checked ZIP reading for every archive the program unpacks (mod packages, toolchain
// packs): libzip decodes, and every entry is refused before anything is written when it
// is encrypted, not stored or deflated, a link, named outside the target, or too large.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXVarnV4 {

// The entry names of an archive held in memory, in directory order.
bool zip_archive_names(const std::vector<uint8_t> &bytes, std::vector<std::string> *names, std::string *error);
// Extracts every entry under `target` (which must exist); with `keep_exec`, entries whose
// Unix mode has an execute bit are written executable.
bool zip_archive_extract(const std::vector<uint8_t> &bytes, const std::filesystem::path &target, bool keep_exec,
                         std::string *error);

}  // namespace PSXVarnV4
