// CD-ROM disc audio: the XA-ADPCM decoder (4-bit sound groups, mono and stereo, 37,800
// and 18,900 Hz) with its resampling to 44,100 Hz, the CD audio volume matrix, and red-book
// audio play with its position reports. Decoded audio goes into the SPU's CD-audio ring.
#include <cstring>

#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu.h"
#include "runtime/devices/cdrom_internal.h"
#include "runtime/disc/iso_functions.h"

constexpr int XA_GROUPS = 18;
constexpr int XA_SAMPLES_PER_BLOCK = 28;
constexpr int XA_MAX_DECODED = XA_GROUPS * 8 * XA_SAMPLES_PER_BLOCK;  // 4,032 mono frames
constexpr int XA_MAX_RESAMPLED = 9408;
constexpr int CD_OUT_RATE = 44100;
constexpr int CDDA_FRAMES = 588;

// The CD-ROM XA prediction filters.
static const int32_t k_xa_filter[4][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}};

void cdrom_xa_reset() {
  CdromState &c = g_cdrom;
  c.xa_hist_l[0] = c.xa_hist_l[1] = c.xa_hist_r[0] = c.xa_hist_r[1] = 0;
  c.xa_stream_file = c.xa_stream_channel = c.xa_stream_coding = 0xFF;
  c.xa_stream_active = 0;
}

