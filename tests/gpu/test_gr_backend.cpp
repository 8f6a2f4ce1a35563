// Renderer backend interface: the table layout, backend selection and its messages,
// optional slots, the upload protocol and the HD texture helper rules.
#include <cstddef>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "tests/gpu/recording_backend.h"
#include "tests/support/test_support.h"

using Log = std::vector<std::string>;

// The asserts pin the table's layout in pointer-sized slots. The name takes slot 0, so operation i
// sits at slot 1 + i, the arithmetic SoftwareTableSlots walks the table with. An added operation
// changes the size and stops the build here.
static_assert(sizeof(GrBackend) == 50 * sizeof(void *), "a name and 49 operations");
static_assert(offsetof(GrBackend, init) == 1 * sizeof(void *));
static_assert(offsetof(GrBackend, fill_rect) == 13 * sizeof(void *));
static_assert(offsetof(GrBackend, render_display) == 24 * sizeof(void *));
static_assert(offsetof(GrBackend, set_draw_area) == 30 * sizeof(void *));
static_assert(offsetof(GrBackend, set_depth_triangle) == 41 * sizeof(void *));
static_assert(offsetof(GrBackend, wide_feedback_rect) == 44 * sizeof(void *));
static_assert(offsetof(GrBackend, flush_texture_cache) == 45 * sizeof(void *));
static_assert(offsetof(GrBackend, set_prim_class) == 46 * sizeof(void *));

class GrBackendTest : public testing::Test {
 protected:
  void TearDown() override {
    // The backend goes back first: gpu_reset_state calls init on whichever table is installed, so
    // the reset must already find the software one. Otherwise a table installed by one test would
    // stay for the next.
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_reset_state(1);
  }
};

// Returns whatever the selection printed to stdout; an empty string means it printed nothing. The
// selection itself stays in force afterwards, so callers check gr_backend() next.
static std::string select_output(int number) {
  testing::internal::CaptureStdout();
  gr_set_backend(number);
  return testing::internal::GetCapturedStdout();
}

TEST_F(GrBackendTest, SelectionFallsBackToSoftware) {
  EXPECT_EQ(select_output(GR_BACKEND_VULKAN),
            "psxvarn: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n");
  EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
  EXPECT_EQ(select_output(GR_BACKEND_OPENGL),
            "psxvarn: renderer = opengl requested but unavailable \xE2\x80\x94 falling back to software\n");
  EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
  // Number 5 ends on software too, but without a message, so silence does not mean that the
  // requested number was taken.
  EXPECT_EQ(select_output(5), "");
  EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
  gr_refresh_backend();  // only follows the OpenGL tables
  EXPECT_EQ(psx_mod_texture_banks_supported(), 0);
}

TEST_F(GrBackendTest, SoftwareTableSlots) {
  EXPECT_STREQ(SW_BACKEND.name, "software");
  // Reading the struct as an array of pointers works only while each member is pointer-sized,
  // which the asserts at the top hold in place.
  const void *const *slot = reinterpret_cast<const void *const *>(&SW_BACKEND);
  for (int i = 0; i < 46; i++) {
    // i counts operations, not slots: 40 is offset 41, set_depth_triangle, and 45 is offset 46,
    // set_prim_class. The loop ends there, so the three operations at offsets 47 to 49 are not
    // looked at.
    bool optional_null = i == 11 || i == 40 || i == 41 || i == 42 || i == 45;
    EXPECT_EQ(slot[1 + i] == nullptr, optional_null) << "slot " << i;
  }
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gpu_reset_state(1);
  gr_set_dither(1);                       // absent: nothing happens
  gr_set_depth_triangle(1, 1.0f, 2.0f, 3.0f);
  gr_vram_upload_set_open(1);
  EXPECT_EQ(gr_wide_supported(), 1);
  // The software table works on the GPU's own VRAM.
  gr_vram_write(3, 4, 0x1234);
  // VRAM is a flat array of 1024 pixels per row, so (3, 4) is element 4 * 1024 + 3 = 4099.
  EXPECT_EQ(gpu_get_vram()[4 * 1024 + 3], 0x1234);
  EXPECT_EQ(gpu_vram_peek(3, 4), 0x1234);
}

