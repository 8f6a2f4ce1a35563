// Registration points of the GPU model: renderers registering their tables, and the hook
// records of the upper modules, each slot called where the GPU needs it with what it
// needs and its answer honoured; an empty slot leaves the path taken without the feature.
#include <fmt/format.h>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_internal.h"
#include "tests/gpu/recording_backend.h"
#include "tests/support/test_support.h"

using Log = std::vector<std::string>;

// What the hooks below were asked, in order.
static Log s_hooks;
// Hooks report as text in one shared list, so a single comparison checks which slots ran, with
// what arguments and in what order.
static void note(const std::string &call) { s_hooks.push_back(call); }

// Keeps 16 bits of each half, so it also serves for positions and sizes in fills, copies, uploads
// and rectangles, such as the width 2000 below.
static uint32_t V(int x, int y) { return (uint32_t)(y & 0xFFFF) << 16 | (uint32_t)(x & 0xFFFF); }

// Selecting a renderer prints a line, which is caught and returned. GoogleTest allows one stdout
// capture at a time, so a test must not call this while it is capturing itself.
static std::string select_output(int number) {
  testing::internal::CaptureStdout();
  gr_set_backend(number);
  return testing::internal::GetCapturedStdout();
}

// The recording table registered and selected as the OpenGL renderer.
static void recording_as_opengl() {
  // Registration has to come before selection, which otherwise finds no OpenGL table and falls
  // back to software.
  gr_register_backend(GR_BACKEND_OPENGL, [] { return RecordingBackend::table(); });
  // The returned message is ignored here; the helper just keeps it out of the test output.
  select_output(GR_BACKEND_OPENGL);
  RecordingBackend::clear();
}

// Hook records, widescreen settings, renderer registrations and the packet source address are
// global to the GPU model, so this fixture undoes whatever its tests may have set, whether or not
// a given test used it.
class GpuHookPoints : public testing::Test {
 protected:
  void SetUp() override {
    gpu_test_reset();
    g_gpu.ws_fb_n = 0;
    s_hooks.clear();
  }
  // Takes the hook records out first: they are locals of the tests and their slots write to
  // s_hooks. The renderer registrations go before software is selected, so that no recording table
  // stays in use as OpenGL.
  void TearDown() override {
    gpu_set_widescreen_hooks(nullptr);
    gpu_set_pgxp_hooks(nullptr);
    gpu_set_content_hooks(nullptr);
    gpu_set_mod_hooks(nullptr);
    gpu_set_gl_hooks(nullptr);
    gpu_set_widescreen_settings({});
    gpu_texture_correction_set(0);
    psx_mod_set_native_wide_projection_correction(0);
    gr_register_backend(GR_BACKEND_OPENGL, nullptr);
    gr_register_backend(GR_BACKEND_VULKAN, nullptr);
    gpu_set_vblank_callback(nullptr);
    gpu_set_gp0_source(0xFFFFFFFF);
    gr_set_backend(GR_BACKEND_SOFTWARE);
    g_gpu.ws_fb_n = 0;
    gpu_reset_state(1);
  }
};

// ---- Renderer registration ----

TEST_F(GpuHookPoints, RenderersRegisterHowToGetTheirTable) {
  // Both ways of being unavailable end in the same text; only the renderer's name before it
  // differs.
  const std::string unavailable = " requested but unavailable \xE2\x80\x94 falling back to software\n";
  // What is registered is a function and not a table, so the renderer can answer differently each
  // time it is asked.
  gr_register_backend(GR_BACKEND_OPENGL, [] { return RecordingBackend::table(); });
  EXPECT_EQ(select_output(GR_BACKEND_OPENGL), "psxvarn: renderer = opengl (recording)\n");
  EXPECT_EQ(gr_backend(), GR_BACKEND_OPENGL);
  EXPECT_EQ(gr_wide_supported(), 1);
  // The OpenGL renderer changes tables (direct, render thread): a refresh follows it.
  gr_register_backend(GR_BACKEND_OPENGL, [] { return RecordingBackend::table(false); });
  // Fetches the table again without a new selection: the wide support of the new table shows,
  // while the selected number stays OpenGL.
  gr_refresh_backend();
  EXPECT_EQ(gr_wide_supported(), 0);
  EXPECT_EQ(gr_backend(), GR_BACKEND_OPENGL);
  // Registered but not creatable now, and not registered at all: unavailable.
  gr_register_backend(GR_BACKEND_VULKAN, []() -> const GrBackend * { return nullptr; });
  // A null table from a registered function is treated like no registration: the request is
  // reported and software takes over, so gr_backend() does not return the number that was asked
  // for.
  EXPECT_EQ(select_output(GR_BACKEND_VULKAN), "psxvarn: renderer = vulkan" + unavailable);
  EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
  gr_register_backend(GR_BACKEND_OPENGL, nullptr);
  EXPECT_EQ(select_output(GR_BACKEND_OPENGL), "psxvarn: renderer = opengl" + unavailable);
  EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
}

