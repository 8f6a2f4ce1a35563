// CHD v5 image files: the header, the metadata chain, the hunk map and hunk reads with
// their CRC check. Owns the open file and the decoded map of each chd_file, and the
// read-ahead worker that decodes the hunks after the one a caller just read.
#include "runtime/disc/chd.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/disc/chd_internal.h"
#include "runtime/platform/plat_files.h"

namespace {

struct MetaEntry {
  uint64_t offset;  // of the entry's data
  uint32_t tag;
  uint32_t length;
  uint8_t flags;
};

struct CodecsDeleter {
  void operator()(chd_codecs *c) const { chd_codecs_destroy(c); }
};

// What decoding a hunk needs besides the file: the codecs and their input buffer. The
// caller and each read-ahead worker have their own.
struct Decoder {
  std::unique_ptr<chd_codecs, CodecsDeleter> codecs{chd_codecs_create()};
  std::vector<uint8_t> packed;  // compressed bytes of the hunk being read
};

// CRC-16 tables for eight bytes at a time: table k maps a byte to the register it leaves
// when followed by k zero bytes (from a zero register).
constexpr std::array<std::array<uint16_t, 256>, 8> make_crc16_tables() {
  std::array<std::array<uint16_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i << 8;
    for (int k = 0; k < 8; k++) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
    t[0][i] = uint16_t(c);
  }
  for (int k = 1; k < 8; k++)
    for (uint32_t i = 0; i < 256; i++) t[k][i] = uint16_t((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  return t;
}
constexpr std::array<std::array<uint16_t, 256>, 8> kCrc16 = make_crc16_tables();

}  // namespace

// Read-ahead of a compressed image read in order: after a caller reads hunk h, worker
// threads decode hunks h+1 .. h+slots into slots, so sequential reads find them done. A hunk's error
// travels with it to the read that needs it. The workers are joined on close.
struct ReadAhead {
  enum State { FREE, QUEUED, BUSY, DONE };
  struct Slot {
    int64_t hunk = -1;
    State state = FREE;
    chd_error err = CHDERR_NONE;
    std::string detail;
    std::vector<uint8_t> data;
  };
  std::mutex m;  // the slots and `stop`
  std::condition_variable cv;
  std::vector<Slot> slots;
  bool stop = false;
  std::vector<Decoder> decoders;  // one per worker
  std::vector<std::thread> workers;

  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lk(m);
      stop = true;
    }
    cv.notify_all();
    for (std::thread &w : workers) w.join();
  }
  Slot *find(int64_t hunk) {
    for (Slot &s : slots)
      if (s.state != FREE && s.hunk == hunk) return &s;
    return nullptr;
  }
};

// Hunk memory the read-ahead may hold, its most slots, and its worker threads. Hunks
// smaller than kReadAheadMinHunk (CD images of up to 16 frames a hunk, chdman's 8 among
// them) decode faster than a worker's hand-off takes: those images are read in place.
constexpr uint32_t kReadAheadMinHunk = 40u << 10;
constexpr uint32_t kReadAheadBytes = 2u << 20;
constexpr uint32_t kReadAheadSlots = 4;
constexpr uint32_t kReadAheadWorkers = 2;

struct chd_file {
  std::mutex io;  // the file, once the read-ahead shares it
  std::ifstream file;
  uint64_t file_size = 0;
  chd_header header{};
  bool compressed = false;       // v5 compressed map (12-byte entries) or plain 4-byte entries
  std::vector<uint8_t> map;
  std::vector<MetaEntry> meta;
  Decoder decoder;               // the caller's
  std::string detail;
  int64_t last_hunk = -1;            // the hunk the caller read last
  uint32_t run = 0;                  // reads in a row of the hunk after the last one
  std::unique_ptr<ReadAhead> ahead;  // last: its worker stops before the rest goes

  bool read_shared(uint64_t offset, void *dest, uint64_t len) {
    std::lock_guard<std::mutex> lk(io);
    return read_at(offset, dest, len);
  }

