// Disc additions of the committed plan (see mod_disc_additions.h): the extents and audio
// tracks activation callbacks append, the guarded sector patches of the plan's disc
// writes and overlays, the reader's hook record, and the file view over the patched
// sectors of the mounted disc. State lives in the runtime's record (mod_runtime_state.h).
#include "runtime/mods/mod_disc_additions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "runtime/disc/iso_functions.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/mods/mod_plugin_requests.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;

namespace {

constexpr uint32_t kExtentSectorBytes = 2336;
constexpr uint32_t kRaw = PS1::kRawSectorSize, kUser = PS1::kUserSectorSize;
constexpr uint32_t kExtentEndLimit = 449850, kAudioEndLimit = 449849;
constexpr uint32_t kMaxAudioTracks = 98;
constexpr uint32_t kMaxDiscFileBytes = 737280000;
constexpr uint32_t kProgressSectors = 1024;  // 2 MiB of user data between progress calls

RuntimeMods &state() { return mod_runtime_state(); }

bool additions_on() { return state().disc_patches_enabled; }

bool open_effective(PS1::ISOReader &reader) {
  const fs::path &image = mod_runtime_effective_disc_path();
  return !image.empty() && reader.Open(image.string());
}

uint8_t bcd(uint32_t v) { return (uint8_t)((v / 10) << 4 | (v % 10)); }

// ---- sector patches

// One pass of the plan's writes and overlays of one kind over a sector of `length` bytes;
// false (and the plan's disc patches off for the run) when a guard fails.
bool patch_pass(uint32_t lba, bool raw, uint8_t *data, uint32_t length) {
  RuntimeMods &s = state();
  const uint64_t first = (uint64_t)lba * length, end = first + length;
  const ModPatchTarget target = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
  const ModLbaIndex &writes = raw ? s.raw_write_index : s.user_write_index;
  const ModLbaIndex &overlays = raw ? s.raw_overlay_index : s.user_overlay_index;
  std::vector<const ModResolution::Write *> here;
  if (const auto it = writes.find(lba); it != writes.end())
    for (uint64_t i : it->second) {
      const ModResolution::Write &w = s.plan.writes[i];
      if (w.target == target && w.address >= first && w.address + w.expected.size() <= end) here.push_back(&w);
    }
  for (const ModResolution::Write *w : here) {
    const uint64_t at = w->address - first;
    if (std::memcmp(data + at, w->expected.data(), w->expected.size()) == 0) continue;
    std::fprintf(stderr, "psxvarn: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay disabled)\n",
                 s.plan.fingerprint.c_str(), lba, (size_t)at);
    s.disc_patches_rejected = true;
    return false;
  }
  for (const ModResolution::Write *w : here) {
    const uint64_t at = w->address - first;
    if (w->fields.empty() && w->replace.size() <= length - at)
      std::memcpy(data + at, w->replace.data(), w->replace.size());
    for (const ModResolution::Write::Field &f : w->fields)
      if (at + f.offset + f.bytes.size() <= length) std::memcpy(data + at + f.offset, f.bytes.data(), f.bytes.size());
  }
  if (const auto it = overlays.find(lba); it != overlays.end())
    for (uint64_t i : it->second) {
      const ModResolution::Overlay &o = s.plan.overlays[i];
      if (o.target != target) continue;
      const uint64_t from = std::max(first, o.offset), to = std::min(end, o.offset + o.payload.size());
      if (from < to) std::memcpy(data + (from - first), o.payload.data() + (from - o.offset), to - from);
    }
  return true;
}

void patch_committed_disc_sector(uint32_t lba, bool raw, uint8_t *data, uint32_t length) {
  const RuntimeMods &s = state();
  if (!s.initialized || !data || !length || s.disc_patches_rejected) return;
  if (!patch_pass(lba, raw, data, length)) return;
  // A mode-2 form-1 sector also carries user data the plan may address in 2048-byte blocks.
  if (raw && length >= 2072 && data[15] == 2 && !(data[18] & 0x20)) patch_pass(lba, false, data + 24, kUser);
}

// ---- additions

bool append_audio_track(uint32_t count, uint32_t source_lba, const uint8_t *sectors, uint32_t *start) {
  RuntimeMods &s = state();
  if (!count || !s.activating || s.audio_tracks.size() >= kMaxAudioTracks) return false;
  const uint32_t first = s.audio_tracks.empty() ? 150 : s.audio_tracks.back().start_lba + s.audio_tracks.back().sector_count;
  if ((uint64_t)first + count > kAudioEndLimit) return false;
  s.audio_tracks.push_back({first, count, source_lba, sectors});
  *start = first;
  return true;
}

// One track of a call: false at the first refusal.
bool append_one_track(const PsxModCddaTrack &t, uint32_t *start, int32_t *count) {
  if (t.resource_id) {
    const uint8_t *data = nullptr;
    uint64_t size = 0;
    if (t.source_track != 0 || !t.sector_count || !psx_mod_current_resource_bytes(t.resource_id, &data, &size) ||
        t.offset > size || size - t.offset < (uint64_t)t.sector_count * kRaw)
      return false;
    if (!append_audio_track(t.sector_count, 0, data + t.offset, start)) return false;
    *count = (int32_t)t.sector_count;
    return true;
  }
  if (t.offset || t.sector_count || t.source_track < 1) return false;
  PS1::ISOReader reader;
  if (!open_effective(reader) || t.source_track > reader.TrackCount() || !reader.TrackIsAudio((uint32_t)t.source_track))
    return false;
  const uint32_t from = reader.TrackStartLBA((uint32_t)t.source_track);
  const uint32_t to = t.source_track < reader.TrackCount() ? reader.TrackPregapLBA((uint32_t)t.source_track + 1)
                                                           : reader.GetSectorCount();
  if (to <= from || !append_audio_track(to - from, from, nullptr, start)) return false;
  *count = (int32_t)(to - from);
  return true;
}

// ---- the file view

// The image the plugins' file view reads: the host's mounted disc (its derived image when
// it is the user's committed one), else the plan's effective image.
const char *(*s_mounted_path)();
int (*s_mounted_index)();

fs::path mounted_disc_path() {
  const RuntimeMods &s = state();
  if (!s_mounted_path) return mod_runtime_effective_disc_path();
  const char *path = s_mounted_path();
  if (!path || !*path) return {};
  std::error_code ec;
  if (!s.derived_disc_path.empty() && !s.disc_path.empty() && fs::equivalent(path, s.disc_path, ec) && !ec)
    return s.derived_disc_path;
  return path;
}

// One data sector's 2048 user bytes with the plan's patches: mode 1 and mode 2 form 1 only.
bool read_effective_user_sector(PS1::ISOReader &reader, uint32_t lba, uint8_t *out) {
  uint8_t raw[kRaw] = {};
  if (reader.ReadRawSector(lba, raw)) {
    if (raw[15] != 1 && !(raw[15] == 2 && !(raw[18] & 0x20))) return false;
    patch_committed_disc_sector(lba, true, raw, kRaw);
    std::memcpy(out, raw + (raw[15] == 1 ? 16 : 24), kUser);
    if (raw[15] == 1) patch_committed_disc_sector(lba, false, out, kUser);
  } else {
    if (!reader.ReadSector(lba, out)) return false;
    patch_committed_disc_sector(lba, false, out, kUser);
  }
  return !state().disc_patches_rejected;
}

std::string upper(std::string text) {
  for (char &c : text) c = (char)std::toupper((unsigned char)c);
  return text;
}

struct FoundFile {
  uint32_t lba = 0, size = 0;
  bool directory = false;
};

// The path walked from the root directory of the primary volume descriptor.
bool find_effective_file(PS1::ISOReader &reader, const std::string &path, FoundFile &out) {
  uint8_t sector[kUser];
  if (!read_effective_user_sector(reader, 16, sector) || sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0)
    return false;
  FoundFile at{PS1::ISOReader::Read733(sector + 156 + 2), PS1::ISOReader::Read733(sector + 156 + 10), true};
  std::vector<std::string> parts;
  std::string part;
  for (char c : path + "/") {
    if (c != '/' && c != '\\') {
      part += c;
      continue;
    }
    if (!part.empty()) parts.push_back(upper(part.substr(0, part.find(';'))));
    part.clear();
  }
  for (const std::string &want : parts) {
    if (!at.directory) return false;
    bool found = false;
    const uint32_t sectors = (uint32_t)(((uint64_t)at.size + kUser - 1) / kUser);
    for (uint32_t i = 0; i < sectors && !found; i++) {
      if (!read_effective_user_sector(reader, at.lba + i, sector)) return false;
      for (uint32_t pos = 0; pos < kUser && !found;) {
        const uint8_t len = sector[pos];
        if (len == 0) break;
        if (len <= 33 || pos + len > kUser || 33u + sector[pos + 32] > len) return false;
        const std::string name((const char *)sector + pos + 33, sector[pos + 32]);
        const bool special = name.size() == 1 && (name[0] == 0 || name[0] == 1);
        if (!special && upper(name.substr(0, name.find(';'))) == want) {
          at = {PS1::ISOReader::Read733(sector + pos + 2), PS1::ISOReader::Read733(sector + pos + 10),
                (sector[pos + 25] & 2) != 0};
          found = true;
        }
        pos += len;
      }
    }
    if (!found) return false;
  }
  out = at;
  return !parts.empty();
}

// The mounted disc opened and the file (not a directory) found; the reason otherwise.
bool open_disc_file(PS1::ISOReader &reader, const char *name, FoundFile &file, std::string &why) {
  const fs::path path = mounted_disc_path();
  if (path.empty()) return why = "no disc mounted", false;
  if (!reader.Open(path.string())) return why = "cannot open disc", false;
  if (!name || !*name || !find_effective_file(reader, name, file) || file.directory)
    return why = "not found on the disc", false;
  return true;
}

}  // namespace

