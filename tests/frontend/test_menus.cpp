// The pause stack, the menu host's posted requests carried out by the pause service
// (quit, return to the launcher, restart with its exit codes, disc changes, the menu's
// own pause), the video settings' live and restart split with its saving, the disc menu
// over a two-disc roster, the settings entry points' accept and refuse texts, and the
// netplay start failure.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "runtime/audio/host_audio.h"
#include "runtime/config/game_options_values.h"
#include "runtime/config/user_settings.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/disc_tray.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/debug_hooks.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_osd_sdl.h"
#include "runtime/frontend/host_pause.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/netplay_glue.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/runtime_menu.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/frontend/mod_settings.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/platform/sdl/plat_sdl_render.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/state/netplay_config.h"
#include "runtime/state/savestate_slots.h"
#include "tests/frontend/program_tree.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

// A menu provider that records what the host asked of it.
struct FakeMenu {
  int open = 1;
  std::vector<int> set_open_calls;
  const PsxMenuHost *host = nullptr;
  std::function<void()> on_service;  // run each time the pause service asks whether it is open
} fake;

int fake_attach(void *, SDL_Window *, void *, const PsxMenuHost *host) {
  fake.host = host;
  return 1;
}
int fake_is_open(void *) {
  if (fake.on_service) fake.on_service();
  return fake.open;
}
void fake_set_open(void *, int open) {
  fake.set_open_calls.push_back(open);
  fake.open = open;
}
const PsxMenuProvider kFakeProvider = {1,       "fake", nullptr, fake_attach, nullptr, fake_is_open,
                                       fake_set_open, nullptr, nullptr};

const PsxMenuHost *attached_host() {
  if (!menu_host_attached()) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(menu_host_attach(&kFakeProvider, nullptr, nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxvarn: in-game menu ready (fake)\n");
  }
  return fake.host;
}

// Lets whatever notice or gauge a test showed expire, so the next test starts clean.
void expire_osd() {
  host_osd_set_clock([]() -> uint64_t { return UINT64_MAX / 2; });
  host_osd_needs_present();
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  host_osd_volume_image(&px, &w, &h);
  host_osd_present_done();
  host_osd_set_clock(nullptr);
}

}  // namespace

TEST(PauseStack, EightPausesHoldTheNinthIsRefused) {
  ASSERT_EQ(psx_host_pause_depth(), 0);
  psx_host_pause_pop();  // nothing held: nothing happens
  EXPECT_EQ(psx_host_pause_depth(), 0);
  EXPECT_EQ(psx_host_pause_reason(), nullptr);
  ASSERT_EQ(psx_host_pause_push(nullptr), 1);
  EXPECT_STREQ(psx_host_pause_reason(), "host");
  for (int i = 1; i < kHostPauseMax; i++) ASSERT_EQ(psx_host_pause_push("debug"), 1);
  EXPECT_EQ(psx_host_pause_push("ninth"), 0);
  EXPECT_EQ(psx_host_pause_depth(), 8);
  EXPECT_STREQ(psx_host_pause_reason(), "debug");
  while (psx_host_pause_depth()) psx_host_pause_pop();
  psx_host_pause_set_refuse_probe([] { return 1; });
  EXPECT_EQ(psx_host_pause_push("host"), 0);
  psx_host_pause_set_refuse_probe(nullptr);
  host_pause_loop();  // nothing held: returns at once
}

