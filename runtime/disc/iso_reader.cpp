// The disc image reader for file images (CUE/BIN, single raw or 2048-byte images):
// opening and laying out track files on the disc, sector reads and subchannel Q.
// Owns every track file it opens; CHD images go through iso_reader_chd.cpp.
#include "runtime/disc/iso_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "runtime/disc/cue_sheet.h"

namespace fs = std::filesystem;
using PSXVarnV4::CueSheet;

namespace PS1 {

static const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// A marker outside the range of real sector sizes, so it cannot be confused with a declared one.
constexpr uint32_t kMixedSectorSizes = 0xFFFFFFFFu;
// Disc times are LBA + 150 in 32 bits, so a disc may not be longer than this.
constexpr uint64_t kMaxDiscSectors = 0xFFFFFFFFull - 150;

ISOReader::ISOReader() = default;
ISOReader::~ISOReader() { Close(); }

// Leaves last_error alone: Fail closes first and records the reason after, and Open hands
// last_error itself to Fail when a CHD does not open.
void ISOReader::Close() {
  chd.reset();
  segments.clear();
  spans.clear();
  tracks.clear();
  total_sectors = 0;
  volume_id.clear();
  bin_path.clear();
  root_lba = root_size = 0;
  is_open = false;
}

bool ISOReader::Fail(const std::string &why) {
  Close();
  last_error = why;
  return false;
}

// What the sheet declares wins over what the file looks like; only an undeclared file is probed
// for the sync pattern at its start. False means that no usable layout was determined, and `raw`
// is then not set.
bool stored_file_is_raw(PlatFile *file, uint64_t size, uint32_t declared, bool *raw) {
  if (declared == kMixedSectorSizes || declared == 2336) return false;
  if (declared != 0) {
    *raw = declared == kRawSectorSize;
    return true;
  }
  uint8_t head[12];
  int64_t got = plat_file_read_at(file, 0, head, sizeof head);
  if (got < 0) return false;
  *raw = got == (int64_t)sizeof head ? std::memcmp(head, kSync, sizeof head) == 0 : size % kRawSectorSize == 0;
  return true;
}

// The sector size the sheet's tracks of one file declare: 0 when none does, the common
// value when they agree, kMixedSectorSizes when two differ.
static uint32_t declared_sector_size(const CueSheet *sheet, uint64_t file) {
  uint32_t declared = 0;
  if (!sheet) return 0;
  for (const auto &t : sheet->tracks) {
    // Tracks that declare no size are passed over, so they neither conflict with nor override the
    // others.
    if (t.file_index != file || t.sector_size == 0) continue;
    if (declared != 0 && declared != t.sector_size) return kMixedSectorSizes;
    declared = t.sector_size;
  }
  return declared;
}

// Opens one track or image file: regular files only, not empty.
static std::unique_ptr<PlatFile, PlatFileCloser> open_image_file(const std::string &path, uint64_t *size,
                                                                  std::string *why) {
  std::string err;
  std::unique_ptr<PlatFile, PlatFileCloser> f(plat_file_open_read(path, size, &err));
  if (!f)
    *why = err;
  else if (*size == 0)
    *why = "empty file: " + path;
  else
    return f;
  return nullptr;
}

// Formats a sector count as minutes, seconds and frames, at 75 frames a second and 4500 a minute:
// 4650 becomes 01:02:00.
static std::string cue_time(uint32_t t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", t / 4500, (t / 75) % 60, t % 75);
  return buf;
}

// Makes one segment per sheet file in sheet order, so a segment's index is also the file_index of
// its tracks; LayOutSegments depends on this. A failure on any file goes through Fail, which
// releases the segments already opened.
bool ISOReader::OpenSegments(const std::string &path, const CueSheet *sheet) {
  std::vector<std::string> paths;
  if (sheet) {
    for (const auto &f : sheet->files) paths.push_back(f.path.string());
  } else {
    paths.push_back(path);
  }
  for (size_t i = 0; i < paths.size(); i++) {
    BinSegment seg;
    seg.path = paths[i];
    uint64_t size = 0;
    std::string why;
    seg.stream = open_image_file(seg.path, &size, &why);
    if (!seg.stream) return Fail(why);
    uint32_t declared = declared_sector_size(sheet, i);
    if (!stored_file_is_raw(seg.stream.get(), size, declared, &seg.raw))
      return Fail(declared == 2336 ? "2336-byte sectors are not supported: " + seg.path
                                   : "tracks of one file declare different sector sizes: " + seg.path);
    // The division drops an incomplete sector at the end of the file. The limit is tested on the
    // 64-bit count, before it is narrowed.
    uint64_t count = size / (seg.raw ? kRawSectorSize : kUserSectorSize);
    if (count > kMaxDiscSectors) return Fail("file too large for a disc: " + seg.path);
    seg.sector_count = (uint32_t)count;
    segments.push_back(std::move(seg));
  }
  return true;
}

// Lays the files end to end as spans, with `disc` as the next free LBA and `prev` as the first
// file sector not yet placed. Take a 1000-sector file whose track 2 has INDEX 00 at 700 and INDEX
// 01 at 850: sectors 0 to 699 form one span, track 2 gets pregap LBA 700 and start LBA 850, and
// the last 300 sectors form the closing span.
bool ISOReader::LayOutSegments(const CueSheet *sheet) {
  static const std::vector<PSXVarnV4::CueTrackRef> kNoTracks;
  const auto &sheet_tracks = sheet ? sheet->tracks : kNoTracks;
  uint64_t disc = 0;
  // Advancing `disc` together with each span keeps the spans adjacent and in ascending order.
  auto add_span = [&](uint64_t count, int32_t segment, uint32_t file_sector) {
    if (count == 0) return;
    spans.push_back({(uint32_t)disc, (uint32_t)count, segment, file_sector});
    disc += count;
  };
  for (size_t i = 0; i < segments.size(); i++) {
    BinSegment &seg = segments[i];
    // Stops before a position that is too large is narrowed to 32 bits; the check after the loop
    // reports the error.
    if (disc > kMaxDiscSectors) break;
    seg.first_lba = (uint32_t)disc;
    const uint32_t n = seg.sector_count;
    uint32_t prev = 0;
    std::vector<size_t> own;
    for (size_t k = 0; k < sheet_tracks.size(); k++)
      if (sheet_tracks[k].file_index == i) own.push_back(k);
    for (size_t j = 0; j < own.size(); j++) {
      const auto &t = sheet_tracks[own[j]];
      // A track that starts past its file's end means the file was cut short.
      if (t.index01 > n || (t.has_index00 && t.index00 > n))
        return Fail("track " + std::to_string(t.number) + " starts at " + cue_time(t.index01) +
                    ", beyond the end of " + seg.path + " (" + std::to_string(n) + " sectors): the file is truncated");
      uint32_t region = t.has_index00 ? t.index00 : t.index01;
      // Keeps a track whose index lies before the previous one from placing the same file sectors
      // twice.
      region = std::max(region, prev);
      uint32_t clamped = std::min(region, n);
      if (clamped > prev) add_span(clamped - prev, (int32_t)i, prev);
      CDTrack track;
      track.number = (uint32_t)t.number;
      track.audio = t.audio;
      track.pregap_lba = (uint32_t)disc;
      if (t.pregap) {
        // Segment -1 marks sectors that no file stores; the read functions fill them with zeros.
        // They shift all that follows: with a 150-sector pregap at LBA 700, the track's first file
        // sector lands on LBA 850.
        spans.push_back({(uint32_t)disc, t.pregap, -1, 0});
        disc += t.pregap;
      }
      track.start_lba = (uint32_t)(disc + (t.index01 > clamped ? t.index01 - clamped : 0));
      tracks.push_back(track);
      // Without a postgap the track's sectors are not placed yet. `prev` stays at its beginning,
      // and the next track or the end of the file places them.
      if (!t.postgap) {
        prev = clamped;
        continue;
      }
      // A postgap has to follow the track's own sectors, so these are placed now, up to the next
      // track or the end of the file. With sectors 0 to 499 and a postgap of 150, the silence
      // covers LBA 500 to 649 and file sector 500 lands on LBA 650.
      uint32_t next = n;
      if (j + 1 < own.size()) {
        const auto &nt = sheet_tracks[own[j + 1]];
        next = std::min(std::max(nt.has_index00 ? nt.index00 : nt.index01, clamped), n);
      }
      if (region < next) add_span(next - clamped, (int32_t)i, clamped);
      spans.push_back({(uint32_t)disc, t.postgap, -1, 0});
      disc += t.postgap;
      prev = next;
    }
    // Places what is left after the last track, or the whole file when no track refers to it, as
    // with an image opened without a sheet.
    if (n > prev) add_span(n - prev, (int32_t)i, prev);
  }
  if (disc > kMaxDiscSectors) return Fail("the sheet lays out a disc longer than any disc can be");
  total_sectors = (uint32_t)disc;
  return true;
}

// Closes the previous image first, so a reader can be reused and a failed open leaves it closed.
// `parsed` is used only for a .cue path and must be the sheet of that path; it is read during the
// call and not kept.
bool ISOReader::Open(const std::string &path, const CueSheet *parsed) {
  Close();
  last_error.clear();
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || st.type() == fs::file_type::none || st.type() == fs::file_type::not_found)
    return Fail("no such file: " + path);
  if (st.type() == fs::file_type::directory) return Fail("a folder is not a disc image: " + path);
  if (PSXVarnV4::path_has_extension_ci(path, ".chd")) {
    if (!OpenCHD(path)) return Fail(last_error);
  } else {
    // The caller's sheet is read in place (a sheet of many files is costly to copy).
    CueSheet own;
    const bool cue = PSXVarnV4::path_has_extension_ci(path, ".cue");
    if (cue && !parsed) own = PSXVarnV4::parse_cue_sheet(path);
    const CueSheet &sheet = *(cue && parsed ? parsed : &own);
    if (cue) {
      if (!sheet.ok) return Fail("cannot read the CUE sheet " + path);
      if (sheet.files.empty()) return Fail("the CUE sheet names no FILE: " + path);
      if (sheet.has_non_binary_file()) return Fail("the CUE sheet names a track file that is not BINARY: " + path);
      for (const auto &f : sheet.files)
        if (f.refused) return Fail("the CUE sheet names a device or network path: " + f.name);
      if (sheet.bad_time_line)
        return Fail("the CUE sheet has a time off any disc on line " + std::to_string(sheet.bad_time_line) + ": " +
                    path);
      if (sheet.excess_line)
        return Fail("the CUE sheet names more files or tracks than a disc holds (" + std::to_string(PSXVarnV4::kCueMaxTracks) +
                    ") from line " + std::to_string(sheet.excess_line) + ": " + path);
    }
    // Both steps have already called Fail with their own reason, so only the result is passed on.
    if (!OpenSegments(path, cue ? &sheet : nullptr) || !LayOutSegments(cue ? &sheet : nullptr)) return false;
    // With no tracks listed, the whole image counts as one data track starting at LBA 0.
    if (tracks.empty()) tracks.push_back({1, false, 0, 0});
    bin_path = segments[0].path;
  }
  // Must come before ParseVolumeDescriptor, because ReadSector refuses to work on a closed reader.
  is_open = true;
  // A missing descriptor does not fail the open. The sectors stay readable, last_error keeps the
  // reason, and the zero root makes directory listings come back empty.
  if (!ParseVolumeDescriptor()) {
    volume_id.clear();
    root_lba = root_size = 0;
  }
  return true;
}