  bool read_at(uint64_t offset, void *dest, uint64_t len) {
    if (offset > file_size || len > file_size - offset) return false;
    file.clear();
    file.seekg(std::streamoff(offset));
    file.read(static_cast<char *>(dest), std::streamsize(len));
    const bool ok = uint64_t(file.gcount()) == len;
    file.clear();
    return ok;
  }

  chd_error fail(chd_error err, std::string text) {
    detail = std::move(text);
    return err;
  }
};

uint16_t chd_crc16(const uint8_t *data, size_t len) {
  uint16_t crc = 0xFFFF;
  size_t i = 0;
  // The register folds into the first two of each eight bytes; every byte then stands
  // for its own contribution shifted by the bytes after it.
  for (; i + 8 <= len; i += 8) {
    const uint8_t *d = data + i;
    crc = uint16_t(kCrc16[7][d[0] ^ (crc >> 8)] ^ kCrc16[6][d[1] ^ (crc & 0xFF)] ^ kCrc16[5][d[2]] ^ kCrc16[4][d[3]] ^
                   kCrc16[3][d[4]] ^ kCrc16[2][d[5]] ^ kCrc16[1][d[6]] ^ kCrc16[0][d[7]]);
  }
  for (; i < len; i++) crc = uint16_t((crc << 8) ^ kCrc16[0][(crc >> 8) ^ data[i]]);
  return crc;
}

