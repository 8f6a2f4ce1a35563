// The toolchain pack (cmake-clang-v1): install from a ZIP into the shared per-user
// cache (base/<tag>, with base/"latest" a link to the current pack), repair of packs
// that fail the compile-and-link smoke test, the download and the update check.
// Downloads are checked against the SHA-256 the build pins before anything in them is
// extracted. The installer marks each pack folder it makes and only ever removes or
// renames marked folders inside its own cache base; any other failing pack is reported.
// Without any pack the system's cmake and C compiler are the toolchain when they pass the
// same smoke test (the usual set-up on this platform).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "runtime/mods/zip_archive.h"
#include "runtime/native/codegen_host/host_state.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/sha256.h"

namespace fs = std::filesystem;

// Finds, repairs, installs and updates the compiler toolchain, and records the one in use in
// g_host. host_ensure_toolchain_with_progress is the main path: it tries what is there, drops
// broken pointers and tries again, then installs from a given ZIP or a download, both of which end
// in install_pack_bytes. host_ensure_python builds on it. Deletion of pack folders rests on
// our_pack_folder, so the marker file and the folder's place directly under the shared base must
// stay in step with the installer. Work on a project needs g_host.project_root set first.
static const char kRepository[] = "BrasswickToolKit/Brasswick-Toolchains";
static const char kAsset[] = "cmake-clang-v1-linux-x64.zip";
// Only the file's presence is tested; the installer writes the pack's tag into it.
static const char kPackMarker[] = ".psxvarn-pack";  // in every pack folder the installer made
static const char kNoteBroken[] =
    "Portable toolchain is installed but cannot compile/link (path or library error). Redownload the latest pack.";
static const char kNoteHealed[] =
    "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download the latest pack to "
    "continue.";

// A null argument keeps the current value. The hash is lower-cased because the download's digest
// is printed in lower case and compared as text.
void host_set_pack_source(const char *web_base, const char *api_base, const char *sha256_hex) {
  if (web_base) g_host.pack_web_base = web_base;
  if (api_base) g_host.pack_api_base = api_base;
  if (sha256_hex) g_host.pack_sha256 = host_lower(sha256_hex);
}

static bool pack_root_direct(const std::string &folder) { return host_is_file(host_join(folder, "bin/cmake")); }

// Accepts a folder that is itself a pack or that holds one deeper down. In the second case the
// resolver yields the bin folder, and its parent is the root: ".../pack/bin" gives ".../pack".
static bool unwrap_pack_root(const std::string &folder, std::string *out) {
  if (pack_root_direct(folder)) return *out = folder, true;
  std::string bin;
  if (host_resolve_toolchain_bin_under(folder, &bin) && pack_root_direct(host_parent(bin)))
    return *out = host_parent(bin), true;
  return false;
}

static bool is_link(const std::string &path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link is still a link; a missing path is
  // not.
  return fs::is_symlink(fs::symlink_status(path, ec));
}

