// The whole sound path, from the sample game's SPU writes to the host device: the
// program runs in a hidden window with SDL's disk audio driver, which writes what the
// device plays to a file, and the file must hold the game's start-up chime at its pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/frontend/program_tree.h"
#include "tests/support/test_support.h"

static std::vector<int16_t> read_samples(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<int16_t> s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); i++)
    s[i] = (int16_t)(uint16_t)((uint8_t)bytes[2 * i] | (uint8_t)bytes[2 * i + 1] << 8);
  return s;
}

TEST(AudioOut, TheSampleGamesChimeReachesTheDevice) {
  PSX_TEST_NEED_DISPLAY();
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  const std::string raw = tree.file("device.raw");
  std::string out;
  ASSERT_EQ(tree.run({"--hidden-window"}, &out,
                     {"PSX_FRAME_LIMIT=90", "PSX_FRAME_PNG=" + tree.file("w.png"), "SDL_AUDIODRIVER=disk",
                      "SDL_DISKAUDIOFILE=" + raw}),
            0)
      << out;
  // Signed 16-bit stereo at the 44.1 kHz the program asks for.
  const std::vector<int16_t> s = read_samples(raw);
  ASSERT_GT(s.size(), 2u * 44100u / 2u) << "at least half a second reached the device\n" << out;
  size_t first = 0, last = 0;
  int peak = 0;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    const int a = std::abs((int)s[i]);
    if (a > 1000) {
      if (!first) first = i / 2;
      last = i / 2;
    }
    peak = std::max(peak, a);
    EXPECT_EQ(s[i], s[i + 1]) << "the chime is centred";
  }
  ASSERT_GT(first, 0u) << "the device file is silent\n" << out;
  EXPECT_GT(peak, 4000);
  // The tone's pitch from the spacing of its rising zero crossings where it is loud (a
  // host slower than real time may leave gaps in what the device played).
  ASSERT_GT(last - first, 8000u) << "a sound of at least 0.18 s";
  double spacing = 0;
  int periods = 0;
  size_t previous = 0;
  for (size_t f = first + 1; f < last; f++) {
    if (!(s[2 * f - 2] < 0 && s[2 * f] >= 0)) continue;
    if (previous && f - previous < 40) {
      spacing += (double)(f - previous);
      periods++;
    }
    previous = f;
  }
  ASSERT_GT(periods, 500) << "periods of the half-second tone";
  const double hz = 44100.0 * periods / spacing;
  std::printf("chime: %.2f Hz over %d periods, peak %d\n", hz, periods, peak);
  // The ring trims the rate by up to 0.5 % (7.9 Hz here) while it steers its fill, as on
  // a loaded host that falls behind real time; the rest is measuring slack.
  EXPECT_NEAR(hz, 44100.0 / 28.0, 10.0) << periods << " periods";
}
