// Mod runtime: its one state record and initialisation on the mods folder (with the HD
// texture packages' default pack folders), the plan's RAM writes at the trigger, the
// named diagnostics counters, guest reads, and the installation of these services as the
// resident packs' hooks, of the disc additions in the disc reader and of the plugins'
// VBlank call in the GPU. Committing and installing a plan are mod_commit.cpp's and
// mod_install.cpp's; the disc additions and the file view mod_disc_additions.cpp's.
#include "runtime/mods/mod_runtime.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_memory.h"
#include "runtime/core/timing.h"
#include "runtime/disc/resident_pack.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/mods/mod_disc_additions.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/mods/mod_services.h"
#include "runtime/support/log.h"

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

namespace PSXVarnV4 {

RuntimeMods &mod_runtime_state() {
  static RuntimeMods state;
  return state;
}

const std::filesystem::path &mod_runtime_root() { return mod_runtime_state().manager.root; }
ModPackageManager &mod_runtime_store() { return mod_runtime_state().manager; }

std::vector<std::string> mod_runtime_plan_left_out() { return mod_runtime_state().plan.left_out; }

std::vector<std::string> mod_runtime_plan_plugin_ids() {
  std::vector<std::string> ids;
  for (const ModResolution::Plugin &p : mod_runtime_state().plan.plugins) ids.push_back(p.id);
  return ids;
}

std::filesystem::path mod_runtime_texture_pack_folder(const std::string &game_id) {
  std::string word = game_id;
  for (char &c : word)
    if (!std::isalnum((unsigned char)c) && c != '-' && c != '_') c = '_';
  return std::filesystem::path("texture-packs") / (word.empty() ? "game" : word);
}

static bool targets_game(const ModPackage &p, const std::string &game_id) {
  for (const ModTarget &t : p.targets)
    if (t.game_id == game_id || t.game_id == "*") return true;
  return false;
}

// A modder's slips that would otherwise pass without a word, each named with its file:
// keys the manifest reader passed over, and features or options state.toml selects that
// the selected package does not have (kept, for a version that has them).
static void note_modder_mistakes(const ModPackageManager &m) {
  for (const auto &[id, versions] : m.catalog)
    for (const auto &[version, package] : versions)
      for (const std::string &note : package.notes)
        psx_log_err("mod manifest %s: %s (ignored)\n", (package.root / "manifest.toml").string().c_str(), note.c_str());
  const std::string state = (m.root / "state.toml").string();
  for (const auto &[id, selection] : m.selections) {
    const ModPackage *p = m.selected_package(id);
    if (!p) continue;
    for (const auto &[feature, chosen] : selection.features) {
      if (!find_feature(*p, feature)) {
        psx_log_err("mods: %s: package %s has no feature \"%s\" (not used)\n", state.c_str(), id.c_str(),
                    feature.c_str());
        continue;
      }
      for (const auto &[option, value] : chosen.values)
        if (!find_option(*p, feature, option))
          psx_log_err("mods: %s: feature %s of package %s has no option \"%s\" (not used)\n", state.c_str(),
                      feature.c_str(), id.c_str(), option.c_str());
    }
  }
}

// The pack folder of every HD texture feature of a package for this game that has none
// chosen: texture-packs/<game word> under the mods root, with the replacements and dumps
// folders the texture session expects.
static void give_texture_packs_a_folder(ModPackageManager &m, const std::string &game_id) {
  const std::filesystem::path relative = mod_runtime_texture_pack_folder(game_id);
  for (const auto &entry : m.catalog) {
    const ModPackage *p = m.selected_package(entry.first);
    if (!p || !targets_game(*p, game_id)) continue;
    for (const ModPlugin &plugin : p->plugins) {
      if (plugin.id != "psx.hd-textures" || !m.feature_resource_path(p->id, plugin.feature, "pack").empty()) continue;
      const ModResource *pack = find_resource(*p, plugin.feature, "pack");
      if (!pack || (pack->format != "folder" && pack->format != "directory")) continue;
      std::string error;
      if (!m.set_generated_feature_resource_default(p->id, plugin.feature, "pack", relative, &error)) {
        psx_log_err("texture pack folder: %s\n", error.c_str());
        continue;
      }
      const std::filesystem::path folder = m.feature_resource_path(p->id, plugin.feature, "pack");
      std::error_code ec;
      if (std::filesystem::create_directories(folder / "replacements", ec), !ec)
        std::filesystem::create_directories(folder / "dumps", ec);
      if (ec) psx_log_err("texture pack folder: %s\n", ec.message().c_str());
    }
  }
}

bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &game_id, uint32_t trigger,
                            const std::filesystem::path &exe, std::string *error) {
  RuntimeMods &s = mod_runtime_state();
  s.manager.set_root({});
  s.plan = ModResolution();
  s.preview_plan = ModResolution();
  s.plan_committed = s.plan_applied = s.plan_rejected = s.initialized = false;
  mod_reset_live_options();
  s.raw_write_index.clear();
  s.user_write_index.clear();
  s.raw_overlay_index.clear();
  s.user_overlay_index.clear();
  s.game_id.clear();
  s.last_error.clear();
  s.exe_sha256.clear();
  s.disc_sha256.clear();
  s.disc_path.clear();
  s.derived_disc_path.clear();
  s.disc_extents.clear();
  s.audio_tracks.clear();
  s.extent_base_lba = 0;
  s.disc_patches_enabled = s.disc_patches_rejected = false;
  s.plan_trigger = 0;
  s.saved_selections.clear();
  s.saved_bindings.clear();
  if (mods_root.empty()) {
    // No folder to scan: a relative root would be the current folder's.
    s.last_error = "no mods folder";
    if (error) *error = s.last_error;
    return false;
  }
  s.manager.set_root(mods_root);
  // What installs and derived-disc builds killed part-way left.
  s.manager.remove_stale_staging();
  mod_remove_stale_derived_temps();
  s.game_id = game_id;
  s.plan_trigger = trigger & kPhysicalMask;
  if (!s.manager.scan(&s.last_error) || !s.manager.load_state(&s.last_error)) {
    if (error) *error = s.last_error;
    return false;
  }
  s.saved_selections = s.manager.selections;
  s.saved_bindings = s.manager.source_bindings;
  for (const std::string &m : s.manager.scan_messages) psx_log_err("mod manifest ignored: %s\n", m.c_str());
  for (const std::string &id : s.manager.dormant_selections())
    psx_log("mod selection kept but inactive: %s is not in this build's mod catalog\n", id.c_str());
  note_modder_mistakes(s.manager);
  give_texture_packs_a_folder(s.manager, game_id);
  if (!mod_runtime_image_digest(exe, s.exe_sha256, &s.last_error)) {
    s.exe_sha256.clear();
    s.last_error.clear();
  }
  s.initialized = true;
  psx_dispatch_watch_set(PSX_WATCH_MODS);
  return true;
}

}  // namespace PSXVarnV4

