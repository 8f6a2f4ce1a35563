// The CD hunk codecs of CHD images. A CD hunk is a run of 2448-byte frames (2352-byte
// sector + 96 bytes of subcode); the codecs store all sectors of the hunk, then all
// subcode, each compressed on its own:
//   cdzl / cdlz / cdzs: [ECC bitmap, 1 bit a frame][sector stream length, 2 bytes, or 3
//     when the hunk is 64 KiB or more][sectors: deflate / LZMA / zstd][subcode: deflate,
//     deflate, zstd]. A set bit marks a frame whose sync and P/Q parity were zeroed
//     before compression and must be rebuilt: Mode 1 sectors, and Mode 2 Form 1 sectors
//     whose parity (computed without the address) checked.
//   cdfl: [sectors as 16-bit big-endian stereo FLAC frames][subcode: deflate]; where the
//     FLAC frames end is known only once they are decoded.
// Owns the decoder objects and scratch buffers of one open image.
#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstring>

#include "runtime/disc/chd_internal.h"
#include "runtime/disc/chd_sector.h"

struct chd_codecs {
  z_stream z{};
  bool z_ready = false;
  lzma_stream lz = LZMA_STREAM_INIT;
  ZSTD_DCtx *zstd = nullptr;
  FLAC__StreamDecoder *flac = nullptr;
  std::vector<uint8_t> sectors, subcode;

  ~chd_codecs() {
    if (z_ready) inflateEnd(&z);
    lzma_end(&lz);
    ZSTD_freeDCtx(zstd);
    if (flac) FLAC__stream_decoder_delete(flac);
  }
};

chd_codecs *chd_codecs_create() { return new chd_codecs; }
void chd_codecs_destroy(chd_codecs *c) { delete c; }

namespace {

std::string tag_text(uint32_t tag) {
  char s[16];
  const char t[4] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
  bool printable = true;
  for (char ch : t) printable = printable && ch >= 0x20 && ch < 0x7F;
  if (printable)
    std::snprintf(s, sizeof s, "'%c%c%c%c'", t[0], t[1], t[2], t[3]);
  else
    std::snprintf(s, sizeof s, "0x%08X", tag);
  return s;
}

bool inflate_raw(chd_codecs &c, const uint8_t *src, uint32_t len, uint8_t *dest, uint32_t destlen) {
  if (!c.z_ready) {
    if (inflateInit2(&c.z, -MAX_WBITS) != Z_OK) return false;
    c.z_ready = true;
  } else if (inflateReset(&c.z) != Z_OK) {
    return false;
  }
  c.z.next_in = const_cast<Bytef *>(src);
  c.z.avail_in = len;
  c.z.next_out = dest;
  c.z.avail_out = destlen;
  const int r = inflate(&c.z, Z_FINISH);
  return (r == Z_STREAM_END || r == Z_OK || r == Z_BUF_ERROR) && c.z.avail_out == 0;
}

// The encoder sizes its dictionary to the smallest 2^n or 3 * 2^(n-1) that holds a whole
// hunk, and writes no end marker: decoding stops when the hunk is full.
bool lzma_raw(chd_codecs &c, const uint8_t *src, uint32_t len, uint8_t *dest, uint32_t destlen) {
  lzma_options_lzma opt{};
  if (lzma_lzma_preset(&opt, 9)) return false;
  opt.dict_size = uint32_t(3) << 30;
  for (uint32_t i = 11; i <= 30; i++) {
    if (destlen <= (uint32_t(2) << i)) {
      opt.dict_size = uint32_t(2) << i;
      break;
    }
    if (destlen <= (uint32_t(3) << i)) {
      opt.dict_size = uint32_t(3) << i;
      break;
    }
  }
  opt.lc = 3;
  opt.lp = 0;
  opt.pb = 2;
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_raw_decoder(&c.lz, filters) != LZMA_OK) return false;
  c.lz.next_in = src;
  c.lz.avail_in = len;
  c.lz.next_out = dest;
  c.lz.avail_out = destlen;
  while (c.lz.avail_out > 0) {
    const size_t before = c.lz.avail_out;
    const lzma_ret r = lzma_code(&c.lz, LZMA_RUN);
    if (r == LZMA_STREAM_END) break;
    if (r != LZMA_OK || (c.lz.avail_out == before && c.lz.avail_in == 0)) return false;
  }
  return c.lz.avail_out == 0;
}