uint32_t ISOReader::GetSectorCount() const {
  if (!is_open) return 0;
  return chd ? chd_total_frames(*chd) : total_sectors;
}

// Comparing the distance from the span's start avoids the sum disc_lba + count, which could wrap.
// Null means the LBA lies outside the laid-out disc.
const BinSpan *ISOReader::SpanForLBA(uint32_t lba) const {
  for (const auto &s : spans)
    if (lba >= s.disc_lba && lba - s.disc_lba < s.count) return &s;
  return nullptr;
}

static const CDTrack *track_by_number(const std::vector<CDTrack> &tracks, uint32_t number) {
  for (const auto &t : tracks)
    if (t.number == number) return &t;
  return nullptr;
}

// An unknown track number gives 0, which is also a real start LBA, so callers cannot detect a
// missing track from this value.
uint32_t ISOReader::TrackStartLBA(uint32_t number) const {
  const CDTrack *t = track_by_number(tracks, number);
  return t ? t->start_lba : 0;
}

uint32_t ISOReader::TrackPregapLBA(uint32_t number) const {
  const CDTrack *t = track_by_number(tracks, number);
  return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(uint32_t number) const {
  const CDTrack *t = track_by_number(tracks, number);
  return t && t->audio;
}

// Reads the file sector behind a file span: 2352 bytes of a raw segment or 2048 of a
// 2048-byte one.
bool ISOReader::ReadFileSector(const BinSpan &span, uint32_t lba, uint8_t *out) {
  const BinSegment &seg = segments[(size_t)span.segment];
  // Computed in 64 bits, because the byte offset derived from it can exceed 4 GiB.
  uint64_t file_sector = (uint64_t)(lba - span.disc_lba) + span.file_sector;
  uint32_t size = seg.raw ? kRawSectorSize : kUserSectorSize;
  return plat_file_read_at(seg.stream.get(), file_sector * size, out, size) == (int64_t)size;
}

// Offset of the user data in a raw sector: 16 for a Mode 1 sector, else 24 (Mode 2
// Form 1, the PlayStation's format).
static size_t user_data_offset(const uint8_t *raw) {
  return (std::memcmp(raw, kSync, sizeof kSync) == 0 && raw[15] == 1) ? 16 : 24;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t *out) {
  if (!out || !is_open) return false;
  uint8_t raw[kRawSectorSize];
  if (chd) {
    CHDTrackMode mode;
    if (!read_chd_raw(*chd, lba, raw, &mode, 24 + kUserSectorSize)) return false;  // no ECC needed
    // For a CHD the offset follows the mode its track table gives, not the bytes of the sector as
    // in a raw file.
    size_t off = (mode == CHDTrackMode::MODE1 || mode == CHDTrackMode::MODE1_RAW) ? 16 : 24;
    std::memcpy(out, raw + off, kUserSectorSize);
    return true;
  }
  const BinSpan *span = SpanForLBA(lba);
  if (!span) return false;
  if (span->segment < 0) {
    std::memset(out, 0, kUserSectorSize);
    return true;
  }
  // A 2048-byte image stores nothing but user data, so it is read straight into the caller's
  // buffer.
  if (!segments[(size_t)span->segment].raw) return ReadFileSector(*span, lba, out);
  if (!ReadFileSector(*span, lba, raw)) return false;
  std::memcpy(out, raw + user_data_offset(raw), kUserSectorSize);
  return true;
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t *out) {
  if (!out || !is_open) return false;
  if (chd) return read_chd_raw(*chd, lba, out, nullptr);
  const BinSpan *span = SpanForLBA(lba);
  if (!span) return false;
  if (span->segment < 0) {
    std::memset(out, 0, kRawSectorSize);
    return true;
  }
  // A 2048-byte image has no sync, header or error correction bytes to return, so the read fails
  // and no sector is made up.
  if (!segments[(size_t)span->segment].raw) return false;
  return ReadFileSector(*span, lba, out);
}

// Each entry is the CRC remainder of one byte value for polynomial 0x1021, which lets make_subq
// take a byte per step instead of a bit. Bits shifted above 16 are dropped by the final cast:
// entry 1 ends as 0x1021.
static constexpr std::array<uint16_t, 256> make_crc16_table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i << 8;
    for (int k = 0; k < 8; k++) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
    t[i] = (uint16_t)c;
  }
  return t;
}
static constexpr std::array<uint16_t, 256> kCrc16 = make_crc16_table();

