// CD images in CHD files: tracks from the CHT2/CHTR metadata laid out on the disc, and
// raw sectors cut from the frames of a cached hunk. Owns the CHD handle, the cache and
// the track list of each chd_cd.
//
// Layout: each track's frames follow the previous track's, the first frame of every
// track on a multiple of 4 CHD frames. A pregap whose type begins with "V" is stored as
// the track's first frames; any other pregap is silence the CHD does not store, placed
// on the disc before the track. Cooked track types keep their data at the start of the
// 2352-byte area of the frame.
#include "runtime/disc/chd_cd.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/disc/chd_sector.h"
#include "runtime/disc/cue_sheet.h"

namespace {

const char *const kModeNames[] = {"MODE1",       "MODE1_RAW",      "MODE2",     "MODE2_FORM1",
                                  "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};
constexpr uint32_t kMaxTracks = 99;
// The longest disc, silent pregaps included: a declared length beyond it would have disc
// identification check sums over sectors no file holds, for hours.
constexpr uint64_t kMaxDiscSectors = PSXVarnV4::kCueMaxTime + 1;
constexpr uint32_t kMetaTextMax = 255;

}  // namespace

struct chd_cd {
  chd_file *chd = nullptr;
  uint32_t frames_per_hunk = 0;
  int64_t cached_hunk = -1;
  std::vector<uint8_t> hunk;
  std::vector<chd_cd_track> tracks;
  uint32_t sector_count = 0;

  ~chd_cd() { chd_close(chd); }
};

const char *chd_cd_mode_name(PS1::CHDTrackMode mode) { return kModeNames[uint8_t(mode) & 7]; }

namespace {

chd_error bad_metadata(std::string *why, uint32_t index, const std::string &text) {
  *why = "CD track metadata entry " + std::to_string(index + 1) + ": " + text;
  return CHDERR_INVALID_METADATA;
}

chd_error read_tracks(chd_cd &cd, std::string *why) {
  const uint64_t stored_frames = uint64_t(chd_get_header(cd.chd)->hunkcount) * cd.frames_per_hunk;
  uint64_t disc = 0, frame = 0;
  for (uint32_t k = 0; k < kMaxTracks; k++) {
    char text[kMetaTextMax + 1] = {};
    char type[64] = "", subtype[64] = "", pgtype[64] = "", pgsub[64] = "";
    int number = 0, frames = 0, pregap = 0, postgap = 0;
    bool cht2 = true;
    chd_error err = chd_get_metadata(cd.chd, CDROM_TRACK_METADATA2_TAG, k, text, kMetaTextMax, nullptr, nullptr, nullptr);
    if (err == CHDERR_NONE) {
      if (std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                      &number, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) != 8)
        return bad_metadata(why, k, "malformed CHT2 text");
    } else {
      cht2 = false;
      err = chd_get_metadata(cd.chd, CDROM_TRACK_METADATA_TAG, k, text, kMetaTextMax, nullptr, nullptr, nullptr);
      if (err == CHDERR_METADATA_NOT_FOUND) break;
      if (err != CHDERR_NONE) {
        *why = std::string("cannot read the CD track metadata: ") + chd_error_string(err);
        return err;
      }
      if (std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &number, type, subtype, &frames) != 4)
        return bad_metadata(why, k, "malformed CHTR text");
    }
    if (number != int(k + 1)) return bad_metadata(why, k, "numbers the track " + std::to_string(number));
    if (frames <= 0 || pregap < 0 || postgap < 0) return bad_metadata(why, k, "gives a negative or zero length");
    int mode = -1;
    for (int m = 0; m < 8; m++)
      if (std::strcmp(type, kModeNames[m]) == 0) mode = m;
    if (mode < 0) return bad_metadata(why, k, std::string("has the unknown track type ") + type);

    chd_cd_track t{};
    t.number = k + 1;
    t.mode = PS1::CHDTrackMode(mode);
    t.subtype = subtype;
    t.frames = uint32_t(frames);
    t.pregap = uint32_t(pregap);
    t.pgtype = pgtype;
    t.pgsub = pgsub;
    t.postgap = uint32_t(postgap);
    t.pregap_lba = uint32_t(disc);
    if (cht2 && pregap > 0 && (pgtype[0] == 'V' || pgtype[0] == 'v'))
      t.pregap_in_file = t.pregap < t.frames ? t.pregap : t.frames;
    else
      disc += t.pregap;
    t.data_lba = uint32_t(disc);
    t.start_lba = t.data_lba + t.pregap_in_file;
    t.chd_frame = frame;
    if (frame + t.frames > stored_frames) return bad_metadata(why, k, "runs past the end of the CHD's data");
    disc += t.frames;
    if (disc > kMaxDiscSectors) return bad_metadata(why, k, "makes the disc longer than a CD can be");
    frame = (frame + t.frames + 3) / 4 * 4;
    cd.tracks.push_back(std::move(t));
  }
  if (cd.tracks.empty()) {
    *why = "the CHD holds no CD track metadata";
    return CHDERR_INVALID_METADATA;
  }
  cd.sector_count = uint32_t(disc);
  return CHDERR_NONE;
}

const chd_cd_track *track_of_frame(const chd_cd &cd, uint64_t frame) {
  for (const chd_cd_track &t : cd.tracks)
    if (frame >= t.chd_frame && frame - t.chd_frame < t.frames) return &t;
  return nullptr;
}

