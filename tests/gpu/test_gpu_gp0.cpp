// GP0 decoding: packets of every opcode class turned into renderer calls (golden call
// logs), quad splitting, span and drawing-area rejection, rectangle sizes, statistics.
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"
#include "tests/gpu/recording_backend.h"
#include "tests/support/test_support.h"

using Log = std::vector<std::string>;

// Packs a vertex with y in the high half and 11 bits kept of each coordinate, so V(-1, 0) is
// 0x7FF.
static constexpr uint32_t V(int x, int y) { return ((uint32_t)y & 0x7FF) << 16 | ((uint32_t)x & 0x7FF); }
// The high half carries the CLUT in a polygon's first texture word and the page in its second; the
// tests leave it 0 in the later ones.
static constexpr uint32_t T(int u, int v, uint32_t high) { return high << 16 | (uint32_t)v << 8 | (uint32_t)u; }
// CLUT at (320, 480); texture page x 5, y 1, semi-transparency 2, 8-bit colours (= 213).
static constexpr uint32_t kClut = 480u << 6 | 320u / 16;
// The fields add up as 5 for x, 16 for y, 64 for semi-transparency 2 and 128 for 8-bit colour.
static constexpr uint32_t kPage = 0xD5;

// Renderer calls every untextured triangle gets before its draw (correction features off).
static const char *kPersp = "set_perspective_triangle(0,0,0,0)";
// These strings must match the recorder's text exactly, because whole logs are compared, order
// included.
static const char *kPrecise = "set_precise_triangle(0,0,0,0,0,0,0)";

class GpuGp0 : public testing::Test {
 protected:
  void SetUp() override { gpu_test_reset(); }
  // Leaves no drawing area, offset or page behind for tests that follow.
  void TearDown() override { gpu_reset_state(1); }
};

// The words are sent one by one, and the calls are the complete log expected from them, so an
// extra state call fails a case just as a missing draw does.
struct PacketCase {
  const char *name;
  std::vector<uint32_t> words;
  Log calls;
};