static int16_t saturate16(int32_t v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// One 4-bit sample of a block with sound parameter `header`; hist is {previous, older}.
static int16_t xa_sample(uint8_t nibble, uint8_t header, int32_t *hist) {
  int shift = 12 - (header & 0x0F);
  if (shift < 0) shift = 0;
  const int32_t *k = k_xa_filter[(header >> 4) & 3];
  const int32_t n = (nibble & 8) ? (int32_t)nibble - 16 : nibble;
  const int16_t s = saturate16((n << shift) + ((k[0] * hist[0] + k[1] * hist[1] + 32) >> 6));
  hist[1] = hist[0];
  hist[0] = s;
  return s;
}

// Decodes the sector's sound groups into interleaved stereo frames; returns the count.
static int xa_decode(const uint8_t *groups, bool stereo, int16_t *out) {
  CdromState &c = g_cdrom;
  int frames = 0;
  for (int g = 0; g < XA_GROUPS; ++g) {
    const uint8_t *group = groups + 128 * g;
    const uint8_t *data = group + 16;
    for (int j = 0; j < 4; ++j) {
      if (stereo) {
        for (int k = 0; k < XA_SAMPLES_PER_BLOCK; ++k, ++frames) {
          const uint8_t b = data[4 * k + j];
          out[2 * frames] = xa_sample(b & 0x0F, group[4 + 2 * j], c.xa_hist_l);
          out[2 * frames + 1] = xa_sample(b >> 4, group[5 + 2 * j], c.xa_hist_r);
        }
        continue;
      }
      for (int high = 0; high < 2; ++high) {
        for (int k = 0; k < XA_SAMPLES_PER_BLOCK; ++k, ++frames) {
          const uint8_t b = data[4 * k + j];
          out[2 * frames] = out[2 * frames + 1] =
              xa_sample(high ? b >> 4 : b & 0x0F, group[4 + 2 * j + high], c.xa_hist_l);
        }
      }
    }
  }
  if (!stereo) {
    c.xa_hist_r[0] = c.xa_hist_l[0];
    c.xa_hist_r[1] = c.xa_hist_l[1];
  }
  return frames;
}

// Linear interpolation to 44,100 Hz; the phase starts afresh with every sector.
static int xa_resample(const int16_t *in, int n, int rate, int16_t *out) {
  int i = 0, phase = 0, k = 0;
  do {
    const int next = i + 1 < n ? i + 1 : i;
    for (int ch = 0; ch < 2; ++ch) {
      const int64_t a = in[2 * i + ch], b = in[2 * next + ch];
      out[2 * k + ch] = (int16_t)(a + (b - a) * phase / CD_OUT_RATE);
    }
    ++k;
    phase += rate;
    if (phase >= CD_OUT_RATE) {
      ++i;
      phase -= CD_OUT_RATE;
    }
  } while (i < n && k < XA_MAX_RESAMPLED);
  return k;
}

static void apply_volume(int16_t *frames, int count) {
  const uint8_t *v = g_cdrom.decode_vol;
  if (v[0] == 0x80 && v[1] == 0 && v[2] == 0 && v[3] == 0x80) return;
  for (int i = 0; i < count; ++i) {
    const int32_t l = frames[2 * i], r = frames[2 * i + 1];
    frames[2 * i] = saturate16(((l * v[0]) >> 7) + ((r * v[2]) >> 7));
    frames[2 * i + 1] = saturate16(((l * v[1]) >> 7) + ((r * v[3]) >> 7));
  }
}

// Reports runs of 64 or more silent frames to the audio trace.
static void trace_zero_runs(const int16_t *frames, int count, int32_t lba, uint32_t pass) {
  int start = 0;
  for (int i = 0; i <= count; ++i) {
    if (i < count && frames[2 * i] == 0 && frames[2 * i + 1] == 0) continue;
    const int run = i - start;
    if (run >= 64)
      audio_trace_event(AUDIO_TRACE_CD_ZERO_RUN, (uint32_t)lba,
                        (uint32_t)(run > 0x3FFF ? 0x3FFF : run) | (uint32_t)start << 14 | pass << 28);
    start = i + 1;
  }
}

int cdrom_xa_play_sector(const uint8_t *raw, int32_t lba) {
  CdromState &c = g_cdrom;
  const uint8_t file = raw[16], channel = raw[17], coding = raw[19];
  const int rate_bits = (coding >> 2) & 3;
  const int rate = rate_bits == 0 ? 37800 : rate_bits == 1 ? 18900 : 0;
  if (!rate || ((coding >> 4) & 3) != 0) {
    cdrom_trace(CD_TR_DROPPED, 0, file << 16 | channel << 8 | coding, 0);
    return 0;
  }
  if (!c.xa_stream_active || file != c.xa_stream_file || channel != c.xa_stream_channel ||
      coding != c.xa_stream_coding) {
    c.xa_hist_l[0] = c.xa_hist_l[1] = c.xa_hist_r[0] = c.xa_hist_r[1] = 0;
    c.xa_stream_file = file;
    c.xa_stream_channel = channel;
    c.xa_stream_coding = coding;
    c.xa_stream_active = 1;
  }
  int16_t decoded[2 * XA_MAX_DECODED];
  int16_t out[2 * XA_MAX_RESAMPLED];
  const int n = xa_decode(raw + 24, coding & 1, decoded);
  trace_zero_runs(decoded, n, lba, 0);
  const int count = xa_resample(decoded, n, rate, out);
  apply_volume(out, count);
  trace_zero_runs(out, count, lba, 1);
  spu_cd_audio_push(out, count);
  cdrom_trace(CD_TR_XA_DECODED, 0, file << 24 | channel << 16 | coding << 8 | count / 32, 0);
  return 1;
}

// --- red-book audio play

void cdrom_audio_start(int32_t track, int32_t lba) {
  CdromState &c = g_cdrom;
  c.cdda_playing = 1;
  c.cdda_track = track;
  c.cdda_lba = lba;
  c.cdda_delay = CD_SECTOR_PERIOD_1X;
  c.cdda_data_end_pending = 0;
}

void cdrom_stop_audio() {
  CdromState &c = g_cdrom;
  c.cdda_playing = c.cdda_track = c.cdda_delay = c.cdda_data_end_pending = 0;
  c.stat_reg &= 0x7F;
}

void cdrom_deliver_cdda_data_end() {
  if (!g_cdrom.cdda_data_end_pending || g_cdrom.irq_flag) return;
  g_cdrom.cdda_data_end_pending = 0;
  cdrom_respond(g_cdrom.stat_reg, 4);
}

// Position report with mode bit 04h: at every tenth sector of a second, alternately the
// absolute time and the time within the track, and the sector's left-channel peak.
static void report_position(const int16_t *frames) {
  CdromState &c = g_cdrom;
  const int32_t abs = c.cdda_lba + 150 < 0 ? 0 : c.cdda_lba + 150;
  const int f = abs % 75;
  if (f % 10 || c.irq_flag) return;
  const int32_t start = (int32_t)iso_cdda_track_start_lba(g_cdrom_iso, c.cdda_track);
  int32_t peak = 0;
  for (int i = 0; i < CDDA_FRAMES; ++i) {
    const int32_t l = frames[2 * i] < 0 ? -(int32_t)frames[2 * i] : frames[2 * i];
    if (l > peak) peak = l;
  }
  if (peak > 0x7FFF) peak = 0x7FFF;
  uint8_t r[8] = {c.stat_reg, cd_bcd(c.cdda_track), (uint8_t)(c.cdda_lba >= start), 0, 0, 0, (uint8_t)peak,
                  (uint8_t)(peak >> 8)};
  if ((f / 10) % 2 == 0) {
    r[3] = cd_bcd(abs / 4500);
    r[4] = cd_bcd(abs % 4500 / 75);
    r[5] = cd_bcd(f);
  } else {
    const int32_t rel = c.cdda_lba >= start ? c.cdda_lba - start : start - c.cdda_lba;
    r[3] = cd_bcd(rel / 4500);
    r[4] = (uint8_t)(cd_bcd(rel % 4500 / 75) | 0x80);
    r[5] = cd_bcd(rel % 75);
  }
  cdrom_respond_bytes(r, 8, 1);
}

// Whether play goes on after cdda_lba moved on; at the end of the last track (or with
// auto-pause) it stops with a data-end interrupt.
static void check_track_end() {
  CdromState &c = g_cdrom;
  const int t = c.cdda_track;
  const int count = iso_cdda_track_count(g_cdrom_iso);
  const uint32_t limit = t > 0 && t < count ? (uint32_t)iso_cdda_track_pregap_lba(g_cdrom_iso, t + 1)
                                            : (uint32_t)iso_cdda_sector_count(g_cdrom_iso);
  if (limit != 0 && (uint32_t)c.cdda_lba < limit) return;
  if ((c.mode_reg & CD_MODE_AUTOPAUSE) || t >= count || !iso_cdda_track_is_audio(g_cdrom_iso, t + 1)) {
    cdrom_stop_audio();
    c.cdda_data_end_pending = 1;
    cdrom_deliver_cdda_data_end();
  } else {
    c.cdda_track = t + 1;
  }
}

static void play_one_sector() {
  CdromState &c = g_cdrom;
  uint8_t raw[CD_RAW_BYTES];
  int16_t frames[2 * CDDA_FRAMES];
  cdrom_trace(CD_TR_AUDIO_SECTOR, 0, c.cdda_lba, (uint8_t)c.cdda_track);
  if (iso_read_cdda_sector(g_cdrom_iso, c.cdda_lba, raw, CD_RAW_BYTES)) {
    for (int i = 0; i < 2 * CDDA_FRAMES; ++i) frames[i] = (int16_t)(raw[2 * i] | raw[2 * i + 1] << 8);
  } else {
    std::memset(frames, 0, sizeof frames);
  }
  if (c.mode_reg & CD_MODE_REPORT) report_position(frames);
  if (c.cd_muted) std::memset(frames, 0, sizeof frames);
  apply_volume(frames, CDDA_FRAMES);
  spu_cd_audio_push(frames, CDDA_FRAMES);
  ++c.cdda_sectors_played;
  c.cdda_delay += CD_SECTOR_PERIOD_1X;
  ++c.cdda_lba;
  check_track_end();
}

void cdrom_audio_advance(uint32_t cycles) {
  CdromState &c = g_cdrom;
  if (!c.cdda_playing) return;
  const int64_t d = (int64_t)c.cdda_delay - cycles;
  c.cdda_delay = d < INT32_MIN ? INT32_MIN : (int32_t)d;
  // A late advance catches up by at most 16 sectors; the rest of the backlog is dropped.
  for (int n = 0; n < 16 && c.cdda_playing && c.cdda_delay <= 0; ++n) play_one_sector();
  if (c.cdda_playing && c.cdda_delay <= 0) c.cdda_delay = CD_SECTOR_PERIOD_1X;
}
