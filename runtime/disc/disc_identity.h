// Disc identification: what a user's disc image is (ISO9660 header, volume, boot serial,
// region, CRC-32) and its table-of-contents fingerprint, judged against what the game and
// online play expect. Identification never refuses and never throws; it says what is
// wrong in one message.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/disc/iso_reader.h"

namespace PSXVarnV4 {

// What online play requires of the disc (from the game configuration's [netplay] keys).
struct NetplayDiscExpect {
  bool require_cue = false;            // a full multi-track CUE sheet dump
  int32_t required_tracks = 0;         // 0 or less: any
  bool has_required_leadout_lba = false;
  uint32_t required_leadout_lba = 0;
  std::string required_disc_fp;        // lower-case hex TOC fingerprint; empty: any
};

struct DiscIdentity {
  bool opened = false;          // the content could be opened for the header and content checks
  bool has_iso_header = false;  // type 1, "CD001", version 1 in sector 16
  std::string volume_id;        // trailing blanks removed
  std::string boot_serial;      // AAAA-NNNNN, or empty
  std::string region;           // "NTSC-U", "PAL", "NTSC-J" or empty
  bool serial_expected = false;
  bool serial_match = false;
  bool crc_computed = false;
  uint32_t crc32 = 0;  // of the data file of a file image, of every raw sector of a CHD
  bool crc_expected = false;
  bool crc_match = false;
  bool mounts_cue = false, cue_fallback = false, cue_substituted = false;  // from the path resolution
  bool toc_read = false;  // the image could be mounted for its table of contents
  uint32_t tracks = 0;    // at least 1 once mounted
  uint32_t leadout = 0;   // sector count of the mounted image
  uint32_t volume_sectors = 0;  // the ISO9660 volume space size of the mounted image; 0 unknown
  std::string toc_fingerprint;  // 64 lower-case hex digits, or empty
  bool netplay_ok = true;
  std::string netplay_error;
  std::string message;  // the problem to show the user, or empty
};

// Identifies the disc at `disc_path`. The expected serial may be empty; `expect` may be
// null (then the online-play verdict only says whether the TOC could be read).
DiscIdentity identify_disc(const std::string &disc_path, const std::string &expected_serial, uint32_t expected_crc,
                           bool compare_crc, bool compute_crc, const NetplayDiscExpect *expect);

// Sets netplay_ok and netplay_error from what online play expects of the disc.
void apply_netplay_disc_expect(DiscIdentity &id, const NetplayDiscExpect &expect);

// The table-of-contents text that the fingerprint hashes ("psxvarn-toc-v1"), from the
// track count, lead-out and tracks 1..tracks (by_number[i] describes track i + 1), and
// its SHA-256 as 64 lower-case hex digits.
std::string toc_fingerprint_text(uint32_t tracks, uint32_t leadout, const std::vector<PS1::CDTrack> &by_number);
std::string toc_fingerprint(const std::string &text);

}  // namespace PSXVarnV4