TEST_F(GrBackendTest, OptionalSlotsAreSkippedAndAnswerZero) {
  // First half: the table is set up without the optional operations, so the setters below must do
  // nothing, the queries must answer 0 and the log must stay empty.
  gpu_test_reset(false);
  uint32_t out[4];
  int w = 0, h = 0;
  gr_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
  gr_set_perspective_triangle(1, 1, 1, 1);
  gr_set_dither(1);
  gr_wide_configure(400, 40);
  gr_wide_set_view(1, 0, 0, 0);
  gr_wide_set_target(0);
  gr_wide_disable_target();
  gr_wide_clear(0, 0, 1, 0);
  gr_wide_clear_margins(0, 0, 1, 0, 3);
  gr_set_depth_triangle(1, 1, 1, 1);
  gr_wide_feedback_rect(0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, -1);
  gr_vram_upload_set_open(1);
  gr_flush_texture_cache();
  EXPECT_EQ(gr_render_wide_display(out, 16, 0, 0, 1), 0);
  EXPECT_EQ(gr_wide_dump_full(out, 4, &w, &h, 0), 0);
  EXPECT_EQ(gr_wide_supported(), 0);
  // The fields start out non-zero, so a width of 0 after the read shows that the call cleared the
  // geometry and did not just leave it alone.
  GrWideGeometry g{1, 2, 3};
  EXPECT_EQ(gr_wide_margins_read(0, out, 4, &g), 0);
  EXPECT_EQ(g.width, 0) << "no surface: no shape";
  EXPECT_EQ(gr_wide_margins_write(0, out, &g), 0);
  EXPECT_TRUE(RecordingBackend::log().empty());

  // Second half: the same calls now reach the recording table. Its answers 7, 9 and 11 differ from
  // each other and from 0 and 1, so they show that the table's own return value comes back.
  gpu_test_reset(true);
  EXPECT_EQ(gr_render_wide_display(out, 16, 0, 0, 1), 7);
  EXPECT_EQ(gr_wide_dump_full(out, 4, &w, &h, 0), 9);
  EXPECT_EQ(gr_wide_supported(), 1);
  gr_wide_clear_margins(320, 0, 240, 0, 2);
  // The log below shows vram_upload_open(1) for this 5: the flag is brought to 1 before the table
  // sees it.
  gr_vram_upload_set_open(5);
  // A null buffer with room for 0 pixels still returns 11 and fills the geometry, which the write
  // below then hands back as 400, 40, 1.
  EXPECT_EQ(gr_wide_margins_read(320, nullptr, 0, &g), 11);
  EXPECT_EQ(g.width, 400);
  EXPECT_EQ(gr_wide_margins_write(320, out, &g), 1);
  // Refused before the table is reached: the log holds a single wide_margins_write, the one from
  // the call above.
  EXPECT_EQ(gr_wide_margins_write(320, nullptr, &g), 0) << "no pixels";
  EXPECT_EQ(RecordingBackend::log(), (Log{"wide_clear_margins(320,0,240,0x0,2)", "vram_upload_open(1)",
                                          "wide_margins_read(320,false,0)", "wide_margins_write(320,400,40,1)"}));
}

// Margins kept at one scale land at another by nearest sampling, each side from its own
// side: 2x to 1x takes every other pixel, 1x to 2x repeats each.
TEST(GrWideMargins, ResampleByNearestPixelPerSide) {
  const GrWideGeometry one{10, 2, 1}, two{10, 2, 2};
  // Two margins of 2 pixels make rows of 4, and VRAM has 512 rows; at scale 2 both directions
  // double, to 8 by 1024.
  EXPECT_EQ(gr_wide_margins_pixels(one), 512 * 4);
  EXPECT_EQ(gr_wide_margins_pixels(two), 1024 * 8);
  std::vector<uint32_t> at2(1024 * 8);
  // Each pixel holds its own index, so an expected value of row * 8 + column names the source
  // pixel that was sampled.
  for (size_t i = 0; i < at2.size(); i++) at2[i] = (uint32_t)i;
  EXPECT_EQ(gr_wide_margins_at(at2.data(), two, 1, 0, 0), 0u);
  EXPECT_EQ(gr_wide_margins_at(at2.data(), two, 1, 0, 1), 2u);
  EXPECT_EQ(gr_wide_margins_at(at2.data(), two, 1, 0, 2), 4u) << "the right margin's first";
  // Row 1, column 3 at 1x comes from row 2, column 6 at 2x: 2 * 8 + 6 = 22.
  EXPECT_EQ(gr_wide_margins_at(at2.data(), two, 1, 1, 3), 2u * 8 + 6);
  std::vector<uint32_t> at1(512 * 4);
  for (size_t i = 0; i < at1.size(); i++) at1[i] = (uint32_t)i;
  // Columns 0 to 3 are the left margin, made from source columns 0 and 1; columns 4 to 7 are the
  // right one, from 2 and 3. Rows 0 and 1 both come from source row 0, so one list serves both.
  const uint32_t want[8] = {0, 0, 1, 1, 2, 2, 3, 3};
  for (int row : {0, 1})
    for (int c = 0; c < 8; c++) EXPECT_EQ(gr_wide_margins_at(at1.data(), one, 2, row, c), want[c]) << row << " " << c;
  // The far corner: row 1023 / 2 = 511 and column 7 / 2 = 3 give 2047, the last element of at1.
  // One step further would read past the buffer.
  EXPECT_EQ(gr_wide_margins_at(at1.data(), one, 2, 1023, 7), 511u * 4 + 3);
}