// ---- Content ----

static int s_hd_on = 1;

// Fills the HD slots with functions that note their arguments. The active flag is read from
// s_hd_on at each question, so a test can switch the feature without installing the record again.
// The start of an upload is noted as upload() and its completion as uploaded().
static GpuContentHooks hd_hooks() {
  GpuContentHooks h = {};
  h.hd_active = [] { return s_hd_on; };
  h.hd_dump_enabled = [] { return 1; };
  // Compares pointers, to show that the module is given the GPU's own VRAM.
  h.hd_set_vram = [](uint16_t *v) { note(v == gpu_get_vram() ? "set_vram(gpu)" : "set_vram(other)"); };
  h.hd_invalidate = [](int x, int y, int w, int hh) { note(fmt::format("invalidate({},{},{},{})", x, y, w, hh)); };
  h.hd_track_upload = [](int x, int y, int w, int hh) { note(fmt::format("uploaded({},{},{},{})", x, y, w, hh)); };
  h.hd_begin_upload = [](int x, int y, int w, int hh) { note(fmt::format("upload({},{},{},{})", x, y, w, hh)); };
  h.hd_begin_copy = [](int sx, int sy, int dx, int dy, int w, int hh) {
    note(fmt::format("copy({},{},{},{},{},{})", sx, sy, dx, dy, w, hh));
  };
  h.hd_end_copy = [] { note("copy_end()"); };
  h.hd_observe_draw = [](int page, int cx, int cy, int u0, int v0, int u1, int v1, uint32_t window, int semi) {
    note(fmt::format("observe({},{},{},{},{},{},{},{:x},{})", page, cx, cy, u0, v0, u1, v1, window, semi));
  };
  return h;
}

TEST_F(GpuHookPoints, HdTexturesHearOfEveryVramChangeWhileActive) {
  gpu_test_reset(false);  // the backend has no HD note slot of its own
  const GpuContentHooks h = hd_hooks();
  gpu_set_content_hooks(&h);
  EXPECT_EQ(s_hooks, Log{"set_vram(gpu)"});  // bound at once, and again at every reset
  gpu_reset_state(0);
  EXPECT_EQ(s_hooks, (Log{"set_vram(gpu)", "set_vram(gpu)"}));
  // The drawing area comes first, because the sprite at the end must lie inside it. The fill uses
  // multiples of 16, so its rectangle reaches the hook without rounding.
  const std::vector<std::vector<uint32_t>> packets = {
      {0xE3000000, 0xE4000000 | 511u << 10 | 1023},        // drawing area: all of VRAM
      {0x02FF0000, V(320, 20), V(64, 32)},                 // fill
      {0x80000000, V(0, 0), V(32, 16), V(4, 4)},           // copy
      {0xA0000000, V(4, 5), V(2, 1), 0x11112222},          // upload
      {0xE2000000 | 3u << 5 | 1},                          // texture window
      {0x7E808080, V(8, 16), 0x78000302},                 // 16 x 16 semi-transparent sprite at u 2, v 3
  };
  // Runs the packets once with the feature on and once with it off. The loop leaves the flag at
  // -1, so it has to be set back to 1 afterwards.
  for (s_hd_on = 1; s_hd_on >= 0; s_hd_on--) {
    s_hooks.clear();
    for (const auto &p : packets)
      for (uint32_t w : p) gpu_write_gp0(w);
    if (s_hd_on) {
      // The order matters as much as the arguments: a copy is announced before and closed after,
      // an upload is tracked once its data is in, and the sprite's texture is observed before its
      // target area is invalidated. The observed corners are inclusive, u 2 to 17 and v 3 to 18
      // for 16 x 16 pixels, the CLUT word 0x7800 means (0, 480), and the window 3 << 5 | 1 is
      // 0x61.
      EXPECT_EQ(s_hooks, (Log{"invalidate(320,20,64,32)", "copy(0,0,32,16,4,4)", "copy_end()",
                              "upload(4,5,2,1)", "uploaded(4,5,2,1)", "observe(0,0,480,2,3,17,18,61,1)",
                              "invalidate(8,16,16,16)"}));
    } else {
      EXPECT_TRUE(s_hooks.empty());
    }
  }
  s_hd_on = 1;
}

