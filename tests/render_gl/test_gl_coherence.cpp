// CPU and GPU VRAM coherence of the OpenGL renderer: pending upload rectangles and their
// merging, wrapped transfers, uploads and read-backs round-tripping at several scales,
// read-back only when GL changed VRAM, dual-raster authority, GPU resets, the coherence
// log, and packs of only what a textured draw samples or a read covers.
#include <array>
#include <random>

#include "runtime/core/machine.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "tests/raster/raster_scene.h"
#include "tests/render_gl/gl_test_support.h"

struct Pending {
  int count, x0, y0, x1, y1;
};
static Pending pending() {
  int u[5];
  gl_renderer_diag(nullptr, u, nullptr);
  return {u[0], u[1], u[2], u[3], u[4]};
}
static bool gpu_dirty() {
  int d = 0;
  gl_renderer_diag(&d, nullptr, nullptr);
  return d != 0;
}

// The log entries of one kind since `from`.
static std::vector<GlCoherenceEntry> log_since(uint64_t from, int kind) {
  std::vector<GlCoherenceEntry> out;
  for (uint64_t i = from; i < gl_renderer_coh_total(); i++) {
    GlCoherenceEntry e;
    if (gl_renderer_coh_get(i, &e) && e.kind == kind) out.push_back(e);
  }
  return out;
}

class GlCoherence : public testing::Test {
 protected:
  void SetUp() override { GL_TEST_NEED_DISPLAY(); }
  void TearDown() override { gl_test_stop(); }
};

TEST_F(GlCoherence, MergingRules) {
  ASSERT_EQ(gl_test_start(1), 1);
  struct Case {
    int a[4], b[4];
    Pending want;
  } cases[] = {
      {{10, 5, 20, 5}, {21, 5, 30, 5}, {1, 10, 5, 30, 5}},                // same rows, adjacent
      {{10, 5, 20, 9}, {10, 10, 20, 12}, {1, 10, 5, 20, 12}},             // same columns, adjacent
      {{10, 5, 20, 9}, {5, 0, 30, 20}, {1, 5, 0, 30, 20}},                // the new one holds the old
      {{10, 5, 20, 9}, {12, 6, 14, 7}, {1, 10, 5, 20, 9}},                // the old one holds the new
      {{10, 5, 20, 5}, {22, 5, 30, 5}, {2, 10, 5, 30, 5}},                // a gap: two rectangles
      {{1000, 500, 1100, 600}, {5, 5, 4, 9}, {1, 1000, 500, 1023, 511}},  // clamped; empty ignored
  };
  for (const Case &c : cases) {
    gl_renderer_flush_cpu_uploads();
    ASSERT_EQ(pending().count, 0);
    up_add(c.a[0], c.a[1], c.a[2], c.a[3]);
    up_add(c.b[0], c.b[1], c.b[2], c.b[3]);
    Pending p = pending();
    EXPECT_EQ(p.count, c.want.count);
    EXPECT_EQ(p.x0, c.want.x0);
    EXPECT_EQ(p.y0, c.want.y0);
    EXPECT_EQ(p.x1, c.want.x1);
    EXPECT_EQ(p.y1, c.want.y1);
  }
  // Seventeen disjoint rectangles: the seventeenth uploads the first sixteen and stays.
  gl_renderer_flush_cpu_uploads();
  for (int i = 0; i < 17; i++) up_add(i * 10, 0, i * 10 + 5, 3);
  Pending p = pending();
  EXPECT_EQ(p.count, 1);
  EXPECT_EQ(p.x0, 160);
  EXPECT_EQ(p.x1, 165);
}

TEST_F(GlCoherence, SeventeenWithoutARasterCollapse) {
  ASSERT_EQ(gl_test_start(1), 1);
  gl_renderer_flush_cpu_uploads();
  gl_renderer_shutdown();  // no raster from here on
  for (int i = 0; i < 17; i++) up_add(i * 10, i, i * 10 + 5, i + 3);
  Pending p = pending();
  EXPECT_EQ(p.count, 1);
  EXPECT_EQ(p.x0, 0);
  EXPECT_EQ(p.y0, 0);
  EXPECT_EQ(p.x1, 165);
  EXPECT_EQ(p.y1, 19);
}