static std::string full(const std::string &path) {
  std::error_code ec;
  // Resolves links in the part of the path that exists and normalises the rest, so it also works
  // for a path not yet created.
  const fs::path p = fs::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

// Whether `path` (its real location) lies inside `folder`, or is it.
static bool under(const std::string &path, const std::string &folder) {
  const std::string p = full(path), f = full(folder);
  // The character after the prefix must be a separator, or a sibling would match: for the folder
  // "/a/base", "/a/base/x" is inside but "/a/base2" is not.
  return p.size() >= f.size() && p.compare(0, f.size(), f) == 0 && (p.size() == f.size() || p[f.size()] == '/');
}

// A pack folder this installer made inside the shared base (never followed through a link).
static bool our_pack_folder(const std::string &folder) {
  const std::string base = host_shared_base();
  // The parent is compared as text, so `folder` has to be spelled from host_shared_base() itself;
  // another route to the same folder does not match.
  return !base.empty() && !is_link(folder) && host_is_dir(folder) && host_parent(folder) == base &&
         host_is_file(host_join(folder, kPackMarker));
}

// Anything that is neither a link nor a marked pack is left alone without a message, so callers
// that need the name free must check or handle the failure that follows.
static void remove_ours(const std::string &folder) {
  std::error_code ec;
  if (is_link(folder))
    fs::remove(folder, ec);  // the link only, never what it points at
  else if (our_pack_folder(folder))
    fs::remove_all(folder, ec);
}

// Forgets which toolchain was chosen, in the project's stamp file and in g_host; no pack is
// deleted.
static void drop_pointers() {
  std::error_code ec;
  if (!g_host.project_root.empty()) fs::remove(host_join(g_host.project_root, "toolchain/.psxvarn-bin"), ec);
  g_host.toolchain_bin.clear();
  g_host.cli_toolchain_bin.clear();
  g_host.cmake.clear();
}

static void write_project_toolchain_stamp(const std::string &bin) {
  if (g_host.project_root.empty() || bin.empty()) return;
  const std::string dir = host_join(g_host.project_root, "toolchain");
  // The folder is created only when nothing has that name. A dangling link is neither a folder nor
  // absent, so no stamp is written then. Through a working link the stamp lands in the folder it
  // points to.
  if (host_is_dir(dir) || (!fs::exists(fs::symlink_status(dir)) && host_mkdir_p(dir)))
    host_write_line_file(host_join(dir, ".psxvarn-bin"), bin);
}

static bool exits_zero(const std::vector<std::string> &argv) {
  int code = 1;
  // A command that cannot be started counts the same as one that exits with an error.
  return host_run(argv, &code) && code == 0;
}

// The system's own toolchain: cmake and a C compiler on PATH that compile and link.
static bool system_toolchain_ready() {
  if (host_find_on_path("cmake").empty() || !exits_zero({"cmake", "--version"})) return false;
  const std::string cc = host_find_on_path("cc");
  if (cc.empty()) return false;
  const std::string dir = plat_make_temp_dir("psxvarn-tc-probe-");
  if (dir.empty()) return false;
  std::string err;
  // One call compiles and links; the resulting program is not run. The folder is removed whatever
  // the outcome.
  const bool ok = plat_write_file_atomic(dir + "/probe.c", std::string("int main(void){return 0;}\n"), &err) &&
                  exits_zero({cc, dir + "/probe.c", "-o", dir + "/probe"});
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok;
}

bool host_toolchain_usable() {
  host_activate_toolchain_path();
  if (host_portable_cmake_ready()) return true;
  std::string bin;
  // The system's tools count only when no pack is found at all. A pack that is found but fails
  // makes this false, even if the system's compiler would work.
  return !host_resolve_toolchain_bin(&bin) && system_toolchain_ready();
}

// Changes g_host, the child environment and the project's stamp before it tests anything, and does
// not undo them on failure. install_pack_bytes relies on that when it calls again with another
// path, which overwrites them.
static bool activate_installed_pack_root(const std::string &folder) {
  std::string root;
  if (!unwrap_pack_root(folder, &root)) return false;
  g_host.cli_toolchain_bin = host_join(root, "bin");
  // Set before the activation and the cmake search, so that children started by the checks below
  // already see the new root.
  host_setenv("KESTROM_TOOLCHAIN_DIR", root);
  host_setenv("PSXVARN_TOOLCHAIN_DIR", root);
  write_project_toolchain_stamp(g_host.cli_toolchain_bin);
  host_activate_toolchain_path();
  if (!host_find_cmake() || !host_is_file(g_host.cmake) || !exits_zero({g_host.cmake, "--version"})) return false;
  return host_toolchain_bin_is_healthy(host_join(root, "bin"));
}

// A "latest" that holds no pack, or one that fails the smoke test, loses its link (or,
// when the installer made it, its folder).
static void heal_broken_toolchain_pointers() {
  const std::string base = host_shared_base();
  if (base.empty()) return;
  const std::string latest = host_join(base, "latest");
  std::error_code ec;
  // Looks at the link itself, so a "latest" whose target has gone is still found and healed.
  if (!fs::exists(fs::symlink_status(latest, ec))) return;
  std::string root;
  if (unwrap_pack_root(latest, &root) && host_toolchain_bin_is_healthy(host_join(root, "bin"))) return;
  remove_ours(latest);
  drop_pointers();
  g_host.tc_repair_note = kNoteHealed;
}

int32_t host_toolchain_is_ready() {
  if (g_host.project_root.empty()) return 0;
  // The note describes the latest call only.
  g_host.tc_repair_note.clear();
  heal_broken_toolchain_pointers();
  // A pass can set one bad pack aside, after which the search may find another; three passes bound
  // that.
  for (int pass = 0; pass < 3; pass++) {
    host_activate_toolchain_path();
    if (host_portable_cmake_ready()) return 1;
    if (g_host.toolchain_bin.empty()) break;
    const std::string bin = g_host.toolchain_bin, pack = host_parent(bin);
    if (host_toolchain_bin_is_healthy(bin)) continue;  // only the minimum version or cmake failed
    // A pack this installer made is set aside; anyone else's is left as it is and reported.
    if (our_pack_folder(pack)) {
      const std::string broken = pack + ".broken";
      std::error_code ec;
      // An earlier ".broken" copy goes first, because a rename onto a non-empty folder fails. For
      // a pack "1.2" only one "1.2.broken" is therefore kept.
      if (our_pack_folder(broken) || is_link(broken)) remove_ours(broken);
      if (!fs::exists(fs::symlink_status(broken, ec))) fs::rename(pack, broken, ec);
      // A pack that could not be moved aside is deleted instead, so that the next pass does not
      // find it again.
      if (ec) remove_ours(pack);
    } else if (is_link(pack) && under(pack, host_shared_base())) {
      // our_pack_folder rejects links, so they are handled here. Only the link is removed, and
      // only when its target also lies in the shared base.
      remove_ours(pack);
    }
    drop_pointers();
    // A note left by the healing step above takes precedence.
    if (g_host.tc_repair_note.empty()) g_host.tc_repair_note = kNoteBroken;
    if (!our_pack_folder(pack) && host_is_dir(pack)) break;  // the same pack would be found again
  }
  std::string bin;
  return !host_resolve_toolchain_bin(&bin) && system_toolchain_ready() ? 1 : 0;
}

const char *host_toolchain_repair_note() {
  // Null means there is nothing to report. The text belongs to g_host and lasts until the note
  // changes.
  return g_host.tc_repair_note.empty() ? nullptr : g_host.tc_repair_note.c_str();
}

// Makes one folder name from a version: "v1.2/beta 3" becomes "v1.2_beta_3", cut at 79 characters.
// "latest" is reserved for the link, and "." and ".." would name other folders, so these and an
// empty tag become "offline". The result is never empty.
std::string host_sanitise_tag(const std::string &version) {
  std::string tag;
  for (char c : version)
    tag += (std::isalnum((unsigned char)c) || c == '-' || c == '.' || c == '_') ? c : '_';
  if (tag.size() > 79) tag.resize(79);
  if (tag.empty() || tag == "latest" || tag == "." || tag == "..") tag = "offline";
  return tag;
}

// Lets a failing step set the message and return in one statement; `error` must not be null.
static bool fail(std::string *error, const std::string &message) {
  *error = message;
  return false;
}

static bool read_zip(const std::string &zip, std::vector<uint8_t> *bytes, std::string *error) {
  std::string why;
  if (!host_is_file(zip) || !plat_read_file(zip, bytes, &why, 2ull << 30))
    return fail(error, "Toolchain zip not found: " + zip);
  return true;
}

// The pack root in an extraction: the folder itself, else its first subfolder holding one.
static bool extracted_pack_root(const std::string &staging, std::string *out) {
  if (unwrap_pack_root(staging, out)) return true;
  std::error_code ec;
  std::vector<std::string> subs;
  for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] != '.' && it->is_directory(ec)) subs.push_back(it->path().string());
  }
  // Directory order is unspecified, so sorting makes the choice repeatable when several subfolders
  // hold a pack.
  std::sort(subs.begin(), subs.end());
  for (const std::string &sub : subs)
    if (unwrap_pack_root(sub, out)) return true;
  return false;
}

