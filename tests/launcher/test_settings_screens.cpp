// The settings screens' own rules: the shader-preset scan over a preset tree and the
// names it gives, left elision measured with a real ImGui font, the hotkeys panel's
// offered set and columns, the internal-resolution list operations the display card
// draws, the call-to-action button and the BIOS picker's request.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/model/launcher_controller_sources.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings_ops.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/ui/launcher_settings.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

void touch(const std::string &path) {
  fs::create_directories(fs::path(path).parent_path());
  psx_test_write_file(path, "void main() {}\n");
}

}  // namespace

TEST(ShaderPresets, ScanKeepsVisibleShadersSortedByName) {
  TempDir dir;
  const std::string root = dir.file("shaders");
  for (const char *f : {"crt.glsl", "crt.glslp", "crt/royale_fast.glslp", "my-shader_v2.glsl", "LOUD.GLSLP",
                        "_work/hidden.glslp", ".git/x.glsl", "_base.glslp", "notes.txt", "deep/inner/sharpBilinear.glsl"})
    touch(root + "/" + f);
  const std::vector<ShaderPresetEntry> found = launcher_shader_presets_scan(root);
  std::vector<std::string> names;
  for (const ShaderPresetEntry &e : found) names.push_back(e.name);
  // Byte order: capitals first; crt.glsl and crt.glslp both kept under one name.
  EXPECT_EQ(names, (std::vector<std::string>{"Crt", "Crt", "Crt Royale Fast", "Deep Inner SharpBilinear", "LOUD",
                                             "My Shader V2"}));
  for (const ShaderPresetEntry &e : found) {
    EXPECT_EQ(e.path.rfind(root + "/", 0), 0u) << e.path;
    EXPECT_TRUE(fs::is_regular_file(e.path)) << e.path;
  }
  EXPECT_TRUE(launcher_shader_presets_scan(dir.file("missing")).empty());
}

TEST(ShaderPresets, NamesAndMatching) {
  const struct {
    const char *relative, *name;
  } kCases[] = {{"crt/royale_fast.glslp", "Crt Royale Fast"},
                {"my-shader_v2.glsl", "My Shader V2"},
                {"sub\\dir\\x.glsl", "Sub Dir X"},
                {"already CamelCase.glsl", "Already CamelCase"},
                {"v1.2/name.glslp", "V1.2 Name"}};
  for (const auto &c : kCases) EXPECT_EQ(launcher_shader_preset_name(c.relative), c.name) << c.relative;
  TempDir dir;
  touch(dir.file("a/x.glslp"));
  const std::string old = fs::current_path().string();
  fs::current_path(dir.path());
  EXPECT_TRUE(shader_path_matches(dir.file("a/x.glslp"), "a/x.glslp"));   // relative form
  EXPECT_TRUE(shader_path_matches(dir.file("a/x.glslp"), dir.file("a/../a/x.glslp").c_str()));
  EXPECT_FALSE(shader_path_matches(dir.file("a/x.glslp"), ""));
  EXPECT_FALSE(shader_path_matches(dir.file("a/x.glslp"), "a/gone.glslp"));
  fs::current_path(old);
}

namespace {

// An ImGui context with its default font, enough to measure text (no window, no GL).
struct Fonts : ::testing::Test {
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.Fonts->AddFontDefault();
    unsigned char *pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.DisplaySize = ImVec2(800, 600);
    io.IniFilename = nullptr;
    ImGui::NewFrame();
  }
  void TearDown() override {
    ImGui::EndFrame();
    ImGui::DestroyContext();
  }
  static float width(const std::string &s) { return ImGui::CalcTextSize(s.c_str()).x; }
};

}  // namespace

TEST_F(Fonts, ElideLeftKeepsTheLongestTailThatFits) {
  const std::string ellipsis = ImGui::GetFont()->FindGlyphNoFallback((ImWchar)0x2026) ? "\xE2\x80\xA6" : "...";
  const std::string path = "/home/user/games/psx/card1.mcd";  // 30 bytes
  ASSERT_EQ(path.size(), 30u);
  char out[64];
  // Wide enough: unchanged.
  EXPECT_STREQ(elide_left(path.c_str(), width(path), out, sizeof out), path.c_str());
  // Room for the ellipsis and exactly 12 characters: the last 12.
  const std::string twelve = ellipsis + path.substr(18);
  EXPECT_EQ(std::string(elide_left(path.c_str(), width(twelve), out, sizeof out)), twelve);
  // Narrower than the ellipsis and one character: the ellipsis alone.
  EXPECT_EQ(std::string(elide_left(path.c_str(), width(ellipsis + "d") - 1.0f, out, sizeof out)), ellipsis);
  // A one-byte text that does not fit, and a small buffer that cuts.
  EXPECT_EQ(std::string(elide_left("W", 0.5f, out, sizeof out)), ellipsis);
  char small[6];
  EXPECT_STREQ(elide_left(path.c_str(), 1000.0f, small, sizeof small), "/home");
}