using namespace PSXVarnV4;

// One RAM write of the plan through the host write path, its bytes then marked as
// changed code so translated code over them is no longer trusted.
static void apply_main_write(const ModResolution::Write &w) {
  const uint32_t at = (uint32_t)w.address;
  auto put = [](uint32_t address, const std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i < bytes.size(); i++) psx_host_write_byte(address + (uint32_t)i, bytes[i]);
    dirty_ram_mark_executable_range(address & kPhysicalMask, (uint32_t)bytes.size());
  };
  if (w.fields.empty()) {
    put(at, w.replace);
    return;
  }
  for (const ModResolution::Write::Field &f : w.fields) put(at + (uint32_t)f.offset, f.bytes);
}

static void apply_main_writes(const ModResolution &plan) {
  for (const ModResolution::Write &w : plan.writes)
    if (w.target == ModPatchTarget::main_exe) apply_main_write(w);
}

// Read at every dispatch: the record is fetched once, not through the guarded static.
static const RuntimeMods &s_dispatch_view = mod_runtime_state();

// The plan is pending while the runtime is initialized and the trigger not yet seen.
static bool plan_pending() { return s_dispatch_view.initialized && !s_dispatch_view.plan_applied; }

void mod_runtime_on_dispatch(uint32_t address) {
  if (!plan_pending()) {
    // The dispatcher stops asking until a plan waits again (looked at once more in
    // case one began to meanwhile).
    psx_dispatch_watch_clear(PSX_WATCH_MODS);
    if (plan_pending()) psx_dispatch_watch_set(PSX_WATCH_MODS);
    return;
  }
  if ((address & kPhysicalMask) != s_dispatch_view.plan_trigger) return;
  RuntimeMods &s = mod_runtime_state();
  s.plan_applied = true;
  if (s.plan.writes.empty()) return;
  for (const ModResolution::Write &w : s.plan.writes) {
    if (w.target != ModPatchTarget::main_exe) continue;
    for (size_t i = 0; i < w.expected.size(); i++) {
      const uint32_t at = (uint32_t)w.address + (uint32_t)i;
      if ((uint8_t)psx_read_byte(at) == w.expected[i]) continue;
      s.plan_rejected = true;
      psx_log_err("mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                  s.plan.fingerprint.c_str(), at);
      return;
    }
  }
  apply_main_writes(s.plan);
  psx_log("applied mod plan %s\n", s.plan.fingerprint.c_str());
}

// The first RAM byte that holds neither its guard byte nor the byte the plan finally
// writes there (a state saved while patched passes); false when every byte passes.
static bool guard_after_load_fails(const ModResolution &plan, uint32_t *at) {
  std::map<uint32_t, uint8_t> planned;
  for (const ModResolution::Write &w : plan.writes) {
    if (w.target != ModPatchTarget::main_exe) continue;
    auto plan_bytes = [&](uint32_t address, const std::vector<uint8_t> &bytes) {
      for (size_t i = 0; i < bytes.size(); i++) planned[address + (uint32_t)i] = bytes[i];
    };
    if (w.fields.empty()) plan_bytes((uint32_t)w.address, w.replace);
    for (const ModResolution::Write::Field &f : w.fields) plan_bytes((uint32_t)(w.address + f.offset), f.bytes);
  }
  for (const ModResolution::Write &w : plan.writes) {
    if (w.target != ModPatchTarget::main_exe) continue;
    for (size_t i = 0; i < w.expected.size(); i++) {
      const uint32_t address = (uint32_t)w.address + (uint32_t)i;
      const uint8_t ram = (uint8_t)psx_read_byte(address);
      const auto p = planned.find(address);
      if (ram == w.expected[i] || (p != planned.end() && ram == p->second)) continue;
      *at = address;
      return true;
    }
  }
  return false;
}

void mod_runtime_on_savestate_loaded() {
  RuntimeMods &s = mod_runtime_state();
  if (s.netplay_view_only) return;
  if (!s.initialized || !s.plan.ok || s.plan_rejected) {
    // No writes to bring back; the enabled plugins still hear of the load.
    mod_runtime_state_loaded_plugins();
    return;
  }
  uint32_t at = 0;
  if (!s.plan_applied && guard_after_load_fails(s.plan, &at)) {
    psx_log_err("mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                s.plan.fingerprint.c_str(), at);
    return;
  }
  bool wrote = false;
  for (const ModResolution::Write &w : s.plan.writes) wrote = wrote || w.target == ModPatchTarget::main_exe;
  apply_main_writes(s.plan);
  s.plan_applied = true;
  mod_runtime_state_loaded_plugins();
  if (wrote) psx_log("reapplied mod plan %s after savestate restore\n", s.plan.fingerprint.c_str());
}

extern "C" int psx_mod_game_started() { return fntrace_is_game_started(); }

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
    s_counters[i].frame = mod_plugins_vblanks();
    return;
  }
  if (s_counter_count == kCounters) {
    s_counter_overflow += amount;
    return;
  }
  s_counters[s_counter_count++] = {name, amount, mod_plugins_vblanks()};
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

// ---- guest memory

// Host-output scope: reads peek (mod_host_output_peek) and writes are dropped.

static bool writes_blocked() {
  const RuntimeMods &s = mod_runtime_state();
  if (!s.netplay_view_only) return false;
  if (psx_mod_host_output_scope()) return true;
  const ModResolution::Plugin *p = mod_current_plugin();
  return p && p->netplay_host_output;
}

extern "C" uint8_t psx_mod_read_byte(uint32_t address) {
  return psx_mod_host_output_scope() ? (uint8_t)mod_host_output_peek(address) : (uint8_t)psx_read_byte(address);
}
extern "C" uint16_t psx_mod_read_half(uint32_t address) {
  return psx_mod_host_output_scope() ? (uint16_t)mod_host_output_peek(address & ~1u) : (uint16_t)psx_read_half(address);
}
extern "C" uint32_t psx_mod_read_word(uint32_t address) {
  return psx_mod_host_output_scope() ? mod_host_output_peek(address & ~3u) : psx_read_word(address);
}
extern "C" void psx_mod_write_byte(uint32_t address, uint8_t value) {
  if (!writes_blocked()) psx_host_write_byte(address, value);
}
extern "C" void psx_mod_write_half(uint32_t address, uint16_t value) {
  if (!writes_blocked()) psx_host_write_half(address, value);
}
extern "C" void psx_mod_write_word(uint32_t address, uint32_t value) {
  if (!writes_blocked()) psx_host_write_word(address, value);
}
extern "C" void psx_mod_write_code_word(uint32_t address, uint32_t word) {
  if (writes_blocked()) return;
  psx_host_write_word(address, word);
  dirty_ram_mark_executable_range(address & kPhysicalMask, 4);
}
extern "C" uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment) {
  return psx_mod_host_output_scope() ? 0 : psx_mod_memory_alloc(size, alignment);
}
extern "C" uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment) {
  return psx_mod_host_output_scope() ? 0 : psx_mod_gpu_dma_memory_alloc(size, alignment);
}

