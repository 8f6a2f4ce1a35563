// CHD images in the disc image reader: where the CHD reader's calls (chd_open,
// chd_get_header, chd_get_metadata, chd_read, chd_close) plug in. Until they do, a
// ".chd" image does not open and says why.
#include "runtime/disc/iso_reader.h"

namespace PS1 {

struct CHDState {
  uint32_t total_frames = 0;
};

void CHDStateDeleter::operator()(CHDState *s) const { delete s; }

bool ISOReader::OpenCHD(const std::string &path) { return Fail("CHD images cannot be read yet: " + path); }

bool read_chd_raw(CHDState &, uint32_t, uint8_t *, CHDTrackMode *) { return false; }

uint32_t chd_total_frames(const CHDState &chd) { return chd.total_frames; }

}  // namespace PS1