bool zstd_raw(chd_codecs &c, const uint8_t *src, uint32_t len, uint8_t *dest, uint32_t destlen) {
  if (!c.zstd && !(c.zstd = ZSTD_createDCtx())) return false;
  const size_t r = ZSTD_decompressDCtx(c.zstd, dest, destlen, src, len);
  return !ZSTD_isError(r) && r == destlen;
}

// FLAC frames without a stream header: the decoder is fed a STREAMINFO block made up
// for 44.1 kHz 16-bit stereo with the encoder's block size, then the frames.
struct FlacJob {
  uint8_t head[42];
  const uint8_t *src;
  size_t len;
  size_t pos = 0;  // in head + src
  uint8_t *dest;
  uint32_t want;   // stereo samples
  uint32_t done = 0;
  bool failed = false;
};

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes, void *data) {
  FlacJob &j = *static_cast<FlacJob *>(data);
  size_t n = 0;
  while (n < *bytes && j.pos < sizeof j.head + j.len) {
    const bool in_head = j.pos < sizeof j.head;
    const uint8_t *from = in_head ? j.head + j.pos : j.src + (j.pos - sizeof j.head);
    const size_t avail = in_head ? sizeof j.head - j.pos : j.len - (j.pos - sizeof j.head);
    const size_t take = avail < *bytes - n ? avail : *bytes - n;
    std::memcpy(buffer + n, from, take);
    n += take;
    j.pos += take;
  }
  *bytes = n;
  return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder *, FLAC__uint64 *offset, void *data) {
  *offset = static_cast<FlacJob *>(data)->pos;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                          const FLAC__int32 *const buffer[], void *data) {
  FlacJob &j = *static_cast<FlacJob *>(data);
  const uint32_t n = frame->header.blocksize;
  if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 || n > j.want - j.done) {
    j.failed = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  uint8_t *out = j.dest + size_t(j.done) * 4;
  for (uint32_t i = 0; i < n; i++)
    for (int ch = 0; ch < 2; ch++) {
      const FLAC__int32 s = buffer[ch][i];
      *out++ = uint8_t(s >> 8);
      *out++ = uint8_t(s);
    }
  j.done += n;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *data) {
  static_cast<FlacJob *>(data)->failed = true;
}

// Decodes destlen bytes of samples; *used = the bytes of src the FLAC frames took.
bool flac_raw(chd_codecs &c, const uint8_t *src, uint32_t len, uint8_t *dest, uint32_t destlen, uint32_t *used) {
  if (!c.flac && !(c.flac = FLAC__stream_decoder_new())) return false;
  uint32_t block = destlen / 4;  // the encoder's choice: at most 2048 samples a block
  while (block > 2048) block /= 2;
  FlacJob j{};
  static const uint8_t kHead[42] = {
      'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22,  // last metadata block: STREAMINFO, 34 bytes
      0, 0, 0, 0,                                 // min / max block size (set below)
      0, 0, 0, 0, 0, 0,                           // frame sizes unknown
      0x0A, 0xC4, 0x42, 0xF0, 0, 0, 0, 0,         // 44100 Hz, 2 channels, 16 bits, length unknown
  };
  std::memcpy(j.head, kHead, sizeof kHead);
  j.head[8] = j.head[10] = uint8_t(block >> 8);
  j.head[9] = j.head[11] = uint8_t(block);
  j.src = src;
  j.len = len;
  j.dest = dest;
  j.want = destlen / 4;
  if (FLAC__stream_decoder_init_stream(c.flac, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write, nullptr,
                                       flac_error, &j) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return false;
  bool ok = FLAC__stream_decoder_process_until_end_of_metadata(c.flac);
  while (ok && !j.failed && j.done < j.want) {
    ok = FLAC__stream_decoder_process_single(c.flac) &&
         FLAC__stream_decoder_get_state(c.flac) != FLAC__STREAM_DECODER_END_OF_STREAM;
  }
  FLAC__uint64 position = 0;
  ok = ok && !j.failed && j.done == j.want && FLAC__stream_decoder_get_decode_position(c.flac, &position) &&
       position >= sizeof j.head && position - sizeof j.head <= len;
  FLAC__stream_decoder_finish(c.flac);
  if (ok) *used = uint32_t(position - sizeof j.head);
  return ok;
}

chd_error fail(std::string *why, const std::string &text) {
  *why = text;
  return CHDERR_DECOMPRESSION_ERROR;
}

}  // namespace