TEST_F(GlCoherence, WrappedTransferIsSplitIntoFour) {
  ASSERT_EQ(gl_test_start(1), 1);
  gl_renderer_flush_cpu_uploads();
  std::vector<std::array<int, 4>> seen;
  gl_for_each_wrapped(1000, 500, 64, 32, [&](int x, int y, int w, int h) { seen.push_back({x, y, w, h}); });
  const std::vector<std::array<int, 4>> want = {
      {1000, 500, 24, 12}, {0, 500, 40, 12}, {1000, 0, 24, 20}, {0, 0, 40, 20}};
  EXPECT_EQ(seen, want);
  up_add_transfer(1000, 500, 64, 32);
  EXPECT_EQ(pending().count, 4);
}

// Uploads of every shape reach the GL copy (a draw that blends with them shows it) and
// read back unchanged, with their mask bits, at each scale.
static void uploads_then_blend() {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> word(0, 0xFFFF);
  struct R {
    int x, y, w, h;
  } rects[] = {{0, 0, 37, 23},   {100, 50, 64, 64}, {1000, 500, 64, 32},
               {512, 300, 1, 1}, {300, 0, 200, 2},  {700, 400, 3, 100}};
  for (const R &r : rects) {
    std::vector<uint16_t> px((size_t)r.w * r.h);
    for (auto &p : px) p = (uint16_t)word(rng);
    raster_upload(r.x, r.y, r.w, r.h, px);
  }
  for (int i = 0; i < 40; i++) gr_vram_write(600 + i, 200, (uint16_t)word(rng));
  raster_gp0({0xE1000020, 0xE6000002});  // additive, over pixels whose mask bit is clear
  raster_gp0({0x62101010, xy(10, 10), xy(200, 100)});
  raster_gp0({0x62080808, xy(980, 490), xy(44, 22)});
  raster_gp0({0xE6000000});
}

TEST_F(GlCoherence, UploadsAndReadBacksRoundTripAtEachScale) {
  for (int scale : {1, 2, 4}) {
    Vram expected = gl_test_software_vram(uploads_then_blend);
    ASSERT_EQ(gl_test_start(scale), 1);
    uploads_then_blend();
    EXPECT_TRUE(gpu_dirty());
    Vram actual = gl_test_read_vram();
    EXPECT_FALSE(gpu_dirty());
    EXPECT_EQ(gl_test_vram_diff(expected, actual), "") << scale << "x";
    gl_test_stop();
  }
}

// VRAM is read back only when GL changed it, and only the changed rectangle.
TEST_F(GlCoherence, ReadBackOnlyWhatGlChanged) {
  ASSERT_EQ(gl_test_start(2), 1);
  gl_renderer_sync_cpu();
  uint64_t from = gl_renderer_coh_total();
  EXPECT_EQ(gr_vram_read(0, 0), 0);  // nothing drawn: no read-back
  EXPECT_TRUE(log_since(from, COH_READBACK).empty());
  gr_draw_flat_triangle(100, 100, 140, 100, 100, 130, 0x7C00);
  gr_fill_rect(512, 256, 32, 16, 0x03E0);
  EXPECT_EQ(gpu_get_vram()[110 * 1024 + 110], 0);  // the CPU copy lacks them until read
  EXPECT_EQ(gr_vram_read(110, 110), 0x7C00);
  EXPECT_EQ(gpu_get_vram()[260 * 1024 + 520], 0x03E0);
  auto reads = log_since(from, COH_READBACK);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].x0, 100);
  EXPECT_EQ(reads[0].y0, 100);
  EXPECT_EQ(reads[0].x1, 543);
  EXPECT_EQ(reads[0].y1, 271);
  EXPECT_EQ(log_since(from, COH_PACK).size(), 1u);
  EXPECT_EQ(gr_vram_read(111, 111), 0x7C00);  // clean now: no second read
  EXPECT_EQ(log_since(from, COH_READBACK).size(), 1u);
}

