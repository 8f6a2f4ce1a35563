// A session's machine as the entry sets it up: the disc's region powers the GPU on in its
// video standard, the configured disc speed applies once the game starts, the renderer
// is the software one headless, player 1's pad follows its device and mode, and the
// memory cards live in their folder; a game on several discs gets its roster, its routes
// and the tray. A disc that does not mount ends the set-up.
#include <filesystem>

#include "runtime/config/user_settings.h"
#include "runtime/core/device.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/disc_tray.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/frontend/session.h"
#include "runtime/gpu/gpu.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/platform/launch_state.h"
#include "tests/frontend/program_tree.h"
#include "tests/support/disc_fixture.h"

// A one-track disc whose SYSTEM.CNF boots `serial_file` (its name gives the region).
static std::string region_disc(const TempDir &t, const std::string &serial_file) {
  DiscManifest m;
  const std::string path = t.file(serial_file + ".bin");
  psx_test_build_disc({"image", path, "--no-samples", "--system-cnf", "BOOT = cdrom:\\\\" + serial_file + ";1\\r\\n",
                       "--file", serial_file + "=" + psx_test_sample_exe()},
                      &m);
  return path;
}

static SessionReport set_up(const SessionSetup &setup, std::string *said = nullptr) {
  EXPECT_EQ(session_activate_bios(psx_test_sample_bios(), psx_test_build_dir()), 1);
  SessionReport report;
  testing::internal::CaptureStdout();
  EXPECT_EQ(session_set_up(setup, &report), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  if (said) *said = out;
  return report;
}

TEST(Session, RegionOfTheDiscPicksThePowerOnVideoStandard) {
  TempDir t;
  const struct {
    std::string file, region;
    int pal;
  } cases[] = {{"SLES_123.45", "PAL", 1},
               {"SLUS_123.45", "NTSC-U", 0},
               {"SLPS_123.45", "NTSC-J", 0},
               {"PLCT_000.01", "", 0},  // no region known: NTSC
               {"", "", 0}};            // no disc at all
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    SessionSetup setup;
    setup.disc = c.file.empty() ? "" : region_disc(t, c.file);
    setup.memcard_folder = t.path();
    std::string said;
    const SessionReport r = set_up(setup, &said);
    EXPECT_EQ(r.region, c.region);
    EXPECT_EQ(r.pal, c.pal);
    EXPECT_EQ((gpu_read_gpustat() >> 20) & 1, (uint32_t)c.pal);
    EXPECT_EQ(cdrom_has_disc(), c.file.empty() ? 0 : 1);
    const std::string line = "psxvarn: disc region " + c.region + " (serial ";
    EXPECT_EQ(said.find(line) != std::string::npos, !c.region.empty()) << said;
  }
}

TEST(Session, DiscSpeedAppliesOnceTheGameStarts) {
  TempDir t;
  const struct {
    const char *speed;
    int32_t rate;
    int divisor, instant_rate;
  } cases[] = {{"", 0, 1, 32}, {"2x", 0, 2, 32}, {"4x", 0, 4, 32}, {"instant", 64, 0, 64}, {"8x", 0, 1, 64}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.speed);
    SessionSetup setup;
    setup.disc = psx_test_sample_disc();
    setup.disc_speed = c.speed;
    setup.instant_rate = c.rate;
    setup.memcard_folder = t.path();
    std::string said;
    EXPECT_EQ(set_up(setup, &said).disc_speed, c.divisor);
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(snap.speed_divisor, 1u);  // the BIOS boots at console speed
    psx_device_game_started_all();
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(snap.speed_divisor, (uint32_t)c.divisor);
    EXPECT_EQ(cdrom_get_instant_rate(), c.instant_rate);
    EXPECT_EQ(said.find("psxvarn: disc speed divisor=") != std::string::npos, c.divisor != 1) << said;
  }
  cdrom_set_instant_rate(32);
}

TEST(Session, RendererPadAndMemoryCards) {
  TempDir t;
  const bool headless = launch_headless();
  const struct {
    bool headless;
    int renderer;
    const char *line;
  } renderers[] = {{true, 1, "psxvarn: renderer backend requested: software (headless)\n"},
                   {true, 0, "psxvarn: renderer backend requested: software\n"},
                   {true, 2,
                    "psxvarn: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using "
                    "OpenGL instead.\npsxvarn: renderer backend requested: software (headless)\n"}};
  for (const auto &c : renderers) {
    launch_set_headless(c.headless);
    SessionSetup setup;
    setup.renderer = c.renderer;
    setup.memcard_folder = t.path();
    std::string said;
    EXPECT_EQ(set_up(setup, &said).backend, 0);
    EXPECT_EQ(said.rfind(c.line, 0), 0u) << said;
  }
  launch_set_headless(headless);

  const struct {
    const char *device;
    int mode, connected, type;
  } pads[] = {{"keyboard", 1, 1, 1}, {" Keyboard ", 2, 1, 0}, {"none", 1, 0, 1},
              {"", 2, 0, 0},         {"gamepad", 1, 1, 1},    {"Xbox Controller 1", 2, 1, 0}};
  for (const auto &p : pads) {
    SessionSetup setup;
    setup.pad.device = p.device;
    setup.pad.mode = p.mode;
    setup.memcard_folder = t.path();
    set_up(setup);
    EXPECT_EQ(sio_get_pad_connected(0), p.connected) << p.device;
    EXPECT_EQ(sio_get_pad_analog(0) != 0, p.type != 0) << p.device << " mode " << p.mode;
  }

  SessionSetup setup;
  setup.memcard_folder = t.file("cards");
  std::filesystem::create_directories(setup.memcard_folder);
  setup.card_path[1] = t.file("elsewhere.mcd");
  setup.card_inserted[0] = true;
  setup.card_inserted[1] = true;
  set_up(setup);
  EXPECT_TRUE(std::filesystem::exists(t.file("cards/card1.mcd")));
  EXPECT_TRUE(std::filesystem::exists(t.file("elsewhere.mcd")));
  EXPECT_EQ(memcard_is_present(0), 1);
  setup.card_inserted[1] = false;
  set_up(setup);
  EXPECT_EQ(memcard_is_present(1), 0);
}