TEST_F(GpuHookPoints, TextTranslationSeesEveryFinishedUploadInVram) {
  GpuContentHooks h = {};
  // Reads the last pixel of the rectangle from VRAM, so the note proves that the data had been
  // stored before the hook ran.
  h.text_vram_upload = [](int x, int y, int w, int hh) {
    note(fmt::format("text({},{},{},{}) {:x}", x, y, w, hh, gpu_get_vram()[y * 1024 + x + w - 1]));
    return 1;
  };
  gpu_set_content_hooks(&h);
  // Three pixels need two words, as each word holds two. The first brings 1111 and 2222 and leaves
  // the upload open; the second completes it with 3333 and its upper half is padding.
  gp0({0xA0000000, V(4, 5), V(3, 1), 0x22221111});
  EXPECT_TRUE(s_hooks.empty());  // not finished yet
  gp0({0x00003333});
  EXPECT_EQ(s_hooks, Log{"text(4,5,3,1) 3333"});
}

// ---- Mods ----

TEST_F(GpuHookPoints, ModVblankHookRunsBeforeTheFrameIsHandedOn) {
  GpuModHooks m = {};
  m.on_vblank = [] { note("mod vblank"); };
  gpu_set_mod_hooks(&m);
  gpu_set_vblank_callback([] { note("present"); });
  gpu_vblank_tick();
  gpu_vblank_tick();
  // Two ticks show that the order holds from frame to frame: what the mod changes at vblank is
  // done before the frame is presented.
  EXPECT_EQ(s_hooks, (Log{"mod vblank", "present", "mod vblank", "present"}));
}

// A gouraud textured triangle lying in a mod texture bank: drawn from the bank's texture
// with the bank's precision data on the OpenGL renderer, and not at all elsewhere.
TEST_F(GpuHookPoints, ModTextureBankTrianglesNeedTheOpenGlRenderer) {
  GpuModHooks m = {};
  // The bank is found from the packet's address in guest memory, not from its words; 0 means that
  // the triangle belongs to no bank.
  m.texture_packet_bank = [](uint32_t address, const uint32_t *words, int count) {
    note(fmt::format("bank({:x},{:x},{})", address, words[0], count));
    return address == 0x80020000 ? 0x10002 : 0;
  };
  // Supplies a w for each vertex and precise x, y pairs, whose values reappear in the renderer
  // calls checked at the end.
  m.texture_packet_precision = [](uint32_t, float w[3], float xy[6]) {
    const float ws[3] = {1.0f, 0.5f, 0.25f}, xys[6] = {0.5f, 0.25f, 16.5f, 0.0f, 0.0f, 16.75f};
    std::copy(ws, ws + 3, w);
    std::copy(xys, xys + 6, xy);
    return 1;
  };
  gpu_set_mod_hooks(&m);
  GpuGlHooks gl = {};
  gl.select_texture_bank = [](int bank) {
    note(fmt::format("select({:x})", bank));
    return 1;
  };
  gl.texture_banks_supported = [] { return 1; };
  gpu_set_gl_hooks(&gl);
  // Nine words: colour, position and texture word for each of three vertices, with the CLUT in the
  // first texture word and page 0 in the second.
  const std::initializer_list<uint32_t> triangle = {0x34808080, V(0, 0),  0x78000000, 0x00808080, V(16, 0),
                                                    0x00000010, 0x00808080, V(0, 16), 0x00001000};

  // The address stays in force until it is set again, so the later packets here are all looked up
  // at the address last given.
  gpu_set_gp0_source(0x80010000);  // outside the bank arena: an ordinary triangle
  gp0(triangle);
  EXPECT_EQ(RecordingBackend::draws().size(), 1u);
  gpu_set_gp0_source(0x80020000);
  RecordingBackend::clear();
  // Being in a bank is decided before the renderer is considered. On software the triangle is
  // dropped and not drawn with whatever VRAM holds at its texture page.
  gp0(triangle);  // software renderer: the bank decides, nothing is drawn
  EXPECT_TRUE(RecordingBackend::draws().empty());
  // The GL record says yes, but the answer also depends on OpenGL being the selected renderer.
  EXPECT_EQ(psx_mod_texture_banks_supported(), 0);

  recording_as_opengl();
  EXPECT_EQ(psx_mod_texture_banks_supported(), 1);
  s_hooks.clear();
  gp0(triangle);
  // The bank is selected for this one draw and 0 is selected afterwards, so that the next textured
  // primitive samples VRAM again.
  EXPECT_EQ(s_hooks, (Log{"bank(80020000,34808080,9)", "select(10002)", "select(0)"}));
  // The precise positions arrive in 16.16 fixed point: 0.5 is 32768, 0.25 is 16384, 16.5 is
  // 1081344 and 16.75 is 1097728. The ordinary path first sends its calls with correction off, so
  // the bank's values must come after them to be in force at the draw.
  EXPECT_EQ(RecordingBackend::calls({"set_precise", "set_perspective", "draw_"}),
            (Log{"set_perspective_triangle(0,0,0,0)", "set_precise_triangle(0,0,0,0,0,0,0)",
                 "set_perspective_triangle(0,0,0,0)", "set_precise_triangle(1,32768,16384,1081344,0,0,1097728)",
                 "set_perspective_triangle(1,1,0.5,0.25)",
                 "draw_shaded_textured_triangle(0,0,0,0,0x808080,16,0,16,0,0x808080,0,16,0,16,0x808080,0,480,0,0)"}));
}