TEST(Hotkeys, OfferedSetAndColumns) {
  std::unique_ptr<LauncherModel> m(new LauncherModel);
  VarnLauncherCGameInfo g{};
  g.system_name = "PLAYSTATION";
  launcher_model_init(m.get(), nullptr, &g, nullptr);
  EXPECT_EQ(panel_hotkeys_offered_mask(m.get()), 0x2C391u);
  m->solar_sensor_offered = 1;
  m->hotkey_extra = 1;
  // The solar hotkeys come between "FPS readout" (9) and "Rewind" (14).
  EXPECT_EQ(panel_hotkeys_offered_mask(m.get()), 0x2C391u | 0x3800u | 0x10000u);
  EXPECT_STREQ(launcher_hotkey_name(11), "Solar level up");
  EXPECT_STREQ(launcher_hotkey_name(14), "Rewind");
  EXPECT_STREQ(launcher_hotkey_name(18), "");
  m->profile = nullptr;
  m->solar_sensor_offered = m->hotkey_extra = 0;
  EXPECT_EQ(panel_hotkeys_offered_mask(m.get()), 0x7FFu);
  const struct {
    float width;
    int columns;
  } kCases[] = {{560, 2}, {900, 3}, {200, 1}, {279, 1}, {280, 1}, {1200, 3}, {0, 1}};
  for (const auto &c : kCases) EXPECT_EQ(panel_hotkeys_column_count(c.width), c.columns) << c.width;
}

TEST(DisplayControls, InternalResolutionList) {
  std::unique_ptr<LauncherModel> m(new LauncherModel);
  static const char *const kLabels[] = {"Native", "2x (480 lines)", "", "4x (960 lines)"};
  static const int32_t kValues[] = {1, 480, 720, 960};
  VarnLauncherCGameInfo g{};
  g.system_name = "PLAYSTATION";
  g.internal_resolution_offered = 1;
  g.internal_resolution_labels = kLabels;
  g.internal_resolution_values = kValues;
  g.internal_resolution_count = 4;
  g.internal_resolution_note = "note";
  VarnLauncherCSettings s{};
  s.internal_resolution = 480;
  launcher_model_init(m.get(), &s, &g, nullptr);
  EXPECT_TRUE(launcher_model_internal_resolution_offered(m.get()));
  EXPECT_EQ(launcher_model_internal_resolution_index(m.get()), 1);
  EXPECT_STREQ(launcher_model_internal_resolution_label(m.get()), "2x (480 lines)");
  launcher_model_set_internal_resolution(m.get(), 3);
  EXPECT_EQ(m->settings.internal_resolution, 960);
  launcher_model_set_internal_resolution(m.get(), 4);  // out of range: unchanged
  EXPECT_EQ(m->settings.internal_resolution, 960);
  m->settings.internal_resolution = 500;
  EXPECT_EQ(launcher_model_internal_resolution_index(m.get()), -1);
  EXPECT_STREQ(launcher_model_internal_resolution_label(m.get()), "");
  EXPECT_STREQ(launcher_model_internal_resolution_note(m.get()), "note");
  m->internal_resolution_offered = 0;
  EXPECT_EQ(launcher_model_internal_resolution_count(m.get()), 0);
  EXPECT_EQ(launcher_model_internal_resolution_note(m.get()), nullptr);
}

namespace {

// Frames of a window holding one call-to-action button, the pointer over it and the left
// button held on the frames `down` marks: whether any frame reported a press.
bool cta_pressed(bool enabled, const std::vector<bool> &down) {
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.Fonts->AddFontDefault();
  unsigned char *pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.DisplaySize = ImVec2(400, 200);
  bool pressed = false;
  for (bool held : down) {
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(100, 50);
    io.MouseDown[0] = held;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("cta", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(20, 30));
    pressed = neon_cta("##play", "PLAY", ImVec2(210, 46), enabled, true) || pressed;
    ImGui::End();
    ImGui::Render();
  }
  ImGui::DestroyContext();
  return pressed;
}

}  // namespace

TEST(CallToAction, PressedOnlyWhenEnabled) {
  const std::vector<bool> click = {false, false, true, true, false, false};
  EXPECT_TRUE(cta_pressed(true, click));
  EXPECT_FALSE(cta_pressed(false, click));
  EXPECT_FALSE(cta_pressed(true, {false, false, false}));  // hovering is not a press
}

TEST(BiosPicker, TitlePatternsAndCancel) {
  if (launcher_native_file_picker_available()) GTEST_SKIP() << "a desktop dialog program would ask";
  std::unique_ptr<LauncherModel> m(new LauncherModel);
  VarnLauncherCGameInfo g{};
  g.system_name = "PLAYSTATION";
  launcher_model_init(m.get(), nullptr, &g, nullptr);
  std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "kept.bin");
  // Without the game's list: the default title and the two image patterns.
  request_bios_picker(m.get(), "", false);
  ASSERT_TRUE(g_picker.open);
  EXPECT_EQ(g_picker.title, "Select BIOS file");
  EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
  EXPECT_EQ(g_picker.description, "BIOS image (.bin .rom)");
  builtin_picker_finish(nullptr);  // cancelled: nothing chosen, nothing checked
  EXPECT_FALSE(g_picker.open);
  EXPECT_STREQ(m->settings.bios_path, "kept.bin");
  // The game's list without a description.
  static const char *const kPatterns[] = {"*.BIN", nullptr, "*.img"};
  m->bios_picker_patterns = kPatterns;
  m->bios_picker_pattern_count = 3;
  m->bios_picker_description = nullptr;
  request_bios_picker(m.get(), "Select PlayStation BIOS", false);
  EXPECT_EQ(g_picker.title, "Select PlayStation BIOS");
  EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.BIN", "*.img"}));
  EXPECT_EQ(g_picker.description, "BIOS image");
  builtin_picker_finish(nullptr);
}
