// Runtime path resolution: the executable's folder, absolute-path tests, the upward
// folder search, the remembered BIOS and disc paths, the open-file prompt and the
// disc roster index. Filesystem query errors never reach the caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/plat_dialog.h"
#include "runtime/support/paths.h"

// Longest module file name the executable's folder is taken from; a name that fills the
// buffer is taken as truncated.
constexpr size_t kExeModuleNameCap = 1040;

// The executable's folder: from the module file name, else $APPIMAGE, else argv0, else ".".
std::filesystem::path exe_dir_from_argv(const char *argv0);
// The same choice over given sources: `module_len` is the length the system reported
// for `module_name` (null when the query failed); `appimage` and `argv0` may be null.
std::filesystem::path runtime_exe_dir_from_sources(const char *module_name, size_t module_len, const char *appimage,
                                           const char *argv0);

// `path` unchanged when empty, else resolved against the executable's folder.
std::filesystem::path runtime_paths_anchor_on_exe_dir(const char *argv0, const std::filesystem::path &path);

// The first folder from `start` towards the root that holds `relative`; empty when none.
std::filesystem::path runtime_paths_find_upward(const std::filesystem::path &start, const std::filesystem::path &relative);

// An existing runtime file by name: as given, beside the executable, or in a folder
// above it; absolute, or empty when not found.
std::filesystem::path resolve_existing_runtime_path(const char *name, const char *argv0);

// The one-line remembered-path files ("bios.cfg", "disc.cfg") beside the executable.
std::filesystem::path runtime_paths_sidecar_cfg(const char *argv0, const char *name);
std::filesystem::path read_cached_path(const char *argv0, const char *name);
void runtime_paths_write_cached(const char *argv0, const char *name, const std::filesystem::path &path);

// The fixed filters of the two launch prompts.
const std::vector<PlatFileFilter> &runtime_paths_disc_image_filters();
const std::vector<PlatFileFilter> &runtime_paths_bios_image_filters();

// Asks the user for a file (`option` is the command-line option that supplies it
// instead, for the headless notice). True with `out` set when a file was chosen.
bool runtime_paths_pick_file(const char *title, const std::vector<PlatFileFilter> &filters, std::filesystem::path &out,
                       const char *option);

// Index of the roster entry whose stem matches the disc's (letter case ignored), or -1.
int32_t runtime_paths_roster_index_for_disc(const std::vector<std::filesystem::path> &roster, const std::filesystem::path &disc);
