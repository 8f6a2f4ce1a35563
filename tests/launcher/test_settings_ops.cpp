// The settings operations: each cycle walked from the values at its edges, the labels,
// the quality presets turning Custom, and restoring the defaults with the repairs and the
// user's files kept.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings_ops.h"

namespace {

// A model on the heap, initialised as a PlayStation game with no settings passed in. Tests set
// fields after this constructor has run, so the initialisation can't alter the values they start
// from.
struct Settings {
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  Settings() {
    VarnLauncherCGameInfo g{};
    g.system_name = "PLAYSTATION";
    g.vsync_offered = g.fmv_filter_offered = g.rewind_offered = g.scanlines_offered = 1;
    launcher_model_init(m.get(), nullptr, &g, nullptr);
  }
  VarnLauncherCSettings &s() { return m->settings; }
};

int32_t apply_tier(int32_t tier, VarnLauncherCSettings *s) {
  s->antialiasing = tier * 2;
  s->supersampling = tier;
  return 1;
}

}  // namespace

// Each row: the member, a value before, the cycle, the value after.
TEST(LauncherSettingsOps, CycleTable) {
  using Cycle = void (*)(LauncherModel *);
  // The pointer to member lets one loop set and check different fields. Captureless lambdas
  // convert to the plain `Cycle` pointer, which adapts operations that take an extra argument,
  // such as the volume step. Values between two steps move up to the next one: width 1000 goes to
  // 1280, rewind depth 75 to 100 and interval 12 to 15.
  const struct {
    const char *what;
    int32_t VarnLauncherCSettings::*member;
    int32_t before;
    Cycle cycle;
    int32_t after;
  } cases[] = {
      {"scale 5 -> 6", &VarnLauncherCSettings::window_scale, 5, [](LauncherModel *m) { launcher_model_cycle_scale(m); }, 6},
      {"scale 6 -> 1", &VarnLauncherCSettings::window_scale, 6, [](LauncherModel *m) { launcher_model_cycle_scale(m); }, 1},
      {"width 1920 -> 960", &VarnLauncherCSettings::window_width, 1920,
       [](LauncherModel *m) { launcher_model_cycle_window_size(m); }, 960},
      {"width 1000 -> 1280", &VarnLauncherCSettings::window_width, 1000,
       [](LauncherModel *m) { launcher_model_cycle_window_size(m); }, 1280},
      {"vsync on -> off", &VarnLauncherCSettings::vsync, 1, launcher_model_cycle_vsync, 2},
      {"vsync adaptive -> on", &VarnLauncherCSettings::vsync, 3, launcher_model_cycle_vsync, 1},
      {"vsync 7 -> off", &VarnLauncherCSettings::vsync, 7, launcher_model_cycle_vsync, 2},
      {"supersampling 0 -> 2", &VarnLauncherCSettings::supersampling, 0, launcher_model_cycle_supersampling, 2},
      {"supersampling 4 -> 1", &VarnLauncherCSettings::supersampling, 4, launcher_model_cycle_supersampling, 1},
      {"supersampling -3 -> 2", &VarnLauncherCSettings::supersampling, -3, launcher_model_cycle_supersampling, 2},
      {"aa 1 -> 0", &VarnLauncherCSettings::antialiasing, 1, launcher_model_cycle_aa, 0},
      {"aa 4 -> 8", &VarnLauncherCSettings::antialiasing, 4, launcher_model_cycle_aa, 8},
      {"aa 8 -> 0", &VarnLauncherCSettings::antialiasing, 8, launcher_model_cycle_aa, 0},
      {"movie filter 4 -> 1", &VarnLauncherCSettings::fmv_filter, 4, launcher_model_cycle_fmv_filter, 1},
      {"interp fps 0 -> 90", &VarnLauncherCSettings::frame_interpolation_fps, 0,
       [](LauncherModel *m) { launcher_model_cycle_interp_fps(m); }, 90},
      {"interp fps 240 -> 0", &VarnLauncherCSettings::frame_interpolation_fps, 240,
       [](LauncherModel *m) { launcher_model_cycle_interp_fps(m); }, 0},
      {"fullscreen 2 -> 0", &VarnLauncherCSettings::fullscreen, 2,
       [](LauncherModel *m) { launcher_model_cycle_fullscreen(m); }, 0},
      {"frequency 22050 -> 32000", &VarnLauncherCSettings::frequency, 22050, launcher_model_cycle_freq, 32000},
      {"frequency 48000 -> 32040", &VarnLauncherCSettings::frequency, 48000, launcher_model_cycle_freq, 32040},
      {"frequency 32040 -> 32000", &VarnLauncherCSettings::frequency, 32040, launcher_model_cycle_freq, 32000},
      {"rewind depth 200 -> 50", &VarnLauncherCSettings::rewind_depth, 200, launcher_model_cycle_rewind_depth, 50},
      {"rewind depth 75 -> 100", &VarnLauncherCSettings::rewind_depth, 75, launcher_model_cycle_rewind_depth, 100},
      {"rewind interval 12 -> 15", &VarnLauncherCSettings::rewind_interval, 12, launcher_model_cycle_rewind_interval,
       15},
      {"rewind interval 15 -> 1", &VarnLauncherCSettings::rewind_interval, 15, launcher_model_cycle_rewind_interval,
       1},
      {"deadzone 23 -> 25", &VarnLauncherCSettings::rewind_interval, 0, [](LauncherModel *m) {
         // A pointer to member can't name a single array element, so the result is carried in
         // rewind_interval, which this row doesn't otherwise use. The returned 25 plus 100 times
         // the second deadzone, also 25, gives 2525, so one number checks both.
         m->settings.deadzone[0] = 23;
         m->settings.rewind_interval = launcher_model_cycle_deadzone_pct(m) + 100 * m->settings.deadzone[1];
       }, 2525},
      {"deadzone 80 -> 0", &VarnLauncherCSettings::rewind_interval, 0, [](LauncherModel *m) {
         // 80 is the wrap case. Only the returned percentage is stored in the borrowed field, so
         // the expected value is a plain 0.
         m->settings.deadzone[0] = 80;
         m->settings.rewind_interval = launcher_model_cycle_deadzone_pct(m);
       }, 0},
      {"volume 10 - 30 -> 0", &VarnLauncherCSettings::volume, 10,
       [](LauncherModel *m) { launcher_model_volume_delta(m, -30); }, 0},
      {"volume 90 + 30 -> 100", &VarnLauncherCSettings::volume, 90,
       [](LauncherModel *m) { launcher_model_volume_delta(m, 30); }, 100},
      {"scanlines on at strength 0 -> 50", &VarnLauncherCSettings::scanline_strength, 0,
       launcher_model_toggle_scanlines, 50},
      {"scanlines on at strength 30 keeps 30", &VarnLauncherCSettings::scanline_strength, 30,
       launcher_model_toggle_scanlines, 30},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A new model for every row keeps one cycle's side effects out of the next.
    Settings t;
    t.s().*c.member = c.before;
    c.cycle(t.m.get());
    EXPECT_EQ(t.s().*c.member, c.after);
  }
}

