// Derived discs: a legacy package ships a VCDIFF patch that turns the user's whole image
// into a new one. The trusted xdelta3 decoder builds it once per plan fingerprint into
// the cache folder of the mods root; the program checks size and SHA-256 itself (the
// decoder is stopped once it passes the declared size) and the user's image is never
// written. A killed build's temporary output goes at the next build or start. A cached
// image is trusted only while its content still hashes to the plan's output SHA-256: a
// damaged or truncated cache entry is rebuilt.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/disc/cue_sheet.h"
#include "runtime/mods/host_launch_timing.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/plat_process.h"
#include "runtime/support/sha256.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

namespace {

// The SHA-256 text of a whole file; false when it cannot be read to its end.
bool sha256_file(const fs::path &path, std::string &digest) {
  std::vector<uint8_t> sum(32);
  if (psx_sha256_file(path.string().c_str(), sum.data()) != 0) return false;
  digest = hex_bytes(sum);
  return true;
}

bool fail(RuntimeMods &s, const std::string &why) {
  s.last_error = why;
  return false;
}

// A regular file of exactly the declared size whose SHA-256 is the declared one.
bool verified_image(const fs::path &path, const ModResolution::DerivedDisc &d) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec) return false;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || size != d.output_size) return false;
  std::string digest;
  return sha256_file(path, digest) && digest == d.output_sha256;
}

// PSXVARN_XDELTA3 when set and not empty, else "xdelta3" in the program's folder (the
// parent of the mods root); always an absolute path, so the spawn never searches PATH.
fs::path decoder_path(const fs::path &mods_root) {
  const char *env = std::getenv("PSXVARN_XDELTA3");
  const fs::path p = env && *env ? fs::path(env) : mods_root.parent_path() / "xdelta3";
  std::error_code ec;
  const fs::path absolute = fs::absolute(p, ec);
  return ec ? p : absolute;
}

// The decoder run with an argument vector (no shell), writing the image to its standard
// output, which goes into `out` (the temporary output, open): never more than `limit`
// bytes. A decoder that gives more is stopped there (a small patch can describe a huge
// image), and the caller's size check refuses the result. It reports success only by
// exit code 0; what it wrote is checked by the caller.
bool run_xdelta_decode(RuntimeMods &s, const fs::path &decoder, const fs::path &source, const fs::path &patch, int out,
                       uint64_t limit) {
  const std::vector<std::string> argv = {decoder.string(), "-n", "-d", "-c", "-s", source.string(), patch.string()};
  PlatSpawnOptions options;
  options.merge_stderr = false;
  int child = -1, write_error = 0;
  uint64_t written = 0;
  bool stopped = false;
  options.on_start = [&](int pid) { child = pid; };
  options.on_output = [&](const char *data, size_t n) {
    if (stopped) return;
    const size_t keep = (size_t)std::min<uint64_t>(n, limit - written);
    for (size_t at = 0; at < keep && !write_error;) {
      const ssize_t w = ::write(out, data + at, keep - at);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        write_error = w < 0 ? errno : EIO;
      else
        at += (size_t)w;
    }
    written += keep;
    if (keep < n || write_error) {
      stopped = true;
      if (child > 0) ::kill(-child, SIGKILL);  // its own process group
    }
  };
  int status = 1;
  std::string why;
  if (!plat_spawn_lines(argv, options, nullptr, &status, &why))
    return fail(s, "cannot start trusted xdelta3 decoder (" + why + ")");
  if (write_error) return fail(s, std::string("cannot write derived-disc cache: ") + std::strerror(write_error));
  if (stopped) return true;  // more than the declared size: the size check says so
  if (status != 0) return fail(s, "trusted xdelta3 decoder failed with exit code " + std::to_string(status));
  return true;
}

bool temp_name(const std::string &name) {
  const size_t mark = name.rfind(".tmp.");
  return mark != std::string::npos && mark + 5 < name.size() &&
         name.find_first_not_of("0123456789", mark + 5) == std::string::npos;
}

}  // namespace

fs::path mod_raw_image_path() {
  RuntimeMods &s = mod_runtime_state();
  if (!path_has_extension_ci(s.disc_path, ".cue")) return s.disc_path;
  const CueSheet sheet = parse_cue_sheet(s.disc_path);
  if (!sheet.ok) {
    s.last_error = "cannot open disc CUE: " + s.disc_path.string();
    return {};
  }
  for (const CueFileRef &f : sheet.files)
    if (!f.refused && !f.name.empty()) return f.path.lexically_normal();
  s.last_error = "disc CUE has no source file: " + s.disc_path.string();
  return {};
}

void mod_remove_stale_derived_temps() {
  const fs::path &root = mod_runtime_state().manager.root;
  if (!root.empty())
    plat_remove_stale_work((root / "cache").string(),
                           [](const std::string &name, bool folder) { return !folder && temp_name(name); });
}

bool mod_build_derived_disc(const ModResolution &resolution, fs::path &image) {
  HostLaunchTimingScope scope(kLaunchDerivedDisc);
  RuntimeMods &s = mod_runtime_state();
  image.clear();
  const ModResolution::DerivedDisc &d = resolution.derived_discs.front();
  std::string digest;
  if (!sha256_file(d.patch, digest) || digest != d.patch_sha256)
    return fail(s, d.package_id + ": derived-disc patch checksum failed");
  const fs::path cache = s.manager.root / "cache";
  const fs::path target = cache / (resolution.fingerprint + ".bin");
  if (verified_image(target, d)) {
    image = target;
    scope.ok = 1;
    return true;
  }
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) return fail(s, "cannot create derived-disc cache: " + ec.message());
  const fs::path decoder = decoder_path(s.manager.root);
  if (!fs::is_regular_file(decoder, ec))
    return fail(s, "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string());
  s.last_error.clear();
  const fs::path source = mod_raw_image_path();
  if (source.empty()) return false;
  mod_remove_stale_derived_temps();
  const fs::path temporary = cache / (resolution.fingerprint + ".tmp." + std::to_string((long)getpid()));
  fs::remove(temporary, ec);
  std::printf("psxvarn: building derived disc for %s...\n", d.package_id.c_str());
  std::fflush(stdout);
  // Held while this build runs: the lock goes with the process, so a later sweep knows a
  // killed build's output.
  std::string why;
  const int out = plat_work_create(temporary.string(), false, &why);
  if (out < 0) return fail(s, "cannot create derived-disc cache: " + why);
  auto drop = [&](const std::string &message) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    ::close(out);
    if (!message.empty()) s.last_error = message;
    return false;
  };
  if (!run_xdelta_decode(s, decoder, source, d.patch, out, d.output_size + 1)) return drop("");
  if (::fsync(out) != 0) return drop(std::string("cannot write derived-disc cache: ") + std::strerror(errno));
  const uintmax_t size = fs::file_size(temporary, ec);
  if (ec || size != d.output_size) return drop(d.package_id + ": derived disc has the wrong output size");
  if (!sha256_file(temporary, digest) || digest != d.output_sha256)
    return drop(d.package_id + ": derived disc checksum failed");
  fs::rename(temporary, target, ec);
  if (ec) {
    fs::remove(target, ec);
    fs::rename(temporary, target, ec);
    if (ec) return drop("cannot publish derived-disc cache: " + ec.message());
  }
  ::close(out);
  std::printf("psxvarn: cached derived disc %s\n", target.string().c_str());
  std::fflush(stdout);
  image = target;
  scope.ok = 1;
  return true;
}

}  // namespace PSXVarnV4
