// Disc identification: mounts the image once for its table of contents and SYSTEM.CNF,
// then checks its content (the ISO9660 header, a boot serial anywhere in the first
// 16 MiB, the expected serial and CRC-32) through a second reader for a CHD or a plain
// file read of the data file otherwise.
#include "runtime/disc/disc_identity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "runtime/support/crc32.h"
#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/runtime_paths.h"
#include "runtime/support/sha256.h"

namespace PSXVarnV4 {

namespace {

constexpr uint32_t kSectorUser = PS1::kUserSectorSize;
constexpr uint32_t kScanSectors = 8192;          // 16 MiB of a CHD's user data
constexpr uint64_t kScanBytes = 0x1000000;       // 16 MiB of a file image
constexpr uint64_t kCrcChunk = 0x100000;         // 1 MiB
constexpr uint64_t kSystemCnfMax = 4096;
constexpr uint64_t kRawPvdOffset = 16 * 2352 + 24;  // sector 16 of a raw Mode 2 image
constexpr uint64_t kIsoPvdOffset = 16 * 2048;       // sector 16 of a 2048-byte image
constexpr size_t kPvdVolumeSpaceSize = 80;         // the volume's length in sectors, both byte orders

// Sector 16 is a primary volume descriptor: type 1, "CD001", version 1.
bool is_pvd(const uint8_t *s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1; }

// The 32-byte volume identifier without its trailing spaces and tabs.
std::string volume_id_of(const uint8_t *pvd) {
  std::string id(reinterpret_cast<const char *>(pvd + 40), 32);
  while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
  return id;
}

bool is_alpha(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
char upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : char(c); }

// The boot serial named by the first "cdrom:" path that looks like a product code
// (cdrom:\SLUS_012.34;1 gives SLUS-01234), in any letter case, with or without ";1".
std::string scan_boot_serial(const uint8_t *bytes, size_t length) {
  for (size_t p = 0; p + 6 < length; p++) {
    static const char kTag[] = "CDROM:";
    size_t k = 0;
    while (k < 6 && upper(bytes[p + k]) == kTag[k]) k++;
    if (k < 6) continue;
    size_t q = p + 6;
    while (q < length && (bytes[q] == '\\' || bytes[q] == '/')) q++;
    std::string path;
    for (; q < length && path.size() < 33; q++) {
      const uint8_t c = bytes[q];
      if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
      path += char(c);
    }
    const size_t slash = path.find_last_of("\\/");
    if (slash != std::string::npos) path.erase(0, slash + 1);
    std::string code;
    for (char c : path)
      if (is_alpha(uint8_t(c)) || is_digit(uint8_t(c))) code += upper(uint8_t(c));
    if (code.size() <= 8) continue;
    bool shaped = true;
    for (size_t i = 0; i < 9; i++) shaped = shaped && (i < 4 ? is_alpha(uint8_t(code[i])) : is_digit(uint8_t(code[i])));
    if (shaped) return code.substr(0, 4) + "-" + code.substr(4, 5);
  }
  return std::string();
}

std::string region_from_serial(const std::string &serial) {
  if (serial.size() < 4) return std::string();
  const std::string prefix = upper_c(std::string_view(serial).substr(0, 4));
  static const struct {
    const char *prefix, *region;
  } kRegions[] = {{"SCUS", "NTSC-U"}, {"SLUS", "NTSC-U"}, {"LSP9", "NTSC-U"}, {"SCES", "PAL"},
                  {"SLES", "PAL"},    {"SCED", "PAL"},    {"SLED", "PAL"},    {"SCPS", "NTSC-J"},
                  {"SLPS", "NTSC-J"}, {"SLPM", "NTSC-J"}, {"SCPM", "NTSC-J"}, {"ESPM", "NTSC-J"}};
  for (const auto &r : kRegions)
    if (prefix == r.prefix) return r.region;
  return std::string();
}

// Plain byte search in which a buffer byte of 0x80 or above never matches.
bool contains(const std::vector<uint8_t> &buf, const std::string &needle) {
  if (needle.empty() || needle.size() > buf.size()) return false;
  // A needle byte of 0x80 or above can never match, so among the rest plain equality
  // is the rule; the library's search runs over the 16 MiB scan far faster than a loop.
  for (char c : needle)
    if (uint8_t(c) >= 0x80) return false;
  const uint8_t *at = buf.data(), *const last = buf.data() + (buf.size() - needle.size());
  while (at <= last) {
    at = static_cast<const uint8_t *>(std::memchr(at, needle[0], size_t(last - at) + 1));
    if (!at) return false;
    if (std::memcmp(at, needle.data(), needle.size()) == 0) return true;
    at++;
  }
  return false;
}

// Whether the expected serial, or its boot-file form (SLUS-01234 as SLUS_012.34), is in
// the scanned bytes, or is the boot serial.
bool serial_found(const std::vector<uint8_t> &buf, const std::string &expected, const std::string &boot_serial) {
  const std::string e = upper_c(expected);
  std::string boot_form = e;
  if (e.size() == 10 && e[4] == '-') boot_form = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
  return contains(buf, e) || contains(buf, boot_form) || (!boot_serial.empty() && boot_serial == e);
}

// The content checks that follow a readable header: serial scan, expected serial, region.
void check_content(DiscIdentity &id, const std::vector<uint8_t> *scan, const std::string &expected_serial) {
  if (scan) {
    if (id.boot_serial.empty()) id.boot_serial = scan_boot_serial(scan->data(), scan->size());
    if (id.serial_expected) id.serial_match = serial_found(*scan, expected_serial, id.boot_serial);
  }
  id.region = region_from_serial(!id.boot_serial.empty() ? id.boot_serial : expected_serial);
}

void finish_crc(DiscIdentity &id, uint32_t crc, uint32_t expected_crc) {
  id.crc32 = crc;
  id.crc_computed = true;
  if (id.crc_expected) id.crc_match = crc == expected_crc;
}

// The online-play verdict once the content checks are done.
void finish_netplay(DiscIdentity &id, const NetplayDiscExpect *expect) {
  if (expect)
    apply_netplay_disc_expect(id, *expect);
  else if (!id.toc_read)
    id.netplay_ok = false;
}

// Mounts the image for its table of contents, boot serial (from SYSTEM.CNF) and fingerprint;
// a CUE sheet as the resolution read it.
void read_toc(DiscIdentity &id, const DiscPathResolution &res) {
  PS1::ISOReader reader;
  if (!reader.Open(res.mount_path.string(), res.has_sheet && !res.cue_fallback ? &res.sheet : nullptr)) {
    if (id.message.empty())
      id.message = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
    return;
  }
  id.toc_read = true;
  uint8_t pvd[kSectorUser];
  if (reader.ReadSector(16, pvd) && is_pvd(pvd)) {
    id.volume_sectors = PS1::ISOReader::Read733(pvd + kPvdVolumeSpaceSize);
    std::vector<uint8_t> cnf(kSystemCnfMax);
    const uint64_t n = reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
    id.boot_serial = scan_boot_serial(cnf.data(), size_t(n));
  }
  id.tracks = uint32_t(std::max(1, reader.TrackCount()));
  id.leadout = reader.GetSectorCount();
  std::vector<PS1::CDTrack> by_number;
  for (uint32_t n = 1; n <= id.tracks; n++)
    by_number.push_back({n, reader.TrackIsAudio(n), reader.TrackStartLBA(n), reader.TrackPregapLBA(n)});
  id.toc_fingerprint = toc_fingerprint(toc_fingerprint_text(id.tracks, id.leadout, by_number));
}

void check_chd(DiscIdentity &id, const std::string &mount_path, const std::string &expected_serial,
               uint32_t expected_crc, bool compute_crc) {
  PS1::ISOReader reader;
  if (!reader.Open(mount_path)) {
    id.message = "Could not open or decode the CHD disc image.";
    return;
  }
  id.opened = true;
  uint8_t pvd[kSectorUser];
  id.has_iso_header = reader.ReadSector(16, pvd) && is_pvd(pvd);
  if (!id.has_iso_header) {
    id.message = "No ISO9660 CD001 header was found in the CHD data track.";
    id.region = region_from_serial(expected_serial);
    return;
  }
  id.volume_id = volume_id_of(pvd);
  const uint32_t count = std::min(reader.GetSectorCount(), kScanSectors);
  std::vector<uint8_t> scan(size_t(count) * kSectorUser);
  bool scanned = true;
  for (uint32_t lba = 0; lba < count && scanned; lba++) scanned = reader.ReadSector(lba, &scan[size_t(lba) * kSectorUser]);
  if (!scanned) id.message = "The CHD header is present, but its data track could not be scanned.";
  check_content(id, scanned ? &scan : nullptr, expected_serial);
  if (!compute_crc) return;
  uint32_t crc = 0xFFFFFFFFu;
  uint8_t raw[PS1::kRawSectorSize];
  for (uint32_t lba = 0; lba < reader.GetSectorCount(); lba++) {
    if (!reader.ReadRawSector(lba, raw)) {
      id.message = "The CHD opened, but a raw sector could not be decoded.";
      return;
    }
    crc = crc32_update(crc, raw, sizeof raw);
  }
  finish_crc(id, ~crc, expected_crc);
}

// Reads exactly n bytes at offset.
bool read_exact(PlatFile *f, uint64_t offset, uint8_t *out, size_t n) {
  return plat_file_read_at(f, offset, out, n) == int64_t(n);
}

void check_file(DiscIdentity &id, const DiscPathResolution &res, const std::string &expected_serial,
                uint32_t expected_crc, bool compute_crc) {
  uint64_t size = 0;
  std::string err;
  // A sheet that could not be resolved is left as the data path; its text is no disc data,
  // and the resolution's note says what is wrong with it.
  std::unique_ptr<PlatFile, PS1::PlatFileCloser> f;
  if (!path_has_extension_ci(res.data_path, ".cue")) f.reset(plat_file_open_read(res.data_path.string(), &size, &err));
  if (!f) {
    id.message = !res.note.empty() ? res.note : "Could not open the disc image or its CUE-referenced BIN file.";
    return;
  }
  id.opened = true;
  uint8_t pvd[kSectorUser];
  if (size >= kRawPvdOffset + kSectorUser)
    id.has_iso_header = read_exact(f.get(), kRawPvdOffset, pvd, sizeof pvd) && is_pvd(pvd);
  if (!id.has_iso_header && size >= kIsoPvdOffset + kSectorUser)
    id.has_iso_header = read_exact(f.get(), kIsoPvdOffset, pvd, sizeof pvd) && is_pvd(pvd);
  if (!id.has_iso_header) {
    id.message = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
    id.region = region_from_serial(expected_serial);
    return;
  }
  id.volume_id = volume_id_of(pvd);
  std::vector<uint8_t> scan(size_t(std::min(size, kScanBytes)));
  const bool scanned = read_exact(f.get(), 0, scan.data(), scan.size());
  if (!scanned) id.message = "The ISO header is present, but the image could not be scanned.";
  check_content(id, scanned ? &scan : nullptr, expected_serial);
  if (!compute_crc) return;
  std::vector<uint8_t> chunk(size_t(std::clamp<uint64_t>(size, 1, kCrcChunk)));
  uint32_t crc = 0xFFFFFFFFu;
  for (uint64_t at = 0;;) {
    const int64_t got = plat_file_read_at(f.get(), at, chunk.data(), chunk.size());
    if (got < 0) {
      // A CRC of part of the file would compare as a wrong disc; say what happened instead.
      id.message = "The disc image could not be read to the end for its CRC-32.";
      return;
    }
    if (got == 0) break;
    crc = crc32_update(crc, chunk.data(), uint64_t(got));
    at += uint64_t(got);
  }
  finish_crc(id, ~crc, expected_crc);
}

}  // namespace

std::string toc_fingerprint_text(uint32_t tracks, uint32_t leadout, const std::vector<PS1::CDTrack> &by_number) {
  std::string text = "psxvarn-toc-v1\ntracks=" + std::to_string(tracks) + "\nleadout=" + std::to_string(leadout) + "\n";
  for (uint32_t i = 1; i <= tracks; i++) {
    const PS1::CDTrack t = i <= by_number.size() ? by_number[i - 1] : PS1::CDTrack{};
    text += "t=" + std::to_string(i) + ",a=" + (t.audio ? "1" : "0") + ",start=" + std::to_string(t.start_lba) +
            ",pregap=" + std::to_string(t.pregap_lba) + "\n";
  }
  return text;
}

std::string toc_fingerprint(const std::string &text) {
  uint8_t digest[32];
  psx_sha256_compute(text.data(), text.size(), digest);
  std::string hex;
  char b[3];
  for (uint8_t d : digest) {
    std::snprintf(b, sizeof b, "%02x", d);
    hex += b;
  }
  return hex;
}

void apply_netplay_disc_expect(DiscIdentity &id, const NetplayDiscExpect &expect) {
  id.netplay_ok = true;
  id.netplay_error.clear();
  auto fail = [&](const std::string &why) {
    id.netplay_ok = false;
    id.netplay_error = why;
  };
  char buf[160];
  if (!id.toc_read) {
    fail("Disc TOC could not be opened for netplay.");
  } else if (expect.require_cue && (id.cue_fallback || !id.mounts_cue)) {
    fail("Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
  } else if (expect.required_tracks > 0 && id.tracks != uint32_t(expect.required_tracks)) {
    std::snprintf(buf, sizeof buf, "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                  int(id.tracks), int(expect.required_tracks));
    fail(buf);
  } else if (expect.has_required_leadout_lba && id.leadout != expect.required_leadout_lba) {
    std::snprintf(buf, sizeof buf, "Disc lead-out LBA %u != required %u.", id.leadout, expect.required_leadout_lba);
    fail(buf);
  } else if (!expect.required_disc_fp.empty() && expect.required_disc_fp != id.toc_fingerprint) {
    fail("Disc TOC fingerprint does not match this build's required dump.");
  }
}

DiscIdentity identify_disc(const std::string &disc_path, const std::string &expected_serial, uint32_t expected_crc,
                           bool compare_crc, bool compute_crc, const NetplayDiscExpect *expect) {
  DiscIdentity id;
  id.serial_expected = !expected_serial.empty();
  id.crc_expected = compare_crc;
  try {
    const DiscPathResolution res = resolve_disc_path(disc_path);
    id.mounts_cue = res.mounts_cue;
    id.cue_fallback = res.cue_fallback;
    id.cue_substituted = res.cue_substituted;
    const std::string mount = res.mount_path.string();
    read_toc(id, res);
    if (path_has_extension_ci(res.mount_path, ".chd"))
      check_chd(id, mount, expected_serial, expected_crc, compute_crc);
    else
      check_file(id, res, expected_serial, expected_crc, compute_crc);
  } catch (const std::exception &e) {
    id.message = std::string("The disc image could not be identified: ") + e.what();
  }
  finish_netplay(id, expect);
  return id;
}

}  // namespace PSXVarnV4
