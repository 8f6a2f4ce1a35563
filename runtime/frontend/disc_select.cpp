// The disc search: command line, configuration, disc.cfg, then the dialog (repeated until
// a valid image or a cancel).
#include "runtime/frontend/disc_select.h"

#include <filesystem>

#include "runtime/disc/validate_disc.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/runtime_paths.h"
#include "runtime/support/log.h"
#include "runtime/support/paths.h"

namespace fs = std::filesystem;

// Finds the disc image for a run by trying sources in order and stopping at the first that
// validates. Each candidate path is normalised, then checked against the serial belonging to that
// very path: its roster index picks the serial, and a miss or a shorter serial list falls back to
// the game's id. A rejected configured or remembered path falls through to the next source, while
// a given --disc has no fallback.
std::string disc_expected_serial(const std::string &disc, const std::vector<std::string> &roster,
                                 const std::vector<std::string> &serials, const std::string &game_id) {
  std::vector<fs::path> paths(roster.begin(), roster.end());
  const int32_t i = runtime_paths_roster_index_for_disc(paths, disc);
  return i >= 0 && (size_t)i < serials.size() ? serials[(size_t)i] : game_id;
}

static bool usable(const DiscRequest &r, const std::string &path) {
  return validate_disc_for_launch(path, disc_expected_serial(path, r.roster, r.serials, r.game_id));
}

static std::string chosen(const std::string &path, const char *source) {
  psx_log("disc image %s (%s)\n", path.c_str(), source);
  return path;
}

std::optional<std::string> disc_choose(const DiscRequest &r) {
  // An empty string is a successful result meaning an empty drive, distinct from nullopt, so
  // callers must test the optional before the text.
  if (!r.cli_disc && !r.has_game_config && r.configured.empty()) {
    psx_log("no disc image: the BIOS starts with an empty drive\n");
    return std::string();
  }
  std::string disc;
  if (r.cli_disc) {
    const std::string path = disc_path_normalize_for_launch(*r.cli_disc).string();
    if (usable(r, path)) disc = chosen(path, "--disc");
  } else {
    if (!r.configured.empty()) {
      fs::path p = r.configured;
      // A relative path that cannot be resolved is kept as written, and the existence test below
      // decides.
      if (!PSXVarnV4::host_path_is_absolute(p)) {
        const fs::path found = resolve_existing_runtime_path(r.configured.c_str(), r.argv0);
        if (!found.empty()) p = found;
      }
      p = disc_path_normalize_for_launch(p);
      if (PSXVarnV4::host_path_exists(p) && usable(r, p.string())) disc = chosen(p.string(), "configured");
    }
    if (disc.empty()) {
      const fs::path cached = read_cached_path(r.argv0, "disc.cfg");
      if (!cached.empty()) {
        const fs::path p = disc_path_normalize_for_launch(cached);
        if (PSXVarnV4::host_path_exists(p) && usable(r, p.string())) disc = chosen(p.string(), "disc.cfg");
      }
    }
    const std::string title = "Select " + r.game_name + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    for (fs::path picked;
         disc.empty() && runtime_paths_pick_file(title.c_str(), runtime_paths_disc_image_filters(), picked, "--disc");) {
      const fs::path p = disc_path_normalize_for_launch(picked);
      // Goes back to the loop condition, which opens the dialog again; cancelling it ends the
      // loop.
      if (!usable(r, p.string())) continue;
      // Only a picked image is remembered; --disc and configured paths leave disc.cfg as it was.
      runtime_paths_write_cached(r.argv0, "disc.cfg", p);
      disc = chosen(p.string(), "picked");
    }
  }
  // An explicit --disc that cannot be used ends the run too, rather than booting an
  // empty drive the user did not ask for.
  if (disc.empty() && (r.has_game_config || r.cli_disc)) {
    psx_log_err("no disc image selected; exiting.\n");
    return std::nullopt;
  }
  // May still be empty: without a game configuration, a failed configured path followed by a
  // cancelled dialog ends in an empty drive.
  return disc;
}
