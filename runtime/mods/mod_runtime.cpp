// Mod runtime: the dispatch notification (no plan can be committed yet, so there is
// nothing to apply), the mods folder and its package store, the mounted-disc resolver and the disc file
// lookups made on it, the named diagnostics counters, guest reads, and the installation
// of these services as the resident packs' hooks and of the plugins' VBlank call in the
// GPU.
#include "runtime/mods/mod_runtime.h"

#include <cstring>
#include <memory>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/resident_pack.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/support/log.h"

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