TEST(LauncherSettingsOps, Labels) {
  Settings t;
  t.s().window_width = 1600;
  // The height follows from the width and the aspect, with the fraction dropped. For 1600 that is
  // 1600 * 3 / 4 = 1200, then 1600 * 9 / 16 = 900, and 1600 * 9 / 21 = 685.7, shown as 685.
  t.s().aspect_ratio = 0;
  EXPECT_STREQ(launcher_model_window_size_label(t.m.get()), "1600 \u00d7 1200");
  t.s().aspect_ratio = 1;
  EXPECT_STREQ(launcher_model_window_size_label(t.m.get()), "1600 \u00d7 900");
  t.s().aspect_ratio = 2;
  EXPECT_STREQ(launcher_model_window_size_label(t.m.get()), "1600 \u00d7 685");
  // Taken before the label at index 3 is built and compared after it: a single shared buffer would
  // make this pointer read "1920 × 822" by then.
  const char *at0 = launcher_model_window_size_label_at(t.m.get(), 0);
  EXPECT_STREQ(launcher_model_window_size_label_at(t.m.get(), 3), "1920 \u00d7 822");
  EXPECT_STREQ(at0, "960 \u00d7 411");  // the four stay valid together
  // 75 is not one of the offered depths, yet the label still shows a real step, 50. The interval
  // does the same below, where 0 is shown as 15.
  t.s().rewind_depth = 75;
  EXPECT_STREQ(launcher_model_rewind_depth_label(t.m.get()), "50");
  t.s().rewind_interval = 0;
  EXPECT_STREQ(launcher_model_rewind_interval_label(t.m.get()), "15");
  t.s().antialiasing = 4;
  EXPECT_STREQ(launcher_model_aa_label(t.m.get()), "4x");
  // An antialiasing value without a label of its own reads "On", so the card never shows a made-up
  // sample count.
  t.s().antialiasing = 9;
  EXPECT_STREQ(launcher_model_aa_label(t.m.get()), "On");
  t.s().vsync = 3;
  EXPECT_STREQ(launcher_model_vsync_label(t.m.get()), "Adaptive");
  t.s().deadzone[0] = 25;
  EXPECT_STREQ(launcher_model_deadzone_pct_label(t.m.get()), "25%");
  EXPECT_STREQ(launcher_model_audio_device_label(t.m.get()), "(system default)");
  // A null model is accepted here and gives the default filter's name.
  EXPECT_STREQ(launcher_model_fmv_filter_label(nullptr), "Bicubic");
  EXPECT_STREQ(launcher_model_quality_label(5), "Custom");
  // 5, Custom, is the last preset; past it the label is an empty string and not a null pointer.
  EXPECT_STREQ(launcher_model_quality_label(6), "");
}