TEST_F(GlCoherence, LogRecordsEachTransfer) {
  ASSERT_EQ(gl_test_start(1), 1);
  const uint32_t frames = psx_machine_frame();
  psx_machine_frame_set(77);
  gl_renderer_flush_cpu_uploads();
  uint64_t from = gl_renderer_coh_total();
  raster_upload(10, 20, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  gr_fill_rect(1016, 508, 16, 8, 0x1234);
  gr_copy_rect(10, 20, 50, 60, 4, 2);
  gr_draw_flat_triangle(-10, 5, 30, 5, 0, 40, 0x1F);
  gr_vram_read(0, 0);
  psx_machine_frame_set(frames);
  auto one = [&](int kind) {
    auto v = log_since(from, kind);
    EXPECT_EQ(v.size(), 1u) << kind;
    return v.empty() ? GlCoherenceEntry{} : v[0];
  };
  GlCoherenceEntry e = one(COH_TRANSFER_IN);
  EXPECT_EQ(e.frame, 77u);
  EXPECT_EQ(e.x0, 10);
  EXPECT_EQ(e.y0, 20);
  EXPECT_EQ(e.x1, 13);
  EXPECT_EQ(e.y1, 21);
  e = one(COH_UPLOAD);
  EXPECT_EQ(e.x1, 13);
  e = one(COH_FILL);
  EXPECT_EQ(e.x0, 1016);
  EXPECT_EQ(e.y0, 508);
  EXPECT_EQ(e.x1, 1031);
  EXPECT_EQ(e.y1, 515);
  e = one(COH_COPY_SRC);
  EXPECT_EQ(e.x0, 10);
  EXPECT_EQ(e.y1, 21);
  e = one(COH_COPY_DST);
  EXPECT_EQ(e.x0, 50);
  EXPECT_EQ(e.y0, 60);
  EXPECT_EQ(e.x1, 53);
  EXPECT_EQ(e.y1, 61);
  e = one(COH_DRAW);
  EXPECT_EQ(e.x0, 0);
  EXPECT_EQ(e.y0, 5);
  EXPECT_EQ(e.x1, 30);
  EXPECT_EQ(e.y1, 40);
  one(COH_PACK);
  one(COH_READBACK);
  GlCoherenceEntry out;
  EXPECT_EQ(gl_renderer_coh_get(gl_renderer_coh_total(), &out), 0);
  EXPECT_EQ(gl_renderer_coh_get(0, nullptr), 0);
}

// Under dual raster the rasteriser's copy is the truth: it has every primitive at once and
// GL changes are never read back.
TEST_F(GlCoherence, DualRasterKeepsTheCpuCopyAuthoritative) {
  ASSERT_EQ(gl_test_start(2), 1);
  EXPECT_EQ(gl_renderer_set_cpu_auth_dual(1), 1);
  EXPECT_EQ(gl_renderer_cpu_auth_dual(), 1);
  uint64_t from = gl_renderer_coh_total();
  gr_draw_flat_triangle(0, 0, 40, 0, 0, 40, 0x7C00);
  gr_fill_rect(64, 0, 16, 16, 0x03E0);
  gr_copy_rect(0, 0, 200, 0, 16, 16);
  EXPECT_EQ(gpu_get_vram()[5 * 1024 + 5], 0x7C00);  // before any read
  EXPECT_EQ(gpu_get_vram()[5 * 1024 + 70], 0x03E0);
  EXPECT_EQ(gpu_get_vram()[5 * 1024 + 205], 0x7C00);
  EXPECT_FALSE(gpu_dirty());
  gl_renderer_sync_cpu();
  EXPECT_TRUE(log_since(from, COH_READBACK).empty());
  gl_renderer_set_cpu_auth_dual(0);
}

// A GPU reset makes the CPU copy the truth: the old GL picture must not come back.
TEST_F(GlCoherence, GpuResetDropsTheOldGlPicture) {
  ASSERT_EQ(gl_test_start(1), 1);
  gr_draw_flat_triangle(0, 0, 40, 0, 0, 40, 0x7C00);
  gr_set_mask_bits(1, 1);
  EXPECT_TRUE(gpu_dirty());
  gpu_reset_state(1);
  EXPECT_FALSE(gpu_dirty());
  EXPECT_EQ(gr_vram_read(5, 5), 0);
  gr_draw_flat_triangle(0, 0, 40, 0, 0, 40, 0x001F);  // the reset cleared the mask bits
  EXPECT_EQ(gr_vram_read(5, 5), 0x001F);              // without the mask bit
}

// Check-mask protects pixels whose bit 15 came from an upload, at every scale.
TEST_F(GlCoherence, UploadedMaskBitsProtectPixels) {
  for (int scale : {1, 3}) {
    ASSERT_EQ(gl_test_start(scale), 1);
    raster_upload(0, 0, 4, 1, {0x8001, 0x0002, 0x8003, 0x0004});
    raster_gp0({0xE6000002, 0x60FFFFFF, xy(0, 0), xy(4, 1), 0xE6000000});
    EXPECT_EQ(gr_vram_read(0, 0), 0x8001) << scale;
    EXPECT_EQ(gr_vram_read(1, 0), 0x7FFF) << scale;
    EXPECT_EQ(gr_vram_read(2, 0), 0x8003) << scale;
    EXPECT_EQ(gr_vram_read(3, 0), 0x7FFF) << scale;
    gl_test_stop();
  }
}

// With the dual raster both copies are drawn, the CPU one by the rasteriser: after mixed
// draws, uploads (some wrapping), fills and copies the compare finds them equal at every
// scale; a halfword changed behind GL's back is found, boxed and sampled.
static void mixed_scene() {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> x(0, 1000), y(0, 500), size(1, 80), colour(0, 0x7FFF), kind(0, 4);
  raster_load_textures();
  for (int i = 0; i < 300; i++) {
    const int x0 = x(rng), y0 = y(rng), s = size(rng);
    switch (kind(rng)) {
      case 0:
        gr_draw_flat_triangle(x0, y0, x0 + s, y0 + size(rng) / 2, x0 + s / 3, y0 + s, (uint16_t)colour(rng));
        break;
      case 1: {
        std::vector<uint16_t> px((size_t)s * s);
        for (auto &p : px) p = (uint16_t)colour(rng);
        gr_vram_transfer_in(x0, y0, s, s, px.data());  // near the edges it wraps
        break;
      }
      case 2: gr_fill_rect(x0 & ~15, y0, s, s, (uint16_t)colour(rng)); break;
      case 3: gr_copy_rect(x0, y0, x(rng), y(rng), s, s); break;
      default: raster_gp0({0x65808080, xy(x0, y0), 0x00000000 | clut_field(CLUT4_X, CLUT4_Y) << 16, xy(16, 16)}); break;
    }
  }
}

TEST_F(GlCoherence, MixedScenesLeaveNoDifference) {
  for (int scale : {1, 2}) {
    ASSERT_EQ(gl_test_start(scale), 1);
    gl_renderer_set_cpu_auth_dual(1);
    mixed_scene();
    uint32_t count = 99;
    int box[4], xy_samples[16];
    uint16_t values[16];
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, xy_samples, values), 1) << scale;
    EXPECT_EQ(count, 0u) << scale;
    EXPECT_EQ(std::vector<int>(box, box + 4), std::vector<int>({1024, 512, -1, -1}));
    uint16_t *cpu = gpu_get_vram();
    cpu[7 * 1024 + 900] ^= 0x1234;
    cpu[300 * 1024 + 20] ^= 0x0001;
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, xy_samples, values), 2) << scale;
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::vector<int>(box, box + 4), std::vector<int>({20, 7, 900, 300}));
    EXPECT_EQ(xy_samples[0], 900);
    EXPECT_EQ(xy_samples[1], 7);
    EXPECT_EQ(values[0] ^ values[1], 0x1234);
    gl_renderer_set_cpu_auth_dual(0);
    gl_test_stop();
  }
}

