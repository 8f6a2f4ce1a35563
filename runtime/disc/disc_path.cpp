// Disc path resolution over CUE sheets and the files beside them. Every file system
// query uses an error code: an error means "does not exist" or ends a folder walk.
#include "runtime/disc/disc_path.h"

#include <functional>

#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/runtime_paths.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

// If the lookup fails the path is kept as given, so resolution goes on rather than stopping.
static fs::path absolute_or_self(const fs::path &p) {
  std::error_code ec;
  fs::path abs = host_absolute(p, ec);
  return ec ? p : abs;
}

// Folders and devices are never images to fall back to.
static bool is_regular(const fs::path &p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// File identity is asked first, since a link or another spelling can lead to the same file. When a
// path is absent or the query fails, only the normalized text counts, letter case included:
// a/../b.bin matches b.bin, but B.bin does not.
static bool same_file_path(const fs::path &a, const fs::path &b) {
  if (host_path_exists(a) && host_path_exists(b)) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
  }
  return a.lexically_normal() == b.lexically_normal();
}

// An unusable sheet owns nothing even if it names the image, because mounting it instead could
// replace a working image with a sheet that cannot be mounted. The sheet is parsed on each call,
// so a folder walk pays one parse per sheet tried.
static bool sheet_owns(const fs::path &image, const fs::path &sheet_path) {
  CueSheet sheet = parse_cue_sheet(sheet_path);
  if (!sheet.usable()) return false;
  for (const auto &f : sheet.files)
    if (same_file_path(f.path, image)) return true;
  return false;
}

// The order matters to fallback_image, which tries these endings from left to right.
static const char *const kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

static bool has_image_extension(const fs::path &p) {
  for (const char *e : kImageExtensions)
    if (path_has_extension_ci(p, e)) return true;
  return false;
}

// The first entry of a folder's listing that `accept` takes; empty when none or on error.
static fs::path first_in_folder(const fs::path &folder, const std::function<bool(const fs::path &)> &accept) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fs::path();
  fs::directory_iterator it(folder, ec), end;
  // With several acceptable entries, the winner depends on the order in which the file system
  // lists them.
  for (; !ec && it != end; it.increment(ec))
    if (accept(it->path())) return it->path();
  return fs::path();
}

static std::string quoted(const fs::path &p) { return "\"" + p.filename().string() + "\""; }
static std::string quoted(const std::string &name) { return "\"" + name + "\""; }

static fs::path data_file_path(const CueSheet &sheet, const fs::path &otherwise) {
  uint64_t i = sheet.data_file_index();
  return i < sheet.files.size() ? sheet.files[i].path : otherwise;
}

// Goes from the surest match to the loosest: the sheet's data file, any BINARY file present, the
// sheet's own name with an image ending, then a file in the folder with the same stem. An empty
// path means nothing was found.
static fs::path fallback_image(const CueSheet &sheet, const fs::path &requested) {
  uint64_t i = sheet.data_file_index();
  if (i < sheet.files.size() && sheet.files[i].binary && sheet.files[i].exists) return sheet.files[i].path;
  for (const auto &f : sheet.files)
    if (f.binary && f.exists) return f.path;
  for (const char *e : kImageExtensions) {
    fs::path candidate = requested;
    candidate.replace_extension(e);
    if (is_regular(candidate)) return candidate;
  }
  const fs::path stem = requested.stem();
  // The walk also catches endings in another letter case: for game.cue on a case-sensitive file
  // system the loop above misses game.BIN, and this test takes it. The stem must still match
  // exactly.
  return first_in_folder(requested.parent_path(), [&](const fs::path &p) {
    return p.stem() == stem && has_image_extension(p) && is_regular(p);
  });
}