TEST(MenuHost, LiveAndRestartBitsPerField) {
  struct Case {
    int32_t PsxHostVideoSettings::*field;
    uint32_t live, restart;
  };
  const Case cases[] = {
      {&PsxHostVideoSettings::fullscreen, 1u << 0, 0},
      {&PsxHostVideoSettings::texture_filter, 1u << 1, 0},
      {&PsxHostVideoSettings::fmv_filter, 1u << 2, 0},
      {&PsxHostVideoSettings::scanlines, 1u << 3, 0},
      {&PsxHostVideoSettings::scanline_strength, 1u << 3, 0},
      {&PsxHostVideoSettings::antialiasing, 1u << 4, 0},
      {&PsxHostVideoSettings::dynamic_resolution, 1u << 5, 0},
      {&PsxHostVideoSettings::frame_generation, 1u << 6, 0},
      {&PsxHostVideoSettings::renderer, 0, 1u << 0},
      {&PsxHostVideoSettings::internal_resolution, 0, 1u << 1},
      {&PsxHostVideoSettings::supersampling, 0, 1u << 1},
      {&PsxHostVideoSettings::render_thread, 0, 1u << 2},
      {&PsxHostVideoSettings::present_thread, 0, 1u << 2},
  };
  const PsxHostVideoSettings a{};
  for (const Case &c : cases) {
    PsxHostVideoSettings b = a;
    b.*c.field = 1;
    EXPECT_EQ(psx_host_video_live_changes(&a, &b), c.live);
    EXPECT_EQ(psx_host_video_restart_bits(&a, &b), c.restart);
  }
  EXPECT_EQ(psx_host_video_live_changes(&a, nullptr), 0u);
  EXPECT_EQ(psx_host_video_restart_bits(nullptr, &a), 0u);
}

TEST(MenuHost, VideoApplyAsksForARestartOnlyAwayFromTheBootValue) {
  const PsxMenuHost *host = attached_host();
  mh_refresh_snapshot();
  PsxHostVideoSettings now{};
  host->video_get(&now);
  PsxHostVideoSettings v = now;
  v.scanline_strength = now.scanline_strength == 30 ? 40 : 30;
  EXPECT_EQ(host->video_apply(&v), 0u) << "live";
  v = now;
  v.renderer = now.renderer == 1 ? 0 : 1;
  EXPECT_EQ(host->video_apply(&v), 1u);
  EXPECT_EQ(host->video_apply(&now), 0u) << "back to the boot value";
  menu_host_take_posts();  // nothing of this reaches the service
}

TEST(MenuHost, AppliedSettingsAreSavedUnlessTheFileIsBroken) {
  TempDir t;
  const std::string path = t.file("settings.toml");
  psx_test_write_file(path, "[video]\nwindow_width = 1600\n");
  menu_host_set_settings_path(path);
  PsxHostVideoSettings v{};
  psx_video_current(&v);
  const float strength = menu_host_video_scanline_strength();
  v.scanlines = 1;
  v.scanline_strength = 150;  // out of range: the switch applies, the strength stays
  psx_video_apply_live(&v);
  EXPECT_EQ(menu_host_video_scanlines(), 1);
  EXPECT_EQ(menu_host_video_scanline_strength(), strength);
  PSXVarnV4::UserSettings u = PSXVarnV4::load_user_settings(path);
  EXPECT_TRUE(u.has_scanlines && u.scanlines);
  EXPECT_EQ(u.window_width, 1600) << "the rest of the file stays";

  const std::string broken = "[video\nscanlines = nope\n";
  psx_test_write_file(path, broken);
  v.scanlines = 0;
  testing::internal::CaptureStderr();
  psx_video_apply_live(&v);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("does not read as TOML"), std::string::npos);
  EXPECT_EQ(menu_host_video_scanlines(), 0) << "applied to the session all the same";
  const std::vector<uint8_t> kept = psx_test_read_file(path);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), broken) << "the user's broken file is left for them to fix";
  menu_host_set_settings_path({});
}

TEST(MenuHost, TheMenusOwnPauseIsPushedOnceAndPoppedOnClose) {
  const PsxMenuHost *host = attached_host();
  fake.open = 1;
  ASSERT_EQ(host->set_paused(1), 1);
  host_pause_service();
  host_pause_service();
  EXPECT_EQ(psx_host_pause_depth(), 1);
  EXPECT_STREQ(psx_host_pause_reason(), "overlay");
  fake.open = 0;
  host_pause_service();
  EXPECT_EQ(psx_host_pause_depth(), 0);
  host->set_paused(0);
}