// A peek reads the GL copy (what GL drew, before any read-back) or is refused; the
// deferred form answers the same, never success with the buffer unfilled.
TEST_F(GlCoherence, PeeksReadTheGlCopyOrAreRefused) {
  EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1, 1, nullptr), 0);  // no raster
  ASSERT_EQ(gl_test_start(2), 1);
  gr_draw_flat_triangle(100, 100, 140, 100, 100, 130, 0x7C00);
  raster_upload(200, 10, 2, 1, {0x1234, 0x8765});
  uint16_t out[4] = {};
  for (auto peek : {gl_renderer_fbo_peek, gl_renderer_fbo_peek_deferred}) {
    std::fill(out, out + 4, 0xFFFF);
    ASSERT_EQ(peek(101, 101, 2, 1, out), 1);
    EXPECT_EQ(out[0], 0x7C00);
    EXPECT_EQ(out[1], 0x7C00);
    ASSERT_EQ(peek(200, 10, 2, 1, out), 1);
    EXPECT_EQ(out[0], 0x1234);
    EXPECT_EQ(out[1], 0x8765);
    const int refused[][4] = {{1020, 0, 8, 1}, {0, 510, 1, 4}, {-1, 0, 2, 2}, {0, 0, 0, 3}, {5, 5, 2, -1}};
    for (const auto &r : refused) {
      std::fill(out, out + 4, 0xABCD);
      EXPECT_EQ(peek(r[0], r[1], r[2], r[3], out), 0) << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
      EXPECT_EQ(out[0], 0xABCD);
    }
  }
  EXPECT_EQ(gpu_get_vram()[101 * 1024 + 101], 0);  // a peek is no read-back
  EXPECT_EQ(log_since(0, COH_PEEK).size(), 4u);
}