// ---- Widescreen ----

// The primitive transforms are asked while the widescreen layer is on (any mode but 0).
static void widescreen_on() {
  // Starts from the current settings and changes the mode alone, so anything a test set earlier is
  // kept.
  GpuWidescreenSettings ws = gpu_widescreen_settings();
  ws.mode = 1;
  gpu_set_widescreen_settings(ws);
}

// A slot that returns 1 has dealt with the packet, and the decoder draws nothing for it. The same
// words are then sent with the record removed, to show that they would otherwise produce exactly
// one draw.
TEST_F(GpuHookPoints, WidescreenSlotsThatTakeAPacketOver) {
  widescreen_on();
  struct Case {
    const char *name;
    // Installs one slot into an empty record, so a note can come from no other hook and the
    // remaining slots are tested as null.
    void (*install)(GpuWidescreenHooks *);
    std::vector<uint32_t> packet;
    const char *hook;
  };
  // The quad is semi-transparent for a reason: an opaque one would split into two triangles and
  // break the count of one draw. The rectangle's width of 2000 reaches its hook uncapped, above
  // the limit of 1023 that drawing applies. Red 0xFF becomes 0x1f, since the mono hooks receive
  // 15-bit colours.
  const Case cases[] = {
      {"split divider quad",
       [](GpuWidescreenHooks *h) {
         h->split_divider_quad = [](const int32_t *xs, const int32_t *ys, uint16_t c, int semi) {
           note(fmt::format("divider_quad({},{},{},{},{:x},{})", xs[0], ys[0], xs[3], ys[3], c, semi));
           return 1;
         };
       },
       {0x2A0000FF, V(0, 0), V(8, 0), V(0, 8), V(8, 8)}, "divider_quad(0,0,8,8,1f,1)"},
      {"split divider line",
       [](GpuWidescreenHooks *h) {
         h->split_divider_line = [](const int32_t *xs, const int32_t *ys, uint16_t c, int semi) {
           note(fmt::format("divider_line({},{},{},{},{:x},{})", xs[0], ys[0], xs[1], ys[1], c, semi));
           return 1;
         };
       },
       {0x400000FF, V(1, 2), V(30, 40)}, "divider_line(1,2,30,40,1f,0)"},
      {"split divider rectangle",
       [](GpuWidescreenHooks *h) {
         h->split_divider_rect = [](int32_t x, int32_t y, int32_t w, int32_t hh, uint16_t c, int semi) {
           note(fmt::format("divider_rect({},{},{},{},{:x},{})", x, y, w, hh, c, semi));
           return 1;
         };
       },
       {0x600000FF, V(3, 4), V(2000, 20)}, "divider_rect(3,4,2000,20,1f,0)"},
      {"textured rectangle",
       [](GpuWidescreenHooks *h) {
         h->textured_rect_adapt = [](int32_t *x, int32_t *y, int32_t *w, int32_t *hh, uint32_t texword) {
           note(fmt::format("textured_rect({},{},{},{},{:x})", *x, *y, *w, *hh, texword));
           return 1;
         };
       },
       {0x64808080, V(3, 4), 0x78000000, V(16, 8)}, "textured_rect(3,4,16,8,78000000)"},
      {"host background sprite",
       [](GpuWidescreenHooks *h) {
         h->host_bg_sprite = [](int32_t x, int32_t y, uint32_t texword) {
           note(fmt::format("host_bg({},{},{:x})", x, y, texword));
           return 1;
         };
       },
       {0x7C808080, V(5, 6), 0x78000000}, "host_bg(5,6,78000000)"},
      {"shared interface item",
       [](GpuWidescreenHooks *h) {
         h->shared_ui_dispatch = [](uint32_t opcode) {
           note(fmt::format("shared_ui({:x})", opcode));
           return 1;
         };
       },
       {0x20000000, V(0, 0), V(8, 0), V(0, 8)}, "shared_ui(20)"},
  };
  for (const Case &c : cases) {
    GpuWidescreenHooks h = {};
    c.install(&h);
    gpu_set_widescreen_hooks(&h);
    s_hooks.clear();
    RecordingBackend::clear();
    for (uint32_t w : c.packet) gpu_write_gp0(w);
    EXPECT_EQ(s_hooks, Log{c.hook}) << c.name;
    EXPECT_TRUE(RecordingBackend::draws().empty()) << c.name;
    // Removing the record between the two runs makes the packet itself the only thing they share.
    gpu_set_widescreen_hooks(nullptr);
    for (uint32_t w : c.packet) gpu_write_gp0(w);
    EXPECT_EQ(RecordingBackend::draws().size(), 1u) << c.name;  // drawn without the slot
  }
}