TEST(MenuHost, ReturnToTheLauncherEndsTheSessionOnItsPath) {
  const PsxMenuHost *host = attached_host();
  fake.open = 1;
  fake.set_open_calls.clear();
  host->set_paused(1);
  psx_host_pause_push("keep");  // the loop leaves once the return is asked for
  host->request_exit(1);
  testing::internal::CaptureStdout();
  host_pause_loop();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxvarn: in-game menu -> frontend loop\n");
  EXPECT_EQ(fake.set_open_calls, std::vector<int>{0});
  EXPECT_EQ(session_run_netplay_from_lobby(), 1);
  EXPECT_EQ(psx_return_to_lobby_requested(), 1);
  EXPECT_EQ(psx_host_pause_depth(), 1) << "only the menu's own pause is dropped";
  psx_host_pause_pop();
  psx_clear_return_to_lobby();
  session_run_set_netplay_from_lobby(0);
}

// While a pause holds the guest the audio device stands still (it would play the ring dry
// and count underruns); afterwards it plays again, from a fresh sync and without a fade-in.
TEST(MenuHost, ThePauseLoopHoldsTheAudioDevice) {
  attached_host();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  HostAudioSetup setup;
  host_audio_start(setup);
  HostAudioStats stats;
  host_audio_stats(&stats);
  ASSERT_NE(stats.device, 0u) << "the dummy driver opens a device";
  ASSERT_EQ(SDL_GetAudioDeviceStatus(stats.device), SDL_AUDIO_PLAYING);
  host_audio_set_fadein(HOST_AUDIO_FADE_FRAMES);
  fake.open = 0;
  std::vector<SDL_AudioStatus> during;
  fake.on_service = [&] {
    during.push_back(SDL_GetAudioDeviceStatus(stats.device));
    psx_host_pause_pop();  // one turn is enough
  };
  ASSERT_EQ(psx_host_pause_push("test"), 1);
  host_pause_loop();
  fake.on_service = nullptr;
  EXPECT_EQ(during, std::vector<SDL_AudioStatus>{SDL_AUDIO_PAUSED});
  EXPECT_EQ(SDL_GetAudioDeviceStatus(stats.device), SDL_AUDIO_PLAYING);
  EXPECT_EQ(host_audio_fadein_left(), 0) << "sound picks up where it stood";
  host_audio_stop();
  unsetenv("SDL_AUDIODRIVER");
  fake.open = 1;
}

TEST(MenuHostDeathTest, QuitAndUnknownKindsEndWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int kind : {0, 7, -1}) {
    EXPECT_EXIT(
        {
          attached_host()->request_exit(kind);
          host_pause_service();
          std::exit(3);
        },
        testing::ExitedWithCode(0), "")
        << kind;
  }
}

// The restart saves the game's options before the exec (the exit handlers never run
// after it), starts the program again, and a restart that cannot start ends with 1.
TEST(MenuHostDeathTest, RestartSavesOptionsAndAFailedRelaunchEndsWithOne) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's folder
  TempDir t;
  const std::string values = t.file("options.values");
  const uint32_t addr = 0x80010000u;
  const uint8_t size = 1;
  ASSERT_EQ(game_options_configure(values.c_str(), &addr, &size, nullptr, nullptr, nullptr, 1), 1);
  game_options_set_ram_reader([](uint32_t) -> uint32_t { return 5; });
  EXPECT_EXIT(
      {
        host_pause_set_args(0, nullptr);
        attached_host()->request_exit(2);
        host_pause_service();
        std::exit(3);
      },
      testing::ExitedWithCode(1), "psxvarn: relaunching\npsxvarn: relaunch failed \\(");
  EXPECT_TRUE(std::filesystem::exists(values)) << "saved before the relaunch";
  std::filesystem::remove(values);

  // The program's own image starts again with the arguments given: here the test program,
  // asked to run no test, which ends with 0.
  static std::string self = psx_test_build_dir() + "/tests/frontend/test_frontend";
  static std::string filter = "--gtest_filter=NoSuch.Test";
  static char *args[] = {self.data(), filter.data(), nullptr};
  EXPECT_EXIT(
      {
        host_pause_set_args(2, args);
        attached_host()->request_exit(2);
        host_pause_service();
        std::exit(3);
      },
      testing::ExitedWithCode(0), "psxvarn: relaunching");
  EXPECT_TRUE(std::filesystem::exists(values)) << "saved although no exit handler runs after the exec";
  game_options_set_ram_reader(nullptr);
}