// ---- the resident packs' hooks

static std::string plan_fingerprint() { return PSXVarnV4::mod_runtime_fingerprint(); }

static bool read_disc_file(const char *name, uint32_t limit, std::vector<uint8_t> *bytes, uint32_t *first_lba,
                           uint32_t *size, std::string *error) {
  return PSXVarnV4::mod_runtime_read_disc_file_sectors(name, limit, *bytes, *first_lba, *size, error);
}

static void (*s_progress_hook)() = nullptr;

void mod_runtime_set_progress_hook(void (*hook)()) { s_progress_hook = hook; }

void mod_runtime_progress() {
  if (s_progress_hook) s_progress_hook();
}

static uint64_t guest_cycle() { return psx_get_cycle_count(); }
static uint64_t frame() { return psx_machine_frame(); }

void mod_runtime_install() {
  const PsxResidentHooks hooks = {plan_fingerprint,    psx_mod_disc_file_extent, read_disc_file, psx_mod_counter_add,
                                  psx_mod_read_byte, guest_cycle,              frame};
  psx_resident_set_hooks(&hooks);
  mod_hooks_install();
  mod_disc_additions_install();
  // The enabled plugins' VBlank work runs inside the GPU's VBlank tick, before the
  // interrupt and before the frontend samples the next frame's input.
  GpuModHooks gpu{};
  gpu.on_vblank = mod_runtime_on_vblank;
  gpu.texture_packet_bank = mod_texture_packet_bank;
  gpu.texture_packet_precision = mod_texture_packet_precision;
  gpu.texture_bank_pixels = mod_texture_bank_pixels;
  gpu.texture_bank_batchable = mod_texture_bank_batchable;
  gpu_set_mod_hooks(&gpu);
}
