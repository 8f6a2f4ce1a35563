// The software menu renderer and the themes: the 640 x 480 picture of a menu (checksums
// of whole frames), its scale and row window, the dimming, the toast, the font's
// substitutions, and the palette names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/runtime_ui/runtime_ui.h"
#include "runtime/runtime_ui/runtime_ui_render.h"

namespace {

constexpr int W = 640, H = 480;

// Takes each pixel's bytes from the lowest up by shifting, so the result does not depend on the
// machine's byte order. Alpha is included. The checksums expected below hold only for this start
// value and multiplier.
uint64_t fnv(const std::vector<uint32_t> &px) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t p : px)
    for (int s = 0; s < 32; s += 8) h = (h ^ (p >> s & 0xFF)) * 1099511628211ull;
  return h;
}

// Answers for any id, with 2 for the video filter and 1 otherwise. The values are drawn as text,
// so changing them changes the checksum of a page that shows them.
int get_one(void *, const VarnRuntimeUiItem *it, int *out) {
  *out = std::strcmp(it->id, "graphics.fmv_filter") == 0 ? 2 : 1;
  return 1;
}

// The game's menu as its provider builds it, values fixed.
VarnRuntimeUi *game_menu() {
  // The title, the subtitle, the theme and the set of flags all shape the picture, so an edit here
  // calls for new checksums. The caller destroys the menu.
  VarnRuntimeUiStandardDesc d{};
  d.base.title = "Game menu";
  d.base.subtitle = "Mounted: Disc 1";
  d.base.theme = "psx";
  d.base.get_value = get_one;
  d.std_flags = VARN_RUI_STD_FULLSCREEN | VARN_RUI_STD_LINEAR_FILTER | VARN_RUI_STD_RESUME |
                VARN_RUI_STD_FMV_FILTER | VARN_RUI_STD_RETURN_TO_LAUNCHER | VARN_RUI_STD_QUIT |
                VARN_RUI_STD_PAUSE_IN_MENU;
  return varn_runtime_ui_create_standard(&d);
}

// A grey picture with a gradient so that dimming and blending show.
std::vector<uint32_t> backdrop(int w = W, int h = H) {
  // Red follows x and blue follows y, both wrapping at 256, over a constant green of 128. The
  // pixel at x 5, y 0 is 0xFF058000.
  std::vector<uint32_t> px((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[(size_t)y * w + x] = 0xFF000000u | (uint32_t)(x & 0xFF) << 16 | 0x8000u | (y & 0xFF);
  return px;
}

// Draws over a new backdrop each time, so two pictures of the same size differ only by what the
// menu drew.
std::vector<uint32_t> render(VarnRuntimeUi *ui, int w = W, int h = H) {
  std::vector<uint32_t> px = backdrop(w, h);
  varn_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4);
  return px;
}

// The sample 30-section menu for the row window.
struct ManySections {
  std::vector<std::string> names;
  std::vector<VarnRuntimeUiItem> items;
  VarnRuntimeUi *ui;
  ManySections() {
    for (int i = 0; i < 30; i++) names.push_back("Section " + std::to_string(i));
    // A second loop is needed because the items point into the strings. Taking c_str() while names
    // still grows would leave dangling pointers once the vector moves its elements.
    for (auto &n : names) items.push_back({"x", n.c_str(), "x", "", VARN_RUI_KIND_ACTION, 0, 0, 0, nullptr, 0, nullptr});
    VarnRuntimeUiDesc d{};
    d.items = items.data();
    d.item_count = items.size();
    ui = varn_runtime_ui_create(&d);
  }
  ~ManySections() { varn_runtime_ui_destroy(ui); }
};

// Rows whose bar (the selected row's colour) starts at column 4k past the panel.
int bar_row_y(const std::vector<uint32_t> &px, uint32_t bar) {
  // Finds the top edge of the bar: the first row in column 200 that has its colour while the row
  // above does not. Alpha is masked off. The -1 for no bar matches no expected position.
  for (int y = 0; y < H; y++)
    if ((px[(size_t)y * W + 200] & 0xFFFFFF) == bar && (px[(size_t)(y - 1) * W + 200] & 0xFFFFFF) != bar) return y;
  return -1;
}

}  // namespace