namespace {

chd_error parse_header(chd_file &c) {
  uint8_t raw[CHD_HEADER_SIZE];
  if (c.file_size < CHD_HEADER_SIZE || !c.read_at(0, raw, CHD_HEADER_SIZE))
    return c.fail(CHDERR_INVALID_FILE, "the file is shorter than a CHD header");
  if (std::memcmp(raw, "MComprHD", 8) != 0) return c.fail(CHDERR_INVALID_FILE, "the file is not a CHD image (no MComprHD tag)");
  chd_header &h = c.header;
  h.length = uint32_t(chd_be(raw + 8, 4));
  h.version = uint32_t(chd_be(raw + 12, 4));
  if (h.version != 5)
    return c.fail(CHDERR_UNSUPPORTED_VERSION, "CHD version " + std::to_string(h.version) + " is not supported (only 5)");
  if (h.length != CHD_HEADER_SIZE) return c.fail(CHDERR_INVALID_FILE, "the CHD header length is not 124");
  for (int i = 0; i < 4; i++) h.compression[i] = uint32_t(chd_be(raw + 16 + 4 * i, 4));
  h.logicalbytes = chd_be(raw + 32, 8);
  h.mapoffset = chd_be(raw + 40, 8);
  h.metaoffset = chd_be(raw + 48, 8);
  h.hunkbytes = uint32_t(chd_be(raw + 56, 4));
  h.unitbytes = uint32_t(chd_be(raw + 60, 4));
  std::memcpy(h.rawsha1, raw + 64, 20);
  std::memcpy(h.sha1, raw + 84, 20);
  std::memcpy(h.parentsha1, raw + 104, 20);
  h.flags = 0;
  for (uint8_t b : h.parentsha1)
    if (b) h.flags |= CHDFLAGS_HAS_PARENT;

  if (h.hunkbytes == 0 || h.hunkbytes > CHD_MAX_HUNK_BYTES)
    return c.fail(CHDERR_INVALID_FILE, "the CHD hunk size " + std::to_string(h.hunkbytes) + " is out of range");
  if (h.unitbytes == 0 || h.hunkbytes % h.unitbytes != 0)
    return c.fail(CHDERR_INVALID_FILE, "the CHD unit size does not divide the hunk size");
  const uint64_t hunks = h.logicalbytes / h.hunkbytes + (h.logicalbytes % h.hunkbytes != 0);
  if (hunks > CHD_MAX_HUNKS)
    return c.fail(CHDERR_INVALID_FILE, "the CHD claims " + std::to_string(hunks) + " hunks, more than a CD image holds");
  h.hunkcount = h.totalhunks = uint32_t(hunks);
  h.unitcount = h.logicalbytes / h.unitbytes + (h.logicalbytes % h.unitbytes != 0);
  if (h.flags & CHDFLAGS_HAS_PARENT)
    return c.fail(CHDERR_REQUIRES_PARENT, "the CHD is a difference image that needs its parent, which is not supported");

  c.compressed = h.compression[0] != 0;
  for (uint32_t tag : h.compression) {
    if (tag == 0) continue;
    const chd_error err = chd_codec_check(tag, h.hunkbytes, &c.detail);
    if (err != CHDERR_NONE) return err;
  }
  return CHDERR_NONE;
}

chd_error load_map(chd_file &c) {
  const chd_header &h = c.header;
  if (!c.compressed) {
    const uint64_t bytes = uint64_t(h.hunkcount) * 4;
    if (h.mapoffset > c.file_size || bytes > c.file_size - h.mapoffset)
      return c.fail(CHDERR_INVALID_FILE, "the hunk map lies beyond the end of the file (truncated image?)");
    c.map.resize(bytes);
    if (!c.read_at(h.mapoffset, c.map.data(), bytes)) return c.fail(CHDERR_READ_ERROR, "cannot read the hunk map");
  } else {
    uint8_t head[16];
    if (!c.read_at(h.mapoffset, head, sizeof head))
      return c.fail(CHDERR_INVALID_FILE, "the hunk map lies beyond the end of the file (truncated image?)");
    const uint64_t len = chd_be(head, 4);
    if (len > c.file_size - h.mapoffset - sizeof head)
      return c.fail(CHDERR_INVALID_FILE, "the hunk map runs past the end of the file (truncated image?)");
    std::vector<uint8_t> bits(len);
    if (!c.read_at(h.mapoffset + sizeof head, bits.data(), len)) return c.fail(CHDERR_READ_ERROR, "cannot read the hunk map");
    const chd_error err = chd_map_decode(h, head, bits.data(), bits.size(), &c.map, &c.detail);
    if (err != CHDERR_NONE) return err;
  }
  return chd_map_validate(h, c.compressed, c.map, c.file_size, &c.detail);
}

chd_error load_metadata(chd_file &c) {
  std::set<uint64_t> seen;
  uint64_t bytes = 0;
  for (uint64_t offset = c.header.metaoffset; offset != 0;) {
    uint8_t head[16];
    if (!seen.insert(offset).second) return c.fail(CHDERR_INVALID_METADATA, "the metadata chain loops");
    if (c.meta.size() >= CHD_MAX_METADATA_ENTRIES)
      return c.fail(CHDERR_INVALID_METADATA, "the metadata chain has more than " +
                                                 std::to_string(CHD_MAX_METADATA_ENTRIES) + " entries");
    if (!c.read_at(offset, head, sizeof head))
      return c.fail(CHDERR_INVALID_METADATA, "a metadata entry lies beyond the end of the file (truncated image?)");
    MetaEntry e{offset + sizeof head, uint32_t(chd_be(head, 4)), uint32_t(chd_be(head + 5, 3)), head[4]};
    if (e.length > c.file_size - e.offset)
      return c.fail(CHDERR_INVALID_METADATA, "a metadata entry runs past the end of the file (truncated image?)");
    bytes += e.length;
    if (bytes > CHD_MAX_METADATA_BYTES)
      return c.fail(CHDERR_INVALID_METADATA, "the metadata entries hold more than " +
                                                 std::to_string(CHD_MAX_METADATA_BYTES) + " bytes");
    c.meta.push_back(e);
    offset = chd_be(head + 8, 8);
  }
  return CHDERR_NONE;
}

// Reads hunk `hunk` of a compressed map with decoder d, following self references to the
// stored hunk; why it failed goes to *why.
chd_error read_compressed(chd_file &c, Decoder &d, uint32_t hunk, uint8_t *dest, std::string *why) {
  const uint8_t *e = &c.map[size_t(hunk) * CHD_MAP_ENTRY_BYTES];
  while (e[0] == CHD_HUNK_SELF) {  // targets come strictly earlier (checked at open)
    hunk = uint32_t(chd_be(e + 4, 6));
    e = &c.map[size_t(hunk) * CHD_MAP_ENTRY_BYTES];
  }
  const uint32_t length = uint32_t(chd_be(e + 1, 3));
  const uint64_t offset = chd_be(e + 4, 6);
  const uint32_t hunkbytes = c.header.hunkbytes;
  const std::string where = "hunk " + std::to_string(hunk);
  if (e[0] == CHD_HUNK_NONE) {
    if (!c.read_shared(offset, dest, hunkbytes)) {
      *why = "cannot read " + where;
      return CHDERR_READ_ERROR;
    }
  } else {
    d.packed.resize(length);
    if (!c.read_shared(offset, d.packed.data(), length)) {
      *why = "cannot read " + where;
      return CHDERR_READ_ERROR;
    }
    std::string codec_why;
    const chd_error err = chd_codec_decompress(d.codecs.get(), c.header.compression[e[0]], d.packed.data(), length,
                                               dest, hunkbytes, &codec_why);
    if (err != CHDERR_NONE) {
      *why = where + ": " + codec_why;
      return err;
    }
  }
  if (chd_crc16(dest, hunkbytes) != chd_be(e + 10, 2)) {
    *why = where + ": CRC mismatch (the hunk data is corrupt)";
    return CHDERR_DECOMPRESSION_ERROR;
  }
  return CHDERR_NONE;
}

// A worker: decodes queued hunks, lowest first, with its decoder until the file closes.
void read_ahead_run(chd_file *c, Decoder *d) {
  ReadAhead &ra = *c->ahead;
  std::unique_lock<std::mutex> lk(ra.m);
  while (!ra.stop) {
    ReadAhead::Slot *next = nullptr;
    for (ReadAhead::Slot &s : ra.slots)
      if (s.state == ReadAhead::QUEUED && (!next || s.hunk < next->hunk)) next = &s;
    if (!next) {
      ra.cv.wait(lk);
      continue;
    }
    next->state = ReadAhead::BUSY;  // the slot is the worker's until DONE
    const uint32_t hunk = uint32_t(next->hunk);
    lk.unlock();
    std::string why;
    const chd_error err = read_compressed(*c, *d, hunk, next->data.data(), &why);
    lk.lock();
    next->err = err;
    next->detail = std::move(why);
    next->state = ReadAhead::DONE;
    ra.cv.notify_all();
  }
}

// The read-ahead of a compressed image, started when the caller reads two hunks in a row
// (a single read, the reads of an image check or a directory lookup start no threads and
// decode nothing they did not ask for); null before that, when hunks are too small to
// gain or too large to hold ahead, or no thread can be started (reads then decode in place).
ReadAhead *read_ahead(chd_file &c, uint32_t hunk) {
  const bool next = c.last_hunk >= 0 && int64_t(hunk) == c.last_hunk + 1;
  c.run = next ? c.run + 1 : 0;
  c.last_hunk = hunk;
  if (c.ahead) return c.ahead.get();
  if (!next || c.header.hunkbytes < kReadAheadMinHunk) return nullptr;
  const uint32_t slots = std::min(kReadAheadSlots, kReadAheadBytes / c.header.hunkbytes);
  if (slots < 2) return nullptr;
  auto ra = std::make_unique<ReadAhead>();
  ra->slots.resize(slots);
  for (ReadAhead::Slot &s : ra->slots) s.data.resize(c.header.hunkbytes);
  ra->decoders.resize(kReadAheadWorkers);
  c.ahead = std::move(ra);
  try {
    for (Decoder &d : c.ahead->decoders) c.ahead->workers.emplace_back(read_ahead_run, &c, &d);
  } catch (const std::system_error &) {
    if (c.ahead->workers.empty()) {
      c.ahead.reset();
      return nullptr;
    }
  }
  return c.ahead.get();
}

// Reads hunk `hunk` of a compressed image: from the read-ahead when it holds it (waiting
// while it is being decoded), else here; then queues the hunks after it.
chd_error read_hunk(chd_file &c, uint32_t hunk, uint8_t *dest) {
  ReadAhead *ra = read_ahead(c, hunk);
  std::string why;
  chd_error err;
  if (!ra) {
    err = read_compressed(c, c.decoder, hunk, dest, &why);
    if (err != CHDERR_NONE) c.detail = why;
    return err;
  }
  std::unique_lock<std::mutex> lk(ra->m);
  ReadAhead::Slot *s = ra->find(hunk);
  // Only a hunk already decoded is taken from the workers; any other is decoded here, as
  // without them: waiting for a worker (to wake, or to get a core on a busy machine)
  // costs more than the decoding. One not started yet is dropped from the queue; one a
  // worker is decoding is left to it and freed with the others behind the reads.
  if (s && s->state != ReadAhead::DONE) {
    if (s->state == ReadAhead::QUEUED) s->state = ReadAhead::FREE;
    s = nullptr;
  }
  if (s) {
    std::memcpy(dest, s->data.data(), c.header.hunkbytes);
    err = s->err;
    why = std::move(s->detail);
    s->state = ReadAhead::FREE;
  } else {
    lk.unlock();
    err = read_compressed(c, c.decoder, hunk, dest, &why);
    lk.lock();
  }
  // The hunks after this one replace whatever is held for other places; as many as the
  // reads in a row so far, so that a short run decodes little it will not use.
  const int64_t depth = std::min<int64_t>(ra->slots.size(), std::max<uint32_t>(c.run, 1));
  const int64_t first = int64_t(hunk) + 1, last = std::min<int64_t>(hunk + depth, c.header.hunkcount - 1);
  for (ReadAhead::Slot &s : ra->slots)
    if ((s.state == ReadAhead::QUEUED || s.state == ReadAhead::DONE) && (s.hunk < first || s.hunk > last))
      s.state = ReadAhead::FREE;
  for (int64_t h = first; h <= last; h++) {
    if (ra->find(h)) continue;
    for (ReadAhead::Slot &s : ra->slots)
      if (s.state == ReadAhead::FREE) {
        s.hunk = h;
        s.state = ReadAhead::QUEUED;
        break;
      }
  }
  lk.unlock();
  ra->cv.notify_all();
  if (err != CHDERR_NONE) c.detail = why;
  return err;
}

}  // namespace