// Pins down which calls a packet causes and in what order: colour modulation and semi-transparency
// first, then the correction calls for each triangle, then the draw. Quads fall apart into
// (V0,V1,V2) and (V2,V1,V3), with colours and texture coordinates following their vertices. Quads
// that form a rectangle can become one call instead: semi-transparent or full-screen flat ones,
// and textured ones, which use the scaled call when mirrored.
TEST_F(GpuGp0, PacketsBecomeRendererCalls) {
  // Colours go from 24 to 15 bits by dropping the low three bits of each byte, with red lowest:
  // 0x112233 has red 0x33, green 0x22 and blue 0x11, giving 6, 4 and 2, and 6 + 4 * 32 + 2 * 1024
  // is 0x886. A fill rounds x 0x3F5 (1013) down to 1008 and width 1 up to 16. A copy reads a size
  // of 0 as the maximum, 1024 by 512. An offset field of 0x7FD is -3.
  const PacketCase cases[] = {
      {"flat triangle",
       {0x20112233, V(10, 20), V(100, 20), V(10, 120)},
       {"set_semi_transparency(0,0)", kPersp, kPrecise, "draw_flat_triangle(10,20,100,20,10,120,0x886)"}},
      {"semi-transparent flat triangle",
       {0x22000000, V(10, 20), V(100, 20), V(10, 120)},
       {"set_semi_transparency(1,0)", kPersp, kPrecise, "draw_flat_triangle(10,20,100,20,10,120,0x0)"}},
      {"textured triangle",
       {0x24808080, V(10, 20), T(0, 0, kClut), V(100, 20), T(64, 0, kPage), V(10, 120), T(0, 64, 0)},
       {"set_color_modulation(128,128,128,0)", "set_semi_transparency(0,2)", kPersp, kPrecise, kPersp,
        "draw_textured_triangle(10,20,0,0,100,20,64,0,10,120,0,64,320,480,213)"}},
      {"gouraud triangle",
       {0x300000FF, V(10, 20), 0x0000FF00, V(100, 20), 0x00FF0000, V(10, 120)},
       {"set_semi_transparency(0,0)", kPersp, kPrecise,
        "draw_gouraud_triangle(10,20,0x1f,100,20,0x3e0,10,120,0x7c00)"}},
      {"gouraud textured triangle, raw",
       {0x35102030, V(10, 20), T(0, 0, kClut), 0x00405060, V(100, 20), T(64, 0, kPage), 0x00708090, V(10, 120),
        T(0, 64, 0)},
       {"set_semi_transparency(0,2)", kPersp, kPrecise, kPersp,
        "draw_shaded_textured_triangle(10,20,0,0,0x102030,100,20,64,0,0x405060,10,120,0,64,0x708090,320,480,213,1)"}},
      {"opaque flat quad: triangles (V0,V1,V2) and (V2,V1,V3)",
       {0x28FFFFFF, V(0, 0), V(32, 0), V(0, 32), V(32, 32)},
       {"set_semi_transparency(0,0)", kPersp, kPrecise, "draw_flat_triangle(0,0,32,0,0,32,0x7fff)", kPersp, kPrecise,
        "draw_flat_triangle(0,32,32,0,32,32,0x7fff)"}},
      {"semi-transparent axis-aligned flat quad: one rectangle",
       {0x2AFFFFFF, V(0, 0), V(32, 0), V(0, 32), V(32, 32)},
       {"set_semi_transparency(1,0)", "draw_flat_rect(0,0,32,32,0x7fff)"}},
      {"full-screen flat quad: one rectangle",
       {0x28000000, V(0, 0), V(256, 0), V(0, 240), V(256, 240)},
       {"set_semi_transparency(0,0)", "draw_flat_rect(0,0,256,240,0x0)"}},
      {"gouraud quad",
       {0x380000FF, V(0, 0), 0x0000FF00, V(32, 0), 0x00FF0000, V(0, 32), 0x00FFFFFF, V(32, 32)},
       {"set_semi_transparency(0,0)", kPersp, kPrecise, "draw_gouraud_triangle(0,0,0x1f,32,0,0x3e0,0,32,0x7c00)",
        kPersp, kPrecise, "draw_gouraud_triangle(0,32,0x7c00,32,0,0x3e0,32,32,0x7fff)"}},
      {"textured quad that is a sprite",
       {0x2C808080, V(0, 0), T(0, 0, kClut), V(16, 0), T(16, 0, kPage), V(0, 16), T(0, 16, 0), V(16, 16),
        T(16, 16, 0)},
       {"set_color_modulation(128,128,128,0)", "set_semi_transparency(0,2)",
        "draw_textured_rect(0,0,16,16,0,0,320,480,213)"}},
      {"mirrored textured quad",
       {0x2C808080, V(0, 0), T(16, 0, kClut), V(16, 0), T(0, 0, kPage), V(0, 16), T(16, 16, 0), V(16, 16),
        T(0, 16, 0)},
       {"set_color_modulation(128,128,128,0)", "set_semi_transparency(0,2)",
        "draw_textured_rect_scaled(0,0,16,16,16,0,0,16,320,480,213)"}},
      {"textured quad that is not a rectangle",
       {0x2C404040, V(0, 0), T(0, 0, kClut), V(16, 0), T(16, 0, kPage), V(0, 16), T(0, 16, 0), V(20, 16),
        T(16, 16, 0)},
       {"set_color_modulation(64,64,64,0)", "set_semi_transparency(0,2)", kPersp, kPrecise, kPersp,
        "draw_textured_triangle(0,0,0,0,16,0,16,0,0,16,0,16,320,480,213)", kPersp, kPrecise, kPersp,
        "draw_textured_triangle(0,16,0,16,16,0,16,0,20,16,16,16,320,480,213)"}},
      {"gouraud textured quad",
       {0x3C102030, V(0, 0), T(0, 0, kClut), 0x00405060, V(32, 0), T(32, 0, kPage), 0x00708090, V(0, 32),
        T(0, 32, 0), 0x00A0B0C0, V(32, 32), T(32, 32, 0)},
       {"set_semi_transparency(0,2)", kPersp, kPrecise, kPersp,
        "draw_shaded_textured_triangle(0,0,0,0,0x102030,32,0,32,0,0x405060,0,32,0,32,0x708090,320,480,213,0)",
        kPersp, kPrecise, kPersp,
        "draw_shaded_textured_triangle(0,32,0,32,0x708090,32,0,32,0,0x405060,32,32,32,32,0xa0b0c0,320,480,213,0)"}},
      {"line", {0x40FF0000, V(10, 20), V(5, 30)}, {"set_semi_transparency(0,0)", "draw_line(10,20,5,30,0x7c00)"}},
      {"gouraud line",
       {0x520000FF, V(10, 20), 0x0000FF00, V(5, 30)},
       {"set_semi_transparency(1,0)", "draw_shaded_line(10,20,0x1f,5,30,0x3e0)"}},
      {"rectangle", {0x6000FF00, V(8, 9), 0x00100020}, {"set_semi_transparency(0,0)", "draw_flat_rect(8,9,32,16,0x3e0)"}},
      {"textured rectangle",
       {0x64808080, V(8, 9), T(8, 16, kClut), 0x00080018},
       {"set_color_modulation(128,128,128,0)", "set_semi_transparency(0,0)",
        "draw_textured_rect(8,9,24,8,8,16,320,480,0)"}},
      {"1x1", {0x68FFFFFF, V(3, 4)}, {"set_semi_transparency(0,0)", "draw_flat_rect(3,4,1,1,0x7fff)"}},
      {"textured 1x1, raw",
       {0x6D808080, V(3, 4), T(5, 6, kClut)},
       {"set_color_modulation(128,128,128,1)", "set_semi_transparency(0,0)", "draw_textured_rect(3,4,1,1,5,6,320,480,0)"}},
      {"8x8", {0x70000000, V(3, 4)}, {"set_semi_transparency(0,0)", "draw_flat_rect(3,4,8,8,0x0)"}},
      {"semi-transparent textured 8x8",
       {0x76808080, V(3, 4), T(5, 6, kClut)},
       {"set_color_modulation(128,128,128,0)", "set_semi_transparency(1,0)", "draw_textured_rect(3,4,8,8,5,6,320,480,0)"}},
      {"16x16", {0x78000000, V(3, 4)}, {"set_semi_transparency(0,0)", "draw_flat_rect(3,4,16,16,0x0)"}},
      {"textured 16x16",
       {0x7C808080, V(3, 4), T(5, 6, kClut)},
       {"set_color_modulation(128,128,128,0)", "set_semi_transparency(0,0)",
        "draw_textured_rect(3,4,16,16,5,6,320,480,0)"}},
      {"fill rounds x down and width up to 16", {0x02FF0000, 0x001403F5, 0x00200001}, {"fill_rect(1008,20,16,32,0x7c00)"}},
      {"fill width 0x3F8 becomes 1024", {0x02000000, 0x00000000, 0x000103F8}, {"fill_rect(0,0,1024,1,0x0)"}},
      {"copy, size 0 is 1024 x 512", {0x80000000, 0x00020001, 0x00040003, 0x00000000}, {"copy_rect(1,2,3,4,1024,512)"}},
      {"copy size 0x00010400", {0x80000000, 0x00000000, 0x00000000, 0x00010400}, {"copy_rect(0,0,0,0,1024,1)"}},
      {"draw mode", {0xE1000200}, {"set_dither(1)"}},
      {"texture window", {0xE2F12345}, {"set_texture_window(0x12345)"}},
      {"drawing area", {0xE3000000 | 16u << 10 | 8, 0xE4000000 | 200u << 10 | 300}, {"set_draw_area(8,16,1023,511)", "set_draw_area(8,16,300,200)"}},
      {"drawing offset", {0xE5000000 | 0x7FDu << 11 | 5}, {"set_draw_offset(5,-3)"}},
      {"mask bits", {0xE6000002}, {"set_mask_bits(0,1)"}},
      {"no-ops", {0x00000000, 0x03000000, 0x1E000000, 0xE0000000, 0xEF000000}, {}},
      {"clear cache", {0x01000000}, {"flush_texture_cache()"}},
  };
  for (const PacketCase &c : cases) {
    // Textured polygons leave their page in the GPU state, while the textured rectangle rows
    // expect page 0, so each case needs its own reset. The log also has to start empty.
    gpu_test_reset();
    for (uint32_t w : c.words) gpu_write_gp0(w);
    EXPECT_EQ(RecordingBackend::log(), c.calls) << c.name;
    // A decoder that expected more words than the case supplies would still be waiting here and
    // would take the next packet's first word as a parameter.
    EXPECT_EQ(g_gpu.gp0_state, (uint32_t)GP0_IDLE) << c.name;
  }
}