// These slots change a primitive and let it go on to the renderer, either through pointers to its
// position and size or through a returned value.
TEST_F(GpuHookPoints, WidescreenSlotsThatMovePrimitives) {
  widescreen_on();
  struct Case {
    const char *name;
    void (*install)(GpuWidescreenHooks *);
    std::vector<uint32_t> packet;
    const char *draw;
  };
  // The HUD shift is added to x, so 10 + 8 is 18. The mono adapter doubles the width in place, and
  // the vertex shift moves 0, 16, 0 to 5, 21, 5. The fixed-size slot returns the new width: 32
  // pixels are covered by the same 16 texels, which is why the scaled call appears instead of the
  // plain one.
  const Case cases[] = {
      {"HUD shift of a rectangle",
       [](GpuWidescreenHooks *h) { h->nw_hud_shift = [](int32_t, int32_t) { return 8; }; },
       {0x600000FF, V(10, 10), V(4, 4)}, "draw_flat_rect(18,10,4,4,0x1f)"},
      {"mono rectangle adapted",
       [](GpuWidescreenHooks *h) { h->rect_adapt = [](int32_t *, int32_t *, int32_t *w, int32_t *) { *w *= 2; }; },
       {0x600000FF, V(10, 10), V(4, 4)}, "draw_flat_rect(10,10,8,4,0x1f)"},
      {"HUD shift of triangle vertices",
       [](GpuWidescreenHooks *h) {
         h->nw_hud_shift_vertices = [](int32_t *xs, int n) {
           for (int i = 0; i < n; i++) xs[i] += 5;
         };
       },
       {0x200000FF, V(0, 0), V(16, 0), V(0, 16)}, "draw_flat_triangle(5,0,21,0,5,16,0x1f)"},
      {"fixed-size sprite widened",
       [](GpuWidescreenHooks *h) { h->sprt_fixed_transform = [](int32_t *, int32_t *, int32_t, int32_t *) { return 32; }; },
       {0x7C808080, V(5, 6), 0x78000000}, "draw_textured_rect_scaled(5,6,32,16,0,0,16,16,0,480,0)"},
  };
  for (const Case &c : cases) {
    GpuWidescreenHooks h = {};
    c.install(&h);
    gpu_set_widescreen_hooks(&h);
    RecordingBackend::clear();
    for (uint32_t w : c.packet) gpu_write_gp0(w);
    EXPECT_EQ(RecordingBackend::draws(), Log{c.draw}) << c.name;
  }
}

// With the layer off its transforms stand aside: the decoder does not ask them at all,
// while the per-packet gate still sees every packet.
TEST_F(GpuHookPoints, WidescreenOffAsksNoTransform) {
  GpuWidescreenHooks h = {};
  // Notes the call and then answers 0 through the comma operator, so the packet is not taken over
  // and the later slots still get their turn.
  h.shared_ui_dispatch = [](uint32_t) { return note("shared_ui"), 0; };
  h.nw_hud_shift = [](int32_t, int32_t) { return note("hud_shift"), 8; };
  h.rect_adapt = [](int32_t *, int32_t *, int32_t *, int32_t *) { note("rect_adapt"); };
  h.nw_hud_shift_vertices = [](int32_t *, int) { note("hud_shift_vertices"); };
  h.split_divider_quad = [](const int32_t *, const int32_t *, uint16_t, int) { return note("divider"), 0; };
  h.packet_gate = [](uint32_t opcode) { note(fmt::format("gate({:x})", opcode)); };
  gpu_set_widescreen_hooks(&h);
  RecordingBackend::clear();
  // The opaque quad passes the points where the divider and vertex hooks would be asked, and the
  // rectangle those of the other slots, so the two gate notes speak for both kinds of packet.
  gp0({0x600000FF, V(10, 10), V(4, 4), 0x280000FF, V(0, 0), V(8, 0), V(0, 8), V(8, 8)});
  EXPECT_EQ(s_hooks, (Log{"gate(60)", "gate(28)"}));
  EXPECT_EQ(RecordingBackend::draws().front(), "draw_flat_rect(10,10,4,4,0x1f)");
  s_hooks.clear();
  widescreen_on();
  gp0({0x600000FF, V(10, 10), V(4, 4)});
  // With the layer on the order is fixed: the gate first, then the interface item, which could end
  // the packet, then the size adapter, and the HUD shift last.
  EXPECT_EQ(s_hooks, (Log{"gate(60)", "shared_ui", "rect_adapt", "hud_shift"}));
}