TEST_F(GrBackendTest, ResetInitialisesTheBackendWithTheGpuVram) {
  gpu_test_reset();
  EXPECT_EQ(RecordingBackend::gpu_vram_at_init(), gpu_get_vram());
  gr_install_backend(RecordingBackend::table());
  // Cleared after the install, so that the log holds only what the reset itself causes, in order:
  // init first, then the dither setting.
  RecordingBackend::clear();
  gpu_reset_state(0);
  EXPECT_EQ(RecordingBackend::log(), (Log{"init()", "set_dither(0)"}));
}

TEST_F(GrBackendTest, UploadProtocol) {
  gpu_test_reset();
  const uint16_t pixels[2] = {1, 2};
  gr_vram_upload_begin(1, 2, 2, 1);
  // The commit brackets the transfer with open(1) and open(0), while the begin is logged as a call
  // of its own.
  gr_vram_upload_commit(1, 2, 2, 1, pixels);
  EXPECT_EQ(RecordingBackend::log(), (Log{"vram_upload_begin(1,2,2,1)", "vram_upload_open(1)", "vram_transfer_in(1,2,2,1)",
                                        "vram_upload_open(0)"}));
  // The upload starts at x = 1, so x = 2 holds its second pixel, the value 2.
  EXPECT_EQ(gr_vram_read(2, 2), 2);
}

TEST_F(GrBackendTest, DrawInvalidationIsClippedToTheDrawingArea) {
  int x, y, w, h;
  ASSERT_EQ(gr_clip_to_draw_area(5, 20, 10, 30, 0, 0, 1023, 511, &x, &y, &w, &h), 1);  // line (10,20)-(5,30)
  // Corners are inclusive on input and the result is a position with a size: 10 - 5 + 1 = 6 wide,
  // 30 - 20 + 1 = 11 high.
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{5, 20, 6, 11}));
  // Clipping moves the start from -10 to 0, which leaves 0 to 10, or 11 pixels each way.
  ASSERT_EQ(gr_clip_to_draw_area(-10, -10, 10, 10, 0, 0, 100, 100, &x, &y, &w, &h), 1);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 11, 11}));
  // The box starts at 200, right of the area's last column 100, so nothing is left and the answer
  // is 0. The outputs are not checked in that case.
  EXPECT_EQ(gr_clip_to_draw_area(200, 0, 300, 10, 0, 0, 100, 100, &x, &y, &w, &h), 0);
}

TEST_F(GrBackendTest, SampledTextureAreaOfRectangles) {
  struct Case {
    int u0, v0, u1, v1;
    // Both ends are inclusive, unlike the end coordinates handed in.
    GrTexRect want;
  };
  // In the second case u runs 250 to 259 and would wrap into two pieces, which one rectangle
  // cannot hold, so it widens to 0 to 255. In the last one both ends wrap together: 260 - 256 = 4
  // and 269 - 256 = 13.
  const Case cases[] = {
      {0, 0, 16, 16, {0, 0, 15, 15}},        // start to end, end excluded
      {250, 0, 260, 10, {0, 0, 255, 9}},     // crosses 255: the whole axis
      {16, 0, 0, 16, {1, 0, 16, 15}},        // mirrored: the start excluded
      {5, 5, 5, 5, {5, 5, 5, 5}},            // empty
      {260, 300, 270, 310, {4, 44, 13, 53}}, // wrapped into the page
  };
  for (const Case &c : cases) {
    GrTexRect r = gr_rect_texture_rect(c.u0, c.v0, c.u1, c.v1);
    EXPECT_EQ((std::vector<int>{r.u0, r.v0, r.u1, r.v1}), (std::vector<int>{c.want.u0, c.want.v0, c.want.u1, c.want.v1}))
        << c.u0 << "," << c.v0 << " - " << c.u1 << "," << c.v1;
  }
}

