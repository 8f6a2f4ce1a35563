// Path rules shared by every layer: absolute-path tests (the host's and the Windows
// rule as a pure function), resolution against a base folder, existence without
// throwing, paths made relative to a folder, and the byte-wise upper case file and disc
// names are compared in.
#include "runtime/support/paths.h"

#include <cctype>

namespace fs = std::filesystem;

static bool is_sep(char c) { return c == '/' || c == '\\'; }

namespace PSXVarnV4 {

bool windows_path_is_absolute(std::string_view p) {
  if (p.size() >= 3 && is_sep(p[0]) && is_sep(p[1]) && !is_sep(p[2])) return true;
  // A drive: letter and colon, absolute only with a separator after it.
  if (p.size() >= 2 && std::isalpha((unsigned char)p[0]) && p[1] == ':') return p.size() >= 3 && is_sep(p[2]);
  return false;
}

bool host_path_is_absolute(const fs::path &path) {
#ifdef _WIN32
  return windows_path_is_absolute(path.string());
#else
  return path.is_absolute();
#endif
}

fs::path host_absolute(const fs::path &path, std::error_code &ec) {
  if (host_path_is_absolute(path)) {
    ec.clear();
    return path;
  }
  return fs::absolute(path, ec);
}

fs::path host_resolve(const fs::path &base, const fs::path &path) {
  if (host_path_is_absolute(path)) return path;
  fs::path joined = base / path;
  if (host_path_is_absolute(joined)) return joined;
  return fs::absolute(joined);
}

bool host_path_exists(const fs::path &p) {
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::none && st.type() != fs::file_type::not_found;
}

std::string upper_c(std::string_view text) {
  std::string u(text);
  for (char &c : u) c = (char)std::toupper((unsigned char)c);
  return u;
}

fs::path relative_to_folder(const fs::path &path, const fs::path &folder) {
  if (path.empty() || folder.empty() || !host_path_is_absolute(path)) return path;
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return path;
  fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return path;
  fs::path rel = p.lexically_relative(f);
  if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return path;
  return rel;
}

bool path_stays_inside(const fs::path &path, const fs::path &folder) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec) return false;
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec) return false;
  const fs::path inside = real.lexically_relative(real_folder);
  return !inside.empty() && !inside.is_absolute() && *inside.begin() != "..";
}

}  // namespace PSXVarnV4
