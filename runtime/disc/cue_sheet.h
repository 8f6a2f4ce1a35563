// CUE sheets: FILE entries with the paths they resolve to, and TRACK entries with
// their file, mode, indexes and gaps in sectors (75 per second).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace PSXVarnV4 {

// A disc holds at most 99 tracks, and every FILE of a sheet holds at least one.
constexpr size_t kCueMaxTracks = 99;

// The longest time a CUE sheet may give (99:59:74, the length of the longest disc).
constexpr uint32_t kCueMaxTime = 99u * 4500u + 59u * 75u + 74u;

struct CueFileRef {
  std::string name;            // as written in the sheet, without quotes
  std::filesystem::path path;  // where the name resolves
  bool binary = false;         // FILE type BINARY (any letter case)
  bool exists = false;         // `path` is a regular file, at parse time
  bool refused = false;        // names a device or network path; never looked up
};

struct CueTrackRef {
  int32_t number = 0;
  bool audio = false;
  uint64_t file_index = 0;  // FILE in force when the track's INDEX 01 was read
  uint32_t index01 = 0;     // sectors from the start of that file
  uint32_t index00 = 0;
  bool has_index00 = false;
  uint32_t pregap = 0;
  uint32_t postgap = 0;
  uint32_t sector_size = 0;  // 2048, 2336 or 2352 from the mode word; 0 for none or another
};

struct CueSheet {
  bool ok = false;  // the sheet could be read
  std::vector<CueFileRef> files;
  std::vector<CueTrackRef> tracks;  // tracks that received an INDEX 01, in sheet order
  // First line (1-based) whose INDEX, PREGAP or POSTGAP time is negative or beyond
  // kCueMaxTime; such a line is not taken, and the sheet is not usable. 0: none.
  uint32_t bad_time_line = 0;
  // First line with a FILE or a track beyond kCueMaxTracks; such a line is not taken
  // (its name is never looked up), and the sheet is not usable. 0: none.
  uint32_t excess_line = 0;

  // Read, at least one FILE, every FILE BINARY and present, no bad time, nothing beyond
  // what a disc holds.
  bool usable() const;
  bool has_non_binary_file() const;
  bool has_refused_file() const;
  // `file_index` of the first data track whose FILE exists in the list; 0 when none.
  uint64_t data_file_index() const;
};

// Sheets larger than this are not CUE sheets (real ones hold a few kilobytes).
constexpr uint64_t kCueSheetMaxBytes = 1 << 20;

// Never throws for content. A sheet that cannot be read (missing, a folder or device,
// larger than kCueSheetMaxBytes) gives `ok` false and empty lists.
CueSheet parse_cue_sheet(const std::filesystem::path &sheet_path);

// The path's extension equals `extension` (with its dot) ignoring letter case.
bool path_has_extension_ci(const std::filesystem::path &path, std::string_view extension);

// A FILE name that starts with two separators (a network share or a device namespace
// on Windows) is never resolved or opened.
bool cue_name_is_device_or_network(std::string_view name);

// Where a FILE name resolves: backslashes read as slashes, relative names taken from the
// sheet's folder, and a name whose letter case differs from the file in that folder
// resolves to the file. A name that resolves to nothing comes back as the candidate.
// (A parse lists each folder once for all its FILE names.)
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path &folder, const std::string &name);

}  // namespace PSXVarnV4