TEST(MenuHost, DebugJsonNamesTheProviderAndItsState) {
  attached_host();
  fake.open = 1;
  psx_host_set_ui_capture(1);  // as the pause service sets it while the menu is open
  mh_refresh_snapshot();
  char json[512];
  const int n = psx_debug_menu_host_json(json, sizeof json);
  EXPECT_EQ(n, (int)std::strlen(json));
  EXPECT_EQ(std::string(json).rfind("\"provider\":\"fake\",\"attached\":1,\"default_selection\":0,\"open\":1,"
                                    "\"paused\":0,\"pause_depth\":0,\"ui_capture\":1,\"netplay\":0,",
                                    0),
            0u)
      << json;
  EXPECT_NE(std::string(json).find(",\"disc_count\":"), std::string::npos);
  fake.open = 0;
  psx_host_set_ui_capture(0);
}

TEST(MenuHost, DiscRequestsOutsideTheRosterAreRefused) {
  const PsxMenuHost *host = attached_host();
  EXPECT_EQ(host->disc_insert(0), -1);
  EXPECT_EQ(host->disc_insert(3), -1);
}

// The menu's mod changes wait for the pause service, in the order posted; an option's is
// answered with whether the running mod can take it at once (no plan here: it cannot).
TEST(MenuHost, ModChangesArePostedInOrder) {
  const PsxMenuHost *host = attached_host();
  menu_host_take_posts();
  EXPECT_EQ(host->mod_set(nullptr, "f", nullptr, "true"), 0);
  EXPECT_EQ(host->mod_set("m", nullptr, "o", "1"), 0);
  EXPECT_EQ(host->mod_set("m", "f", "o", nullptr), 0);
  EXPECT_EQ(host->mod_set("m", "f", nullptr, "true"), 0) << "a switch is never live";
  EXPECT_EQ(host->mod_set("m", "f", "o", "near"), 0) << "no running plan takes it";
  const MenuHostPosts posts = menu_host_take_posts();
  ASSERT_EQ(posts.mods.size(), 2u) << "the refused three are not posted";
  EXPECT_FALSE(posts.mods[0].has_option);
  EXPECT_EQ(posts.mods[0].value, "true");
  EXPECT_TRUE(posts.mods[1].has_option);
  EXPECT_EQ(posts.mods[1].package + "/" + posts.mods[1].feature + " " + posts.mods[1].option + "=" + posts.mods[1].value,
            "m/f o=near");
  EXPECT_TRUE(menu_host_take_posts().mods.empty()) << "taken once";
}

// Two discs of a session, the second mounted.
class DiscMenu : public testing::Test {
 protected:
  TempDir t;
  std::string discs[2];
  void SetUp() override {
    for (int i = 0; i < 2; i++) {
      discs[i] = t.file(i ? "GAME (Disc 2).bin" : "GAME (Disc 1).bin");
      DiscManifest m;
      psx_test_build_disc({"image", discs[i], "--no-samples"}, &m);
    }
    ASSERT_EQ(session_activate_bios(psx_test_sample_bios(), psx_test_build_dir()), 1);
    SessionSetup setup;
    setup.disc = discs[1];
    setup.roster = {discs[0], discs[1]};
    setup.memcard_folder = t.path();
    testing::internal::CaptureStdout();
    ASSERT_EQ(session_set_up(setup, nullptr), 1);
    testing::internal::GetCapturedStdout();
    psx_runtime_menu_init();
  }
};

