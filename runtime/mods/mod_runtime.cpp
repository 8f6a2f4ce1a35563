// Mod runtime: the dispatch notification (no plan can be committed yet, so there is
// nothing to apply), the mods folder and its package store, the mounted-disc resolver and the disc file
// lookups made on it, the named diagnostics counters, guest reads, and the installation
// of these services as the resident packs' hooks and of the plugins' VBlank call in the
// GPU.
#include "runtime/mods/mod_runtime.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/resident_pack.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/support/log.h"
#include "runtime/support/sha256.h"

constexpr uint32_t kMaxDiscFileBytes = 737280000;

void mod_runtime_on_dispatch(uint32_t address) { (void)address; }

const std::string &PSXVarnV4::mod_runtime_fingerprint() {
  static const std::string none;
  return none;
}

std::string PSXVarnV4::mod_runtime_plan_fingerprint_portable() { return mod_runtime_fingerprint(); }

static std::filesystem::path s_root;
static PSXVarnV4::ModPackageManager s_store;

const std::filesystem::path &PSXVarnV4::mod_runtime_root() { return s_root; }
PSXVarnV4::ModPackageManager &PSXVarnV4::mod_runtime_store() { return s_store; }

// The store opens on the new root: its scan's problems are warnings (the broken package
// is left out); a failed scan or state load is reported and leaves what was read.
void PSXVarnV4::mod_runtime_set_root(const std::filesystem::path &root) {
  s_root = root;
  s_store.set_root(root);
  if (root.empty()) return;
  std::string error;
  const bool scanned = s_store.scan(&error);
  for (const std::string &m : s_store.scan_messages) psx_log_err("mods: warning: %s\n", m.c_str());
  if (!scanned || !s_store.load_state(&error)) {
    psx_log_err("mods: %s\n", error.c_str());
    return;
  }
  for (const std::string &id : s_store.dormant_selections())
    psx_log_err("mods: the selection of %s is kept but inactive (not installed)\n", id.c_str());
}

// ---- the plan at game start

