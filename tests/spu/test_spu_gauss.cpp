// The Gaussian interpolation kernel: its known shape, and the committed header being
// exactly what the converter makes of the hardware table.
#include <gtest/gtest.h>

#include "runtime/audio/spu_gauss_table.h"
#include "runtime/platform/plat_process.h"
#include "tests/support/test_support.h"

namespace {

TEST(SpuGauss, KernelShape) {
  for (int i = 0; i <= 15; i++) EXPECT_EQ(spu_gauss_table[i], -1) << i;
  for (int i = 16; i <= 22; i++) EXPECT_EQ(spu_gauss_table[i], 0) << i;
  EXPECT_EQ(spu_gauss_table[128], 424);
  EXPECT_EQ(spu_gauss_table[256], 4871);
  EXPECT_EQ(spu_gauss_table[384], 15948);
  EXPECT_EQ(spu_gauss_table[511], 22963);
  // Equal neighbours pass, as the runs of -1 and 0 need; only a fall from one weight to the next
  // fails.
  for (int i = 1; i < 512; i++) EXPECT_GE(spu_gauss_table[i], spu_gauss_table[i - 1]) << i;
  for (int i = 0; i < 256; i++) {
    // For i = 0 these are the weights at 255, 511, 256 and 0. The four must add up to 32640 within
    // 1, so the gain hardly changes with the interpolation position. i and 255 - i pick the same
    // four weights.
    const int sum = spu_gauss_table[255 - i] + spu_gauss_table[511 - i] + spu_gauss_table[256 + i] + spu_gauss_table[i];
    EXPECT_GE(sum, 32639) << i;
    EXPECT_LE(sum, 32641) << i;
  }
}

// Converts the fixture again into a temporary directory and compares whole files, so a hand edit
// of the header fails even if the weights stay right.
TEST(SpuGauss, CommittedHeaderIsTheConvertedHardwareTable) {
  PSX_REQUIRE_FIXTURES("hw/spu_gauss_table.txt");
  TempDir t;
  int status = -1;
  std::string err, out;
  ASSERT_TRUE(plat_spawn_lines({"python3", psx_test_source_dir() + "/tools/gen_gauss_table.py",
                                psx_test_fixtures_dir() + "/hw/spu_gauss_table.txt", t.file("g.h")},
                               {}, [&](const std::string &l) { out += l + "\n"; }, &status, &err))
      << err;
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(psx_test_read_file(t.file("g.h")),
            psx_test_read_file(psx_test_source_dir() + "/runtime/audio/spu_gauss_table.h"));
}

TEST(SpuGauss, ConverterRefusesAMalformedTable) {
  TempDir t;
  const std::string bad = t.file("bad.txt");
  FILE *f = std::fopen(bad.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("# too short\n1, 2, 3\n", f);
  std::fclose(f);
  // Starts as neither 0 nor 1, so a status that was never filled in cannot pass for an exit code.
  int status = -1;
  std::string err, out;
  ASSERT_TRUE(plat_spawn_lines({"python3", psx_test_source_dir() + "/tools/gen_gauss_table.py", bad, t.file("g.h")},
                               {}, [&](const std::string &l) { out += l + "\n"; }, &status, &err))
      << err;
  EXPECT_EQ(status, 1);
  // The "#" line adds nothing to the count: only the three numbers are found.
  EXPECT_NE(out.find("expected 512 weights, found 3"), std::string::npos) << out;
}

}  // namespace