// Installs the pack held in `bytes` (the very bytes that were checked, never re-read).
static bool install_pack_bytes(const std::vector<uint8_t> &bytes, PsxCodegenProgress progress, void *user,
                               std::string *error) {
  const std::string base = host_shared_base();
  if (base.empty() || !host_mkdir_p(base)) return fail(error, "Cannot resolve shared toolchain directory.");
  host_report(progress, user, 0.45f, "Extracting portable cmake/clang…");
  std::string why;
  // Staging lies inside the base so that the later rename stays on one file system. Its leading
  // dot keeps it out of the clean-up loop at the end.
  const std::string staging = plat_make_temp_dir(".staging-host-", base);
  if (staging.empty()) return fail(error, "Staging path too long.");
  std::error_code ec;
  // Until the pack is in place, each return after this point goes through `done`, which removes
  // the staging folder. The failure message is an argument and so is built before `done` reuses
  // `ec`.
  auto done = [&](bool ok) {
    fs::remove_all(staging, ec);
    return ok;
  };
  if (!PSXVarnV4::zip_archive_extract(bytes, staging, true, &why))
    return done(fail(error, "Failed to extract toolchain zip (" + why + ")."));
  std::string extracted;
  if (!extracted_pack_root(staging, &extracted)) return done(fail(error, "Toolchain zip missing bin/cmake."));
  std::string version;
  // A pack without a readable version gets the tag "offline", so such packs replace one another.
  const std::string tag = host_sanitise_tag(host_read_pack_version(extracted, &version) ? version.substr(0, 63) : "");
  std::string dest;
  if (!host_join(&dest, kToolchainCap, base, tag)) return done(fail(error, "Install path too long."));
  host_report(progress, user, 0.7f, "Installing into shared toolchain cache…");
  // Installing a tag again replaces the marked folder or link that holds it. A folder without the
  // marker stops the installation instead.
  if (fs::exists(fs::symlink_status(dest, ec))) {
    if (!our_pack_folder(dest) && !is_link(dest))
      return done(fail(error, "Install path holds a folder this installer did not make: " + dest));
    remove_ours(dest);
  }
  // When the ZIP has bin/ at its top, `extracted` is the staging folder itself, and the clean-up
  // then finds nothing left to remove.
  fs::rename(extracted, dest, ec);
  if (ec) return done(fail(error, "Cannot move the toolchain into " + dest + ": " + ec.message()));
  ::chmod(dest.c_str(), 0755);
  // From here on the folder counts as the installer's own. The tag is never empty, which matters
  // because host_write_line_file would remove the file for an empty value.
  host_write_line_file(host_join(dest, kPackMarker), tag);
  done(true);
  std::string installed;
  if (!unwrap_pack_root(dest, &installed)) return fail(error, "Installed toolchain missing bin/cmake.");
  const std::string latest = host_join(base, "latest");
  // Both sides are resolved, so a link that already leads to this pack is left as it is.
  if (full(latest) != full(installed)) {
    if (fs::exists(fs::symlink_status(latest, ec)) && !is_link(latest) && !our_pack_folder(latest))
      return fail(error, "Cannot point " + latest + " at the new pack: it is a folder this installer did not make.");
    remove_ours(latest);
    // The target is the bare tag, resolved relative to the link's own folder, so the link still
    // works if the whole base is moved.
    fs::create_directory_symlink(tag, latest, ec);
  }
  host_report(progress, user, 0.85f, "Activating toolchain…");
  const std::string project_link = host_join(g_host.project_root, "toolchain");
  // The project's link follows the new pack; a real folder there is the user's and stays.
  if (!g_host.project_root.empty()) {
    if (is_link(project_link)) fs::remove(project_link, ec);
    // A link was removed just above, so whatever still exists here is not replaced.
    if (!fs::exists(fs::symlink_status(project_link, ec))) fs::create_directory_symlink(installed, project_link, ec);
  }
  write_project_toolchain_stamp(host_join(installed, "bin"));
  // The second attempt reaches the same pack through "latest" and records that path instead.
  if (!activate_installed_pack_root(installed) && !activate_installed_pack_root(latest))
    return fail(error, "Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).");
  host_report(progress, user, 0.92f, "Removing older toolchain installs…");
  // Runs only after the new pack has been activated, so a failed installation leaves the older
  // ones in place. ".broken" copies still carry the marker and are removed here too.
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string(), name = it->path().filename().string();
    if (name.empty() || name[0] == '.' || host_lower(name) == "latest" || path == dest) continue;
    if (our_pack_folder(path)) {
      // A separate error code, because `ec` controls the loop and one failed removal would end it
      // early.
      std::error_code rm;
      fs::remove_all(path, rm);
    }
  }
  return true;
}

