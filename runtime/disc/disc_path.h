// Disc path resolution: which file of a dump to mount so the disc is complete, which
// file holds the data track, and what to tell the user about the choice.
#pragma once
#include <filesystem>
#include <string>

#include "runtime/disc/cue_sheet.h"

namespace PSXVarnV4 {

struct DiscPathResolution {
  std::filesystem::path requested;   // the given path made absolute
  std::filesystem::path mount_path;  // the file to open with the disc image reader
  std::filesystem::path data_path;   // the file that holds the data track
  bool mounts_cue = false;           // mount_path is a usable CUE sheet
  bool cue_substituted = false;      // a track or image was chosen; its sheet is mounted instead
  bool cue_fallback = false;         // the chosen sheet was unusable; a raw image is mounted
  std::string note;                  // for the user; empty when there is nothing to say
  // The CUE sheet the resolution read (has_sheet): `requested` itself, or the one mounted
  // for it. Unless cue_fallback, mount_path is that sheet, and the reader takes it instead
  // of reading the sheet and looking up its files again.
  bool has_sheet = false;
  CueSheet sheet;
};

// Never fails: problems end up in `note` and a mount_path that will not open.
DiscPathResolution resolve_disc_path(const std::filesystem::path &path);

}  // namespace PSXVarnV4

// The file really mounted for a chosen disc path (for example the sheet owning a track).
std::filesystem::path disc_path_normalize_for_launch(const std::filesystem::path &path);