void mod_runtime_enable_disc_patches() { state().disc_patches_enabled = true; }

extern "C" int psx_mod_append_disc_extent(const char *resource_id, uint64_t offset, uint32_t count,
                                          uint32_t *start_lba) {
  if (!start_lba) return 0;
  *start_lba = 0;
  RuntimeMods &s = state();
  const uint8_t *data = nullptr;
  uint64_t size = 0;
  if (!count || !s.activating || !resource_id || !psx_mod_current_resource_bytes(resource_id, &data, &size)) return 0;
  if (offset > size || size - offset < (uint64_t)count * kExtentSectorBytes) return 0;
  uint32_t start = 0;
  if (s.disc_extents.empty()) {
    PS1::ISOReader reader;
    if (!open_effective(reader) || reader.TrackCount() >= 99 || reader.GetSectorCount() == 0) return 0;
    start = reader.GetSectorCount();
  } else {
    start = s.disc_extents.back().start_lba + s.disc_extents.back().sector_count;
  }
  if ((uint64_t)start + count > kExtentEndLimit) return 0;
  const uint8_t *sectors = data + offset;
  for (uint32_t i = 0; i < count; i++)
    if (std::memcmp(sectors + (size_t)i * kExtentSectorBytes, sectors + (size_t)i * kExtentSectorBytes + 4, 4) != 0)
      return 0;
  if (s.disc_extents.empty()) s.extent_base_lba = start;
  s.disc_extents.push_back({start, count, sectors});
  *start_lba = start;
  return 1;
}

