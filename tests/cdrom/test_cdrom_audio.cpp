// Disc audio: XA-ADPCM streams under the file/channel filter, decoded and resampled to
// 44,100 Hz (checked against a reference decoder written here from the plain formulas),
// the volume matrix, and CD-DA play with its position reports and track ends.
#include <algorithm>

#include "tests/cdrom/cdrom_test_util.h"

namespace {

// --- reference XA decoder: units of 28 nibbles, one sound parameter byte per unit

struct RefChannel {
  // Both values are stored after saturation. A caller that keeps one RefChannel across calls
  // carries the history from sector to sector.
  int32_t s1 = 0, s2 = 0;  // previous and second-previous output
};

// Rounds toward minus infinity for a positive d, where C++ division rounds toward zero: -1 by 64
// gives -((1 + 63) / 64) = -1, not 0.
int32_t floor_div(int32_t x, int32_t d) { return x >= 0 ? x / d : -((-x + d - 1) / d); }

// Scales a signed 4-bit value by the unit's range, adds the prediction from the two previous
// outputs in 64ths (the 32 rounds to nearest) and saturates. With no prediction, nibble 9 at range
// 0 gives -7 x 4096 = -28672; from range 12 up the scale stays 1 and it gives -7.
int16_t ref_sample(int nibble, uint8_t param, RefChannel &ch) {
  static const int32_t k0[4] = {0, 60, 115, 98}, k1[4] = {0, 0, -52, -55};
  const int range = param & 15, filter = (param >> 4) & 3;
  const int32_t value = nibble >= 8 ? nibble - 16 : nibble;
  const int32_t scale = range >= 12 ? 1 : 1 << (12 - range);
  const int32_t v = std::clamp(value * scale + floor_div(ch.s1 * k0[filter] + ch.s2 * k1[filter] + 32, 64), -32768, 32767);
  // s2 must take the old s1 before s1 is overwritten, and the clamped value is what feeds the next
  // prediction.
  ch.s2 = ch.s1;
  ch.s1 = v;
  return (int16_t)v;
}

// Interleaved stereo frames at the sector's own rate.
std::vector<int16_t> ref_decode(const std::vector<uint8_t> &raw, bool stereo, RefChannel &l, RefChannel &r) {
  std::vector<int16_t> mono, left, right;
  for (int g = 0; g < 18; ++g) {
    // Skips the 24 bytes of sync, header and subheader in front of the 18 sound groups of 128
    // bytes.
    const uint8_t *group = raw.data() + 24 + 128 * g;
    for (int unit = 0; unit < 8; ++unit) {
      for (int k = 0; k < 28; ++k) {
        // Units are interleaved: after 16 header bytes come 28 words, and byte unit / 2 of a word
        // carries two units, the odd one in the high nibble. Sample 3 of unit 5 is the high nibble
        // of byte 16 + 12 + 2 = 30. Finishing one unit before the next keeps the history in
        // playing order.
        const uint8_t byte = group[16 + 4 * k + unit / 2];
        const int nibble = unit % 2 ? byte >> 4 : byte & 15;
        const uint8_t param = group[4 + unit];
        if (!stereo)
          mono.push_back(ref_sample(nibble, param, l));
        else if (unit % 2 == 0)
          left.push_back(ref_sample(nibble, param, l));
        else
          right.push_back(ref_sample(nibble, param, r));
      }
    }
  }
  // A sector yields 18 x 8 x 28 = 4032 samples: 4032 frames in mono, each sample doubled, or 2016
  // in stereo, with even units left and odd units right.
  std::vector<int16_t> out;
  if (!stereo) {
    // Mono decodes through l alone, so r is brought level with it for whatever sector follows.
    r = l;
    for (int16_t s : mono) out.insert(out.end(), {s, s});
  } else {
    for (size_t i = 0; i < left.size(); ++i) out.insert(out.end(), {left[i], right[i]});
  }
  return out;
}

// Output frame k takes input position k x rate / 44,100 and interpolates linearly.
std::vector<int16_t> ref_resample(const std::vector<int16_t> &in, int rate) {
  const int64_t n = (int64_t)in.size() / 2;
  // The count rounds up: 2016 stereo frames at 37,800 Hz become 2352, and 4032 mono frames become
  // 4704. At 18,900 Hz mono reaches 9408, exactly the cap.
  const int64_t count = std::min<int64_t>((n * 44100 + rate - 1) / rate, 9408);
  std::vector<int16_t> out;
  for (int64_t k = 0; k < count; ++k) {
    // At 37,800 Hz output frame 1 has i = 0 and phase 37,800, six sevenths of the way from input
    // frame 0 to 1. The last input frame has no successor, so j stays on it instead of reaching
    // into the next sector.
    const int64_t pos = k * rate, i = pos / 44100, phase = pos % 44100, j = std::min(i + 1, n - 1);
    for (int ch = 0; ch < 2; ++ch) {
      const int32_t a = in[2 * i + ch], b = in[2 * j + ch];
      out.push_back((int16_t)(a + (b - a) * phase / 44100));
    }
  }
  return out;
}

// The names give input then output: lr is how much of the left input goes to the right output,
// with 128 as unity.
std::vector<int16_t> ref_volume(const std::vector<int16_t> &in, int ll, int lr, int rl, int rr) {
  std::vector<int16_t> out(in.size());
  for (size_t i = 0; i < in.size(); i += 2) {
    const int32_t l = in[i], r = in[i + 1];
    // Each product is floored before the sum, which matters for negative samples: l = r = -1 with
    // both factors 64 gives -1 + -1 = -2, while flooring the sum would give -1. Only the sum is
    // saturated.
    out[i] = (int16_t)std::clamp(floor_div(l * ll, 128) + floor_div(r * rl, 128), -32768, 32767);
    out[i + 1] = (int16_t)std::clamp(floor_div(l * lr, 128) + floor_div(r * rr, 128), -32768, 32767);
  }
  return out;
}

// What one sector period produced: the interrupt flag seen at its end (0 = none) and the audio
// pushed during it.
struct SectorEvent {
  int index;  // position in XA/MIX.XA
  int irq;
  size_t frames;  // pushed into the CD-audio ring (0 = none)
};

}  // namespace