// Adds 6 for every ten, which moves the tens digit into the high nibble: 42 + 4 * 6 = 66, or 0x42.
// Two digits fit, so the input must be 0 to 99.
static uint8_t bcd(uint32_t v) { return (uint8_t)(v + (v / 10) * 6); }

void make_subq(uint8_t control, uint32_t track, uint32_t rel, uint32_t lba, uint8_t *out) {
  // Absolute disc time runs 150 sectors, or two seconds, ahead of the LBA: LBA 16 becomes 166 and
  // is written as 00:02:16.
  const uint32_t abs = lba + 150;
  out[0] = control;
  out[1] = bcd(track);
  out[2] = 1;
  out[3] = bcd(rel / 4500);
  out[4] = bcd((rel / 75) % 60);
  out[5] = bcd(rel % 75);
  out[6] = bcd(abs / 4500);
  out[7] = bcd((abs / 75) % 60);
  out[8] = bcd(abs % 75);
  out[9] = 0;
  uint16_t crc = 0;
  for (int i = 0; i < 10; i++) crc = (uint16_t)((crc << 8) ^ kCrc16[((crc >> 8) ^ out[i]) & 0xFF]);
  crc = (uint16_t)~crc;
  out[10] = (uint8_t)(crc & 0xFF);
  out[11] = (uint8_t)(crc >> 8);
}

