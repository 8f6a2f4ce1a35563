// CHD images in the disc image reader: the track table and raw sectors of a CD image
// stored in a CHD, through the CHD CD layer (chd_cd.h), which lays the tracks out on the
// disc, caches one hunk, returns audio as little-endian samples and rebuilds the
// sectors of cooked track types into whole raw sectors. Owns the open chd_cd.
#include "runtime/disc/iso_reader.h"

namespace PS1 {

struct CHDState {
  chd_cd *cd = nullptr;
  ~CHDState() { chd_cd_close(cd); }
};

void CHDStateDeleter::operator()(CHDState *s) const { delete s; }

bool ISOReader::OpenCHD(const std::string &path) {
  auto state = std::unique_ptr<CHDState, CHDStateDeleter>(new CHDState);
  std::string why;
  const chd_error err = chd_cd_open(path.c_str(), &state->cd, &why);
  if (err != CHDERR_NONE) return Fail(why.empty() ? path + ": " + chd_error_string(err) : why);
  for (const chd_cd_track &t : chd_cd_tracks(state->cd))
    tracks.push_back({t.number, t.mode == CHDTrackMode::AUDIO, t.start_lba, t.pregap_lba});
  bin_path = path;
  chd = std::move(state);
  return true;
}

bool read_chd_raw(CHDState &chd, uint32_t lba, uint8_t *out, CHDTrackMode *mode, uint32_t bytes) {
  const chd_cd_track *t = chd_cd_track_at(chd.cd, lba);
  if (!t) return false;
  if (mode) *mode = t->mode;
  return chd_cd_read_sector(chd.cd, lba, out, nullptr, bytes) == CHDERR_NONE;
}

uint32_t chd_total_frames(const CHDState &chd) { return chd_cd_sector_count(chd.cd); }

}  // namespace PS1