class CdromAudio : public CdromTest {
 protected:
  const CdFixtures &fx = cd_fixtures();

  // The index is a position in fx.xa, turned into a byte offset through that sector's LBA, since
  // the image stores full 2352-byte sectors.
  std::vector<uint8_t> xa_raw(int index) const {
    std::vector<uint8_t> all = psx_test_read_file(fx.xa_path);
    const size_t at = (size_t)fx.xa.at(index).lba * 2352;
    EXPECT_GE(all.size(), at + 2352);
    return {all.begin() + at, all.begin() + at + 2352};
  }

  // Reads the whole of XA/MIX.XA at double speed with the given mode (and filter, when
  // given), acknowledging every interrupt at once; one event per sector.
  std::vector<SectorEvent> stream_mix(uint8_t mode, int file = -1, int channel = -1, bool muted = false) {
    mount(fx.xa_path);
    if (muted) {
      command(0x0B);
      take();
    }
    if (file >= 0) {
      command(0x0D, {(uint8_t)file, (uint8_t)channel});
      take();
    }
    command(0x0E, {mode});
    take();
    setloc(fx.xa.at(0).lba);
    command(0x1B);
    take();
    // Only pushes from the streaming itself may be counted, so the list is emptied just before the
    // clock runs.
    cd_audio_pushes().clear();
    std::vector<SectorEvent> events;
    for (int i = 0; i < (int)fx.xa.size(); ++i) {
      const size_t before = cd_audio_pushes().size();
      // The first sector takes twice the double-speed period, which equals one single-speed
      // period; the later ones come at the double-speed rate.
      run(i == 0 ? CD_PERIOD_1X : CD_PERIOD_2X);
      SectorEvent e{i, irq(), 0};
      if (cd_audio_pushes().size() > before) e.frames = cd_audio_pushes().back().size() / 2;
      // A sector makes one push at most, so the last push belongs to the sector just run.
      EXPECT_LE(cd_audio_pushes().size(), before + 1);
      if (e.irq) take();
      events.push_back(e);
    }
    return events;
  }

