// Installing a plan: everything that can be checked before the game runs, in a fixed
// order (the resolution's validity, the stock bytes under every disc overlay that names
// their SHA-256, the derived disc), then the selection file, the new plan and the LBA indexes through
// which the disc reader finds the plan's disc writes and overlays. A failed install
// leaves the previous plan, its disc path and its indexes in place.
#include <algorithm>
#include <cctype>

#include "runtime/core/dispatch.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/mods/host_launch_timing.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_netplay.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/log.h"
#include "runtime/support/sha256.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

namespace {

constexpr uint64_t kRaw = PS1::kRawSectorSize, kUser = PS1::kUserSectorSize;

std::string lower_extension(const fs::path &p) {
  std::string ext = p.extension().string();
  for (char &c : ext) c = (char)std::tolower((unsigned char)c);
  return ext;
}

// SHA-256 of the stock bytes [offset, offset + length) of the user's disc, in the
// overlay's byte space; false with the reading error in *why (empty when the failure is
// that no stock file could be named).
bool stock_range_digest(const fs::path &disc, ModPatchTarget target, uint64_t offset, uint64_t length,
                        std::string &digest, std::string *why) {
  why->clear();
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  const bool raw_target = target == ModPatchTarget::disc_raw;
  if (lower_extension(disc) == ".chd") {
    PS1::ISOReader reader;
    if (!reader.Open(disc.string())) return *why = "cannot open stock CHD range: " + disc.string(), false;
    const uint64_t size = raw_target ? kRaw : kUser;
    uint8_t sector[PS1::kRawSectorSize];
    for (uint64_t at = offset, left = length; left;) {
      const uint64_t lba = at / size, pos = at % size;
      if (lba >= reader.GetSectorCount()) return *why = "overlay expected range exceeds stock CHD", false;
      if (!(raw_target ? reader.ReadRawSector((uint32_t)lba, sector) : reader.ReadSector((uint32_t)lba, sector)))
        return *why = "cannot decode stock CHD overlay range", false;
      const uint64_t n = std::min(size - pos, left);
      psx_sha256_update(&ctx, sector + pos, n);
      at += n;
      left -= n;
    }
  } else {
    if (disc.empty()) return false;
    const fs::path image = resolve_disc_path(disc).data_path;
    if (image.empty()) return false;
    uint64_t file_size = 0;
    std::string ignored;
    PlatFile *f = plat_file_open_read(image.string(), &file_size, &ignored);
    if (!f) return *why = "cannot open stock image range: " + image.string(), false;
    struct Close {
      PlatFile *f;
      ~Close() { plat_file_close(f); }
    } close{f};
    bool raw_image = false;
    if (!raw_target && !PS1::ISOReader::FirstFileIsRaw(disc.string(), &raw_image))
      return *why = "cannot determine stock image sector geometry: " + disc.string(), false;
    uint8_t piece[kUser];
    for (uint64_t at = offset, left = length; left;) {
      uint64_t position = at, n = std::min<uint64_t>(left, kUser);
      if (!raw_target && raw_image) {
        position = at / kUser * kRaw + 24 + at % kUser;
        n = std::min(n, kUser - at % kUser);
      }
      if (position + n > file_size) return *why = "overlay expected range exceeds stock image", false;
      if (plat_file_read_at(f, position, piece, n) != (int64_t)n)
        return *why = "cannot read stock image overlay range", false;
      psx_sha256_update(&ctx, piece, n);
      at += n;
      left -= n;
    }
  }
  std::vector<uint8_t> sum(32);
  psx_sha256_final(&ctx, sum.data());
  digest = hex_bytes(sum);
  return true;
}

bool verify_stock_overlays(const RuntimeMods &s, const ModResolution &plan, std::string &error) {
  HostLaunchTimingScope scope(kLaunchOverlayVerify);
  for (const ModResolution::Overlay &o : plan.overlays) {
    if (o.expected_sha256.empty()) continue;
    std::string digest, why;
    if (stock_range_digest(s.disc_path, o.target, o.offset, o.payload.size(), digest, &why) &&
        digest == o.expected_sha256)
      continue;
    error = !why.empty() ? why : o.package_id + "/" + o.feature_id + ": stock overlay range checksum failed";
    return false;
  }
  scope.ok = 1;
  return true;
}

void build_disc_indexes(RuntimeMods &s) {
  HostLaunchTimingScope scope(kLaunchBuildDiscIndex);
  s.raw_write_index.clear();
  s.user_write_index.clear();
  s.raw_overlay_index.clear();
  s.user_overlay_index.clear();
  for (uint64_t i = 0; i < s.plan.writes.size(); i++) {
    const ModResolution::Write &w = s.plan.writes[i];
    if (w.target == ModPatchTarget::disc_raw) s.raw_write_index[(uint32_t)(w.address / kRaw)].push_back(i);
    if (w.target == ModPatchTarget::disc_user) s.user_write_index[(uint32_t)(w.address / kUser)].push_back(i);
  }
  for (uint64_t i = 0; i < s.plan.overlays.size(); i++) {
    const ModResolution::Overlay &o = s.plan.overlays[i];
    if (o.payload.empty()) continue;
    const bool raw = o.target == ModPatchTarget::disc_raw;
    const uint64_t size = raw ? kRaw : kUser;
    ModLbaIndex &index = raw ? s.raw_overlay_index : s.user_overlay_index;
    for (uint64_t lba = o.offset / size; lba <= (o.offset + o.payload.size() - 1) / size; lba++)
      index[(uint32_t)lba].push_back(i);
  }
  scope.ok = 1;
}

// The installed plan in the log: its fingerprint and contents, each package with the
// features it enables, each disc overlay.
void report_plan(const ModResolution &plan) {
  for (const std::string &why : plan.left_out) psx_log("mods: left out: %s\n", why.c_str());
  if (plan.packages.empty()) return;
  psx_log("mods: plan %s: %zu writes, %zu disc overlays, %zu plugins, %zu resources\n", plan.fingerprint.c_str(),
          plan.writes.size(), plan.overlays.size(), plan.plugins.size(), plan.resources.size());
  for (const ModPackage *p : plan.packages) {
    std::string on;
    const ModSelection &selection = stored_or_empty(plan.selections, p->id);
    for (const ModFeature &f : p->features)
      if (feature_effectively_enabled(f, selection)) on += (on.empty() ? "" : ", ") + f.id;
    psx_log("mods:   %s %s (%s)\n", p->id.c_str(), p->version.c_str(), on.c_str());
  }
  for (const ModResolution::Overlay &o : plan.overlays)
    psx_log("mods:   overlay %s+%llu (%zu bytes) from %s/%s\n",
            o.target == ModPatchTarget::disc_raw ? "disc_raw" : "disc_user", (unsigned long long)o.offset,
            o.payload.size(), o.package_id.c_str(), o.feature_id.c_str());
}

}  // namespace