TEST(RuntimeUiRender, TheGameMenuAt640x480) {
  VarnRuntimeUi *ui = game_menu();
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(fnv(render(ui)), fnv(backdrop())) << "a closed menu without a toast draws nothing";
  varn_runtime_ui_open(ui);
  const std::vector<uint32_t> list = render(ui);
  varn_runtime_ui_enter_section(ui, 1);  // Graphics
  const std::vector<uint32_t> page = render(ui);
  // Whole-frame checksums pin the layout, the palette and the font.
  EXPECT_EQ(fnv(list), 0x35ad114503d27a5bull) << std::hex << fnv(list);
  EXPECT_EQ(fnv(page), 0x801fff7a68f946efull) << std::hex << fnv(page);
  // Outside the panel only the dimming acts: white would become 125.
  EXPECT_EQ(list[5], 0xFF000000u | (uint32_t)(5 * 125 / 255) << 16 | (uint32_t)(128 * 125 / 255) << 8);
  varn_runtime_ui_destroy(ui);
}

TEST(RuntimeUiRender, DimmingOfAWhitePictureAndNone) {
  VarnRuntimeUiItem it{"a", "S", "A", "", VARN_RUI_KIND_ACTION, 0, 0, 0, nullptr, 0, nullptr};
  VarnRuntimeUiDesc d{};
  d.items = &it;
  d.item_count = 1;
  VarnRuntimeUi *ui = varn_runtime_ui_create(&d);
  varn_runtime_ui_open(ui);
  std::vector<uint32_t> white((size_t)W * H, 0x00FFFFFFu);
  varn_runtime_ui_render_argb8888(ui, white.data(), W, H, W * 4);
  EXPECT_EQ(white[0], 0xFF7D7D7Du) << "255 x 125 / 255 per channel, alpha set";
  // With the dimming at 0 the colour must come through unchanged, but alpha is still set to 0xFF.
  varn_runtime_ui_set_backdrop(ui, 0.0f, 1.0f);
  std::vector<uint32_t> pic((size_t)W * H, 0x00123456u);
  varn_runtime_ui_render_argb8888(ui, pic.data(), W, H, W * 4);
  EXPECT_EQ(pic[0], 0xFF123456u);
  std::vector<uint32_t> untouched((size_t)W * H, 0x00123456u);
  // The pitch is one pixel short of a row. Alpha stays 0 too, which shows that the buffer was not
  // written at all.
  varn_runtime_ui_render_argb8888(ui, untouched.data(), W, H, W * 4 - 4);
  EXPECT_EQ(untouched[0], 0x00123456u) << "a short pitch draws nothing";
  varn_runtime_ui_destroy(ui);
}

TEST(RuntimeUiRender, TheRowWindowKeepsTheSelectionOnItsLastRow) {
  ManySections m;
  varn_runtime_ui_open(m.ui);
  // The menu was created without a theme, so the null name gives the palette it is drawn with.
  const LauncherTheme th = launcher_theme_by_name(nullptr);
  // Each channel is cut to a whole number, not rounded. The search compares exact colours, so this
  // has to agree with the renderer.
  const uint32_t bar = (uint32_t)(int)(th.control_hover.r * 255) << 16 | (uint32_t)(int)(th.control_hover.g * 255) << 8 |
                       (uint32_t)(int)(th.control_hover.b * 255);
  // Scale 2 at 480 lines: rows 30 pixels apart from y = 76 - 6, 11 rows shown.
  m.ui->section = 5;
  // Section 5 is inside the first window, so the bar is at 70 + 150 = 220.
  EXPECT_EQ(bar_row_y(render(m.ui), bar), 76 - 6 + 30 * 5);
  m.ui->section = 19;  // the window starts at 9: the selection is its last (11th) row
  EXPECT_EQ(bar_row_y(render(m.ui), bar), 76 - 6 + 30 * 10);
  // Section 10 is the last that fits without scrolling, so its bar is at 370, the same place as
  // for 19.
  m.ui->section = 10;
  EXPECT_EQ(bar_row_y(render(m.ui), bar), 76 - 6 + 30 * 10);
}

TEST(RuntimeUiRender, ScaleFollowsTheHeight) {
  ManySections m;
  varn_runtime_ui_open(m.ui);
  // The panel's outline starts at 6k from the top.
  const struct {
    int h, k;
  } cases[] = {{200, 1}, {448, 2}, {480, 2}, {672, 3}};
  const uint32_t outline = [] {
    const LauncherTheme t = launcher_theme_by_name(nullptr);
    return (uint32_t)(int)(t.highlight.r * 255) << 16 | (uint32_t)(int)(t.highlight.g * 255) << 8 |
           (uint32_t)(int)(t.highlight.b * 255);
  }();
  for (const auto &c : cases) {
    std::vector<uint32_t> px = render(m.ui, W, c.h);
    // The scan down the middle column stops at the first outline pixel. A missing outline leaves
    // -1 and fails the comparison.
    int top = -1;
    for (int y = 0; y < c.h && top < 0; y++)
      if ((px[(size_t)y * W + W / 2] & 0xFFFFFF) == outline) top = y;
    EXPECT_EQ(top, 6 * c.k) << c.h;
  }
}