// A 24-bit display keeps movie frames on the CPU side: a frame-sized transfer into the
// scan-out band is not uploaded. Leaving 24-bit mode clears the band (320 x 240 pixels
// at 0,0: columns 0..479, rows 0..239) in the GL copy, which the CPU copy then takes,
// and forces the next 8 presents.
TEST_F(GlCoherence, TwentyFourBitBandStaysOnTheCpuSideAndIsClearedAfter) {
  ASSERT_EQ(gl_test_start(2), 1);
  gr_fill_rect(464, 0, 32, 16, 0x001F);  // straddles the band's right edge
  gpu_write_gp1(0x05000000);             // display origin 0,0
  gpu_write_gp1(0x06C60260);             // 320 pixels wide
  gpu_write_gp1(0x07040010);             // 240 lines
  gpu_write_gp1(0x08000011);             // 320 x 240, 24-bit
  gpu_write_gp1(0x03000000);             // display on
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  ASSERT_EQ(info.is_24bit, 1u);
  ASSERT_EQ(info.width, 320u);
  ASSERT_EQ(info.height, 240u);
  std::vector<uint16_t> movie(480 * 240, 0x5555);  // the first operation in 24-bit mode enters it
  gr_vram_transfer_in(0, 0, 480, 240, movie.data());
  EXPECT_EQ(pending().count, 0);  // kept on the CPU side
  EXPECT_EQ(gpu_get_vram()[100 * 1024 + 100], 0x5555);
  uint16_t peeked = 0;
  ASSERT_EQ(gl_renderer_fbo_peek(100, 100, 1, 1, &peeked), 1);
  EXPECT_EQ(peeked, 0);       // the GL copy never saw the frame
  gpu_write_gp1(0x08000001);  // back to 15-bit: the next operation leaves the mode
  int forced = -1;
  gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
  EXPECT_EQ(forced, 0);
  EXPECT_EQ(gr_vram_read(100, 100), 0);  // the band cleared, and the CPU copy took it
  gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
  EXPECT_EQ(forced, 8);
  EXPECT_EQ(gr_vram_read(479, 239), 0);
  EXPECT_EQ(gr_vram_read(480, 5), 0x001F);  // beside the band the fill stays
  EXPECT_EQ(gr_vram_read(470, 5), 0);
}