TEST_F(GpuGp0, DrawingOffsetIsAddedToEveryVertex) {
  gp0({0xE5000000 | 0x7FDu << 11 | 5});  // (5, -3)
  // Removes the set_draw_offset call itself from the log.
  RecordingBackend::clear();
  gp0({0x20000000, V(10, 20), V(100, 20), V(10, 120), 0x40000000, V(0, 0), V(4, 4), 0x60000000, V(8, 9), 0x00020002});
  // With (5, -3) added, (10, 20) becomes (15, 17) and the line's end (4, 4) becomes (9, 1). The
  // rectangle moves from (8, 9) to (13, 6) and keeps its size of 2 by 2.
  EXPECT_EQ(RecordingBackend::draws(), (Log{"draw_flat_triangle(15,17,105,17,15,117,0x0)", "draw_line(5,-3,9,1,0x0)",
                                            "draw_flat_rect(13,6,2,2,0x0)"}));
}

// A triangle is dropped once its width reaches 1024 or its height 512. The empty log shows that a
// dropped one sends no state calls either.
TEST_F(GpuGp0, TriangleSpanLimits) {
  gp0({0x20000000, V(-1024, 0), V(1023, 0), V(0, 10)});  // 2047 wide
  gp0({0x20000000, V(0, 0), V(0, 512), V(1, 0)});        // 512 high
  EXPECT_TRUE(RecordingBackend::log().empty());
  gp0({0x20000000, V(0, 0), V(1023, 0), V(0, 511)});  // 1023 x 511: drawn
  EXPECT_EQ(RecordingBackend::draws(), (Log{"draw_flat_triangle(0,0,1023,0,0,511,0x0)"}));
  // From -1 to 1023 is 1024, the first width refused. The temporary vectors live to the end of the
  // full expression, so the pointers from data() stay valid during the call.
  EXPECT_EQ(gpu_triangle_rejected(std::vector<int32_t>{-1, 1023, 0}.data(), std::vector<int32_t>{0, 0, 1}.data(), 0, 2), 1);
}