chd_error chd_open(const char *filename, int mode, chd_file *parent, chd_file **chd, std::string *detail) {
  if (chd) *chd = nullptr;
  auto result = [&](chd_error err, const std::string &text) {
    if (detail) *detail = text;
    return err;
  };
  if (!filename || !chd) return result(CHDERR_INVALID_PARAMETER, "no file name or result pointer");
  if (mode != CHD_OPEN_READ) return result(CHDERR_FILE_NOT_WRITEABLE, "CHD images are opened read-only");
  if (parent) return result(CHDERR_NOT_SUPPORTED, "parent images are not supported");
  if (!plat_is_regular_file(filename)) return result(CHDERR_FILE_NOT_FOUND, std::string(filename) + ": no such file");

  auto c = std::make_unique<chd_file>();
  c->file.open(filename, std::ios::binary);
  if (!c->file) return result(CHDERR_FILE_NOT_FOUND, std::string(filename) + ": cannot open");
  c->file.seekg(0, std::ios::end);
  const std::streamoff size = c->file.tellg();
  if (size < 0) return result(CHDERR_READ_ERROR, std::string(filename) + ": cannot find its size");
  c->file_size = uint64_t(size);

  chd_error err = parse_header(*c);
  if (err == CHDERR_NONE) err = load_map(*c);
  if (err == CHDERR_NONE) err = load_metadata(*c);
  if (err != CHDERR_NONE) return result(err, std::string(filename) + ": " + c->detail);
  c->detail.clear();
  *chd = c.release();
  return result(CHDERR_NONE, "");
}

