// CD images stored in CHD files: the track list from the CD track metadata and raw
// 2352-byte sectors (with their 96 subcode bytes) read through a one-hunk cache, laid out
// on the disc the way the disc image reader lays CHD tracks out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/disc/chd.h"
#include "runtime/disc/chd_sector.h"

namespace PS1 {
// CHD track types, in this order.
enum class CHDTrackMode : uint8_t {
  MODE1 = 0,           // 2048 bytes of user data a frame (cooked)
  MODE1_RAW = 1,       // whole Mode 1 sectors
  MODE2 = 2,           // 2336 bytes: subheader and the rest after the address header (cooked)
  MODE2_FORM1 = 3,     // 2048 bytes of Form 1 user data (cooked)
  MODE2_FORM2 = 4,     // 2324 bytes of Form 2 user data (cooked)
  MODE2_FORM_MIX = 5,  // 2336 bytes as MODE2 (cooked)
  MODE2_RAW = 6,       // whole Mode 2 sectors
  AUDIO = 7,           // 2352 bytes of 16-bit stereo samples, stored big-endian
};
}  // namespace PS1

struct chd_cd_track {
  uint32_t number;             // 1, 2, 3, ...
  PS1::CHDTrackMode mode;
  std::string subtype;         // subcode kind: "NONE", "RW", "RW_RAW"
  uint32_t frames;             // frames stored for the track, a stored pregap included
  uint32_t pregap;             // pregap frames
  std::string pgtype, pgsub;   // empty for CHTR metadata
  uint32_t postgap;            // recorded only; never laid out
  uint32_t pregap_in_file;     // leading stored frames that are pregap ("V" pregap types)
  uint32_t pregap_lba;         // disc LBA where the pregap (or the track) begins
  uint32_t data_lba;           // disc LBA of the first stored frame
  uint32_t start_lba;          // disc LBA of index 1
  uint64_t chd_frame;          // CHD frame of the first stored frame
};

struct chd_cd;

// Opens a CHD holding a CD image. Fails (with a sentence in *why) when the CHD cannot be
// opened, its hunks are not whole 2448-byte frames, or its track metadata is missing,
// malformed, out of order or of an unknown type.
chd_error chd_cd_open(const char *path, chd_cd **out, std::string *why);
void chd_cd_close(chd_cd *cd);

const std::vector<chd_cd_track> &chd_cd_tracks(const chd_cd *cd);
// Disc length in sectors, silent pregaps included.
uint32_t chd_cd_sector_count(const chd_cd *cd);
chd_file *chd_cd_file(chd_cd *cd);

// The raw sector in CHD frame `frame` as a disc image holds it: audio as little-endian
// samples, cooked track types rebuilt into whole sectors (sync, address, subheader, EDC,
// ECC). subcode (may be null) receives the frame's 96 stored subcode bytes. Frames
// outside every track (the padding between tracks) are refused. A caller that wants only
// the first `bytes` bytes says so: a rebuilt sector's ECC (from CD_ECC_OFFSET) is then
// generated only when they reach it, and left zero otherwise.
chd_error chd_cd_read_frame(chd_cd *cd, uint64_t frame, uint8_t *sector, uint8_t *subcode,
                            uint32_t bytes = CD_SECTOR_BYTES);
// The track whose pregap or frames hold disc LBA lba; null outside every track.
const chd_cd_track *chd_cd_track_at(const chd_cd *cd, uint32_t lba);
// The same by disc LBA; a pregap that the CHD does not store reads as zeros.
chd_error chd_cd_read_sector(chd_cd *cd, uint32_t lba, uint8_t *sector, uint8_t *subcode,
                             uint32_t bytes = CD_SECTOR_BYTES);

const char *chd_cd_mode_name(PS1::CHDTrackMode mode);