// The two halves are judged separately. In the first quad only A holds the vertex at -1020 and
// spans 1030, so B, made of V2, V1 and V3, is still drawn; in the second quad the far vertex is
// V3, which only B uses.
TEST_F(GpuGp0, QuadWithTooWideTriangleADrawsOnlyB) {
  gp0({0x28000000, V(-1020, 0), V(10, 0), V(0, 10), V(10, 10)});
  EXPECT_EQ(RecordingBackend::draws(), (Log{"draw_flat_triangle(0,10,10,0,10,10,0x0)"}));
  RecordingBackend::clear();
  gp0({0x28000000, V(0, 0), V(10, 0), V(0, 10), V(-1020, 10)});  // only B too wide
  EXPECT_EQ(RecordingBackend::draws(), (Log{"draw_flat_triangle(0,0,10,0,0,10,0x0)"}));
}

// The page in the second texture word reaches GPUSTAT bits 0-8 although nothing is drawn, and
// later rectangles, which carry no page of their own, depend on it. The first triangle fails on
// its span of 2047, the second because it lies outside the drawing area.
TEST_F(GpuGp0, TexturedPolygonSetsItsPageEvenWhenRejected) {
  gp0({0x24808080, V(-1024, 0), T(0, 0, kClut), V(1023, 0), T(0, 0, kPage), V(0, 0), T(0, 0, 0)});
  EXPECT_TRUE(RecordingBackend::log().empty());
  EXPECT_EQ(gpu_read_gpustat() & 0x1FF, kPage);
  // Sets the page back to 0, so that the value read at the end can only come from the second
  // triangle.
  gp0({0xE1000000});
  gp0({0xE3000000 | 100u << 10 | 100});  // drawing area (100, 100)-(1023, 511)
  RecordingBackend::clear();
  gp0({0x24808080, V(0, 0), T(0, 0, kClut), V(10, 0), T(0, 0, 0x1F), V(0, 10), T(0, 0, 0)});
  EXPECT_TRUE(RecordingBackend::log().empty());
  EXPECT_EQ(gpu_read_gpustat() & 0x1FF, 0x1Fu);
}

// The area's edges are inclusive. A 10 x 10 rectangle at 90 covers 90 to 99 and misses an area
// that starts at 100, while 11 x 11 reaches 100 and is drawn. The test is made on the bounds of
// the primitive, before the renderer is called.
TEST_F(GpuGp0, DrawingAreaTest) {
  gp0({0xE3000000 | 100u << 10 | 100, 0xE4000000 | 200u << 10 | 200});
  RecordingBackend::clear();
  gp0({0x20000000, V(0, 0), V(50, 0), V(0, 50)});         // wholly left and above
  gp0({0x40000000, V(201, 0), V(300, 300)});              // right of the area
  gp0({0x60000000, V(90, 90), 0x000A000A});               // ends just before the area
  gp0({0x68000000, V(99, 150)});                          // 1x1 left of it
  EXPECT_TRUE(RecordingBackend::draws().empty());
  gp0({0x20000000, V(10, 20), V(100, 20), V(10, 120)});  // touches the area's left edge
  gp0({0x60000000, V(90, 90), 0x000B000B});              // reaches (100, 100)
  gp0({0x6C000000, V(0, 0), T(0, 0, 0)});                // textured 1x1: always passed on
  gp0({0x78000000, V(0, 0)});                            // mono 16x16: always passed on
  // The last two lie wholly outside the area and still arrive, so leaving their pixels out is up
  // to the renderer.
  EXPECT_EQ(RecordingBackend::draws(),
            (Log{"draw_flat_triangle(10,20,100,20,10,120,0x0)", "draw_flat_rect(90,90,11,11,0x0)",
                 "draw_textured_rect(0,0,1,1,0,0,0,0,0)", "draw_flat_rect(0,0,16,16,0x0)"}));
}