TEST(RuntimeUiRender, ToastLinesAndClosedMenu) {
  VarnRuntimeUi *ui = game_menu();
  std::string body;
  // Ten lines are more than the box has room for, so its height is at the cap: 12 + 144 = 156 rows
  // from y = 8, ending on row 163.
  for (int i = 0; i < 10; i++) body += "line " + std::to_string(i) + "\n";
  varn_runtime_ui_set_toast(ui, "Title", body.c_str());
  ASSERT_EQ(varn_runtime_ui_toast_visible(ui), 1);
  const std::vector<uint32_t> px = render(ui);
  // The box is 6k + 9k x 8 lines high from y = 4k (k = 2): its bottom outline row is 163.
  const uint32_t panel_left = px[(size_t)163 * W + W / 2] & 0xFFFFFF;
  // This must name the theme that game_menu uses, or the outline colour would not match.
  const LauncherTheme th = launcher_theme_by_name("psx");
  const uint32_t hl = (uint32_t)(int)(th.highlight.r * 255) << 16 | (uint32_t)(int)(th.highlight.g * 255) << 8 |
                      (uint32_t)(int)(th.highlight.b * 255);
  EXPECT_EQ(panel_left, hl);
  EXPECT_NE(px[(size_t)164 * W + W / 2] & 0xFFFFFF, hl);
  EXPECT_EQ(px[(size_t)300 * W + 5], backdrop()[(size_t)300 * W + 5]) << "closed: no dimming";
  varn_runtime_ui_destroy(ui);
}

TEST(RuntimeUiRender, LowerCaseIsCapitalsAndUnknownsAreTheSubstitute) {
  // Only the label differs between two calls, so equal checksums mean that the labels were drawn
  // alike.
  auto text_picture = [](const char *label) {
    VarnRuntimeUiItem it{"a", "S", label, "", VARN_RUI_KIND_ACTION, 0, 0, 0, nullptr, 0, nullptr};
    VarnRuntimeUiDesc d{};
    d.items = &it;
    d.item_count = 1;
    VarnRuntimeUi *ui = varn_runtime_ui_create(&d);
    varn_runtime_ui_open(ui);
    varn_runtime_ui_enter_section(ui, 0);
    std::vector<uint32_t> px = render(ui);
    varn_runtime_ui_destroy(ui);
    return fnv(px);
  };
  EXPECT_EQ(text_picture("abc"), text_picture("ABC"));
  EXPECT_EQ(text_picture("@"), text_picture("$"));
  EXPECT_EQ(text_picture("~"), text_picture("$"));
  EXPECT_NE(text_picture("?"), text_picture("$")) << "the question mark has its own glyph";
  // The two bytes are one accented letter in UTF-8. A hex escape runs on for as long as hex digits
  // follow; Z is none, but a letter from A to F in its place would become part of the escape.
  EXPECT_EQ(text_picture("A\xC3\xA9Z"), text_picture("AZ")) << "UTF-8 bytes are skipped without gaps";
}

TEST(RuntimeUiTheme, PaletteNames) {
  // Compares only the red of the background, which is enough to tell the palettes apart only where
  // that channel differs.
  auto bg = [](const char *n) { return launcher_theme_by_name(n).bg.r; };
  // Case is ignored, and a longer name such as "genesis" is accepted by its beginning. "g" and
  // "N6" are too short to match a palette and get the default, the same as a null name.
  const struct {
    const char *name, *same_as;
  } cases[] = {{"gbx", "gb"},   {"genesis", "ge"}, {"PS2", "psx"}, {"g", nullptr},
               {"N6", nullptr}, {"n64", "N64"},    {"GBA", "gba"}, {"gbc", "GBC"}};
  for (const auto &c : cases) EXPECT_EQ(bg(c.name), bg(c.same_as)) << c.name;
  EXPECT_FLOAT_EQ(launcher_theme_by_name("psx").accent.b, 1.0f);
  EXPECT_FLOAT_EQ(launcher_theme_by_name("nds").on_accent.r, 0.020f);
  EXPECT_EQ(launcher_theme_by_name(nullptr).scanlines, 1);
  EXPECT_EQ(launcher_theme_by_name("psx").scanlines, 0);
  EXPECT_FLOAT_EQ(launcher_theme_by_name("nes").row_height, 44.0f);
}