bool PSXVarnV4::mod_runtime_image_digest(const std::filesystem::path &disc, std::string &digest,
                                         std::string *error) {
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

// The folder preparers may import content into: psxvarn/imports under LOCALAPPDATA, else
// under the system's temporary folder.
static std::filesystem::path imports_folder() {
  const char *local = std::getenv("LOCALAPPDATA");
  std::error_code ec;
  const std::filesystem::path base = local && *local ? std::filesystem::path(local)
                                                     : std::filesystem::temp_directory_path(ec);
  return base / "psxvarn" / "imports";
}

// The texture-pack folder of every feature that uses the HD texture plugin and has no
// pack chosen: texture-packs/<game id> under the mods root, created when missing.
static void give_texture_packs_a_folder(const std::string &game_id) {
  using namespace PSXVarnV4;
  const std::filesystem::path relative = std::filesystem::path("texture-packs") / game_id;
  for (const auto &entry : s_store.catalog) {
    const ModPackage *p = s_store.selected_package(entry.first);
    if (!p) continue;
    for (const ModPlugin &plugin : p->plugins) {
      if (plugin.id != "psx.hd-textures" || !s_store.feature_resource_path(p->id, plugin.feature, "pack").empty())
        continue;
      std::string error;
      if (!s_store.set_generated_feature_resource_default(p->id, plugin.feature, "pack", relative, &error)) continue;
      std::error_code ec;
      std::filesystem::create_directories(s_store.generated_resource_default(p->id, plugin.feature, "pack"), ec);
      if (ec) psx_log_err("mods: cannot create %s: %s\n", relative.string().c_str(), ec.message().c_str());
    }
  }
}

PSXVarnV4::ModResolution PSXVarnV4::mod_runtime_resolve_start_plan(const std::string &game_id,
                                                                   const std::filesystem::path &exe,
                                                                   const std::filesystem::path &disc) {
  ModResolution plan;
  if (s_root.empty()) return plan;
  // Nothing enabled resolves to an empty plan whatever the images hold: spare measuring a
  // whole disc at every start.
  bool any_enabled = false;
  const std::map<std::string, ModSelection> effective = s_store.effective_selections(nullptr, nullptr, nullptr);
  for (const auto &entry : s_store.catalog) {
    const ModSelection &s = stored_or_empty(effective, entry.first);
    if (const ModPackage *p = find_selected(s_store.catalog, entry.first, s))
      for (const ModFeature &f : p->features) any_enabled = any_enabled || feature_effectively_enabled(f, s);
  }
  if (!any_enabled) return plan;
  give_texture_packs_a_folder(game_id);
  std::string exe_sha, disc_sha, error;
  // An unmeasurable image pins nothing: packages that name a digest then do not match.
  if (!mod_runtime_image_digest(exe, exe_sha, &error)) psx_log_err("mods: %s\n", error.c_str());
  if (!mod_runtime_image_digest(disc, disc_sha, &error)) psx_log_err("mods: %s\n", error.c_str());
  if (!s_store.prepare_resources(game_id, disc, imports_folder(), &error, false, {})) {
    psx_log_err("mods: cannot prepare mod content: %s\n", error.c_str());
    plan.errors.push_back(error);
    return plan;
  }
  plan = s_store.resolve(game_id, exe_sha, disc_sha, false);
  for (const ModResolution::ImplicitFeature &i : plan.implicit_features)
    psx_log("mods: %s/%s is on because %s/%s requires it\n", i.package_id.c_str(), i.feature_id.c_str(),
            i.required_by_package.c_str(), i.required_by_feature.c_str());
  if (!plan.ok) {
    std::string lines;
    for (const std::string &e : plan.errors) lines += (lines.empty() ? "" : "\n") + e;
    psx_log_err("mods: the mod plan cannot be used:\n%s\n", lines.c_str());
    return plan;
  }
  if (plan.packages.empty()) return plan;
  psx_log("mods: plan %s: %zu writes, %zu disc overlays, %zu plugins, %zu resources\n", plan.fingerprint.c_str(),
          plan.writes.size(), plan.overlays.size(), plan.plugins.size(), plan.resources.size());
  for (const ModPackage *p : plan.packages) {
    std::string on;
    for (const ModFeature &f : p->features)
      if (feature_effectively_enabled(f, plan.selections[p->id])) on += (on.empty() ? "" : ", ") + f.id;
    psx_log("mods:   %s %s (%s)\n", p->id.c_str(), p->version.c_str(), on.c_str());
  }
  for (const ModResolution::Overlay &o : plan.overlays)
    psx_log("mods:   overlay %s+%llu (%zu bytes) from %s/%s\n",
            o.target == ModPatchTarget::disc_raw ? "disc_raw" : "disc_user", (unsigned long long)o.offset,
            o.payload.size(), o.package_id.c_str(), o.feature_id.c_str());
  return plan;
}

// ---- the mounted disc

static const char *(*s_mounted_path)();

void mod_runtime_set_mounted_disc_resolver(const char *(*path)()) { s_mounted_path = path; }

// The mounted disc opened and its file found; the reason in *why otherwise.
static bool find_on_disc(PS1::ISOReader &reader, const char *name, PS1::ISOFileEntry *entry, std::string *why) {
  const char *path = s_mounted_path ? s_mounted_path() : nullptr;
  if (!path || !*path) {
    *why = "no disc mounted";
    return false;
  }
  if (!reader.Open(path)) {
    *why = "cannot open disc";
    return false;
  }
  if (!reader.FindFile(name, entry) || entry->is_directory) {
    *why = "not found on the disc";
    return false;
  }
  return true;
}

// One user sector of a data file: Mode 1 or Mode 2 Form 1 (a Form 2 sector is not data).
static bool read_user_sector(PS1::ISOReader &reader, uint32_t lba, uint8_t *out) {
  uint8_t raw[PS1::kRawSectorSize];
  if (!reader.ReadRawSector(lba, raw)) return reader.ReadSector(lba, out);
  if (raw[15] == 2 && (raw[18] & 0x20)) return false;
  std::memcpy(out, raw + (raw[15] == 1 ? 16 : 24), PS1::kUserSectorSize);
  return true;
}

extern "C" int psx_mod_disc_file_extent(const char *name, uint32_t *first_lba, uint32_t *size) {
  if (!first_lba || !size) return 0;
  *first_lba = *size = 0;
  if (!name || !*name) return 0;
  try {
    PS1::ISOReader reader;
    PS1::ISOFileEntry e;
    std::string why;
    if (!find_on_disc(reader, name, &e, &why) || e.size < 1 || e.size > kMaxDiscFileBytes) return 0;
    *first_lba = e.lba;
    *size = e.size;
    return 1;
  } catch (const std::exception &) {
    return 0;
  }
}

bool PSXVarnV4::mod_runtime_read_disc_file_sectors(const char *name, uint32_t limit, std::vector<uint8_t> &bytes,
                                                   uint32_t &first_lba, uint32_t &size, std::string *error) {
  bytes.clear();
  first_lba = size = 0;
  std::string why;
  try {
    PS1::ISOReader reader;
    PS1::ISOFileEntry e;
    if (!name || !*name) {
      why = "not found on the disc";
    } else if (find_on_disc(reader, name, &e, &why)) {
      if (e.size < 1 || e.size > kMaxDiscFileBytes || (limit && e.size > limit)) {
        why = "unsupported size " + std::to_string(e.size);
      } else {
        const uint32_t sectors = (e.size + PS1::kUserSectorSize - 1) / PS1::kUserSectorSize;
        bytes.assign((size_t)sectors * PS1::kUserSectorSize, 0);
        for (uint32_t i = 0; i < sectors && why.empty(); i++)
          if (!read_user_sector(reader, e.lba + i, bytes.data() + (size_t)i * PS1::kUserSectorSize))
            why = "unreadable sector " + std::to_string(e.lba + i);
        if (why.empty()) {
          first_lba = e.lba;
          size = e.size;
          return true;
        }
      }
    }
  } catch (const std::exception &ex) {
    why = ex.what();
  }
  bytes.clear();
  if (error) *error = std::string(name ? name : "") + ": " + why;
  return false;
}

// ---- counters

constexpr int kCounters = 128;

static struct {
  const char *name;
  uint64_t value, frame;
} s_counters[kCounters];
static int s_counter_count;
static uint64_t s_counter_overflow;

extern "C" void psx_mod_counter_add(const char *name, uint32_t amount) {
  if (!name || !*name) return;
  for (int i = 0; i < s_counter_count; i++) {
    if (s_counters[i].name != name && std::strcmp(s_counters[i].name, name) != 0) continue;
    s_counters[i].value += amount;
    s_counters[i].frame = s_frame_count;
    return;
  }
  if (s_counter_count == kCounters) {
    s_counter_overflow += amount;
    return;
  }
  s_counters[s_counter_count++] = {name, amount, s_frame_count};
}

extern "C" int psx_mod_counters_snapshot(const char **names, uint64_t *values, uint64_t *frames, int capacity,
                                         uint64_t *overflow) {
  for (int i = 0; i < s_counter_count && i < capacity; i++) {
    if (names) names[i] = s_counters[i].name;
    if (values) values[i] = s_counters[i].value;
    if (frames) frames[i] = s_counters[i].frame;
  }
  if (overflow) *overflow = s_counter_overflow;
  return s_counter_count;
}

extern "C" uint8_t psx_mod_read_byte(uint32_t address) { return (uint8_t)psx_read_byte(address); }
extern "C" uint16_t psx_mod_read_half(uint32_t address) { return (uint16_t)psx_read_half(address); }
extern "C" uint32_t psx_mod_read_word(uint32_t address) { return psx_read_word(address); }
extern "C" void psx_mod_write_half(uint32_t address, uint16_t value) { psx_host_write_half(address, value); }
extern "C" void psx_mod_write_word(uint32_t address, uint32_t value) { psx_host_write_word(address, value); }

// ---- the resident packs' hooks

static std::string plan_fingerprint() { return PSXVarnV4::mod_runtime_fingerprint(); }

static bool read_disc_file(const char *name, uint32_t limit, std::vector<uint8_t> *bytes, uint32_t *first_lba,
                           uint32_t *size, std::string *error) {
  return PSXVarnV4::mod_runtime_read_disc_file_sectors(name, limit, *bytes, *first_lba, *size, error);
}

static uint64_t guest_cycle() { return psx_get_cycle_count(); }
static uint64_t frame() { return s_frame_count; }

void mod_runtime_install() {
  const PsxResidentHooks hooks = {plan_fingerprint,    psx_mod_disc_file_extent, read_disc_file, psx_mod_counter_add,
                                  psx_mod_read_byte, guest_cycle,              frame};
  psx_resident_set_hooks(&hooks);
  // The enabled plugins' VBlank work runs inside the GPU's VBlank tick, before the
  // interrupt and before the frontend samples the next frame's input.
  GpuModHooks gpu{};
  gpu.on_vblank = mod_runtime_vblank_plugins;
  gpu_set_mod_hooks(&gpu);
}