  // Compares consecutive pushes with the listed sectors. The two histories live outside the loop,
  // so the sectors must form one unbroken stream, whatever filtered sectors lay between them on
  // the disc.
  void expect_stream(const std::vector<int> &indices, bool stereo, int rate, size_t first_push = 0) {
    RefChannel l, r;
    for (size_t n = 0; n < indices.size(); ++n) {
      SCOPED_TRACE(indices[n]);
      std::vector<int16_t> expected = ref_resample(ref_decode(xa_raw(indices[n]), stereo, l, r), rate);
      ASSERT_LT(first_push + n, cd_audio_pushes().size());
      EXPECT_EQ(cd_audio_pushes()[first_push + n], expected);
    }
  }
};

TEST_F(CdromAudio, FilterPlaysOneStereoChannelAndDeliversNothingElseButData) {
  // Mode C8h is double speed (80h), XA-ADPCM (40h) and the filter (08h), here set to file 1,
  // channel 0.
  std::vector<SectorEvent> ev = stream_mix(0xC8, 1, 0);
  for (const SectorEvent &e : ev) {
    SCOPED_TRACE(e.index);
    const XaSectorInfo &s = fx.xa.at(e.index);
    const bool ours = s.file == 1 && s.channel == 0 && (s.submode & 0x04);
    EXPECT_EQ(e.frames, ours ? 2352u : 0u);
    const int irq = s.submode == 0x08 ? 1 : (ours && (s.submode & 0x80)) ? 4 : 0;
    EXPECT_EQ(e.irq, irq) << "the data sector raises INT1, the end of our file INT4";
  }
  // Sectors 0, 4 and 10 are pushes 0, 1 and 2, so push 1 below is sector 4.
  expect_stream({0, 4, 10}, true, 37800);
  // The saturating sector reaches both limits.
  const std::vector<int16_t> &loud = cd_audio_pushes()[1];
  EXPECT_NE(std::find(loud.begin(), loud.end(), 32767), loud.end());
  EXPECT_NE(std::find(loud.begin(), loud.end(), -32768), loud.end());
}

TEST_F(CdromAudio, FilterPlaysOneMonoChannelAndAutoPauseStopsAtItsEnd) {
  // Bit 02h adds auto-pause to the mode of the test above. The helper still runs a period for each
  // remaining sector after the stop, so every index has an event.
  std::vector<SectorEvent> ev = stream_mix(0xCA, 1, 1);
  std::vector<int> played;
  for (const SectorEvent &e : ev)
    if (e.frames) played.push_back(e.index);
  EXPECT_EQ(played, (std::vector<int>{1, 5, 9})) << "file 2's channel 1 is someone else's";
  for (int i : played) EXPECT_EQ(ev[i].frames, 4704u);
  EXPECT_EQ(ev.at(8).irq, 1);
  EXPECT_EQ(ev.at(9).irq, 4);
  EXPECT_EQ(ev.at(10).irq, 0) << "the read stopped at the end of the file";
  EXPECT_EQ(snap().reading, 0u);
  expect_stream({1, 5, 9}, false, 37800);
}