TEST(LauncherSettingsOps, QualityTurnsCustomOnATrackedChangeOnly) {
  Settings t;
  t.m->quality_mask = 0xF;
  t.m->quality_apply = apply_tier;
  // Selecting a tier runs the callback as well as storing the preset, hence antialiasing 6 from 3
  // * 2.
  launcher_model_quality_select(t.m.get(), 3);
  EXPECT_EQ(t.s().quality_preset, 3);
  EXPECT_EQ(t.s().antialiasing, 6);
  t.s().window_scale = 5;  // not a quality member
  launcher_model_quality_track(t.m.get());
  EXPECT_EQ(t.s().quality_preset, 3);
  // This moves antialiasing away from the 6 that the tier set. The tracking call then finds the
  // difference and turns the preset to 5, while quality_last_tier still remembers 3.
  launcher_model_cycle_aa(t.m.get());
  launcher_model_quality_track(t.m.get());
  EXPECT_EQ(t.s().quality_preset, 5);
  EXPECT_EQ(t.s().quality_last_tier, 3);
}

TEST(LauncherSettingsOps, SkipPromptAndRestoreDefaults) {
  Settings t;
  launcher_model_request_restore_defaults(t.m.get());  // no defaults: no prompt
  EXPECT_FALSE(t.m->restore_prompt);
  t.s().run_ahead = 2;
  // Without defaults the restore itself does nothing either, so run_ahead keeps its 2 even when
  // the prompt is bypassed.
  launcher_model_restore_defaults(t.m.get());
  EXPECT_EQ(t.s().run_ahead, 2);

  t.m->defaults = VarnLauncherCSettings{};
  // The defaults are deliberately out of range in three fields, to show that a restore repairs
  // what it copies: run_ahead 7 becomes 4, rewind depth 0 becomes 50 and interval 30 becomes 15.
  // Volume 80 is valid and passes through unchanged.
  t.m->defaults.run_ahead = 7;
  t.m->defaults.rewind_depth = 0;
  t.m->defaults.rewind_interval = 30;
  t.m->defaults.volume = 80;
  std::strcpy(t.m->defaults.memcard_path[1], "/saves/card2.mcd");
  t.m->defaults_available = 1;
  // Both user paths differ from the defaults, so the checks further down can tell a replaced path
  // from a kept one.
  std::strcpy(t.s().bios_path, "/bios/mine.bin");
  std::strcpy(t.s().memcard_path[1], "/cards/two.mcd");
  // The request only raises the prompt. The restore call is what copies the defaults, and it also
  // lowers the prompt again.
  launcher_model_request_restore_defaults(t.m.get());
  EXPECT_TRUE(t.m->restore_prompt);
  launcher_model_restore_defaults(t.m.get());
  EXPECT_FALSE(t.m->restore_prompt);
  EXPECT_EQ(t.s().run_ahead, 4);
  EXPECT_EQ(t.s().rewind_depth, 50);
  EXPECT_EQ(t.s().rewind_interval, 15);
  EXPECT_EQ(t.s().volume, 80);
  // The whole record is the defaults image: its BIOS (the built-in one) and card paths too.
  EXPECT_STREQ(t.s().bios_path, "");
  EXPECT_STREQ(t.s().memcard_path[1], "/saves/card2.mcd");

  t.s().skip_launcher = 1;
  launcher_model_request_skip_toggle(t.m.get());  // on: off at once
  EXPECT_EQ(t.s().skip_launcher, 0);
  EXPECT_FALSE(t.m->skip_prompt);
  launcher_model_request_skip_toggle(t.m.get());  // off: asks first
  EXPECT_TRUE(t.m->skip_prompt);
  // Turning the skip on takes effect only through this confirmation; the request before it just
  // raised the prompt.
  launcher_model_skip_confirm(t.m.get());
  EXPECT_EQ(t.s().skip_launcher, 1);
}

