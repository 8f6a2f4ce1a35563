// Sequential reading of whole multi-track CHD images through the CD-level reader: the
// fixture copies made with each CD codec, and a larger image packed with cdzs here. Rates
// are by wall time: hunks are decoded ahead on other threads.
#include <benchmark/benchmark.h>

#include "runtime/disc/chd_cd.h"
#include "runtime/disc/chd_sector.h"
#include "tests/chd/chd_test_image.h"
#include "tests/support/test_support.h"

namespace {

void read_whole(benchmark::State &state, const std::string &path) {
  chd_cd *cd = nullptr;
  std::string why;
  if (chd_cd_open(path.c_str(), &cd, &why) != CHDERR_NONE) {
    state.SkipWithError(why.c_str());
    return;
  }
  const uint32_t sectors = chd_cd_sector_count(cd);
  uint8_t sector[CD_SECTOR_BYTES], subcode[CD_SUBCODE_BYTES];
  for (auto _ : state) {
    for (uint32_t lba = 0; lba < sectors; lba++) {
      if (chd_cd_read_sector(cd, lba, sector, subcode) != CHDERR_NONE) {
        state.SkipWithError("read failed");
        break;
      }
      benchmark::DoNotOptimize(sector);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * sectors * CD_SECTOR_BYTES);
  chd_cd_close(cd);
}

void BM_FixtureChd(benchmark::State &state, const char *name) {
  const std::string dir = psx_test_fixtures_dir();
  if (dir.empty()) {
    state.SkipWithError("fixtures folder not found (tests/fixtures, or PSX_FIXTURES_DIR)");
    return;
  }
  read_whole(state, dir + "/chd/" + name);
}

// 1,500 frames: a Mode 1 data track (its ECC dropped by the packer) and an audio track,
// in hunks of the argument's frames (the read-ahead pays only for several a hunk).
void BM_SyntheticCdzs(benchmark::State &state) {
  TempDir tmp;
  TestChdLayout layout;
  layout.hunkbytes = uint32_t(state.range(0)) * CD_FRAME_BYTES;
  layout.compression[0] = CHD_CODEC_CD_ZSTD;
  const uint32_t fph = layout.hunkbytes / CD_FRAME_BYTES, data_frames = 1000, audio_frames = 500;
  const uint32_t audio_first = (data_frames + 3) / 4 * 4;
  const uint32_t frames = audio_first + audio_frames;
  std::vector<uint8_t> hunk(layout.hunkbytes);
  for (uint32_t f0 = 0; f0 < frames; f0 += fph) {
    std::fill(hunk.begin(), hunk.end(), 0);
    for (uint32_t k = 0; k < fph && f0 + k < frames; k++) {
      uint8_t *frame = &hunk[size_t(k) * CD_FRAME_BYTES];
      const uint32_t f = f0 + k;
      if (f < data_frames) {
        const std::vector<uint8_t> s = test_mode1_sector(f, f);
        std::copy(s.begin(), s.end(), frame);
      } else if (f >= audio_first) {
        for (uint32_t i = 0; i < CD_SECTOR_BYTES; i += 2) frame[i] = uint8_t((f * 7 + i) >> 3);
      }
    }
    layout.hunks.push_back(test_hunk_cdzs(hunk));
  }
  layout.meta = {{CDROM_TRACK_METADATA2_TAG, test_cht2(1, "MODE1_RAW", int(data_frames))},
               {CDROM_TRACK_METADATA2_TAG, test_cht2(2, "AUDIO", int(audio_frames), 150, "MODE1")}};
  const std::string path = tmp.file("bench.chd");
  test_write_bytes(path, test_chd_bytes(layout));
  read_whole(state, path);
}

}  // namespace

BENCHMARK_CAPTURE(BM_FixtureChd, mode2_audio_none, "mode2_audio.none.chd")->UseRealTime();
BENCHMARK_CAPTURE(BM_FixtureChd, mode2_audio_cdzl, "mode2_audio.cdzl.chd")->UseRealTime();
BENCHMARK_CAPTURE(BM_FixtureChd, mode2_audio_cdlz, "mode2_audio.cdlz.chd")->UseRealTime();
BENCHMARK_CAPTURE(BM_FixtureChd, mode2_audio_cdfl, "mode2_audio.cdfl.chd")->UseRealTime();
BENCHMARK_CAPTURE(BM_FixtureChd, mode2_audio_default, "mode2_audio.default.chd")->UseRealTime();
BENCHMARK_CAPTURE(BM_FixtureChd, mode1_pregap_default, "mode1_pregap.default.chd")->UseRealTime();
BENCHMARK(BM_SyntheticCdzs)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(20)->Arg(64)->Arg(200)->UseRealTime();
// A fixed workload for instruction counts (callgrind), free of the timing's trial runs.
BENCHMARK_CAPTURE(BM_FixtureChd, mode2_audio_default, "mode2_audio.default.chd")->Iterations(4);

BENCHMARK_MAIN();