TEST_F(CdromAudio, WithoutFilterEverySupportedSectorPlaysWithItsOwnHistory) {
  std::vector<SectorEvent> ev = stream_mix(0xC0);
  // The counts follow the format: 2352 for stereo and 4704 for mono at 37,800 Hz, 4704 and 9408 at
  // 18,900 Hz. Sector 6 is the 8-bit one and sector 8 is data. With auto-pause off, the INT4 of
  // sector 9 does not keep sector 10 from playing.
  const size_t frames[] = {2352, 4704, 9408, 4704, 2352, 4704, 0, 4704, 0, 4704, 2352};
  const int irqs[] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 4, 4};
  for (const SectorEvent &e : ev) {
    SCOPED_TRACE(e.index);
    EXPECT_EQ(e.frames, frames[e.index]);
    EXPECT_EQ(e.irq, irqs[e.index]) << "an 8-bit sector is not decoded and goes to the host as data";
  }
  // Every sector changes stream, so each starts from a zero history.
  const struct {
    int index;
    bool stereo;
    int rate;
  } plays[] = {{0, true, 37800}, {1, false, 37800}, {2, false, 18900}, {3, true, 18900}, {4, true, 37800}};
  for (size_t n = 0; n < std::size(plays); ++n) {
    SCOPED_TRACE(plays[n].index);
    // Fresh histories for each sector, unlike expect_stream. Push n is sector n here because none
    // of the first five is skipped.
    RefChannel l, r;
    EXPECT_EQ(cd_audio_pushes().at(n), ref_resample(ref_decode(xa_raw(plays[n].index), plays[n].stereo, l, r), plays[n].rate));
  }
}

TEST_F(CdromAudio, VolumeMatrixMixesAndSaturates) {
  const struct {
    uint8_t ll, lr, rl, rr;
  } cases[] = {{0x00, 0x80, 0x80, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x40, 0x00, 0x00, 0x20}};
  // The cases swap the channels, drive both outputs into saturation (255/128 of each input), and
  // take half of the left with a quarter of the right.
  for (const auto &v : cases) {
    SCOPED_TRACE(testing::Message() << (int)v.ll << " " << (int)v.lr << " " << (int)v.rl << " " << (int)v.rr);
    mount(fx.xa_path);
    // Index 2 holds the left input's two factors and index 3 the right input's, where register 1
    // is right to right and register 2 right to left.
    select(2);
    cdrom_write(CD_R2, v.ll);
    cdrom_write(CD_R3, v.lr);
    select(3);
    cdrom_write(CD_R1, v.rr);
    cdrom_write(CD_R2, v.rl);
    cdrom_write(CD_R3, 0x20);  // apply
    command(0x0D, {1, 0});
    take();
    command(0x0E, {0xC8});
    take();
    setloc(fx.xa.at(4).lba);  // the saturating stereo sector
    command(0x1B);
    take();
    cd_audio_pushes().clear();
    run(CD_PERIOD_1X);
    ASSERT_EQ(cd_audio_pushes().size(), 1u);
    RefChannel l, r;
    // The reference applies the matrix after resampling; the other order would round differently.
    EXPECT_EQ(cd_audio_pushes()[0], ref_volume(ref_resample(ref_decode(xa_raw(4), true, l, r), 37800), v.ll, v.lr, v.rl, v.rr));
  }
}

// Muting and clearing the ADPCM mode bit both silence the stream, yet the data sector's INT1 and
// the end of file's INT4 still arrive.
TEST_F(CdromAudio, MutedOrWithoutAdpcmRealTimeAudioIsNotPlayed) {
  for (const SectorEvent &e : stream_mix(0xC8, 1, 0, true)) {
    EXPECT_EQ(e.frames, 0u);
    EXPECT_EQ(e.irq, e.index == 8 ? 1 : e.index == 10 ? 4 : 0) << "filtered audio is not delivered either";
  }
  for (const SectorEvent &e : stream_mix(0x88, 1, 0)) {
    EXPECT_EQ(e.frames, 0u);
    EXPECT_EQ(e.irq, e.index == 8 ? 1 : e.index == 10 ? 4 : 0);
  }
}

// --- CD-DA

class CdromCdda : public CdromTest {
 protected:
  const CdFixtures &fx = cd_fixtures();
  // Tracks are numbered from 1, the vector from 0.
  int32_t start(int track) const { return (int32_t)fx.multi.tracks.at(track - 1).start_lba; }
  // Writes the samples back as little-endian bytes, so a sector's 588 stereo frames become the
  // 2352 bytes that the fixture hashed.
  std::string sha_of(const std::vector<int16_t> &frames) const {
    std::vector<uint8_t> bytes;
    for (int16_t s : frames) bytes.insert(bytes.end(), {(uint8_t)s, (uint8_t)((uint16_t)s >> 8)});
    return psx_test_sha256_hex(bytes.data(), bytes.size());
  }
  // Mounts the disc, sets the mode and starts Play. The 82h answer is the motor bit 02h with the
  // play bit 80h. A failed ASSERT leaves only this helper, not the calling test.
  void play(const std::vector<uint8_t> &params, uint8_t mode = 0) {
    mount(fx.multi_cue);
    command(0x0E, {mode});
    take();
    command(0x03, params);
    CdAnswer a = take();
    ASSERT_EQ(a.irq, 3);
    ASSERT_EQ(a.bytes, std::vector<uint8_t>{0x82});
  }
};