TEST(LauncherSettingsOps, ViewModeAndAspect) {
  Settings t;
  t.m->widescreen_offered = t.m->adaptive_view_offered = 1;
  std::string seen;
  // Three steps go once round the modes and end at Native. The fixed and adaptive steps both
  // appear because both were offered above.
  for (int i = 0; i < 3; i++) {
    launcher_model_cycle_view_mode(t.m.get());
    seen += std::string(launcher_model_view_mode_label(t.m.get())) + ";";
  }
  EXPECT_EQ(seen, "16:9 fixed;Adaptive;Native;");
  // Only 21:9 offered: the aspect alternates 0 and 2.
  Settings u;
  // Bit n of the mask offers aspect n, so 4 (bit 2) offers aspect 2. Aspect 0 needs no bit, and
  // aspect 1 is skipped: 0 -> 2 -> 0 -> 2 -> 0.
  u.m->aspect_mask = 4;
  std::string steps;
  for (int i = 0; i < 4; i++) {
    launcher_model_cycle_aspect(u.m.get());
    steps += std::to_string(u.s().aspect_ratio);
  }
  EXPECT_EQ(steps, "2020");
  u.m->adaptive_view_offered = 1;
  // The four steps ended at 0, so a cycle that still worked would move to 2 here. Both flags are
  // set because the hold applies to adaptive view in fullscreen.
  u.s().adaptive_view = 1;
  u.s().fullscreen = 1;
  launcher_model_cycle_aspect(u.m.get());
  EXPECT_EQ(u.s().aspect_ratio, 0);  // unchanged while adaptive and fullscreen
}

TEST(LauncherSettingsOps, RendererChoices) {
  static const char *const kIds[] = {"soft", "gl", "vk"};
  // The empty middle label is there to exercise the fallback to the identifier "gl".
  static const char *const kLabels[] = {"Software", "", "Vulkan"};
  Settings t;
  t.m->renderer_offered = t.m->shader_offered = 1;
  t.m->renderer_ids = kIds;
  t.m->renderer_labels = kLabels;
  t.m->renderer_count = 3;
  // An index past the end is clamped to the last of the three entries, so 9 selects 2. An unknown
  // identifier, tried next, changes nothing instead.
  launcher_model_set_renderer(t.m.get(), 9);
  EXPECT_EQ(t.s().renderer_index, 2);
  EXPECT_STREQ(launcher_model_renderer_id(t.m.get()), "vk");
  launcher_model_set_renderer_id(t.m.get(), "metal");  // not in the list: unchanged
  EXPECT_EQ(t.s().renderer_index, 2);
  // From the last entry the toggle wraps to the first, and renderer_id is updated along with the
  // index.
  launcher_model_toggle_renderer(t.m.get());
  EXPECT_STREQ(t.s().renderer_id, "soft");
  EXPECT_STREQ(launcher_model_renderer_label_at(t.m.get(), 1), "gl");  // empty label: the identifier
  // Choosing a shader also switches the renderer: it was "soft" after the toggle, and the preset
  // moves it to "gl" with output method 2.
  launcher_model_set_shader_path(t.m.get(), "/shaders/crt.slangp");
  EXPECT_EQ(t.s().output_method, 2);
  EXPECT_STREQ(t.s().renderer_id, "gl");
  // A long identifier is stored cut to 63 characters.
  static const std::string kLong(80, 'r');
  // Holds a pointer into `kLong`; both are static, so the identifier stays valid for as long as
  // the model refers to it.
  static const char *const kLongIds[] = {kLong.c_str()};
  t.m->renderer_ids = kLongIds;
  // The labels are optional: with a null table, selecting by index still works from the
  // identifiers alone.
  t.m->renderer_labels = nullptr;
  t.m->renderer_count = 1;
  launcher_model_set_renderer(t.m.get(), 0);
  EXPECT_EQ(std::strlen(t.s().renderer_id), 63u);
}