bool host_install_toolchain_from_zip(const std::string &zip, PsxCodegenProgress progress, void *user,
                                     std::string *error) {
  std::vector<uint8_t> bytes;
  return read_zip(zip, &bytes, error) && install_pack_bytes(bytes, progress, user, error);
}

static bool loopback_or_https(const std::string &url) {
  // rfind with position 0 is a prefix test. Plain http passes only for the loopback address
  // followed by a colon, so a port has to be given.
  return url.rfind("https://", 0) == 0 || url.rfind("http://127.0.0.1:", 0) == 0;
}

static bool download_and_install(PsxCodegenProgress progress, void *user, std::string *error) {
  // A SHA-256 is 32 bytes, hence 64 hex digits. Without a pin of that length nothing is requested
  // from the network.
  if (g_host.pack_sha256.size() != 64)
    return fail(error, "Toolchain download refused: this build pins no SHA-256 for the pack.");
  const std::string url =
      g_host.pack_web_base + "/" + kRepository + "/releases/latest/download/" + kAsset;
  if (!loopback_or_https(url)) return fail(error, "Toolchain download refused: not an https address.");
  const std::string dir = plat_make_temp_dir("psxvarn-tc-");
  if (dir.empty()) return fail(error, "Temp path too long.");
  std::error_code ec;
  auto done = [&](bool ok) {
    fs::remove_all(dir, ec);
    return ok;
  };
  const std::string zip = dir + "/" + kAsset;
  host_report(progress, user, 0.1f, "Downloading portable cmake/clang…");
  int code = 1;
  // -f turns an HTTP error into a non-zero exit, and --proto limits curl to the two schemes named.
  // If curl cannot be started, `code` keeps its 1 and the message shows that.
  if (!host_run({"curl", "-fsSL", "--proto", "=https,http", "--retry", "3", "--retry-delay", "2", "-o", zip, url},
                &code) ||
      code != 0)
    return done(fail(error, "Toolchain download failed (curl exit " + std::to_string(code) + "). Check network / curl."));
  std::vector<uint8_t> bytes;
  if (!read_zip(zip, &bytes, error)) return done(false);
  uint8_t digest[32];
  psx_sha256_compute(bytes.data(), bytes.size(), digest);
  char hex[65];
  // Each call writes two digits and a terminator, which the next one overwrites; the last starts
  // at 62 and its terminator fills hex[64]. The byte 10 prints as "0a".
  for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  if (g_host.pack_sha256 != hex)
    return done(fail(error, "Downloaded toolchain does not match the pinned SHA-256; it was not installed."));
  // The temporary folder goes only after the installation returns, though the installer works from
  // `bytes` and no longer needs the ZIP.
  return done(install_pack_bytes(bytes, progress, user, error));
}