bool mod_runtime_install_plan(ModResolution resolution, bool local, bool verify_for_netplay, std::string *error) {
  RuntimeMods &s = mod_runtime_state();
  auto fail = [&] {
    if (error) *error = s.last_error;
    return false;
  };
  s.preview_plan = resolution;
  for (const ModResolution::ImplicitFeature &i : resolution.implicit_features)
    psx_log("mod feature %s/%s activated implicitly (required by %s/%s)\n", i.package_id.c_str(), i.feature_id.c_str(),
            i.required_by_package.c_str(), i.required_by_feature.c_str());
  if (!resolution.ok) {
    s.last_error.clear();
    for (const std::string &e : resolution.errors) s.last_error += (s.last_error.empty() ? "" : "\n") + e;
    return fail();
  }
  // An online plan must be the one the session agreed on and reproducible elsewhere.
  if (verify_for_netplay && (!mod_runtime_verify_session_plan_fp(&s.last_error) ||
                             !netplay_resources_verified(resolution.resources, &s.last_error)))
    return fail();
  if (!verify_stock_overlays(s, resolution, s.last_error)) return fail();
  std::filesystem::path derived;
  if (!resolution.derived_discs.empty() && !mod_build_derived_disc(resolution, derived)) return fail();
  if (!preparation_continues(1, "Content ready", &s.last_error)) return fail();
  // The selection file is rewritten only when the selections changed since it was read:
  // an unchanged one stays as it is, so a program folder the user cannot write, or one
  // without a mods folder, still starts.
  if (local && (s.manager.selections != s.saved_selections || s.manager.source_bindings != s.saved_bindings)) {
    HostLaunchTimingScope scope(kLaunchSaveState);
    if (!s.manager.save_state(&s.last_error)) return fail();
    s.saved_selections = s.manager.selections;
    s.saved_bindings = s.manager.source_bindings;
    scope.ok = 1;
  }
  s.plan = std::move(resolution);
  s.plan_committed = true;
  s.derived_disc_path = derived;
  build_disc_indexes(s);
  s.plan_applied = s.plan_rejected = false;
  psx_dispatch_watch_set(PSX_WATCH_MODS);
  s.disc_patches_enabled = s.disc_patches_rejected = false;
  // The additions point into the previous plan's resources: only the next activation,
  // on this plan, may add them again.
  s.disc_extents.clear();
  s.audio_tracks.clear();
  s.extent_base_lba = 0;
  mod_reset_live_options();
  s.last_error.clear();
  report_plan(s.plan);
  return true;
}

}  // namespace PSXVarnV4