TEST_F(DiscMenu, ChoosesAndInsertsTheOtherDisc) {
  ASSERT_EQ(psx_runtime_menu_open(), 1);
  EXPECT_STREQ(psx_runtime_menu_subtitle(), "Mounted: Disc 2");
  EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
  savestate_configure(t.path().c_str(), 1, 0x80010000u, "openbios", 0);
  char slot[1024];
  ASSERT_EQ(savestate_slot_path(0, slot, sizeof slot), 1);
  ASSERT_EQ(std::string(slot).find("_disc1"), std::string::npos) << slot;
  EXPECT_EQ(psx_runtime_menu_select_disc(0), 0);
  EXPECT_EQ(psx_runtime_menu_select_disc(3), 0);
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 1);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(px[0], 0xFF070A0Du) << "the menu's fill, dimmed behind its panel";
  psx_runtime_menu_input(6, 0);  // into the Disc section
  psx_runtime_menu_input(4, 0);  // left: disc 1
  EXPECT_EQ(psx_runtime_menu_selected_disc(), 1);
  psx_runtime_menu_input(3, 0);  // down to "Insert disc and resume"
  testing::internal::CaptureStdout();
  psx_runtime_menu_input(6, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(psx_runtime_menu_is_open(), 0);
  EXPECT_EQ(psx_disc_tray_mounted_disc(), 1);
  EXPECT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 0);
  ASSERT_EQ(savestate_slot_path(0, slot, sizeof slot), 1);
  EXPECT_NE(std::string(slot).find("_disc1"), std::string::npos) << "the slots are the mounted disc's: " << slot;

  ASSERT_EQ(psx_runtime_menu_open(), 1);  // Game > Resume closes without a change
  psx_runtime_menu_input(3, 0);
  psx_runtime_menu_input(6, 0);
  psx_runtime_menu_input(6, 0);
  EXPECT_EQ(psx_runtime_menu_is_open(), 0);
  EXPECT_EQ(psx_disc_tray_mounted_disc(), 1);

  psx_runtime_menu_set_fallback_enabled(0);  // an OpenGL menu attached
  EXPECT_EQ(psx_runtime_menu_open(), 0);
  psx_runtime_menu_set_fallback_enabled(1);
}