void chd_close(chd_file *chd) { delete chd; }

const chd_header *chd_get_header(const chd_file *chd) { return chd ? &chd->header : nullptr; }

chd_error chd_read(chd_file *chd, uint32_t hunknum, void *buffer) {
  if (!chd || !buffer) return CHDERR_INVALID_PARAMETER;
  chd->detail.clear();
  if (hunknum >= chd->header.hunkcount)
    return chd->fail(CHDERR_HUNK_OUT_OF_RANGE, "hunk " + std::to_string(hunknum) + " is beyond the image");
  uint8_t *dest = static_cast<uint8_t *>(buffer);
  if (chd->compressed) return read_hunk(*chd, hunknum, dest);
  const uint64_t offset = chd_be(&chd->map[size_t(hunknum) * 4], 4) * chd->header.hunkbytes;
  if (offset == 0) {  // never written: zeros
    std::memset(dest, 0, chd->header.hunkbytes);
    return CHDERR_NONE;
  }
  if (!chd->read_shared(offset, dest, chd->header.hunkbytes))
    return chd->fail(CHDERR_READ_ERROR, "cannot read hunk " + std::to_string(hunknum));
  return CHDERR_NONE;
}

chd_error chd_get_metadata(chd_file *chd, uint32_t searchtag, uint32_t searchindex, void *output, uint32_t outputlen,
                           uint32_t *resultlen, uint32_t *resulttag, uint8_t *resultflags) {
  if (!chd || (outputlen && !output)) return CHDERR_INVALID_PARAMETER;
  chd->detail.clear();
  for (const MetaEntry &e : chd->meta) {
    if (searchtag != CHDMETATAG_WILDCARD && e.tag != searchtag) continue;
    if (searchindex-- != 0) continue;
    const uint32_t n = e.length < outputlen ? e.length : outputlen;
    if (n && !chd->read_shared(e.offset, output, n)) return chd->fail(CHDERR_READ_ERROR, "cannot read a metadata entry");
    if (resultlen) *resultlen = e.length;
    if (resulttag) *resulttag = e.tag;
    if (resultflags) *resultflags = e.flags;
    return CHDERR_NONE;
  }
  return CHDERR_METADATA_NOT_FOUND;
}