// The size word 0x04000400 asks for 1024 x 1024. The mono rectangle is capped, but the textured
// one keeps only the low bits, and 1024 & 0x3FF and 1024 & 0x1FF are both 0, which leaves nothing
// to draw.
TEST_F(GpuGp0, RectangleSizeLimits) {
  gp0({0x60000000, V(0, 0), 0x04000400});  // variable mono: capped at 1023 x 511
  gp0({0x64000000, V(0, 0), T(0, 0, 0), 0x04000400});  // textured: fields of 10 and 9 bits: 0 x 0
  gp0({0x60000000, V(0, 0), 0x00000005});  // zero height
  EXPECT_EQ(RecordingBackend::draws(), (Log{"draw_flat_rect(0,0,1023,511,0x0)"}));
}

// Lines obey the same limits as triangles, a width below 1024 and a height below 512.
TEST_F(GpuGp0, LineSpanLimit) {
  gp0({0x40000000, V(-512, 0), V(512, 0)});  // 1024 wide: dropped
  gp0({0x40000000, V(0, -256), V(0, 256)});  // 512 high: dropped
  gp0({0x40000000, V(-511, 0), V(512, 0)});  // 1023 wide: drawn (clipped by the backend)
  EXPECT_EQ(RecordingBackend::draws(), (Log{"draw_line(-511,0,512,0,0x0)"}));
}

TEST_F(GpuGp0, StatisticsCountEachClass) {
  uint64_t nop, fill, draw, env, copy;
  // Takes a snapshot first and compares differences, so packets counted earlier do not matter.
  gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
  uint32_t line_count = gpu_get_opcode_count(0x48);
  // The zero words after the fill and copy commands are parameters and must not count as no-ops.
  // The polyline runs until the terminator 0x55555555, after which 0xE7 is read as a command of
  // its own; it adds to none of the five totals.
  gp0({0x00000000, 0x02000000, 0, 0, 0x20000000, V(0, 0), V(1, 0), V(0, 1), 0xE1000000, 0xE6000000,
       0x80000000, 0, 0, 0x00010001, 0x48000000, V(0, 0), V(1, 1), 0x55555555, 0xE7000000});
  uint64_t nop2, fill2, draw2, env2, copy2;
  gpu_get_gp0_stats(&nop2, &fill2, &draw2, &env2, &copy2);
  EXPECT_EQ(nop2 - nop, 1u);
  EXPECT_EQ(fill2 - fill, 1u);
  EXPECT_EQ(draw2 - draw, 2u);  // the triangle and the polyline
  EXPECT_EQ(env2 - env, 2u);
  EXPECT_EQ(copy2 - copy, 1u);
  EXPECT_EQ(gpu_get_opcode_count(0x48), line_count + 1);
}

// A record holds one gouraud quad as the renderer would place it: the x offset of 7 turns 0 and 8
// into 7 and 15. Colours keep 24 bits, so the top byte of 0x01000002 is gone and 2 remains.
TEST_F(GpuGp0, ShadedQuadCapture) {
  gpu_arm_shaded_quad_capture();
  gp0({0xE5000000 | 7});
  gp0({0x38000001, V(0, 0), 0x01000002, V(8, 0), 0x00000003, V(0, 8), 0x00000004, V(8, 8)});
  gp0({0x30000001, V(0, 0), 0x00000002, V(8, 0), 0x00000003, V(0, 8)});  // triangles are not captured
  const GpuShadedQuad *records = nullptr;
  // Asserted rather than expected, because the next lines read records[0] and would go through a
  // null pointer if nothing had been captured.
  ASSERT_EQ(gpu_get_shaded_quad_capture(&records), 1u);
  EXPECT_EQ(std::vector<int32_t>(records[0].x, records[0].x + 4), (std::vector<int32_t>{7, 15, 7, 15}));
  EXPECT_EQ(std::vector<uint32_t>(records[0].color, records[0].color + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
  gp0({0x38000001, V(0, 0), 0x01000002, V(8, 0), 0x00000003, V(0, 8), 0x00000004, V(8, 8)});
  EXPECT_EQ(gpu_get_shaded_quad_capture(&records), 1u);  // disarmed: nothing added
}