// A textured primitive packs what GL drew only where the texels it samples lie: a 15-bit
// page at 960 wraps past VRAM's right edge over a drawn triangle at 100..140; a sprite
// whose texels stay left of the edge packs nothing, one whose texels (or a texture
// window's reach) lie over the triangle packs and shows it. Every picture is the
// rasteriser's.
struct TexelCase {
  const char *what;
  int u;
  uint32_t window;
  size_t packs;
};
static const TexelCase *s_texel_case = nullptr;

static void texel_case_scene() {
  gr_draw_flat_triangle(100, 100, 140, 100, 100, 130, 0x7C00);
  gr_set_texture_window(s_texel_case->window);
  gr_set_color_modulation(128, 128, 128, 1);
  gr_draw_textured_rect(400, 300, 16, 16, s_texel_case->u, 100, 0, 0, 15 | 2 << 7);
  gr_set_texture_window(0);
}

TEST_F(GlCoherence, TexturedDrawsPackOnlyWhatTheirTexelsMeet) {
  const TexelCase cases[] = {
      {"texels left of the edge", 0, 0, 0},
      {"texels over the triangle", 164, 0, 1},          // columns 1124.. wrap to 100..
      {"a window's reach over it", 0, 0x1E | 0x14 << 10, 1},  // u 160..175
  };
  for (int scale : {1, 2})
    for (const TexelCase &c : cases) {
      s_texel_case = &c;
      const Vram expected = gl_test_software_vram(texel_case_scene);
      ASSERT_EQ(gl_test_start(scale), 1);
      gl_renderer_sync_cpu();
      const uint64_t from = gl_renderer_coh_total();
      texel_case_scene();
      gl_flush_batches(GL_SITE_PEEK);
      EXPECT_EQ(log_since(from, COH_PACK).size(), c.packs) << c.what << " at " << scale << "x";
      EXPECT_EQ(gl_test_vram_diff(expected, gl_test_read_vram()), "") << c.what << " at " << scale << "x";
      gl_test_stop();
    }
}

// A textured primitive sampling what GL drew earlier (a strip of the picture on show, as a
// game's feedback effect reads it) packs it without drawing the queued batch first when
// that batch draws elsewhere, and draws the batch first when it draws over the strip: the
// queued sprite (whose texels a fill drew) at the top or over the strip, then the one
// reading rows 446..449. Each packs; the batch holds both sprites (12 vertices) or only
// the second (6); the picture is the rasteriser's.
struct FeedbackCase {
  const char *what;
  int queued_y;
  int vertices;
};
static const FeedbackCase *s_feedback_case = nullptr;

static void feedback_shown() {
  gr_draw_flat_triangle(10, 250, 300, 250, 10, 450, 0x03E0);
  gr_fill_rect(768, 0, 32, 32, 0x7C1F);  // the queued sprite's texels
}

static void feedback_reads() {
  gr_set_color_modulation(128, 128, 128, 1);
  gr_draw_textured_rect(20, s_feedback_case->queued_y, 32, 32, 0, 0, 0, 0, 12 | 2 << 7);
  gr_draw_textured_rect(100, 20, 64, 4, 10, 190, 0, 0, 1 << 4 | 2 << 7);
}

static void feedback_scene() {
  feedback_shown();
  feedback_reads();
}

TEST_F(GlCoherence, SamplingPacksLeaveBatchesDrawingElsewhereQueued) {
  const FeedbackCase cases[] = {
      {"queued sprite far from the strip", 20, 12},
      {"queued sprite over the strip", 430, 6},
  };
  for (int scale : {1, 4})
    for (const FeedbackCase &c : cases) {
      s_feedback_case = &c;
      const Vram expected = gl_test_software_vram(feedback_scene);
      ASSERT_EQ(gl_test_start(scale), 1);
      gl_renderer_sync_cpu();
      feedback_shown();
      gl_flush_batches(GL_SITE_PEEK);
      const uint64_t from = gl_renderer_coh_total();
      feedback_reads();
      EXPECT_EQ(gl_tex_batch_count(), c.vertices) << c.what << " at " << scale << "x";
      gl_flush_batches(GL_SITE_PEEK);
      EXPECT_EQ(log_since(from, COH_PACK).size(), 2u) << c.what << " at " << scale << "x";
      EXPECT_EQ(gl_test_vram_diff(expected, gl_test_read_vram()), "") << c.what << " at " << scale << "x";
      gl_test_stop();
    }
}