// Turns the stored 2352-byte area `src` of a frame at disc LBA lba into a raw sector;
// the ECC of a rebuilt data sector only when the first `bytes` bytes reach it.
void build_sector(PS1::CHDTrackMode mode, uint32_t lba, const uint8_t *src, uint8_t *sector, uint32_t bytes) {
  using M = PS1::CHDTrackMode;
  static const uint8_t kForm1Sub[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};  // data
  static const uint8_t kForm2Sub[8] = {0, 0, 0x20, 0, 0, 0, 0x20, 0};  // form 2
  switch (mode) {
    case M::MODE1_RAW:
    case M::MODE2_RAW:
      std::memcpy(sector, src, CD_SECTOR_BYTES);
      break;
    case M::AUDIO:
      for (uint32_t i = 0; i < CD_SECTOR_BYTES; i += 2) {
        sector[i] = src[i + 1];
        sector[i + 1] = src[i];
      }
      break;
    case M::MODE1:
      std::memset(sector, 0, CD_SECTOR_BYTES);
      chd_sector_write_header(sector, lba, 1);
      std::memcpy(sector + 16, src, 2048);
      chd_sector_finish_mode1(sector, bytes > CD_ECC_OFFSET);
      break;
    case M::MODE2:
    case M::MODE2_FORM_MIX:
      chd_sector_write_header(sector, lba, 2);
      std::memcpy(sector + 16, src, 2336);
      break;
    case M::MODE2_FORM1:
      std::memset(sector, 0, CD_SECTOR_BYTES);
      chd_sector_write_header(sector, lba, 2);
      std::memcpy(sector + 16, kForm1Sub, 8);
      std::memcpy(sector + 24, src, 2048);
      chd_sector_finish_mode2_form1(sector, bytes > CD_ECC_OFFSET);
      break;
    case M::MODE2_FORM2:
      chd_sector_write_header(sector, lba, 2);
      std::memcpy(sector + 16, kForm2Sub, 8);
      std::memcpy(sector + 24, src, 2324);
      chd_sector_finish_mode2_form2(sector);
      break;
  }
}

}  // namespace

chd_error chd_cd_open(const char *path, chd_cd **out, std::string *why) {
  std::string scratch;
  if (!why) why = &scratch;
  if (!out) return CHDERR_INVALID_PARAMETER;
  *out = nullptr;
  auto cd = std::make_unique<chd_cd>();
  chd_error err = chd_open(path, CHD_OPEN_READ, nullptr, &cd->chd, why);
  if (err != CHDERR_NONE) return err;
  const uint32_t hunkbytes = chd_get_header(cd->chd)->hunkbytes;
  if (hunkbytes % CD_FRAME_BYTES != 0) {
    *why = std::string(path) + ": the hunk size " + std::to_string(hunkbytes) +
           " is not a whole number of 2448-byte CD frames";
    return CHDERR_UNSUPPORTED_FORMAT;
  }
  cd->frames_per_hunk = hunkbytes / CD_FRAME_BYTES;
  err = read_tracks(*cd, why);
  if (err != CHDERR_NONE) {
    *why = std::string(path) + ": " + *why;
    return err;
  }
  cd->hunk.resize(hunkbytes);
  *out = cd.release();
  return CHDERR_NONE;
}

void chd_cd_close(chd_cd *cd) { delete cd; }

const std::vector<chd_cd_track> &chd_cd_tracks(const chd_cd *cd) { return cd->tracks; }
uint32_t chd_cd_sector_count(const chd_cd *cd) { return cd->sector_count; }
chd_file *chd_cd_file(chd_cd *cd) { return cd->chd; }

chd_error chd_cd_read_frame(chd_cd *cd, uint64_t frame, uint8_t *sector, uint8_t *subcode, uint32_t bytes) {
  if (!cd || !sector) return CHDERR_INVALID_PARAMETER;
  const chd_cd_track *t = track_of_frame(*cd, frame);
  if (!t) return CHDERR_INVALID_PARAMETER;
  const uint64_t hunk = frame / cd->frames_per_hunk;  // inside the image: tracks were checked at open
  if (int64_t(hunk) != cd->cached_hunk) {
    const chd_error err = chd_read(cd->chd, uint32_t(hunk), cd->hunk.data());
    if (err != CHDERR_NONE) {
      cd->cached_hunk = -1;
      return err;
    }
    cd->cached_hunk = int64_t(hunk);
  }
  const uint8_t *src = &cd->hunk[size_t(frame % cd->frames_per_hunk) * CD_FRAME_BYTES];
  build_sector(t->mode, t->data_lba + uint32_t(frame - t->chd_frame), src, sector, bytes);
  if (subcode) std::memcpy(subcode, src + CD_SECTOR_BYTES, CD_SUBCODE_BYTES);
  return CHDERR_NONE;
}

const chd_cd_track *chd_cd_track_at(const chd_cd *cd, uint32_t lba) {
  if (!cd) return nullptr;
  for (const chd_cd_track &t : cd->tracks)
    if (lba >= t.pregap_lba && uint64_t(lba - t.pregap_lba) < uint64_t(t.data_lba - t.pregap_lba) + t.frames) return &t;
  return nullptr;
}

chd_error chd_cd_read_sector(chd_cd *cd, uint32_t lba, uint8_t *sector, uint8_t *subcode, uint32_t bytes) {
  if (!cd || !sector) return CHDERR_INVALID_PARAMETER;
  const chd_cd_track *t = chd_cd_track_at(cd, lba);
  if (!t) return CHDERR_INVALID_PARAMETER;
  if (lba < t->data_lba) {  // silent pregap
    std::memset(sector, 0, CD_SECTOR_BYTES);
    if (subcode) std::memset(subcode, 0, CD_SUBCODE_BYTES);
    return CHDERR_NONE;
  }
  return chd_cd_read_frame(cd, t->chd_frame + (lba - t->data_lba), sector, subcode, bytes);
}