TEST_F(CdromCdda, PlayPushesTheTracksSectorsAtTheSectorRate) {
  play({0x02});
  run(CD_PERIOD_1X + 0x4000);
  ASSERT_EQ(cd_audio_pushes().size(), 1u);
  run(2 * CD_PERIOD_1X);
  ASSERT_EQ(cd_audio_pushes().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cd_audio_pushes()[i].size(), 2u * 588);
    EXPECT_EQ(sha_of(cd_audio_pushes()[i]), fx.multi.raw_sha256.at(start(2) + i)) << i;
  }
  command(0x11);
  // Three sectors have been played, so GetlocP reports the fourth: 00:00:03 in the track, and the
  // absolute time with the 150-sector lead-in added.
  const int32_t a = start(2) + 3 + 150;
  EXPECT_EQ(take().bytes, (std::vector<uint8_t>{0x02, 0x01, 0x00, 0x00, 0x03, cd_test_bcd(a / 4500),
                                                cd_test_bcd(a / 75 % 60), cd_test_bcd(a % 75)}));
  command(0x0B);  // muted: silence
  take();
  run(CD_PERIOD_1X);
  // Muting keeps the pushes coming, filled with zeros, so playing time still passes.
  EXPECT_EQ(cd_audio_pushes().back(), std::vector<int16_t>(2 * 588, 0));
  command(0x09);
  take();
  const size_t n = cd_audio_pushes().size();
  run(4 * CD_PERIOD_1X);
  EXPECT_EQ(cd_audio_pushes().size(), n) << "pause stops play";
}

TEST_F(CdromCdda, PlayWithoutATrackStartsAtTheSeekTarget) {
  mount(fx.multi_cue);
  setloc(start(3) + 5);
  command(0x03);
  EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x82});
  run(CD_PERIOD_1X + 0x4000);
  ASSERT_EQ(cd_audio_pushes().size(), 1u);
  EXPECT_EQ(sha_of(cd_audio_pushes()[0]), fx.multi.raw_sha256.at(start(3) + 5));
  command(0x11);
  EXPECT_EQ(take().bytes.at(0), 0x03);
  // From inside the data track nothing plays.
  mount(fx.multi_cue);
  setloc(10);
  command(0x03);
  // Play without a track number is acknowledged with INT3 even from the data track, but it pushes
  // no audio.
  EXPECT_EQ(take().irq, 3);
  run(2 * CD_PERIOD_1X);
  EXPECT_TRUE(cd_audio_pushes().empty());
}

