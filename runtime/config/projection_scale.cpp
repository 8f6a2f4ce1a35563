// Reader of [video] fov_scale from game.toml for the GTE's field-of-view scale: checks
// the type and range and falls back to the console's projection (1.0) on any problem.
#include "runtime/config/projection_scale.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "runtime/config/toml_access.h"
#include "runtime/config/value_parsers.h"
#include "runtime/support/log.h"

namespace {

double read_fov_scale(const std::filesystem::path &path) {
  const toml::value root = PSXVarnV4::toml_parse_file(path);
  if (!root.is_table() || !root.contains("video")) return 1.0;
  const toml::value &video = root.at("video");
  if (!video.is_table()) throw std::runtime_error("[video] is not a table");
  if (!video.contains("fov_scale")) return 1.0;
  const toml::value &v = video.at("fov_scale");
  if (!v.is_integer() && !v.is_floating()) throw std::runtime_error("must be a number");
  const double scale = PSXVarnV4::toml_number(video, "fov_scale");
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