int32_t host_ensure_toolchain_with_progress(int32_t mode, const char *zip_path, char *error, size_t error_size,
                                            PsxCodegenProgress progress, void *user) {
  if (g_host.project_root.empty()) return host_fail(error, error_size, "Project root is not available.");
  host_activate_toolchain_path();
  // Mode 2 is an update and goes on even when the present toolchain works. Mode 0 stops short of
  // downloading, and other values allow it. A given ZIP is used in any mode that gets that far.
  if (mode != 2) {
    if (host_toolchain_usable()) return 1;
    host_report(progress, user, 0.02f, "Checking for an existing portable toolchain…");
  }
  host_report(progress, user, 0.03f,
              mode == 2 ? "Preparing toolchain update…" : "Repairing broken toolchain cache if needed…");
  heal_broken_toolchain_pointers();
  drop_pointers();
  // Healing may have cleared the way to another pack or to the system's tools, so the test is
  // repeated before anything is installed.
  if (mode != 2 && host_toolchain_usable()) return 1;
  const std::string minimum = host_min_version_applies() ? " (or is below KESTROM_TOOLCHAIN_MIN_VERSION)" : "";
  std::string why;
  if (zip_path && zip_path[0]) {
    host_report(progress, user, 0.05f, "Installing toolchain from zip…");
    if (!host_install_toolchain_from_zip(zip_path, progress, user, &why)) return host_fail(error, error_size, why);
    // Installing is not enough: the result must pass the same test as a toolchain that was there
    // before.
    if (host_toolchain_usable()) return 1;
    return host_fail(error, error_size,
                     "Toolchain zip installed but cmake will not run" + minimum +
                         ". Set KESTROM_TOOLCHAIN_DIR to a pack whose bin/cmake passes --version.");
  }
  if (mode == 0)
    return host_fail(error, error_size,
                     "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
                     "KESTROM_TOOLCHAIN_DIR.");
  host_report(progress, user, 0.05f,
              mode == 2 ? "Downloading toolchain update…" : "Downloading latest portable cmake/clang…");
  if (!download_and_install(progress, user, &why)) return host_fail(error, error_size, why);
  if (host_toolchain_usable()) return 1;
  return host_fail(error, error_size,
                   "Downloaded toolchain is present but cmake will not run" + minimum + ". Check " +
                       host_shared_base() + "/<tag>/bin/cmake --version, or set KESTROM_TOOLCHAIN_DIR.");
}

