// Committing a mod plan: the image digests plans pin, the disc measurement a commit
// reuses for the image it measured last, resource preparation into a private imports
// folder, the resolution handed to the installer, and the identities derived from the
// committed plan (fingerprints, the save-state content scope). The progress callback is per thread, so a commit on one thread never reports
// through another's.
#include <cctype>
#include <cstdlib>

#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/mods/host_launch_timing.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/sha256.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

namespace {

thread_local const ModProgressFn *t_active_prepare_progress = nullptr;

// The digest of the image at `path` for this commit, timed; empty when it cannot be read.
std::string measured_disc_digest(const fs::path &path) {
  HostLaunchTimingScope scope(kLaunchDiscHash);
  if (!path.empty()) psx_mod_counter_add("startup.disc_hash", 1);
  std::string digest, ignored;
  if (mod_runtime_image_digest(path, digest, &ignored)) scope.ok = 1;
  return digest;
}

// A plan whose every resource is verified by a nonzero size and a SHA-256.
bool resources_verified(const ModResolution &plan) {
  for (const ModResolution::Resource &r : plan.resources)
    if (!r.data || r.data->empty() || r.sha256.size() != 64) return false;
  return true;
}

// Where preparers may import content: a fresh private folder (mkdtemp, 0700) under
// LOCALAPPDATA's psxvarn folder when that is set, else in the system's temporary folder.
// A fixed name in a shared folder could be taken over by another user.
std::string make_imports_folder() {
  const char *local = std::getenv("LOCALAPPDATA");
  if (!local || !*local) return plat_make_temp_dir("psxvarn-imports-");
  std::error_code ec;
  const fs::path parent = fs::path(local) / "psxvarn";
  fs::create_directories(parent, ec);
  return ec ? std::string() : plat_make_temp_dir("imports-", parent.string());
}

}  // namespace

bool preparation_continues(float progress, const std::string &message, std::string *error) {
  if (!t_active_prepare_progress || !*t_active_prepare_progress) return true;
  if ((*t_active_prepare_progress)(progress, message)) return true;
  if (error) *error = "Preparation canceled.";
  return false;
}

bool mod_runtime_image_digest(const fs::path &disc, std::string &digest, std::string *error) {
  digest.clear();
  if (disc.empty()) return true;
  const DiscPathResolution where = resolve_disc_path(disc);
  std::vector<uint8_t> sum(32);
  std::string mount_ext = where.mount_path.extension().string();
  for (char &c : mount_ext) c = (char)std::tolower((unsigned char)c);
  if (mount_ext == ".chd") {
    PS1::ISOReader reader;
    if (!reader.Open(where.mount_path.string())) {
      if (error) *error = "cannot decode image fingerprint: " + disc.string();
      return false;
    }
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t raw[PS1::kRawSectorSize] = {};
    for (uint32_t lba = 0; lba < reader.GetSectorCount(); lba++) {
      if (!reader.ReadRawSector(lba, raw)) {
        if (error) *error = "cannot finish decoding image fingerprint: " + disc.string();
        return false;
      }
      psx_sha256_update(&ctx, raw, sizeof raw);
    }
    psx_sha256_final(&ctx, sum.data());
  } else if (const int rc = psx_sha256_file(where.data_path.string().c_str(), sum.data())) {
    if (error) *error = (rc == 1 ? "cannot fingerprint image: " : "cannot finish fingerprinting image: ") + disc.string();
    return false;
  }
  digest = hex_bytes(sum);
  return true;
}