TEST_F(GrBackendTest, SampledTextureAreaOfTriangles) {
  const int x[3] = {0, 16, 0}, y[3] = {0, 0, 16};
  const int u[3] = {0, 16, 0}, v[3] = {0, 0, 16};  // u along x only, v along y only
  // u reaches 16 only at the vertex with x = 16, the far end of the axis it varies along, so that
  // end is dropped and 0 to 15 remain. v does the same along y.
  GrTexRect r = gr_triangle_texture_rect(x, y, u, v, 0);
  EXPECT_EQ((std::vector<int>{r.u0, r.v0, r.u1, r.v1}), (std::vector<int>{0, 0, 15, 15}));
  r = gr_triangle_texture_rect(x, y, u, v, 1);  // perspective: the full range
  EXPECT_EQ((std::vector<int>{r.u0, r.v0, r.u1, r.v1}), (std::vector<int>{0, 0, 16, 16}));
  const int um[3] = {16, 0, 16};  // decreasing along x: the low end is dropped
  r = gr_triangle_texture_rect(x, y, um, v, 0);
  // Here the far vertex at x = 16 carries u = 0, so the low end goes and 1 to 16 remain.
  EXPECT_EQ((std::vector<int>{r.u0, r.u1}), (std::vector<int>{1, 16}));
  // u grows by 16 along x and by 16 along y as well, so no single axis decides which end is far.
  const int ud[3] = {0, 16, 16};  // varies along both axes: nothing dropped
  r = gr_triangle_texture_rect(x, y, ud, v, 0);
  EXPECT_EQ((std::vector<int>{r.u0, r.u1}), (std::vector<int>{0, 16}));
  // The three points lie on one diagonal, so the area is 0 and no gradient can be worked out from
  // it.
  const int xl[3] = {0, 8, 16}, yl[3] = {0, 8, 16};  // degenerate: nothing dropped
  r = gr_triangle_texture_rect(xl, yl, u, v, 0);
  EXPECT_EQ((std::vector<int>{r.u0, r.u1, r.v0, r.v1}), (std::vector<int>{0, 16, 0, 16}));
  // Flipped winding does not change which end is far.
  const int xf[3] = {0, 0, 16}, yf[3] = {0, 16, 0}, uf[3] = {0, 0, 16}, vf[3] = {0, 16, 0};
  // The same triangle with its second and third vertices swapped must give the same rectangle as
  // the first call.
  r = gr_triangle_texture_rect(xf, yf, uf, vf, 0);
  EXPECT_EQ((std::vector<int>{r.u0, r.v0, r.u1, r.v1}), (std::vector<int>{0, 0, 15, 15}));
}

// A primitive class is passed on only when it changes; a table that takes over from one
// that was handed a class gets the next one whatever it is, a fresh table starts plain.
TEST_F(GrBackendTest, PrimitiveClassIsPassedOnWhenItChanges) {
  // The copy has an address of its own but the same operations, so installing it counts as a
  // change of table while its calls still land in the same log.
  static GrBackend other = *RecordingBackend::table();
  gr_install_backend(RecordingBackend::table());
  gpu_reset_state(1);
  RecordingBackend::clear();
  gr_set_prim_class(0, 0, 0);  // a fresh table is plain already
  gr_set_prim_class(21, 0, 24);
  gr_set_prim_class(21, 0, 24);
  // Only the middle argument differs from the call before, and that is enough for it to be passed
  // on.
  gr_set_prim_class(21, 150, 24);
  gr_install_backend(&other);
  // Handed over although it is plain, because the table before this one was last given class 21.
  gr_set_prim_class(0, 0, 0);
  gr_set_prim_class(0, 5, 5);  // plain: the settings do not matter
  EXPECT_EQ(RecordingBackend::calls({"set_prim_class"}),
            (Log{"set_prim_class(21,0,24)", "set_prim_class(21,150,24)", "set_prim_class(0,0,0)"}));
  gr_install_backend(nullptr);
}