int32_t host_toolchain_update_available(char *current, size_t current_size, char *latest, size_t latest_size) {
  // Both outputs start empty, so an early return leaves valid strings behind.
  host_copy_out(current, current_size, "");
  host_copy_out(latest, latest_size, "");
  if (!host_off_value(host_getenv("KESTROM_TOOLCHAIN_SKIP_UPDATE"))) return 0;
  if (g_host.project_root.empty()) return 0;
  std::string version;
  // The installed version is read only for a caller that passes a buffer; without one it stays
  // empty and the result is 0.
  if (current && current_size) {
    host_activate_toolchain_path();
    std::string bin = g_host.toolchain_bin;
    if ((!bin.empty() || host_resolve_toolchain_bin(&bin)) && host_read_pack_version(host_parent(bin), &version))
      host_copy_out(current, current_size, version);
  }
  // Only a build that pins a pack can install one: without a pin there is nothing to ask.
  if (!latest || latest_size < 2 || g_host.pack_sha256.size() != 64) return 0;
  const std::string api = g_host.pack_api_base + "/repos/" + kRepository + "/releases/latest";
  const std::string page = g_host.pack_web_base + "/" + kRepository + "/releases/latest";
  if (!loopback_or_https(api) || !loopback_or_https(page)) return 0;
  const std::string dir = plat_make_temp_dir("psxvarn-tc-latest-");
  if (dir.empty()) return 0;
  const std::string file = dir + "/latest.json";
  std::string text;
  int code = 1;
  if (host_run({"curl", "-fsSL", "--proto", "=https,http", "--connect-timeout", "5", "--max-time", "15", "-A",
                "psxvarn-codegen", "-H", "Accept: application/vnd.github+json", "-o", file, api},
               &code) &&
      code == 0 && host_is_file(file)) {
    std::ifstream in(file, std::ios::binary);
    // Only the first 8191 bytes of the reply are searched; gcount then cuts the text to what was
    // read.
    text.assign(8191, '\0');
    in.read(text.data(), (std::streamsize)text.size());
    text.resize((size_t)in.gcount());
  } else {
    // If the API gives no answer, a header request follows the page's redirects and prints the
    // final address, which ends in the tag. Headers go to /dev/null, so that address is the first
    // line captured.
    host_capture_first_line({"curl", "-fsSIL", "--proto", "=https,http", "--connect-timeout", "5", "--max-time", "15",
                             "-A", "psxvarn-codegen", "-o", "/dev/null", "-w", "%{url_effective}", page},
                            &text);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::string tag;
  const size_t key = text.find("\"tag_name\"");
  if (key != std::string::npos) {
    // The key with its quotes is 10 characters, so the search starts just after it. In "tag_name":
    // "v1.4" the next two quotes enclose v1.4.
    const size_t open = text.find('"', key + 10);
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close != std::string::npos) tag = text.substr(open + 1, close - open - 1);
  } else if (const size_t at = text.find("/releases/tag/"); at != std::string::npos) {
    // "/releases/tag/" is 14 characters long; what follows is cut at the first line end, blank,
    // quote, '#' or '?', so "v1.4?x=1" gives "v1.4".
    tag = text.substr(at + 14);
    tag = tag.substr(0, tag.find_first_of("\n\r \"#'?"));
  }
  host_copy_out(latest, latest_size, tag);
  // An unknown version on either side gives 0, as do equal versions or an installed one that is
  // newer.
  return !version.empty() && !tag.empty() && host_compare_versions(version.c_str(), tag.c_str()) < 0 ? 1 : 0;
}

int32_t host_ensure_python(bool always_ensure, char *error, size_t error_size, PsxCodegenProgress progress,
                           void *user) {
  host_activate_toolchain_path();
  // With `always_ensure` set the search is skipped, so a Python that is already present does not
  // bypass the toolchain check.
  if (!always_ensure && host_find_python()) return 1;
  char sub[256] = {};
  // Mode 1 without a ZIP allows a download. The reason passes through `sub` and is cut to 255
  // characters.
  if (!host_ensure_toolchain_with_progress(1, nullptr, sub, sizeof sub, progress, user))
    return host_fail(error, error_size, sub);
  // The toolchain may just have been installed, so the path is activated again before the search
  // for Python.
  host_activate_toolchain_path();
  if (!host_find_python())
    return host_fail(error, error_size,
                     "No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
                     "KESTROM_PYTHON.");
  return 1;
}