bool mod_runtime_commit(const fs::path &disc, std::string *error, bool local) {
  HostLaunchTimingScope scope(kLaunchCommit);
  RuntimeMods &s = mod_runtime_state();
  s.netplay_view_only = false;
  // A new launch: an earlier session's guard failure or switch-on does not carry over.
  s.disc_patches_enabled = s.disc_patches_rejected = false;
  if (!s.initialized) {
    scope.ok = 1;
    return true;
  }
  if (!preparation_continues(-1, "Checking selected content", error)) return false;
  if (!local || disc != s.disc_path) {
    s.disc_sha256 = measured_disc_digest(disc);
    s.disc_path = disc;
  }
  if (!mod_runtime_prepare_resources(disc, error)) return false;
  ModResolution resolution;
  {
    HostLaunchTimingScope resolving(kLaunchResolve);
    resolution = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256, false);
    resolving.ok = resolution.ok;
  }
  const bool installed = mod_runtime_install_plan(std::move(resolution), local, !local, error);
  scope.ok = installed;
  return installed;
}

bool mod_runtime_prepare_for_launcher(const fs::path &disc, std::string *error, const ModProgressFn &progress) {
  struct Restore {
    const ModProgressFn *previous = t_active_prepare_progress;
    ~Restore() { t_active_prepare_progress = previous; }
  } restore;
  t_active_prepare_progress = progress ? &progress : nullptr;
  return mod_runtime_commit(disc, error, true);
}

bool mod_runtime_prepare_resources(const fs::path &disc, std::string *error) {
  HostLaunchTimingScope scope(kLaunchPrepareResources);
  RuntimeMods &s = mod_runtime_state();
  if (!s.initialized) {
    scope.ok = 1;
    return true;
  }
  if (!disc.empty() && (disc != s.disc_path || s.disc_sha256.empty())) {
    std::string digest;
    if (!mod_runtime_image_digest(disc, digest, &s.last_error)) {
      if (error) *error = s.last_error;
      return false;
    }
    s.disc_path = disc;
    s.disc_sha256 = digest;
  }
  const std::string imports = make_imports_folder();
  if (imports.empty()) {
    s.last_error = "cannot create a private imports folder";
    if (error) *error = s.last_error;
    return false;
  }
  const ModProgressFn progress = t_active_prepare_progress ? *t_active_prepare_progress : ModProgressFn();
  const bool ok = s.manager.prepare_resources(s.game_id, disc, imports, &s.last_error, false, progress);
  // Nothing imported (no preparer ran): the folder goes again.
  std::error_code ec;
  if (fs::is_empty(imports, ec) && !ec) fs::remove(imports, ec);
  if (!ok && error) *error = s.last_error;
  scope.ok = ok;
  return ok;
}

const fs::path &mod_runtime_effective_disc_path() {
  const RuntimeMods &s = mod_runtime_state();
  return s.derived_disc_path.empty() ? s.disc_path : s.derived_disc_path;
}

const std::string &mod_runtime_fingerprint() { return mod_runtime_state().plan.fingerprint; }

std::string mod_runtime_plan_fingerprint_portable() {
  RuntimeMods &s = mod_runtime_state();
  if (!s.initialized) return std::string();
  const ModResolution plan = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256, false);
  return plan.ok && resources_verified(plan) ? plan.fingerprint : std::string();
}

bool mod_runtime_savestate_scope(std::string &scope, std::string *error) {
  scope.clear();
  if (error) error->clear();
  const RuntimeMods &s = mod_runtime_state();
  auto fail = [&](const char *why) {
    if (error) *error = why;
    return false;
  };
  // A runtime that could not read its catalogue applies nothing: the game runs as
  // shipped and shares its states with the unmodded game, rather than losing them.
  if (!s.initialized) return true;
  if (!s.plan_committed) return fail("Save-state content plan has not been committed");
  bool isolated = false;
  for (const ModPackage *p : s.plan.packages) isolated = isolated || p->save_compatibility == "isolated";
  if (isolated) {
    if (!s.plan.ok || !lowercase_sha256(s.plan.fingerprint) || !resources_verified(s.plan))
      return fail("Isolated save states require a verified content plan");
    scope = s.plan.fingerprint;
  }
  return true;
}

}  // namespace PSXVarnV4