TEST_F(CdromCdda, ReportsAlternateAbsoluteAndTrackTimes) {
  // Mode 04h turns the reports on; each is taken at once so that it cannot hold back the next.
  play({0x02}, 0x04);
  std::vector<std::vector<uint8_t>> reports;
  for (int i = 0; i < 40; ++i) {
    run(CD_PERIOD_1X);
    if (irq()) {
      CdAnswer a = take();
      EXPECT_EQ(a.irq, 1);
      reports.push_back(a.bytes);
    }
  }
  const std::vector<uint8_t> track2 = psx_test_read_file(fx.multi.track_files.at(2));
  size_t seen = 0;
  for (int32_t lba = start(2); lba < start(2) + 40; ++lba) {
    const int32_t abs = lba + 150, f = abs % 75;
    // A report falls on every tenth frame of the absolute time. Forty consecutive sectors hold at
    // least four of them, even across the short step from frame 70 to 0.
    if (f % 10) continue;
    SCOPED_TRACE(lba);
    ASSERT_LT(seen, reports.size());
    const std::vector<uint8_t> &r = reports[seen++];
    int32_t peak = 0;
    for (int i = 0; i < 588; ++i) {
      const size_t at = (size_t)(lba - start(2)) * 2352 + 4 * i;
      const int16_t left = (int16_t)(track2[at] | track2[at + 1] << 8);
      // The peak covers the left channel only. The magnitude of -32768 is 32768, hence the limit
      // of 7FFFh below.
      peak = std::max(peak, std::abs((int32_t)left));
    }
    peak = std::min(peak, 0x7FFF);
    std::vector<uint8_t> expected = {0x82, 0x02, 0x01};
    // Even tens give the absolute time and odd tens the time within the track, marked by 80h in
    // the seconds: frame 20 is absolute, frame 30 relative.
    if ((f / 10) % 2 == 0) {
      expected.insert(expected.end(), {cd_test_bcd(abs / 4500), cd_test_bcd(abs / 75 % 60), cd_test_bcd(f)});
    } else {
      const int32_t rel = lba - start(2);
      expected.insert(expected.end(),
                      {cd_test_bcd(rel / 4500), (uint8_t)(cd_test_bcd(rel / 75 % 60) | 0x80), cd_test_bcd(rel % 75)});
    }
    expected.insert(expected.end(), {(uint8_t)peak, (uint8_t)(peak >> 8)});
    EXPECT_EQ(r, expected);
  }
  EXPECT_EQ(seen, reports.size());
  EXPECT_GE(seen, 4u);
}

TEST_F(CdromCdda, TrackEnds) {
  // Auto-pause: the end of track 2 stops play with INT4.
  play({0x02}, 0x02);
  // Track 2 has 80 sectors, so nothing may be raised after 79 periods.
  run(79 * CD_PERIOD_1X);
  EXPECT_EQ(irq(), 0);
  run(CD_PERIOD_1X + 0x4000);
  CdAnswer end = take();
  EXPECT_EQ(end.irq, 4);
  EXPECT_EQ(end.bytes, std::vector<uint8_t>{0x02});
  EXPECT_EQ(cd_audio_pushes().size(), 80u);
  // Without it play runs through track 3's pregap and stops after the last track.
  play({0x02});
  const size_t sectors = (size_t)(fx.multi.total - start(2));
  run(sectors * CD_PERIOD_1X + 0x4000);
  // The end of the disc raises INT4 even with auto-pause off.
  EXPECT_EQ(take().irq, 4);
  EXPECT_EQ(cd_audio_pushes().size(), sectors);
  EXPECT_EQ(cd_audio_pushes()[80], std::vector<int16_t>(2 * 588, 0)) << "the pregap is silence";
  EXPECT_EQ(sha_of(cd_audio_pushes().back()), fx.multi.raw_sha256.at(fx.multi.total - 1));
  command(0x01);
  EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x02}) << "no longer playing";
}

TEST_F(CdromCdda, LateAdvanceCatchesUpAtMostSixteenSectors) {
  play({0x02});
  run(CD_PERIOD_1X + 0x4000);
  ASSERT_EQ(cd_audio_pushes().size(), 1u);
  // The run above ended 0x4000 cycles short of the second sector: four periods late now.
  step_once(4 * CD_PERIOD_1X - 0x4000);
  EXPECT_EQ(cd_audio_pushes().size(), 2u);
  EXPECT_EQ(cd_audio_pushes().back().size(), 4u * 2 * 588) << "four sectors in one step";
  step_once(40 * CD_PERIOD_1X);
  // Of the 40 sectors due, 16 are delivered in one push and the other 24 are lost, not queued.
  EXPECT_EQ(cd_audio_pushes().back().size(), 16u * 2 * 588);
  // The next sector comes a full period after the late step, which the last two steps pin to the
  // cycle.
  step_once(CD_PERIOD_1X - 1);
  EXPECT_EQ(cd_audio_pushes().size(), 3u) << "the backlog was dropped";
  step_once(1);
  EXPECT_EQ(cd_audio_pushes().size(), 4u);
}