const char *chd_error_string(chd_error err) {
  switch (err) {
    case CHDERR_NONE: return "no error";
    case CHDERR_NO_INTERFACE: return "no drive interface";
    case CHDERR_OUT_OF_MEMORY: return "out of memory";
    case CHDERR_INVALID_FILE: return "invalid file";
    case CHDERR_INVALID_PARAMETER: return "invalid parameter";
    case CHDERR_INVALID_DATA: return "invalid data";
    case CHDERR_FILE_NOT_FOUND: return "file not found";
    case CHDERR_REQUIRES_PARENT: return "requires parent";
    case CHDERR_FILE_NOT_WRITEABLE: return "file not writeable";
    case CHDERR_READ_ERROR: return "read error";
    case CHDERR_WRITE_ERROR: return "write error";
    case CHDERR_CODEC_ERROR: return "codec error";
    case CHDERR_INVALID_PARENT: return "invalid parent";
    case CHDERR_HUNK_OUT_OF_RANGE: return "hunk out of range";
    case CHDERR_DECOMPRESSION_ERROR: return "decompression error";
    case CHDERR_COMPRESSION_ERROR: return "compression error";
    case CHDERR_CANT_CREATE_FILE: return "can't create file";
    case CHDERR_CANT_VERIFY: return "can't verify file";
    case CHDERR_NOT_SUPPORTED: return "operation not supported";
    case CHDERR_METADATA_NOT_FOUND: return "can't find metadata";
    case CHDERR_INVALID_METADATA_SIZE: return "invalid metadata size";
    case CHDERR_UNSUPPORTED_VERSION: return "unsupported CHD version";
    case CHDERR_VERIFY_INCOMPLETE: return "incomplete verify";
    case CHDERR_INVALID_METADATA: return "invalid metadata";
    case CHDERR_INVALID_STATE: return "invalid state";
    case CHDERR_OPERATION_PENDING: return "operation pending";
    case CHDERR_NO_ASYNC_OPERATION: return "no async operation in progress";
    case CHDERR_UNSUPPORTED_FORMAT: return "unsupported format";
  }
  return "undocumented error";
}

const char *chd_error_detail(const chd_file *chd) { return chd ? chd->detail.c_str() : ""; }