// A GP1 reset clears the layer's frame state. Both drawing area commands are followed by a sync,
// because either corner can change which target is being drawn to, while the triangle after them
// passes only the gate.
TEST_F(GpuHookPoints, WidescreenFrameStateGateAndTarget) {
  GpuWidescreenHooks h = {};
  h.reset_frame_state = [] { note("reset"); };
  h.packet_gate = [](uint32_t opcode) { note(fmt::format("gate({:x})", opcode)); };
  h.nw_sync_target = [] { note("sync"); };
  gpu_set_widescreen_hooks(&h);
  gpu_write_gp1(0x00000000);
  gp0({0xE3000000, 0xE4000000 | 100u << 10 | 100, 0x20000000, V(0, 0), V(8, 0), V(0, 8)});
  gp0({0x48000000, V(0, 0), V(8, 8), 0x55555555});  // polylines pass no gate
  EXPECT_EQ(s_hooks, (Log{"reset", "gate(e3)", "sync", "gate(e4)", "sync", "gate(20)"}));
}

TEST_F(GpuHookPoints, NativeWideUnlessTheFrameIsPresentedAtFourThree) {
  // Places the displayed picture at (320, 0), the same x at which the fill below starts.
  gpu_write_gp1(0x05000140);  // a displayed picture at x 320
  GpuWidescreenSettings ws;
  ws.mode = 2;
  gpu_set_widescreen_settings(ws);
  const std::initializer_list<uint32_t> fill = {0x02FF0000, V(320, 20), V(64, 32)};
  gp0(fill);  // a fill of a wide surface's base clears its margins too
  // The extra call names the surface's base x, the first row, the number of rows and the colour:
  // rows 20 to 51 of the margins follow the fill.
  EXPECT_EQ(RecordingBackend::log(), (Log{"fill_rect(320,20,64,32,0x7c00)", "wide_clear(320,20,32,0x7c00)"}));
  GpuWidescreenHooks h = {};
  h.present_native_43 = [] { return 1; };
  // Presenting at 4:3 overrides mode 2, so the same fill now leaves the margins alone.
  gpu_set_widescreen_hooks(&h);
  RecordingBackend::clear();
  gp0(fill);
  EXPECT_EQ(RecordingBackend::log(), Log{"fill_rect(320,20,64,32,0x7c00)"});
}

// The hooks in the next test have no captures, so each case hands them its answers through these
// statics.
static uint32_t s_host_packet;
static int s_tagged, s_native43;

// Vertex x is 16 bits wide only while a host background area is configured, for its own
// packets or for tagged world primitives in native-wide frames.
TEST_F(GpuHookPoints, WideVertexRule) {
  struct Case {
    int bg2d_host, mode;
    uint32_t host_packet;
    int tagged, native43;
    int32_t x;
  };
  // The x field is 0x07F0. As an 11-bit signed number it is 2032 - 2048 = -16, and with 16 bits it
  // is 2032, so the result shows which rule was applied. A host packet is enough in mode 0, but a
  // tagged primitive needs mode 2 and a frame that is not shown at 4:3.
  const Case cases[] = {
      {0, 0, 0x80030000, 1, 0, -16},  // no host area: the hooks are not asked
      {1, 0, 0, 0, 0, -16},
      {1, 0, 0x80030000, 0, 0, 2032},
      {1, 2, 0, 1, 0, 2032},
      {1, 2, 0, 1, 1, -16},  // presented at 4:3
      {1, 1, 0, 1, 0, -16},  // projection mode
  };
  GpuWidescreenHooks h = {};
  h.bg2d_host_packet = [] { return s_host_packet; };
  h.tagged_world_primitive = [] { return s_tagged; };
  h.present_native_43 = [] { return s_native43; };
  gpu_set_widescreen_hooks(&h);
  for (const Case &c : cases) {
    GpuWidescreenSettings ws;
    ws.bg2d_host = c.bg2d_host;
    ws.mode = c.mode;
    gpu_set_widescreen_settings(ws);
    s_host_packet = c.host_packet, s_tagged = c.tagged, s_native43 = c.native43;
    int32_t x = 0, y = 0;
    // Calls the vertex parser directly, so no drawing offset or rejection gets between the word
    // and the result; y is 5 under either rule.
    parse_vertex(0x000507F0, &x, &y);
    EXPECT_EQ(x, c.x) << c.bg2d_host << " " << c.mode << " " << c.host_packet << " " << c.tagged;
    EXPECT_EQ(y, 5);
  }
}

// ---- Precise geometry and the OpenGL renderer's services ----

static GpuPgxpHooks tracking_hooks() {
  // Notes the two switches the GPU model operates. set_enabled also returns the state it was
  // given, as a module that accepts the request would.
  GpuPgxpHooks p = {};
  p.set_enabled = [](int on) {
    note(fmt::format("enabled({})", on));
    return on;
  };
  p.set_projection_tracking = [](int on) { note(fmt::format("projection({})", on)); };
  return p;
}

