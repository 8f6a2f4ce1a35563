// The disc image reader: a user's dump (CUE/BIN, a single raw or 2048-byte image, CHD)
// as a linear run of 2352-byte sectors by LBA, with its track table, user data,
// synthesised subchannel Q and the ISO9660 files of its data track.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/disc/chd_cd.h"
#include "runtime/platform/plat_files.h"

namespace PSXVarnV4 {
struct CueSheet;
}

namespace PS1 {

constexpr uint32_t kRawSectorSize = 2352;
constexpr uint32_t kUserSectorSize = 2048;
constexpr uint32_t kSubQSize = 12;

struct CDTrack {
  uint32_t number = 0;
  bool audio = false;
  uint32_t start_lba = 0;   // INDEX 01: where the track's own data or audio begins
  uint32_t pregap_lba = 0;  // where its pregap begins; start_lba when it has none
};

struct PlatFileCloser {
  void operator()(PlatFile *f) const { plat_file_close(f); }
};

struct BinSegment {
  std::string path;
  std::unique_ptr<PlatFile, PlatFileCloser> stream;  // open from Open to Close
  uint32_t first_lba = 0;
  uint32_t sector_count = 0;  // whole sectors in the file
  bool raw = false;           // 2352-byte sectors; else 2048-byte
};

struct BinSpan {
  uint32_t disc_lba = 0;
  uint32_t count = 0;
  int32_t segment = -1;  // -1: silence that lies on the disc but in no file
  uint32_t file_sector = 0;
};

// State of an open CHD image; defined by the CHD image support (iso_reader_chd.cpp).
struct CHDState;
struct CHDStateDeleter {
  void operator()(CHDState *s) const;
};

struct ISOFileEntry {
  std::string name;  // without the ";1" version; "." and ".." for the self and parent records
  uint32_t lba = 0;
  uint32_t size = 0;
  bool is_directory = false;
};

class ISOReader {
 public:
  ISOReader();
  ~ISOReader();
  ISOReader(const ISOReader &) = delete;
  ISOReader &operator=(const ISOReader &) = delete;

  // Closes whatever was open, then opens the image chosen by the extension (".cue",
  // ".chd", anything else a single file). False with LastError() set on failure. A CUE
  // sheet already read from `path` (the disc path resolution's) is taken as given.
  bool Open(const std::string &path, const PSXVarnV4::CueSheet *parsed = nullptr);
  void Close();
  bool IsOpen() const { return is_open; }
  // Why the last Open (or volume descriptor parse) failed.
  const std::string &LastError() const { return last_error; }

  // The 2048 bytes of user data of a sector.
  bool ReadSector(uint32_t lba, uint8_t *out);
  // The whole 2352-byte sector (false for images of 2048-byte sectors).
  bool ReadRawSector(uint32_t lba, uint8_t *out);
  // The 12-byte Q record synthesised from the track table; *valid says it is a Q record.
  bool ReadSubChannelQ(uint32_t lba, uint8_t *out, bool *valid) const;

  uint32_t GetSectorCount() const;
  int TrackCount() const { return (int)tracks.size(); }
  // By track number (not position); 0 or false for an unknown number.
  uint32_t TrackStartLBA(uint32_t number) const;
  uint32_t TrackPregapLBA(uint32_t number) const;
  bool TrackIsAudio(uint32_t number) const;
  const BinSpan *SpanForLBA(uint32_t lba) const;
  std::string GetBinPath() const { return bin_path; }
  std::string GetVolumeID() const { return volume_id; }

  // The ISO9660 primary volume descriptor (sector 16): volume identifier and root directory.
  bool ParseVolumeDescriptor();
  // Whether the first data file of an image holds 2352-byte sectors, without opening a reader.
  static bool FirstFileIsRaw(const std::string &path, bool *raw);

  // ISO9660 lookups: names in the root or one directory level below it, compared
  // without regard to letter case.
  std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
  std::vector<ISOFileEntry> ListFiles(const std::string &directory);
  bool FindFile(const std::string &path, ISOFileEntry *entry);
  uint64_t ReadFile(const std::string &path, uint8_t *buffer, uint64_t max_bytes);
  uint32_t GetFileSize(const std::string &path);
  // One directory record of `length` bytes; false when it is too short for its identifier.
  static bool ParseDirectoryRecord(const uint8_t *record, size_t length, ISOFileEntry *entry);
  static uint32_t Read733(const uint8_t *bytes);
  // root_lba in the low 32 bits, root_size in the high 32 bits.
  uint64_t GetRootDirectory() const { return (uint64_t)root_lba | ((uint64_t)root_size << 32); }

 private:
  bool Fail(const std::string &why);
  bool OpenSegments(const std::string &path, const PSXVarnV4::CueSheet *sheet);
  bool LayOutSegments(const PSXVarnV4::CueSheet *sheet);
  // The CHD image support: fills tracks, bin_path and chd (iso_reader_chd.cpp).
  bool OpenCHD(const std::string &path);
  bool ReadFileSector(const BinSpan &span, uint32_t lba, uint8_t *raw_or_user);

  bool is_open = false;
  std::string volume_id;
  std::string bin_path;
  uint32_t root_lba = 0, root_size = 0;
  std::vector<CDTrack> tracks;
  std::vector<BinSegment> segments;
  std::vector<BinSpan> spans;
  uint32_t total_sectors = 0;
  std::unique_ptr<CHDState, CHDStateDeleter> chd;
  std::string last_error;
};

// The raw-sector decision for one open file: `declared` is the sector size its CUE
// tracks declare (0 none, 0xFFFFFFFF mixed). False for mixed or 2336-byte sectors.
bool stored_file_is_raw(PlatFile *file, uint64_t size, uint32_t declared, bool *raw);

// One raw sector of an open CHD image (the first `bytes` of it wanted); its track mode
// through `mode` when asked.
bool read_chd_raw(CHDState &chd, uint32_t lba, uint8_t *out, CHDTrackMode *mode, uint32_t bytes = kRawSectorSize);
// Disc length of an open CHD image in sectors.
uint32_t chd_total_frames(const CHDState &chd);

// A 12-byte subchannel Q record: control/ADR byte, track number, index 1, the relative
// time `rel` and the absolute time of lba + 150, in BCD, then the inverted CRC-16.
void make_subq(uint8_t control, uint32_t track, uint32_t rel, uint32_t lba, uint8_t *out);

}  // namespace PS1
