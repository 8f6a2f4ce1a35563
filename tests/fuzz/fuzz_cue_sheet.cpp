// CUE sheets: the parser takes any text, and what it takes stays within what a disc holds;
// the disc path resolution and the disc image reader then mount the sheet or say why not.
#include <string>

#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"
#include "tests/fuzz/fuzz_support.h"

using namespace PSXVarnV4;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Track files for the sheets to find, in the case the sheets name them and in another.
  fuzz_write("disc/game.bin", std::string(4 * 2352, '\0'));
  fuzz_write("disc/Game (Track 2).bin", std::string(3 * 2352, '\x11'));
  fuzz_write("disc/sub/TRACK03.BIN", std::string(2048 * 2, '\x22'));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_write("disc/game.cue", data, size);
  // The resolution reads the sheet once, and the reader takes the sheet it read, as the
  // program's disc identity does.
  const DiscPathResolution r = resolve_disc_path(path);
  FUZZ_CHECK(!r.mount_path.empty() && r.has_sheet);
  const CueSheet &s = r.sheet;
  FUZZ_CHECK(s.ok);
  FUZZ_CHECK(s.files.size() <= kCueMaxTracks && s.tracks.size() <= kCueMaxTracks);
  for (const CueTrackRef &t : s.tracks) {
    FUZZ_CHECK(t.file_index < s.files.size());
    FUZZ_CHECK(t.index01 <= kCueMaxTime && t.index00 <= kCueMaxTime);
    FUZZ_CHECK(t.pregap <= kCueMaxTime && t.postgap <= kCueMaxTime);
  }
  if (s.usable()) {
    for (const CueFileRef &f : s.files) FUZZ_CHECK(f.binary && f.exists && !f.refused);
    FUZZ_CHECK(r.mounts_cue && r.has_sheet);
  }

  PS1::ISOReader reader;
  if (!reader.Open(path, &s)) {
    FUZZ_CHECK(!reader.LastError().empty());
    return 0;
  }
  uint8_t sector[PS1::kRawSectorSize];
  bool valid = false;
  const uint32_t count = reader.GetSectorCount();
  for (uint32_t lba : {0u, 1u, 16u, count / 2, count - 1, count}) {
    reader.ReadRawSector(lba, sector);
    reader.ReadSector(lba, sector);
    reader.ReadSubChannelQ(lba, sector, &valid);
  }
  for (int t = 0; t <= reader.TrackCount() + 1; t++) {
    reader.TrackStartLBA((uint32_t)t);
    reader.TrackIsAudio((uint32_t)t);
  }
  return 0;
}