TEST_F(GpuHookPoints, PreciseTrackingFollowsTheFeaturesThatReadIt) {
  // The feature is on before there is anything to tell. Installing the hooks must catch up, which
  // is why they are called at once with projection(0) and enabled(1).
  gpu_texture_correction_set(1);  // before precise geometry is installed
  const GpuPgxpHooks p = tracking_hooks();
  gpu_set_pgxp_hooks(&p);
  EXPECT_EQ(s_hooks, (Log{"projection(0)", "enabled(1)"}));
  s_hooks.clear();
  psx_mod_set_native_wide_projection_correction(1);
  gpu_texture_correction_set(0);
  psx_mod_set_native_wide_projection_correction(0);
  GpuWidescreenSettings ws;
  ws.precise_nclip = 1;
  gpu_set_widescreen_settings(ws);
  // Tracking stays on while at least one reader needs it. Turning on the projection correction
  // gives projection(1) and enabled(1), and dropping texture correction repeats enabled(1) because
  // the projection still reads it. Dropping that too gives projection(0) and enabled(0), and the
  // precise_nclip setting turns tracking on once more by itself.
  EXPECT_EQ(s_hooks, (Log{"projection(1)", "enabled(1)", "enabled(1)", "projection(0)", "enabled(0)", "enabled(1)"}));
}

// A textured quad that is an axis-aligned rectangle goes to the sprite path unless every
// vertex has precise data.
TEST_F(GpuHookPoints, PreciseVerticesKeepAQuadOnTheTrianglePath) {
  GpuPgxpHooks p = {};
  // Vertices are looked up by the guest address of their own word. The command is at 80010000, the
  // first vertex 4 bytes further, and the others follow 8 bytes apart because a texture word lies
  // between them.
  p.probe_precise_vertex = [](uint32_t address, uint32_t, int32_t x, int32_t y) {
    note(fmt::format("probe({:x},{},{})", address, x, y));
    return 2;
  };
  p.note_rect_bypass = [](int through) { note(fmt::format("bypass({})", through)); };
  const std::initializer_list<uint32_t> quad = {0x2C808080, V(0, 0),  0x78000000, V(16, 0), 0x00000010,
                                                V(0, 16),   0x00001000, V(16, 16), 0x00001010};
  gpu_texture_correction_set(1);
  gpu_set_gp0_source(0x80010000);
  gp0(quad);
  // Texture correction alone does not change the path: without the precise geometry hooks the quad
  // is still drawn as a sprite.
  EXPECT_EQ(RecordingBackend::calls({"draw_"}), Log{"draw_textured_rect(0,0,16,16,0,0,0,480,0)"});
  gpu_set_pgxp_hooks(&p);
  RecordingBackend::clear();
  gp0(quad);
  EXPECT_EQ(s_hooks, (Log{"probe(80010004,0,0)", "probe(8001000c,16,0)", "probe(80010014,0,16)",
                          "probe(8001001c,16,16)", "bypass(1)"}));
  // The quad now takes the usual split into (V0,V1,V2) and (V2,V1,V3), so precise positions can be
  // applied per vertex, which a rectangle call has no room for.
  EXPECT_EQ(RecordingBackend::calls({"draw_"}),
            (Log{"draw_textured_triangle(0,0,0,0,16,0,16,0,0,16,0,16,0,480,0)",
                 "draw_textured_triangle(0,16,0,16,16,0,16,0,16,16,16,16,0,480,0)"}));
}