TEST_F(DiscMenu, ADiscThatDoesNotOpenKeepsTheMenuOpen) {
  std::filesystem::remove(discs[0]);
  ASSERT_EQ(psx_runtime_menu_open(), 1);
  ASSERT_EQ(psx_runtime_menu_select_disc(1), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(psx_runtime_menu_insert(), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(psx_runtime_menu_is_open(), 1);
  EXPECT_STREQ(psx_runtime_menu_status(), "Could not open that disc. Check its image files and try again.");

  // The in-game menu's request for the same disc: a notice, and the menu opens again.
  const PsxMenuHost *host = attached_host();
  fake.open = 0;
  fake.set_open_calls.clear();
  ASSERT_EQ(host->disc_insert(1), 0);
  testing::internal::CaptureStdout();
  host_pause_service();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxvarn: in-game menu disc 1 -> 4\n");
  EXPECT_EQ(fake.set_open_calls, std::vector<int>{1});
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  EXPECT_EQ(host_osd_image(&px, &w, &h), 1);
  EXPECT_EQ(w, 16 * 47 + 8) << "\"Disc unavailable. Check files and choose again.\"";
  fake.open = 0;
  psx_runtime_menu_close();
  expire_osd();
}

TEST(DiscMenuSingle, ASingleDiscGameHasNoMenu) {
  cdrom_disc_roster_set(nullptr, 0, 0);
  psx_runtime_menu_init();
  EXPECT_EQ(psx_runtime_menu_open(), 0);
}

TEST(SettingsEntry, AcceptAndRefuseTexts) {
  const int32_t renderer = menu_host_video_renderer(), vsync = cadence_video_vsync(), interp = cadence_frame_interpolation();
  const double period = cadence_frame_period_ms(), guest = cadence_guest_frame_period_ms();
  struct Case {
    std::function<int()> call;
    int result;
    const char *out, *err;
  };
  const Case cases[] = {
      {[] { return psx_mod_set_fixed_display_aspect(16, 9); }, 1,
       "psxvarn: mod selected fixed display aspect 16:9\n", ""},
      {[] { return psx_mod_set_fixed_display_aspect(4, 3); }, 1, "psxvarn: mod selected fixed display aspect 4:3\n",
       ""},
      {[] { return psx_mod_set_fixed_display_aspect(3, 4); }, 0, "",
       "psxvarn: mod rejected invalid display aspect 3:4\n"},
      {[] { return psx_mod_set_fixed_display_aspect(100, 9); }, 0, "",
       "psxvarn: mod rejected invalid display aspect 100:9\n"},
      {[] { return psx_mod_set_adaptive_display_aspect(21, 9); }, 1,
       "psxvarn: mod selected adaptive display aspect (initial 4:3, range 4:3 through 21:9)\n", ""},
      {[] { return psx_mod_set_adaptive_display_aspect(0, 0); }, 1,
       "psxvarn: mod selected adaptive display aspect (initial 4:3, fit to window, no upper aspect limit)\n", ""},
      {[] { return psx_mod_set_adaptive_display_aspect(1, 9); }, 0, "",
       "psxvarn: mod rejected invalid adaptive display aspect 1:9\n"},
      {[] { return psx_mod_set_native_vblank_rate(120); }, 1,
       "psxvarn: mod selected native guest VBlank pacing at 120 FPS (8.3333 ms/frame)\n", ""},
      {[] { return psx_mod_set_native_vblank_rate(0); }, 1,
       "psxvarn: mod selected uncapped native guest VBlank pacing\n", ""},
      {[] { return psx_mod_set_native_vblank_rate(59); }, 0, "",
       "psxvarn: mod rejected invalid native VBlank rate 59 FPS\n"},
      {[] { return psx_mod_set_frame_interpolation(120); }, 1,
       "psxvarn: mod selected presentation-only temporal blending at 120 presents/s; guest timing remains stock "
       "(no motion vectors)\n",
       ""},
      {[] { return psx_mod_set_frame_interpolation(30); }, 0, "",
       "psxvarn: mod rejected invalid interpolated frame rate 30 FPS\n"},
      {[] { return psx_mod_set_frame_interpolation_blend(1); }, 1,
       "psxvarn: frame-interpolation blend = motion-adaptive clarity\n", ""},
      {[] { return psx_mod_set_frame_interpolation_blend(3); }, 0, "",
       "psxvarn: mod rejected invalid frame-interpolation blend 3\n"},
      {[] { return psx_mod_set_frame_interpolation_source(1); }, 1,
       "psxvarn: frame-interpolation source = guest frame flips\n", ""},
      {[] { return psx_mod_set_frame_interpolation_source(2); }, 0, "",
       "psxvarn: mod rejected invalid frame-interpolation source 2\n"},
      {[] { return psx_mod_set_auto_skip_fmv(1); }, 1, "psxvarn: mod enabled automatic FMV skipping\n", ""},
      {[] { return psx_mod_set_auto_skip_fmv(2); }, 0, "", "psxvarn: mod rejected invalid auto-skip-FMV value 2\n"},
      {[] { return psx_mod_set_bezel_artwork("art/bezel.png"); }, 1,
       "psxvarn: mod selected bezel artwork art/bezel.png\n", ""},
      {[] { return psx_mod_set_bezel_artwork(""); }, 0, "", "psxvarn: mod rejected empty bezel artwork path\n"},
      {[] { return psx_mod_set_load_acceleration(1025, 0); }, 0, "",
       "psxvarn: mod rejected load acceleration (multiplier 1025, release frames 0)\n"},
      {[] { return psx_mod_set_disc_speed(0, 0); }, 0, "",
       "psxvarn: mod rejected disc speed (divisor 0, instant budget 0)\n"},
      {[] { return psx_mod_set_disc_speed(2000, 0); }, 0, "",
       "psxvarn: mod rejected disc speed (divisor 2000, instant budget 0)\n"},
      {[] { return psx_mod_set_disc_speed(0, 256); }, 1, "", ""},
      {[] { return psx_mod_set_texture_filter(3); }, 0, "", ""},
      {[] { return psx_debug_window_size(63, 480); }, 0, "", ""},
  };
  host_window_set_video_aspect_num(4);
  host_window_set_video_aspect_den(3);
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = c.call();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result) << c.out << c.err;
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
    if (c.result) {  // the adaptive rows' initial aspect
      host_window_set_video_aspect_num(4);
      host_window_set_video_aspect_den(3);
    }
  }
  EXPECT_EQ(settings_entry_mod_disc_instant_rate(), 256);
  EXPECT_EQ(settings_entry_mod_disc_speed_divisor(), 0);
  EXPECT_EQ(menu_host_mod_texfilter(), -1) << "filter 3 is ignored";

  cadence_set_video_vsync(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(psx_mod_set_native_vblank_rate(60), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(cadence_video_vsync(), 1) << "60 keeps vsync";
  const float strength = menu_host_video_scanline_strength();
  psx_video_set_scanlines(1, 1.5f);
  uint32_t bits = 0;
  EXPECT_EQ(psx_video_get_scanlines(&bits), 1);
  float got;
  std::memcpy(&got, &bits, sizeof got);
  EXPECT_EQ(got, strength);
  psx_video_set_scanlines(0, strength);
  menu_host_set_video_renderer(renderer);
  cadence_set_video_vsync(vsync);
  cadence_set_frame_interpolation(interp);
  cadence_set_frame_period_ms(period);
  cadence_set_guest_frame_period_ms(guest);
  cadence_set_mod_native_vblank_rate(0);
  settings_entry_set_mod_disc_instant_rate(-1);
  settings_entry_set_mod_disc_speed_divisor(-1);
  g_auto_skip_fmv = 0;
  settings_entry_set_ws_adaptive_view(0);
}

TEST(NetplayGlue, AStartFailureSaysThereIsNoNetplay) {
  PsxNetplayConfig config;
  psx_netplay_config_defaults(&config);
  testing::internal::CaptureStderr();
  netplay_start_failure(-1, config);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "psxvarn: netplay start failed (-1) \xE2\x80\x94 This build has no netplay: it was built without the "
            "netplay library. (slot=0 bind=0.0.0.0:7777 peer=)\n");
}

TEST(OsdLayout, ScaleMarginAndGaugeByPresentationHeight) {
  struct Case {
    int w, h, scale, margin, gauge_x, gauge_y;
  };
  for (const Case &c : {Case{640, 480, 1, 8, 600, 120}, Case{1920, 1080, 2, 16, 1840, 300},
                        Case{640, 200, 1, 8, 600, 8}, Case{30, 480, 1, 8, 8, 120}, Case{9000, 8000, 8, 64, 8680, 3040}}) {
    const OsdLayout l = host_osd_layout(c.w, c.h);
    EXPECT_EQ(l.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_EQ(l.margin, c.margin);
    EXPECT_EQ(l.gauge_x, c.gauge_x);
    EXPECT_EQ(l.gauge_y, c.gauge_y);
  }
}

// The notice and the gauge drawn on a real SDL renderer at twice the size: the pixels
// land where the layout puts them.
TEST(OsdDraw, NoticeAndGaugePixelsOnTheSoftwarePresentation) {
  PSX_TEST_NEED_DISPLAY();
  ASSERT_TRUE(plat_sdl_init(false)) << plat_sdl_get_error();
  SDL_Window *w = plat_sdl_create_window("osd", 1280, 960, PLAT_WINDOW_HIDDEN);
  ASSERT_NE(w, nullptr) << plat_sdl_get_error();
  SDL_Renderer *r = plat_sdl_create_renderer(w);
  ASSERT_NE(r, nullptr) << plat_sdl_get_error();
  ASSERT_TRUE(plat_sdl_set_render_logical_presentation(r, 1280, 960));
  host_osd_push("A", 60000);
  host_osd_show_volume(100, 60000);
  plat_sdl_set_render_draw_color(r, 0, 0, 0, 255);
  plat_sdl_render_clear(r);
  host_osd_draw_sdl(r);
  int ow = 0, oh = 0;
  ASSERT_TRUE(plat_sdl_get_render_output_size(r, &ow, &oh));
  ASSERT_EQ(ow, 1280);
  ASSERT_EQ(oh, 960);
  std::vector<uint32_t> px((size_t)ow * oh);
  ASSERT_TRUE(plat_sdl_render_read_pixels(r, px.data(), ow, oh));
  auto at = [&](int x, int y) { return px[(size_t)y * ow + x] & 0xFFFFFFu; };
  EXPECT_EQ(at(15, 15), 0u) << "outside the margin";
  EXPECT_EQ(at(16, 16), 0x202020u) << "the notice's background at (16, 16)";
  EXPECT_EQ(at(16 + 47, 16 + 47), 0x202020u) << "24 x 24 image drawn 48 x 48";
  EXPECT_EQ(at(16 + 48, 16 + 48), 0u);
  EXPECT_EQ(at(1200, 240), 0xE0E0E0u) << "the gauge's frame at the right edge, centred";
  EXPECT_EQ(at(1200 + 63, 240 + 479), 0xE0E0E0u);
  EXPECT_EQ(at(1200 + 8, 240 + 8), 0xFFFFFFu) << "a full bar";
  EXPECT_EQ(at(1199, 240), 0u);
  expire_osd();
  plat_sdl_destroy_renderer(r);
  plat_sdl_destroy_window(w);
  plat_sdl_quit();
}

// With a game and a disc that pass the online disc checks the start is tried and
// refused; without a disc the session never gets that far. The title's online-play
// profile commits the session's mods first: its simulation plugin with the settings of
// the bundled title package.
TEST(NetplayGlue, AProgramAskedForOnlinePlayEndsWithOne) {
  ProgramTree tree;
  tree.bundle_mod("pellacort-title");
  std::string out;
  EXPECT_EQ(tree.run({"--headless"}, &out, {"PSX_NETPLAY=1"}), 1) << out;
  EXPECT_NE(out.find("psxvarn: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the supported "
                     ".cue dump)\n"),
            std::string::npos)
      << out;
  tree.write_game_toml({{psx_test_sample_disc()}});
  EXPECT_EQ(tree.run({"--headless"}, &out, {"PSX_NETPLAY=1"}), 1) << out;
  EXPECT_NE(out.find("psxvarn: netplay start failed (-1) \xE2\x80\x94 This build has no netplay: it was built "
                     "without the netplay library. (slot="),
            std::string::npos)
      << out;
  // The session's mods were committed the online way first.
  EXPECT_EQ(out.find("cannot apply netplay mods"), std::string::npos) << out;
  EXPECT_TRUE(appear_in_order(out, {"psxvarn: mods cleared for netplay (vanilla session)\n",
                                    "psxvarn: title netplay profile pellacort-title-1 (pellacort.scenery)\n",
                                    "psxvarn: netplay start failed (-1)"}));
  // Without its settings package the title refuses online play before anything starts.
  std::filesystem::remove_all(tree.file("mods"));
  EXPECT_EQ(tree.run({"--headless"}, &out, {"PSX_NETPLAY=1"}), 1) << out;
  EXPECT_NE(out.find("psxvarn: cannot apply netplay mods: Title netplay settings feature is not installed\n"),
            std::string::npos)
      << out;
}
