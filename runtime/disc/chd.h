// CHD v5 images (MAME's "compressed hunks of data" container), read-only and without
// parent images: the open / header / metadata / hunk read / close calls the disc image
// reader makes, with libchdr's names and error numbers so callers read the same.
#pragma once
#include <cstdint>
#include <string>

enum chd_error {
  CHDERR_NONE = 0,
  CHDERR_NO_INTERFACE = 1,
  CHDERR_OUT_OF_MEMORY = 2,
  CHDERR_INVALID_FILE = 3,
  CHDERR_INVALID_PARAMETER = 4,
  CHDERR_INVALID_DATA = 5,
  CHDERR_FILE_NOT_FOUND = 6,
  CHDERR_REQUIRES_PARENT = 7,
  CHDERR_FILE_NOT_WRITEABLE = 8,
  CHDERR_READ_ERROR = 9,
  CHDERR_WRITE_ERROR = 10,
  CHDERR_CODEC_ERROR = 11,
  CHDERR_INVALID_PARENT = 12,
  CHDERR_HUNK_OUT_OF_RANGE = 13,
  CHDERR_DECOMPRESSION_ERROR = 14,
  CHDERR_COMPRESSION_ERROR = 15,
  CHDERR_CANT_CREATE_FILE = 16,
  CHDERR_CANT_VERIFY = 17,
  CHDERR_NOT_SUPPORTED = 18,
  CHDERR_METADATA_NOT_FOUND = 19,
  CHDERR_INVALID_METADATA_SIZE = 20,
  CHDERR_UNSUPPORTED_VERSION = 21,
  CHDERR_VERIFY_INCOMPLETE = 22,
  CHDERR_INVALID_METADATA = 23,
  CHDERR_INVALID_STATE = 24,
  CHDERR_OPERATION_PENDING = 25,
  CHDERR_NO_ASYNC_OPERATION = 26,
  CHDERR_UNSUPPORTED_FORMAT = 27,
};

constexpr int CHD_OPEN_READ = 1;

constexpr uint32_t chd_make_tag(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

// Metadata tags of CD-ROM track descriptions, and the wildcard that matches any tag.
constexpr uint32_t CDROM_TRACK_METADATA_TAG = chd_make_tag('C', 'H', 'T', 'R');
constexpr uint32_t CDROM_TRACK_METADATA2_TAG = chd_make_tag('C', 'H', 'T', '2');
constexpr uint32_t CHDMETATAG_WILDCARD = 0;

// Hunk codecs this reader decodes: the four CD codecs.
constexpr uint32_t CHD_CODEC_CD_ZLIB = chd_make_tag('c', 'd', 'z', 'l');
constexpr uint32_t CHD_CODEC_CD_LZMA = chd_make_tag('c', 'd', 'l', 'z');
constexpr uint32_t CHD_CODEC_CD_FLAC = chd_make_tag('c', 'd', 'f', 'l');
constexpr uint32_t CHD_CODEC_CD_ZSTD = chd_make_tag('c', 'd', 'z', 's');

constexpr uint32_t CHD_HEADER_SIZE = 124;      // v5 header bytes
constexpr uint32_t CHD_MAX_HUNK_BYTES = 1u << 24;  // larger hunks are refused before allocating
constexpr uint32_t CHD_MAX_HUNKS = 1u << 21;       // more than any CD image needs at one frame a hunk
// The metadata chain is kept whole from the open on: more entries, or more bytes in them,
// than any disc image carries (a CD has a few lines a track) are refused.
constexpr uint32_t CHD_MAX_METADATA_ENTRIES = 1024;
constexpr uint64_t CHD_MAX_METADATA_BYTES = 1u << 20;

constexpr uint32_t CHDFLAGS_HAS_PARENT = 0x00000001;

// The v5 header, decoded from its big-endian form.
struct chd_header {
  uint32_t length;          // 124
  uint32_t version;         // 5
  uint32_t flags;           // CHDFLAGS_HAS_PARENT when parentsha1 is not all zero
  uint32_t compression[4];  // codec tags of hunk types 0-3; 0 = none (uncompressed map)
  uint32_t hunkbytes;
  uint32_t totalhunks;      // = hunkcount
  uint64_t logicalbytes;
  uint64_t metaoffset;
  uint64_t mapoffset;
  uint8_t rawsha1[20];
  uint8_t sha1[20];
  uint8_t parentsha1[20];
  uint32_t unitbytes;
  uint64_t unitcount;
  uint32_t hunkcount;
};

struct chd_file;

// Opens `filename` read-only (mode CHD_OPEN_READ). Parent images are not supported: a
// non-null `parent`, or an image that needs one, fails. The whole map and metadata chain
// are checked against the file here, so later reads only meet damaged hunk data. On
// failure *chd is null and, when `detail` is given, it receives a sentence saying why.
chd_error chd_open(const char *filename, int mode, chd_file *parent, chd_file **chd,
                   std::string *detail = nullptr);
void chd_close(chd_file *chd);
const chd_header *chd_get_header(const chd_file *chd);

// Decodes hunk `hunknum` (hunkbytes bytes) into buffer, checking its CRC-16.
chd_error chd_read(chd_file *chd, uint32_t hunknum, void *buffer);

// The searchindex-th metadata entry with tag searchtag (or any tag for the wildcard):
// copies at most outputlen bytes; the entry's full length, tag and flags go to the
// optional result pointers. CHDERR_METADATA_NOT_FOUND when there is no such entry.
chd_error chd_get_metadata(chd_file *chd, uint32_t searchtag, uint32_t searchindex, void *output,
                           uint32_t outputlen, uint32_t *resultlen, uint32_t *resulttag,
                           uint8_t *resultflags);

const char *chd_error_string(chd_error err);
// Why the last call on this file failed, in a sentence; empty when it did not.
const char *chd_error_detail(const chd_file *chd);