extern "C" int psx_mod_append_cdda_tracks(const PsxModCddaTrack *tracks, uint32_t count, uint32_t *start_lbas,
                                          int32_t *sector_counts) {
  RuntimeMods &s = state();
  if (!tracks || !start_lbas || !sector_counts || count < 1 || count > kMaxAudioTracks || !s.activating ||
      s.audio_tracks.size() + count > kMaxAudioTracks)
    return 0;
  std::fill(start_lbas, start_lbas + count, 0u);
  std::fill(sector_counts, sector_counts + count, 0);
  const size_t before = s.audio_tracks.size();
  for (uint32_t i = 0; i < count; i++) {
    if (append_one_track(tracks[i], &start_lbas[i], &sector_counts[i])) continue;
    s.audio_tracks.resize(before);
    std::fill(start_lbas, start_lbas + count, 0u);
    std::fill(sector_counts, sector_counts + count, 0);
    return 0;
  }
  return 1;
}

uint32_t mod_runtime_disc_extent_start() {
  const RuntimeMods &s = state();
  return additions_on() && !s.disc_extents.empty() ? s.extent_base_lba : 0;
}

uint32_t mod_runtime_disc_sector_count(uint32_t image_sectors) {
  const RuntimeMods &s = state();
  if (!additions_on() || s.disc_extents.empty() || !s.extent_base_lba) return image_sectors;
  return std::max(image_sectors, s.disc_extents.back().start_lba + s.disc_extents.back().sector_count);
}

int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t *buffer, uint32_t size) {
  const RuntimeMods &s = state();
  if (!additions_on() || s.disc_extents.empty() || !s.extent_base_lba || !buffer) return 0;
  for (const RuntimeMods::DiscExtent &e : s.disc_extents) {
    if (lba < e.start_lba || lba - e.start_lba >= e.sector_count) continue;
    const uint8_t *sector = e.sectors + (size_t)(lba - e.start_lba) * kExtentSectorBytes;
    if (!raw) {
      if (size < kUser) return 0;
      std::memcpy(buffer, sector + 8, kUser);
      return 1;
    }
    if (size < kRaw) return 0;
    static const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(buffer, kSync, sizeof kSync);
    const uint32_t at = lba + 150;
    buffer[12] = bcd(at / 4500);
    buffer[13] = bcd(at / 75 % 60);
    buffer[14] = bcd(at % 75);
    buffer[15] = 2;
    std::memcpy(buffer + 16, sector, kExtentSectorBytes);
    return 1;
  }
  return 0;
}

