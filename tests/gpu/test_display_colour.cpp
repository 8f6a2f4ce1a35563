// The display's colour read-out: screen kinds by name, the colour-response tables at
// their sample points, the choice of table (configured kind, the PSX_SCREEN switch), and
// single display pixels in 15-bit and 24-bit modes.
#include <memory>

#include "runtime/gpu/color_lut.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/support/psx_switch.h"
#include "tests/gpu/recording_backend.h"
#include "tests/support/test_support.h"

// Checks how 15-bit and 24-bit VRAM contents become 8-bit RGB, first on the colour tables alone
// and then through the GPU's display read-out. Both halves bring their results into one comparable
// colour type, so the expected values of a table sample and of a displayed pixel can be set side
// by side. The table tests own each table they build, while the display tests write to the GPU's
// VRAM directly and change its global screen kind, which the fixture puts back to raw around each
// test.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
// GoogleTest finds this by argument lookup and prints a failed colour as (239, 39, 13) instead of
// raw bytes.
static void PrintTo(const Rgb &c, std::ostream *os) { *os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

static Rgb lut_entry(const ColorLut *t, uint32_t colour) {
  uint8_t r, g, b;
  color_lut_map555(t, colour, &r, &g, &b);
  return {r, g, b};
}

// Lets unique_ptr free a table through the library's own call. A table made inside an expectation
// lives until the end of that full expression, long enough for the get() calls below.
struct LutDeleter {
  void operator()(ColorLut *t) const { color_lut_destroy(t); }
};
using LutPtr = std::unique_ptr<ColorLut, LutDeleter>;

// The negative default strength leaves the choice to the table builder; a composite check below
// expects it to give the same black as 0.25.
static LutPtr make_lut(int kind, double strength = -1.0, int target = 0) {
  const ColorLutCreate record = {kind, strength, target};
  return LutPtr(color_lut_create(&record));
}

TEST(ScreenKind, FromName) {
  int kind = -1;
  const struct {
    const char *name;
    int ok, kind;
  } cases[] = {{"raw", 1, 0},  {"crt", 1, 1},   {"composite", 1, 2}, {"trinitron", 1, 3},
               {"CRT", 0, -1}, {"crt ", 0, -1}, {"", 0, -1}};
  for (const auto &c : cases) {
    // Reset for each case, so that the -1 expected from a rejected name proves the output was left
    // alone. Names must match exactly, including case and trailing spaces.
    kind = -1;
    EXPECT_EQ(color_lut_screen_kind_from_name(c.name, &kind), c.ok) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  // A null name or a null output is reported as a failed lookup.
  EXPECT_EQ(color_lut_screen_kind_from_name(nullptr, &kind), 0);
  EXPECT_EQ(color_lut_screen_kind_from_name("crt", nullptr), 0);
}

struct LutSample {
  // Becomes the test's name suffix, so it must be unique and hold only letters, digits and
  // underscores.
  const char *what;
  int kind;
  uint32_t colour;
  Rgb rgb;
};

class ColourTables : public testing::TestWithParam<LutSample> {};

TEST_P(ColourTables, SamplePoints) {
  const LutSample &c = GetParam();
  LutPtr t = make_lut(c.kind);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(color_lut_is_passthrough(t.get()), 0);
  EXPECT_EQ(lut_entry(t.get(), c.colour), c.rgb);
  // Setting bit 15 turns 0x7FFF into 0xFFFF, which must still look up the same entry.
  EXPECT_EQ(lut_entry(t.get(), c.colour | 0x8000), c.rgb) << "the mask bit is not part of the colour";
}

// Red sits in the low five bits, green in the middle five and blue above them. The crt rows show
// that black is lifted to 13 and that a pure primary spills into the other channels.
INSTANTIATE_TEST_SUITE_P(Samples, ColourTables,
                         testing::Values(LutSample{"crt_black", SCREEN_CRT, 0x0000, {13, 13, 13}},
                                         LutSample{"crt_white", SCREEN_CRT, 0x7FFF, {246, 246, 246}},
                                         LutSample{"crt_red", SCREEN_CRT, 0x001F, {239, 39, 13}},
                                         LutSample{"crt_green", SCREEN_CRT, 0x03E0, {63, 242, 13}},
                                         LutSample{"crt_blue", SCREEN_CRT, 0x7C00, {31, 38, 246}},
                                         LutSample{"trinitron_red", SCREEN_TRINITRON, 0x001F, {255, 44, 12}},
                                         LutSample{"composite_black", SCREEN_COMPOSITE, 0x0000, {29, 29, 29}}),
                         [](const testing::TestParamInfo<LutSample> &info) { return std::string(info.param.what); });

TEST(ColourTablesBuild, RawPassesColoursThroughAndStrengthAndGamutMatter) {
  // A null record also builds a table, the raw one.
  LutPtr raw(color_lut_create(nullptr));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(color_lut_is_passthrough(raw.get()), 1);
  // The top bits are repeated below: 31 gives (31 << 3) | (31 >> 2) = 248 | 7 = 255.
  EXPECT_EQ(lut_entry(raw.get(), 0x7FFF), (Rgb{255, 255, 255}));
  EXPECT_EQ(lut_entry(raw.get(), 0x0421), (Rgb{8, 8, 8})) << "1 -> (1 << 3) | (1 >> 2)";
  EXPECT_EQ(lut_entry(raw.get(), 0x001F), (Rgb{255, 0, 0}));
  EXPECT_EQ(color_lut_is_passthrough(make_lut(SCREEN_RAW).get()), 1);
  EXPECT_EQ(color_lut_is_passthrough(make_lut(7).get()), 1) << "no such kind";
  // No table at all does not count as a passthrough table.
  EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
  // A stronger crt is darker in the middle; Display P3 takes the screen's red inside its
  // wider gamut (less saturated numbers than Rec. 709).
  EXPECT_LT(lut_entry(make_lut(SCREEN_CRT, 1.0).get(), 0x4210).r, lut_entry(make_lut(SCREEN_CRT).get(), 0x4210).r);
  EXPECT_GT(lut_entry(make_lut(SCREEN_CRT, -1.0, 1).get(), 0x001F).g, lut_entry(make_lut(SCREEN_CRT).get(), 0x001F).g);
  EXPECT_EQ(lut_entry(make_lut(SCREEN_COMPOSITE).get(), 0x0000),
            lut_entry(make_lut(SCREEN_COMPOSITE, 0.25).get(), 0x0000));
}

// ---- display pixels -----------------------------------------------------------------------

class DisplayPixels : public testing::Test {
 protected:
  void SetUp() override {
    gpu_test_reset();
    gpu_set_screen_kind(SCREEN_RAW);
  }
  // The screen kind is global to the GPU code, so a kind left set here would colour the pixels of
  // later tests.
  void TearDown() override {
    gpu_set_screen_kind(SCREEN_RAW);
    gpu_reset_state(1);
  }
  static Rgb pixel(const GpuDisplayInfo &info, uint32_t x, uint32_t y) {
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&info, x, y, &r, &g, &b);
    return {r, g, b};
  }
};

TEST_F(DisplayPixels, FifteenBitPixelsWrapInVramAndPassTheScreenResponse) {
  GpuDisplayInfo info{};
  info.vram_x = 1020;
  info.vram_y = 510;
  // Pixel (3, 1) from the origin (1020, 510) lands here, on the last column and row before the
  // wrap.
  vram[511 * 1024 + 1023] = 0x7FFF;
  vram[1 * 1024 + 2] = 0x001F;  // (x, y) = (6, 3) wraps to column 2, row 1
  // Unlike the raw table, which gives 255 for 31, the raw display path only shifts: 31 << 3 = 248.
  EXPECT_EQ(pixel(info, 3, 1), (Rgb{248, 248, 248})) << "raw: the low three bits stay zero";
  EXPECT_EQ(pixel(info, 6, 3), (Rgb{248, 0, 0}));
  // Packed as alpha, red, green, blue, with alpha always 0xFF here; 0xF8 is the red 248.
  EXPECT_EQ(gpu_display_pixel_argb(&info, 6, 3), 0xFFF80000u);
  gpu_set_screen_kind(SCREEN_CRT);
  EXPECT_EQ(pixel(info, 6, 3), (Rgb{239, 39, 13}));
  gpu_set_screen_kind(SCREEN_TRINITRON);
  EXPECT_EQ(pixel(info, 6, 3), (Rgb{255, 44, 12})) << "the table follows the kind";
  gpu_set_screen_kind(9);
  EXPECT_EQ(pixel(info, 6, 3), (Rgb{248, 0, 0})) << "an unknown kind is raw";
  {
    ScopedSwitch screen(PSX_SW_SCREEN, "crt");
    // Composite is configured while the switch says crt, so getting the crt red shows which one
    // won.
    gpu_set_screen_kind(SCREEN_COMPOSITE);
    EXPECT_EQ(pixel(info, 6, 3), (Rgb{239, 39, 13})) << "the switch beats the configured kind";
  }
  {
    ScopedSwitch screen(PSX_SW_SCREEN, "sepia");
    gpu_set_screen_kind(SCREEN_TRINITRON);
    EXPECT_EQ(pixel(info, 6, 3), (Rgb{255, 44, 12})) << "a switch naming no kind is ignored";
  }
  // The given VRAM image rather than the GPU's.
  std::vector<uint16_t> other(1024 * 512, 0);
  // Green at the very spot where the GPU's VRAM holds red, so the result tells which image was
  // read.
  other[1 * 1024 + 2] = 0x03E0;
  gpu_set_screen_kind(SCREEN_RAW);
  uint8_t r, g, b;
  gpu_display_pixel_rgb_in(other.data(), &info, 6, 3, &r, &g, &b);
  EXPECT_EQ((Rgb{r, g, b}), (Rgb{0, 248, 0}));
}

// A pixel starts at byte 2 * vram_x + 3 * x of its row, low byte of each word first. With vram_x =
// 2, pixel 1 starts at byte 7, the high half of row[3], and takes its other two bytes from row[4].
TEST_F(DisplayPixels, TwentyFourBitPixelsAreByteTriplesWithinTheRow) {
  GpuDisplayInfo info{};
  info.is_24bit = 1;
  info.vram_x = 2;  // byte 4 of the row
  info.vram_y = 100;
  // Row 103 is vram_y = 100 plus the y of 3 used in the reads below.
  uint16_t *row = vram + 103 * 1024;
  row[2] = 0x2211;  // bytes 4, 5: R, G
  row[3] = 0x4433;  // bytes 6, 7: B, then the next pixel's R
  row[4] = 0x6655;
  // Not zero, so the black expected for pixel 682 cannot come from empty memory.
  row[1023] = 0xBBAA;               // bytes 2046, 2047
  gpu_set_screen_kind(SCREEN_CRT);  // 24-bit pixels take no colour response
  EXPECT_EQ(pixel(info, 0, 3), (Rgb{0x11, 0x22, 0x33}));
  EXPECT_EQ(pixel(info, 1, 3), (Rgb{0x44, 0x55, 0x66}));
  EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 3), 0xFF112233u);
  // The last whole pixel of the row, and one that would run past its end.
  info.vram_x = 0;
  row[1021] = 0x0000;
  row[1022] = 0xAA00;  // bytes 2044, 2045
  // 3 * 681 = 2043, so the pixel begins in the high byte of row[1021] and ends in the high byte of
  // row[1022].
  EXPECT_EQ(pixel(info, 681, 3), (Rgb{0x00, 0x00, 0xAA})) << "bytes 2043-2045";
  EXPECT_EQ(pixel(info, 682, 3), (Rgb{0, 0, 0})) << "bytes 2046-2048 do not fit: black";
  info.vram_x = 1023;  // byte 2046: no pixel at all
  EXPECT_EQ(pixel(info, 0, 3), (Rgb{0, 0, 0}));
}