chd_error chd_codec_check(uint32_t tag, uint32_t hunkbytes, std::string *why) {
  if (tag != CHD_CODEC_CD_ZLIB && tag != CHD_CODEC_CD_LZMA && tag != CHD_CODEC_CD_FLAC && tag != CHD_CODEC_CD_ZSTD) {
    *why = "unknown codec " + tag_text(tag) + " (this reader decodes cdzl, cdlz, cdfl and cdzs)";
    return CHDERR_UNSUPPORTED_FORMAT;
  }
  if (hunkbytes % CD_FRAME_BYTES != 0) {
    *why = "the hunk size " + std::to_string(hunkbytes) + " is not a whole number of 2448-byte CD frames";
    return CHDERR_CODEC_ERROR;
  }
  return CHDERR_NONE;
}

chd_error chd_codec_decompress(chd_codecs *c, uint32_t tag, const uint8_t *src, uint32_t srclen, uint8_t *dest,
                               uint32_t destlen, std::string *why) {
  const uint32_t frames = destlen / CD_FRAME_BYTES;
  const uint32_t sector_bytes = frames * CD_SECTOR_BYTES, subcode_bytes = frames * CD_SUBCODE_BYTES;
  c->sectors.resize(sector_bytes);
  c->subcode.resize(subcode_bytes);
  const uint8_t *ecc_bitmap = nullptr;
  if (tag == CHD_CODEC_CD_FLAC) {
    uint32_t used = 0;
    if (!flac_raw(*c, src, srclen, c->sectors.data(), sector_bytes, &used))
      return fail(why, "the FLAC sector data does not decode");
    if (!inflate_raw(*c, src + used, srclen - used, c->subcode.data(), subcode_bytes))
      return fail(why, "the subcode does not inflate");
  } else {
    const uint32_t ecc_bytes = (frames + 7) / 8, length_bytes = destlen < 65536 ? 2 : 3;
    const uint32_t head = ecc_bytes + length_bytes;
    if (srclen < head) return fail(why, "the compressed hunk is shorter than its header");
    const uint32_t base_len = uint32_t(chd_be(src + ecc_bytes, int(length_bytes)));
    if (base_len > srclen - head) return fail(why, "the sector stream runs past the compressed hunk");
    ecc_bitmap = src;
    const uint8_t *base = src + head, *sub = base + base_len;
    const uint32_t sub_len = srclen - head - base_len;
    bool ok;
    if (tag == CHD_CODEC_CD_ZSTD)
      ok = zstd_raw(*c, base, base_len, c->sectors.data(), sector_bytes);
    else if (tag == CHD_CODEC_CD_LZMA)
      ok = lzma_raw(*c, base, base_len, c->sectors.data(), sector_bytes);
    else
      ok = inflate_raw(*c, base, base_len, c->sectors.data(), sector_bytes);
    if (!ok) return fail(why, "the sector data does not decode");
    ok = tag == CHD_CODEC_CD_ZSTD ? zstd_raw(*c, sub, sub_len, c->subcode.data(), subcode_bytes)
                                  : inflate_raw(*c, sub, sub_len, c->subcode.data(), subcode_bytes);
    if (!ok) return fail(why, "the subcode does not decode");
  }
  for (uint32_t f = 0; f < frames; f++) {
    uint8_t *frame = dest + size_t(f) * CD_FRAME_BYTES;
    std::memcpy(frame, &c->sectors[size_t(f) * CD_SECTOR_BYTES], CD_SECTOR_BYTES);
    std::memcpy(frame + CD_SECTOR_BYTES, &c->subcode[size_t(f) * CD_SUBCODE_BYTES], CD_SUBCODE_BYTES);
    if (ecc_bitmap && (ecc_bitmap[f / 8] >> (f % 8)) & 1) {
      std::memcpy(frame, chd_sector_sync_pattern, sizeof chd_sector_sync_pattern);
      chd_sector_ecc_generate(frame);
    }
  }
  return CHDERR_NONE;
}