// A textured triangle the guest clamped at the screen edge in native-wide mode is drawn
// from its projection by the OpenGL renderer when every service it needs is there.
TEST_F(GpuHookPoints, ClampedNativeWideTriangleDrawnFromItsProjection) {
  recording_as_opengl();
  GpuWidescreenSettings ws;
  ws.mode = 2;
  gpu_set_widescreen_settings(ws);
  psx_mod_set_native_wide_projection_correction(1);
  GpuWidescreenHooks w = {};
  w.nw_configured_offset = [] { return 53; };
  gpu_set_widescreen_hooks(&w);
  GpuPgxpHooks p = {};
  p.projection_tracking = [] { return 1; };
  // Turns the vertex address back into its index: the words lie 8 bytes apart, so i is 0, 1 and 2
  // and the projected x values are 0, 10 and 20, all with w 2. They differ from the packet's own
  // 0, 1023 and 0, so the note shows which source was used.
  p.load_projection = [](uint32_t address, uint32_t, float out[4]) {
    const float i = (float)((address - 0x80010004) / 8);
    out[0] = 10 * i, out[1] = 20, out[2] = 2, out[3] = 0;
    return 1;
  };
  gpu_set_pgxp_hooks(&p);
  GpuGlHooks gl = {};
  gl.draw_projected_triangle = [](const GlProjectedVertex *a, const GlProjectedVertex *b, const GlProjectedVertex *c,
                                  int page, int cx, int cy, int raw, int blend, int perspective) {
    note(fmt::format("projected({},{},{} w{} uv{},{} r{:.3f} page{} clut{},{} raw{} blend{} persp{})", a->x, b->x, c->x,
                     a->w, b->u, c->v, a->r, page, cx, cy, raw, blend, perspective));
  };
  const std::initializer_list<uint32_t> triangle = {0x24808080, V(0, 0),  0x78000000, V(1023, 0),
                                                    0x00000010, V(0, 16), 0x00001000};
  gpu_set_gp0_source(0x80010000);
  // No GL record is installed yet, so the triangle must still be drawn the usual way rather than
  // be lost.
  gp0(triangle);  // no projective support: the ordinary path
  EXPECT_EQ(RecordingBackend::calls({"draw_"}).size(), 1u);
  // The slot is set before the record is installed, so the GPU is given a record in which both the
  // support answer and the draw are present.
  gl.projective_supported = [] { return 1; };
  gpu_set_gl_hooks(&gl);
  RecordingBackend::clear();
  s_hooks.clear();
  gp0(triangle);
  // Positions come from the projection, while texture coordinates, CLUT and page still come from
  // the packet. Colour is scaled to 0-1, so 128 / 255 prints as 0.502, and the opaque command
  // gives blend -1.
  EXPECT_EQ(s_hooks, Log{"projected(0,10,20 w2 uv16,16 r0.502 page0 clut0,480 raw0 blend-1 persp0)"});
  EXPECT_TRUE(RecordingBackend::calls({"draw_"}).empty());
}

// The answer the hook gives and the number of times it was asked; a case sets the first and clears
// the second before it draws.
static int s_class_answer, s_class_asked;

// A renderer that stretches backdrops itself is handed each drawing command's widescreen
// class, asked once per command and passed on only when it changes.
TEST_F(GpuHookPoints, BackdropClassReachesTheRenderer) {
  struct Case {
    int mode, stretch_on, phase_mode, flat, answer, tagged;
    const char *sent;  // nullptr: nothing new passed on
  };
  // The first argument is a sum of flags: 1 for widescreen, 2 for tagged, the class times 4, 16
  // for classified and 32 for flat primitives counting as backdrop. Class 1 gives 1 + 4 + 16 = 21,
  // class 2 gives 25, and class 0 with the flat flag gives 49. Without the phase mode the class is
  // not asked for, so only 1 + 2 = 3 is left.
  const Case cases[] = {
      {2, 1, 1, 0, 1, 0, "set_prim_class(21,0,24)"},  // a backdrop: under widescreen, class 1, classified
      {2, 1, 1, 0, 1, 0, nullptr},                    // the same again
      {2, 1, 1, 0, 2, 0, "set_prim_class(25,0,24)"},  // a textured edge
      {2, 1, 1, 1, 0, 0, "set_prim_class(49,0,24)"},  // world, flat primitives count as backdrop
      {2, 1, 0, 0, 1, 1, "set_prim_class(3,0,24)"},   // the renderer's geometric test; tagged
      {2, 0, 1, 0, 1, 0, "set_prim_class(0,0,0)"},    // stretch off
      {1, 1, 1, 0, 1, 0, nullptr},                    // projection mode: still nothing
  };
  GpuWidescreenHooks h = {};
  h.prim_in_backdrop = [] { return s_class_asked++, s_class_answer; };
  h.prim_is_tagged = [] { return s_tagged; };
  gpu_set_widescreen_hooks(&h);
  // The order of the cases matters and the GPU is not reset between them: a row that expects
  // nothing is compared with what the row before it left at the renderer.
  for (const Case &c : cases) {
    GpuWidescreenSettings ws;
    ws.mode = c.mode, ws.bd_stretch_on = c.stretch_on, ws.bd_phase_mode = c.phase_mode, ws.flat_backdrop = c.flat;
    gpu_set_widescreen_settings(ws);
    s_class_answer = c.answer, s_tagged = c.tagged, s_class_asked = 0;
    // Clears only the recorder's log; the class last passed on stays remembered, which is what the
    // rows with nullptr check.
    RecordingBackend::clear();
    gp0({0x20000000, V(0, 0), V(8, 0), V(0, 8)});
    const Log sent = RecordingBackend::calls({"set_prim_class"});
    EXPECT_EQ(sent, c.sent ? Log{c.sent} : Log{}) << c.mode << c.stretch_on << c.phase_mode << c.answer;
    // The hook is consulted only in mode 2 with both the stretch and the phase mode on, and then
    // once for the command, however many vertices it has.
    EXPECT_EQ(s_class_asked, c.mode == 2 && c.stretch_on && c.phase_mode ? 1 : 0);
  }
  gp0({0xE1000000});  // not a drawing command: not classified
  EXPECT_TRUE(RecordingBackend::calls({"set_prim_class"}).empty());
}