// Why a sheet without a fallback cannot be mounted (without one, no FILE is both
// BINARY and present, so a bad time alone never gets here).
static std::string unusable_sheet_ending(const CueSheet &sheet) {
  if (!sheet.ok) return " could not be read.";
  if (sheet.has_non_binary_file())
    return " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be "
           "mounted.";
  auto list = [&](const std::function<bool(const CueFileRef &)> &pick) {
    std::string names;
    for (const auto &f : sheet.files)
      if (pick(f)) names += (names.empty() ? "" : ", ") + quoted(f.name);
    return names + ".";
  };
  if (sheet.excess_line)
    return " names more files or tracks than a disc holds (" + std::to_string(kCueMaxTracks) + ").";
  if (sheet.has_refused_file())
    return " names a device or network path, which is never opened: " +
           list([](const CueFileRef &f) { return f.refused; });
  // One absent file is enough to choose this ending; the list then names every absent one.
  for (const auto &f : sheet.files)
    if (!f.exists) return " references files that are not next to it: " + list([](const CueFileRef &r) { return !r.exists; });
  return " names no FILE.";
}

// Relies on the caller having set mount_path and data_path to the sheet. A usable sheet keeps that
// mount_path, and so does a sheet with no fallback, where the note carries the reason.
static void resolve_sheet(DiscPathResolution &r) {
  r.sheet = parse_cue_sheet(r.requested);
  r.has_sheet = true;
  const CueSheet &sheet = r.sheet;
  if (sheet.usable()) {
    r.mounts_cue = true;
    r.data_path = data_file_path(sheet, r.requested);
    return;
  }
  fs::path fallback = fallback_image(sheet, r.requested);
  if (!fallback.empty()) {
    r.mount_path = r.data_path = absolute_or_self(fallback);
    r.cue_fallback = true;
    r.note = "The cue sheet " + quoted(r.requested) + " does not resolve to a usable BINARY payload; falling back to " +
             quoted(fallback) + ". CD audio tracks described by the cue will not be available.";
    return;
  }
  r.note = "The cue sheet " + quoted(r.requested) + unusable_sheet_ending(sheet);
}

static void resolve_image(DiscPathResolution &r) {
  fs::path candidate = r.requested;
  candidate.replace_extension(".cue");
  fs::path sheet_path;
  // The sheet with the image's own name goes first, so it wins over other sheets that list the
  // same file. The walk leaves it out because it was absent or already rejected.
  if (host_path_exists(candidate) && sheet_owns(r.requested, candidate)) {
    sheet_path = candidate;
  } else {
    sheet_path = first_in_folder(r.requested.parent_path(), [&](const fs::path &p) {
      return path_has_extension_ci(p, ".cue") && !same_file_path(p, candidate) && sheet_owns(r.requested, p);
    });
  }
  // Without an owning sheet the defaults stand and the image is mounted by itself.
  if (sheet_path.empty()) return;
  CueSheet sheet = parse_cue_sheet(sheet_path);
  r.mount_path = absolute_or_self(sheet_path);
  r.data_path = data_file_path(sheet, r.requested);
  r.mounts_cue = r.cue_substituted = true;
  if (sheet.tracks.size() > 1)
    r.note = "Mounting " + quoted(sheet_path) + " instead of " + quoted(r.requested) + " so the disc's " +
             std::to_string(sheet.tracks.size()) + " tracks (including CD audio) are available.";
  r.has_sheet = true;
  // Moved last, because the data path and the track count above are read from the local sheet.
  r.sheet = std::move(sheet);
}

DiscPathResolution resolve_disc_path(const fs::path &path) {
  DiscPathResolution r;
  r.requested = absolute_or_self(path);
  r.mount_path = r.data_path = r.requested;
  if (r.requested.empty() || path_has_extension_ci(r.requested, ".chd")) return r;
  if (path_has_extension_ci(r.requested, ".cue"))
    resolve_sheet(r);
  else if (has_image_extension(r.requested))
    resolve_image(r);
  return r;
}

}  // namespace PSXVarnV4

fs::path disc_path_normalize_for_launch(const fs::path &path) { return PSXVarnV4::resolve_disc_path(path).mount_path; }
