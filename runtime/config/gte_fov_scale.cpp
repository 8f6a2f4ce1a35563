// Reader of [video] fov_scale from game.toml for the GTE's field-of-view scale: checks
// the type and range and falls back to the console's projection (1.0) on any problem.
#include "runtime/config/gte_fov_scale.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <toml.hpp>
#include <vector>

#include "runtime/debug/log.h"
#include "runtime/platform/files.h"

namespace {

// A game configuration is a few kilobytes; anything this large is not one.
constexpr uint64_t kMaxConfigBytes = 16u << 20;

double read_fov_scale(const std::filesystem::path &path) {
  std::vector<uint8_t> bytes;
  std::string err;
  if (!plat_read_file(path.string(), &bytes, &err, kMaxConfigBytes)) throw std::runtime_error(err);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  const toml::value root = toml::parse(in, path.string());
  if (!root.is_table() || !root.contains("video")) return 1.0;
  const toml::value &video = root.at("video");
  if (!video.is_table()) throw std::runtime_error("[video] is not a table");
  if (!video.contains("fov_scale")) return 1.0;
  const toml::value &v = video.at("fov_scale");
  double scale;
  if (v.is_integer())
    scale = static_cast<double>(v.as_integer());
  else if (v.is_floating())
    scale = v.as_floating();
  else
    throw std::runtime_error("must be a number");
  if (!std::isfinite(scale) || !(scale > 0.0) || scale > 8.0) throw std::runtime_error("must be > 0 and <= 8");
  return scale;
}

}  // namespace

double psx_projection_scale_load_config(const std::filesystem::path &path) {
  try {
    return read_fov_scale(path);
  } catch (const std::exception &e) {
    // toml11 reports over several lines; the first one says what went wrong.
    std::string what = e.what();
    what = what.substr(0, what.find('\n'));
    psx_log_err("[video] fov_scale ignored (%s); using 1.0 (faithful)\n", what.c_str());
    return 1.0;
  }
}