TEST(Session, ADiscThatDoesNotMountEndsTheSetUp) {
  TempDir t;
  psx_test_write_file(t.file("lost.cue"), "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  ASSERT_EQ(session_activate_bios(psx_test_sample_bios(), psx_test_build_dir()), 1);
  SessionSetup setup;
  setup.disc = t.file("lost.cue");
  setup.memcard_folder = t.path();
  launch_set_headless(true);  // the refusal goes to standard error only, never a message box
  testing::internal::CaptureStderr();
  EXPECT_EQ(session_set_up(setup, nullptr), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  launch_set_headless(false);
  EXPECT_EQ(said.rfind("Disc Could Not Be Mounted: The disc image was found and verified, but the CD-ROM drive could "
                       "not mount it",
                       0),
            0u)
      << said;
  EXPECT_NE(said.find("Selected:\n" + t.file("lost.cue")), std::string::npos) << said;
}

// A game on two discs: the drive gets the roster with the mounted disc selected, the game's
// read-ahead routes are registered, the mod runtime reads files from the mounted disc, and
// a change through the tray is remembered in settings.toml.
TEST(Session, TwoDiscGameGetsItsRosterRoutesAndTray) {
  TempDir t;
  psx_test_write_file(t.file("one.txt"), "first disc");
  psx_test_write_file(t.file("two.txt"), "second disc, a longer file");
  std::string discs[2];
  for (int i = 0; i < 2; i++) {
    discs[i] = t.file(i ? "GAME (Disc 2).bin" : "GAME (Disc 1).bin");
    DiscManifest m;
    psx_test_build_disc(
        {"image", discs[i], "--no-samples", "--file", std::string("DISC.TXT=") + t.file(i ? "two.txt" : "one.txt")},
        &m);
  }
  psx_test_write_file(t.file("settings.toml"), "[disc]\nselected = 1\n");
  SessionSetup setup;
  setup.disc = discs[1];
  setup.roster = {discs[0], discs[1]};
  setup.settings_file = t.file("settings.toml");
  setup.warm_routes.push_back({20, {24, 25}, 128});
  setup.memcard_folder = t.path();
  std::string said;
  set_up(setup, &said);
  EXPECT_EQ(disc_tray_roster_count(), 2);
  EXPECT_EQ(disc_tray_selected(), 2) << "the mounted disc, found by its name";
  EXPECT_NE(said.find("psxvarn: warm CD route armed at LBA 20 (2 entries, 128 sectors/frame)\n"), std::string::npos)
      << said;
  uint32_t lba = 0, size = 0;
  ASSERT_EQ(psx_mod_disc_file_extent("DISC.TXT", &lba, &size), 1);
  EXPECT_EQ(size, 26u) << "the second disc's file";

  testing::internal::CaptureStdout();
  EXPECT_EQ(psx_disc_tray_cycle(1, DISC_TRAY_MENU), DISC_TRAY_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxvarn: Disc 1 inserted\n");
  ASSERT_EQ(psx_mod_disc_file_extent("DISC.TXT", &lba, &size), 1);
  EXPECT_EQ(size, 10u) << "the first disc's file";
  const PSXVarnV4::UserSettings s = PSXVarnV4::load_user_settings(t.file("settings.toml"));
  EXPECT_TRUE(s.has_disc_selected);
  EXPECT_EQ(s.disc_selected, 1);
  EXPECT_EQ(std::filesystem::path(s.disc_path).filename(), "GAME (Disc 1).bin");

  // A session of one disc has no roster and no route of the last one.
  SessionSetup single;
  single.disc = discs[0];
  single.memcard_folder = t.path();
  set_up(single);
  EXPECT_EQ(disc_tray_roster_count(), 0);
  EXPECT_EQ(psx_disc_tray_cycle(2, DISC_TRAY_MENU), DISC_TRAY_NO_ROSTER);
  ASSERT_EQ(psx_mod_disc_file_extent("DISC.TXT", &lba, &size), 1);
  EXPECT_EQ(size, 10u);
}