// A read of the GL copy packs only what was drawn under it: the other buffer of a
// double-buffered display waits for its own reader, and what a read leaves of a drawn
// area is packed before the CPU copy takes it.
TEST_F(GlCoherence, ReadsPackOnlyTheDrawingUnderThem) {
  ASSERT_EQ(gl_test_start(2), 1);
  gl_renderer_sync_cpu();
  gr_draw_flat_triangle(10, 10, 300, 10, 10, 200, 0x7C00);
  gr_draw_flat_triangle(10, 250, 300, 250, 10, 450, 0x03E0);
  uint16_t out[16] = {};
  const int reads[2][2] = {{10, 10}, {10, 250}};  // top-left corners: the rest in two pieces
  for (const auto &r : reads) {
    const uint64_t from = gl_renderer_coh_total();
    ASSERT_EQ(gl_renderer_fbo_peek(r[0], r[1], 4, 4, out), 1);
    const auto packs = log_since(from, COH_PACK);
    ASSERT_EQ(packs.size(), 1u) << r[1];
    EXPECT_EQ(std::vector<int>({packs[0].x0, packs[0].y0, packs[0].x1, packs[0].y1}),
              std::vector<int>({r[0], r[1], r[0] + 3, r[1] + 3}));
    EXPECT_EQ(out[0], r[1] < 240 ? 0x7C00 : 0x03E0);
  }
  EXPECT_EQ(gr_vram_read(200, 12), 0x7C00);  // beside the first read
  EXPECT_EQ(gr_vram_read(30, 400), 0x03E0);  // below the second
}

// Between pixels at higher scales the rasteriser's walk carries its edges' texture
// coordinates on past its vertices' (at 1x it never does): small triangles whose texels
// lie right of a fill sample into it there, so the fill is packed for them, and the
// surface is what it is when everything was packed before they were drawn.
static void reaching_scene(bool pack_first) {
  gr_fill_rect(0, 0, 40, 256, 0x7C1F);
  if (pack_first) gl_renderer_sync_cpu();
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> at(0, 50), d(-40, 40), u(40, 255), v(0, 255);
  gr_set_color_modulation(128, 128, 128, 1);
  for (int i = 0; i < 3000; i++) {
    const int x = 460 + at(rng), y = 360 + at(rng);
    int xs[3], ys[3];
    for (int k = 0; k < 3; k++) xs[k] = x + (i % 4 == 0 || k == 0 ? d(rng) : 0), ys[k] = y + d(rng);
    if (i % 2) xs[1] = xs[0] + i % 3;  // slivers
    gr_draw_textured_triangle(xs[0], ys[0], u(rng), v(rng), xs[1], ys[1], u(rng), v(rng), xs[2], ys[2], u(rng), v(rng),
                              0, 0, 2 << 7);
  }
  gl_flush_batches(GL_SITE_PEEK);
}

TEST_F(GlCoherence, WalkedTrianglesPackTheTexelsTheyReachBetweenPixels) {
  for (int scale : {2, 4}) {
    std::vector<uint32_t> surfaces[2];
    for (int pack_first = 0; pack_first < 2; pack_first++) {
      ASSERT_EQ(gl_test_start(scale), 1);
      reaching_scene(pack_first != 0);
      surfaces[pack_first] = gl_test_read_fbo(g_gl.hr_fbo, 400 * scale, 300 * scale, 160 * scale, 160 * scale);
      gl_test_stop();
    }
    size_t differ = 0;
    for (size_t i = 0; i < surfaces[0].size(); i++) differ += surfaces[0][i] != surfaces[1][i];
    EXPECT_EQ(differ, 0u) << scale << "x";
  }
}