int mod_runtime_cdda_track_count() {
  const RuntimeMods &s = state();
  return additions_on() && !s.audio_tracks.empty() ? 1 + (int)s.audio_tracks.size() : 0;
}

uint32_t mod_runtime_cdda_track_start(int index) {
  const RuntimeMods &s = state();
  if (!mod_runtime_cdda_track_count() || index < 0) return 0;
  if (index == 0) return s.audio_tracks.back().start_lba + s.audio_tracks.back().sector_count;
  if (index == 1) return 0;
  return (size_t)index - 1 <= s.audio_tracks.size() ? s.audio_tracks[(size_t)index - 2].start_lba : 0;
}

int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t *buffer, uint32_t size, int32_t *image_lba) {
  const RuntimeMods &s = state();
  if (!buffer || !image_lba || size < kRaw || !mod_runtime_cdda_track_count()) return 0;
  for (const RuntimeMods::AudioTrack &t : s.audio_tracks) {
    if (lba < t.start_lba || lba - t.start_lba >= t.sector_count) continue;
    if (!t.sectors) {
      *image_lba = (int32_t)(lba - t.start_lba + t.source_lba);
      return 2;
    }
    std::memcpy(buffer, t.sectors + (size_t)(lba - t.start_lba) * kRaw, kRaw);
    return 1;
  }
  return 0;
}

int mod_runtime_patch_disc_sector(int lba, int raw, uint8_t *data, int length) {
  if (additions_on() && lba >= 0 && length > 0) patch_committed_disc_sector((uint32_t)lba, raw != 0, data, (uint32_t)length);
  return 0;
}

void mod_disc_additions_install() {
  static const IsoDiscAdditions kAdditions = {mod_runtime_disc_extent_start, mod_runtime_disc_sector_count,
                                              mod_runtime_read_disc_extent,  mod_runtime_patch_disc_sector,
                                              mod_runtime_cdda_track_count,  mod_runtime_cdda_track_start,
                                              mod_runtime_read_cdda_sector};
  iso_set_disc_additions(&kAdditions);
}

// ---- the file view's entry points

void mod_runtime_set_mounted_disc_resolver(const char *(*path)(), int (*index)()) {
  s_mounted_path = path;
  s_mounted_index = index;
}

extern "C" int psx_mod_mounted_disc() { return s_mounted_index ? s_mounted_index() : 0; }

extern "C" int psx_mod_disc_file_extent(const char *name, uint32_t *first_lba, uint32_t *size) {
  if (!first_lba || !size) return 0;
  *first_lba = *size = 0;
  try {
    PS1::ISOReader reader;
    FoundFile f;
    std::string why;
    if (!open_disc_file(reader, name, f, why) || f.size < 1 || f.size > kMaxDiscFileBytes) return 0;
    *first_lba = f.lba;
    *size = f.size;
    return 1;
  } catch (const std::exception &) {
    return 0;
  }
}

extern "C" int psx_mod_read_disc_file(const char *path, void *buffer, uint32_t size, uint32_t *length) {
  if (length) *length = 0;
  if (!path || !*path || !length || (!buffer && size)) return 0;
  try {
    PS1::ISOReader reader;
    FoundFile f;
    std::string why;
    if (!open_disc_file(reader, path, f, why) || f.size < 1 || f.size > kMaxDiscFileBytes) return 0;
    if (!buffer) {
      *length = f.size;
      return 1;
    }
    if (size < f.size) return 0;
    uint8_t sector[kUser];
    for (uint32_t done = 0, i = 0; done < f.size; i++) {
      if (!read_effective_user_sector(reader, f.lba + i, sector)) return 0;
      const uint32_t n = std::min(kUser, f.size - done);
      std::memcpy((uint8_t *)buffer + done, sector, n);
      done += n;
      if ((i + 1) % kProgressSectors == 0) mod_runtime_progress();
    }
    mod_runtime_progress();
    *length = f.size;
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
    FoundFile f;
    if (open_disc_file(reader, name, f, why)) {
      if (f.size < 1 || f.size > kMaxDiscFileBytes || (limit && f.size > limit)) {
        why = "unsupported size " + std::to_string(f.size);
      } else {
        const uint32_t sectors = (f.size + kUser - 1) / kUser;
        bytes.assign((size_t)sectors * kUser, 0);
        for (uint32_t i = 0; i < sectors && why.empty(); i++) {
          if (!read_effective_user_sector(reader, f.lba + i, bytes.data() + (size_t)i * kUser))
            why = "unreadable sector " + std::to_string(f.lba + i);
          if ((i + 1) % kProgressSectors == 0) mod_runtime_progress();
        }
        mod_runtime_progress();
        if (why.empty()) {
          first_lba = f.lba;
          size = f.size;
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