// The record is computed from the track table and nothing is read from the image. If track 2
// starts at LBA 850, LBA 1000 gives a track time of 00:02:00 and a disc time of 00:15:25.
bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t *out, bool *valid) const {
  if (!out || !valid || !is_open) return false;
  uint32_t number = 1;
  for (const auto &t : tracks) {
    // Stopping at the first later track requires `tracks` to be in ascending order of start LBA.
    if (t.start_lba > lba) break;
    number = t.number;
  }
  const CDTrack *cur = track_by_number(tracks, number);
  uint32_t rel = cur ? (lba >= cur->start_lba ? lba - cur->start_lba : 0) : lba;
  make_subq((cur && cur->audio) ? 0x01 : 0x41, number, rel, lba, out);
  *valid = true;
  return true;
}

bool ISOReader::ParseVolumeDescriptor() {
  uint8_t pvd[kUserSectorSize];
  if (!ReadSector(16, pvd)) {
    last_error = "sector 16 (the volume descriptor) cannot be read";
    return false;
  }
  if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) {
    last_error = "no ISO9660 primary volume descriptor (CD001) in sector 16";
    return false;
  }
  volume_id.clear();
  // Spaces and zero bytes are dropped wherever they stand, so a name with inner spaces is closed
  // up.
  for (int i = 40; i < 72; i++)
    if (pvd[i] != ' ' && pvd[i] != 0) volume_id += (char)pvd[i];
  // The root directory's record is embedded at byte 156, so 158 and 166 are the same LBA and size
  // fields that ParseDirectoryRecord reads at offsets 2 and 10.
  root_lba = Read733(pvd + 158);
  root_size = Read733(pvd + 166);
  return true;
}

// Answers for the first file alone, without opening a reader. It shares declared_sector_size and
// stored_file_is_raw with OpenSegments, so both judge a file by the same rule. False means the
// question could not be answered, not that the file is cooked.
bool ISOReader::FirstFileIsRaw(const std::string &path, bool *raw) {
  if (!raw) return false;
  std::string file = path;
  uint32_t declared = 0;
  if (PSXVarnV4::path_has_extension_ci(path, ".cue")) {
    CueSheet sheet = PSXVarnV4::parse_cue_sheet(path);
    if (!sheet.ok || sheet.files.empty() || sheet.files[0].refused) return false;
    file = sheet.files[0].path.string();
    declared = declared_sector_size(&sheet, 0);
  }
  uint64_t size = 0;
  std::string why;
  auto f = open_image_file(file, &size, &why);
  return f && stored_file_is_raw(f.get(), size, declared, raw);
}

}  // namespace PS1
