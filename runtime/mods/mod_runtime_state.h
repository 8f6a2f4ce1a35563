// The mod runtime's one process-wide record, shared by its own sources only (the runtime
// proper, the commit, the install, the derived disc, the disc additions, the plugin
// services): the package manager, the committed and preview plans, the images the plan
// was measured for and built, the LBA indexes the disc reader looks the plan's disc
// writes and overlays up by, the disc additions, and the flags of the plan's life.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runtime/mods/mod_media.h"
#include "runtime/mods/mod_package_manager.h"

namespace PSXVarnV4 {

// LBA -> indices into the plan's writes or overlays, in plan order.
using ModLbaIndex = std::map<uint32_t, std::vector<uint64_t>>;

struct RuntimeMods {
  ModPackageManager manager;  // constructed with an empty root
  ModResolution plan;          // the committed plan
  ModResolution preview_plan;  // the resolution the last install was given
  ModLbaIndex raw_write_index, user_write_index, raw_overlay_index, user_overlay_index;
  std::string game_id;
  std::string last_error;
  std::string exe_sha256;   // empty when the executable could not be read
  std::string disc_sha256;  // of disc_path; empty when unmeasured or unreadable
  std::filesystem::path disc_path;
  // The image a derived-disc plan built from disc_path; empty when the plan has none.
  std::filesystem::path derived_disc_path;
  uint32_t plan_trigger = 0;                   // physical address of the game's start
  bool initialized = false;
  bool plan_committed = false;
  bool plan_applied = false;  // the trigger was handled (applied or rejected)
  // The trigger's guards failed: the writes stay out until the next install, whatever
  // state is loaded since (a state saved while patched would otherwise patch it again).
  bool plan_rejected = false;
  bool netplay_view_only = false;
  bool activating = false;  // plugin activation callbacks are running

  // Disc additions, filled only by activation callbacks: appended data extents (mode-2
  // sectors of 2336 bytes, without sync and header) and added CD-audio tracks (raw
  // 2352-byte sectors, or null to read the image from source_lba on). The bytes belong
  // to the committed plan's resources.
  struct DiscExtent {
    uint32_t start_lba = 0, sector_count = 0;
    const uint8_t *sectors = nullptr;
  };
  struct AudioTrack {
    uint32_t start_lba = 0, sector_count = 0, source_lba = 0;
    const uint8_t *sectors = nullptr;
  };
  std::vector<DiscExtent> disc_extents;
  std::vector<AudioTrack> audio_tracks;
  uint32_t extent_base_lba = 0;
  // The disc reader sees the additions only once the session switched them on; a failed
  // disc guard turns the sector patches and the file view off. Both are cleared at every
  // install and every commit, so one plan's guard failure never disables the next's.
  bool disc_patches_enabled = false;
  bool disc_patches_rejected = false;
  // The selections as state.toml held them at initialisation: a local install rewrites
  // the file only when they changed since.
  std::map<std::string, ModSelection> saved_selections;
  std::map<std::string, std::filesystem::path> saved_bindings;
};

// The single instance, built on first use by whichever entry point runs first.
RuntimeMods &mod_runtime_state();

// Checks a resolution and makes it the committed plan; false with the reason in
// last_error (and *error when given), the previous plan left in place.
bool mod_runtime_install_plan(ModResolution resolution, bool local, bool verify_for_netplay, std::string *error);

// The derived-disc step of an install: the verified image the resolution's first derived
// disc turns the user's image into, built by the trusted xdelta3 decoder into the
// cache folder of the mods root under the plan's fingerprint (or found there, checked
// by size and SHA-256). False with last_error set.
bool mod_build_derived_disc(const ModResolution &resolution, std::filesystem::path &image);
// Removes the temporary outputs of the cache folder that builds killed part-way left
// (those a build still at work holds stay); every build and the runtime's start do.
void mod_remove_stale_derived_temps();

// The raw image file behind disc_path: the first FILE of a CUE sheet, else the path
// itself; empty with last_error set when a sheet cannot be read or names no file.
std::filesystem::path mod_raw_image_path();

// The package's selected version is in use: one of its features is enabled, explicitly
// or because another enabled feature requires it (a legacy package: its own flag).
bool mod_package_in_use(const ModPackageManager &manager, const std::string &id);

// The progress of the preparation running on this thread: true without a callback;
// false (and "Preparation canceled." in *error) when the callback asks to stop.
bool preparation_continues(float progress, const std::string &message, std::string *error);

}  // namespace PSXVarnV4
