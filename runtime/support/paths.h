// Path rules shared by every layer: absolute-path tests, resolution against a base
// folder, existence without throwing, paths made relative to a folder, and the byte-wise
// upper case file and disc names are compared in. Filesystem query errors never reach
// the caller unless a function says it throws.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace PSXVarnV4 {

// The Windows rule: a UNC name (two separators then a name), or a drive letter with a
// colon followed by a separator. "/" and "\" both count as separators. Pure: tested on
// strings, and the rule of host_path_is_absolute on Windows builds.
bool windows_path_is_absolute(std::string_view path);

// Whether a path is absolute on this host (POSIX: it starts at the root).
bool host_path_is_absolute(const std::filesystem::path &path);

// The path unchanged (error cleared) when absolute, else its absolute form against the
// current folder, reporting through `ec`.
std::filesystem::path host_absolute(const std::filesystem::path &path, std::error_code &ec);

// `path` when absolute, else `base` / `path` made absolute (throws on failure).
std::filesystem::path host_resolve(const std::filesystem::path &base, const std::filesystem::path &path);

// Whether a file system object of any type exists; status errors count as "no".
bool host_path_exists(const std::filesystem::path &path);

// Upper case by C toupper, byte by byte: how file and disc names are compared.
std::string upper_c(std::string_view text);

// `path` relative to `folder` when it is absolute and lies inside it (compared on
// weakly canonical forms); otherwise `path` unchanged.
std::filesystem::path relative_to_folder(const std::filesystem::path &path, const std::filesystem::path &folder);

// Whether the existing `path`, every link on it followed, lies inside `folder` (its own
// links followed too): a link that leaves the folder does not. False when either cannot
// be resolved.
bool path_stays_inside(const std::filesystem::path &path, const std::filesystem::path &folder);

}  // namespace PSXVarnV4
