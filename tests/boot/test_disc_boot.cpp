// The sample disc booted from reset: the sample BIOS runs from its translation, starts
// the drive, reads SYSTEM.CNF, loads the game's executable by CD-ROM reads and DMA and
// runs it; the game reads its data files from the disc and draws. Its first frame and a
// later one are the golden pictures, with the game translated, with the game interpreted,
// and from the CHD copy of the disc.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/guest_cycle_profile.h"
#include "runtime/devices/cdrom.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/session.h"
#include "runtime/support/host_profile.h"
#include "tests/boot/boot_fixture.h"
#include "tests/frontend/program_tree.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_image.h"

// The frame at which the game shows its first picture, and a later one.
static const uint64_t kFirstFrame = 50;
static const uint64_t kLaterFrame = 100;
// The one code a translated run interprets: the game's screen and facing tests, the
// hills' stretch and the clouds' column arithmetic, ring base and column budget, which it
// copies into RAM and runs from there (three instructions for each of its two beacons,
// seven for the causeway it drops at 4:3, 28 for the stretch, 13 for the columns, four for
// the ring base and three for each of the 21 columns' budget test), and the lamp row's
// plan, which it runs where it lies in its executable (nine instructions for 16 posts),
// once in every frame it draws from the first on, and the ring base once more as the
// clouds are set up.
static uint64_t screen_test_instructions(uint64_t frame) {
  return (13 + 28 + 13 + 4 + 21 * 3 + 9) * (frame - kFirstFrame + 1) + 4;
}

static std::string golden_name(uint64_t frame) {
  return frame == kFirstFrame ? "pellacort_first_frame" : "pellacort_" + std::to_string(frame);
}

static std::string golden_diff(const FrontendPicture &p, uint64_t frame) {
  return psx_test_golden_rgba(PSX_BOOT_GOLDEN_DIR, golden_name(frame), psx_test_argb_to_rgba(p.argb), (int)p.width,
                              (int)p.height);
}

static std::string tty_text() {
  static char tty[8192];
  return std::string(tty, psx_guest_tty_snapshot(tty, sizeof tty, nullptr));
}

// A run from reset for `frames` frames; the picture then on display.
static FrontendPicture boot_and_run(uint64_t frames) {
  static CPUState cpu;
  FrontendPicture picture;
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  EXPECT_EQ(headless_run_frames(&cpu, frames), frames);
  headless_capture_display(&picture);
  session_release_cpu();
  return picture;
}

TEST(DiscBoot, TranslatedBootFromResetToTheGamesFirstFrame) {
  // One frame before, the BIOS is still loading and the game has shown nothing.
  const FrontendPicture before = boot_and_run(kFirstFrame - 1);
  psx_guest_tty_reset();
  uint64_t bios_hits = g_dispatch_static_hits, interpreted = interp_insns_run();
  const FrontendPicture first = boot_and_run(kFirstFrame);
  ASSERT_EQ(first.width, 320u);
  ASSERT_EQ(first.height, 240u);
  EXPECT_NE(first.argb, before.argb);
  EXPECT_EQ(golden_diff(first, kFirstFrame), "");
  // The BIOS ran translated, its kernel took the vertical blanks once it was up, and not
  // one instruction of the BIOS or the game was interpreted but the game's screen test.
  EXPECT_GT(g_dispatch_static_hits - bios_hits, 100u);
  EXPECT_GE(exception_delivery_counts().vblank_deliveries, kFirstFrame - 6);  // counted from the session's reset
  EXPECT_EQ(interp_insns_run() - interpreted, screen_test_instructions(kFirstFrame));
  const std::string tty = tty_text();
  size_t at = 0;
  for (const char *line :
       {"psxvarn BIOS shell: booting the disc\n", "psxvarn BIOS: CD-ROM ready, disc licensed for SCEA\n",
        "psxvarn BIOS: SYSTEM.CNF: BOOT=cdrom:\\PLCT_000.01;1 TCB=4 EVENT=10 STACK=801FFF00\n",
        "psxvarn BIOS: loading PLCT_000.01;1 (20480 bytes) to 0x80010000\n",
        "psxvarn BIOS: starting the program at 0x80010000\n",
        "pellacort: data loaded from the disc (texture 64x64)\n"}) {
    const size_t found = tty.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << tty;
    if (found != std::string::npos) at = found;
  }
}

// The diagnostics the session installed run along: a host stamp per presented frame, the
// function trace on every dispatch, a cycle-profile sample every 4,096 guest cycles.
TEST(DiscBoot, DiagnosticsRunAlongTheBoot) {
  static CPUState cpu;
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  const uint64_t stamps = host_frame_stamp_total(), dispatches = fntrace_disp_tail_total();
  const uint64_t samples = guest_cycle_profile_total();
  EXPECT_EQ(headless_run_frames(&cpu, kFirstFrame), kFirstFrame);
  ASSERT_EQ(host_frame_stamp_total(), stamps + kFirstFrame);
  int last_frame = 0;
  ASSERT_EQ(host_frame_stamp_get(stamps + kFirstFrame - 1, &last_frame, nullptr, nullptr, nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(last_frame, (int)kFirstFrame);
  EXPECT_GT(fntrace_disp_tail_total(), dispatches + kFirstFrame);
  EXPECT_GT(guest_cycle_profile_total(), samples + kFirstFrame * 100);
  CycleSample sample;
  ASSERT_EQ(guest_cycle_profile_get(guest_cycle_profile_total() - 1, &sample), 1);
  EXPECT_GE(sample.frame, kFirstFrame - 1);  // stamped with the frame it fell in
  EXPECT_LE(sample.frame, kFirstFrame);
  EXPECT_EQ(psx_machine_frame(), kFirstFrame);
  session_release_cpu();
}

// After a state load the drive's delays stay cut for 180 presented frames: the headless
// run counts the boost down once per frame.
TEST(DiscBoot, PostLoadBoostCountsDownPerPresentedFrame) {
  static CPUState cpu;
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  cdrom_accelerate_after_savestate();
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
  EXPECT_EQ(headless_run_frames(&cpu, 3), 3u);
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 177);
  session_release_cpu();
}

TEST(DiscBoot, TranslatedGameAnimatesFromFrameToFrame) {
  const uint64_t interpreted = interp_insns_run();
  const FrontendPicture later = boot_and_run(kLaterFrame), next = boot_and_run(kLaterFrame + 1);
  EXPECT_EQ(golden_diff(later, kLaterFrame), "");
  EXPECT_NE(next.argb, later.argb);
  EXPECT_EQ(interp_insns_run() - interpreted,
            screen_test_instructions(kLaterFrame) + screen_test_instructions(kLaterFrame + 1));
}

// The program itself, as the README's run command starts it, with the game interpreted
// (PSX_FORCE_INTERP keeps every guest address above the kernel's area off translated
// code), from the CHD copy of the disc, and with the game's configuration letting waits
// be skipped (translated and interpreted; the switch beats the configuration): the same
// pictures. The program runs with the game's own text, as the boots above have it:
// translation works on dispatched calls, and the interpreter follows calls itself.
TEST(DiscBoot, InterpretedGameChdDiscAndSkippedWaitsShowTheSamePictures) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    uint64_t frame;
    bool interpreted;
    bool idle_skip;  // the game's configuration allows it
    bool skipped;    // waits were skipped
  };
  const Case cases[] = {
      {{"--headless"}, {"PSX_FORCE_INTERP=1"}, kFirstFrame, true, false, false},
      {{"--headless"}, {"PSX_FORCE_INTERP=1"}, kLaterFrame, true, false, false},
      {{"--headless", "--disc", psx_test_sample_disc("chd")}, {}, kLaterFrame, false, false, false},
      {{"--headless"}, {}, kFirstFrame, false, true, true},
      {{"--headless"}, {}, kLaterFrame, false, true, true},
      {{"--headless"}, {"PSX_FORCE_INTERP=1"}, kLaterFrame, true, true, true},
      {{"--headless"}, {"PSX_IDLE_SKIP=0"}, kLaterFrame, false, true, false},
      {{"--headless"}, {"PSX_IDLE_SKIP=1"}, kLaterFrame, false, false, true},
  };
  for (const Case &c : cases) {
    TempDir t;
    ProgramTree tree;  // the program in a folder of its own: its reports go there
    std::vector<std::string> argv = {tree.file("psxvarn"), "--game",
                                     boot_game_toml(t.path(), c.idle_skip ? "idle_skip = true\n" : "")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = c.env;
    env.push_back("PSX_LANG=off");
    env.push_back("PSX_FRAME_LIMIT=" + std::to_string(c.frame));
    env.push_back("PSX_FRAME_PNG=" + t.file("frame.png"));
    std::string out;
    ASSERT_EQ(psx_test_run(argv, env, &out), 0) << out;
    std::smatch interpreted;
    ASSERT_TRUE(std::regex_search(out, interpreted, std::regex(R"((\d+) guest instructions interpreted)"))) << out;
    if (c.interpreted)
      EXPECT_GT(std::stoull(interpreted[1]), 100000u);  // the shell and the game's code, every frame
    else
      EXPECT_EQ(std::stoull(interpreted[1]), screen_test_instructions(c.frame));
    std::smatch skips;
    ASSERT_TRUE(std::regex_search(out, skips, std::regex(R"(idle skip (on|off), (\d+) waits skipped)"))) << out;
    EXPECT_EQ(skips[1] == "on", c.skipped) << out;
    EXPECT_EQ(std::stoull(skips[2]) > 0, c.skipped) << out;
    // With idle skip off the waits still run whole, as far as the next device event.
    std::smatch whole;
    ASSERT_TRUE(std::regex_search(out, whole, std::regex(R"((\d+) waits run whole)"))) << out;
    EXPECT_EQ(std::stoull(whole[1]) > 0, !c.skipped) << out;
    EXPECT_NE(out.find("ran Pellacort for " + std::to_string(c.frame) +
                       " frames; the displayed picture (320x240) is in " + t.file("frame.png")),
              std::string::npos)
        << out;
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(psx_test_read_png(t.file("frame.png"), &rgba, &w, &h));
    EXPECT_EQ(psx_test_golden_rgba(PSX_BOOT_GOLDEN_DIR, golden_name(c.frame), rgba, w, h), "") << out;
  }
}

// Not a number at all is also said as such (the switch table's one rule for integers).
TEST(DiscBoot, ProgramRefusesABadFrameLimit) {
  TempDir t;
  ProgramTree tree;
  for (const char *value : {"-5", "0", "12x"}) {
    std::string out;
    EXPECT_EQ(psx_test_run({tree.file("psxvarn"), "--headless", "--game", boot_game_toml(t.path())},
                           {std::string("PSX_FRAME_LIMIT=") + value}, &out),
              1)
        << value;
    EXPECT_NE(out.find("PSX_FRAME_LIMIT must be a positive number of frames"), std::string::npos) << out;
    const bool said = out.find("PSX_FRAME_LIMIT=\"12x\" is not a whole number") != std::string::npos;
    EXPECT_EQ(said, std::string(value) == "12x") << out;
  }
}

// Boot skip needs the shell's entry and BIOS call emulation the return point of the
// kernel's event delivery, both of which the sample BIOS names: the shell is left out,
// the kernel calls are emulated and the disc still boots.
TEST(DiscBoot, BootSkipLeavesOutTheShell) {
  TempDir t;
  ProgramTree tree;
  std::string out;
  ASSERT_EQ(psx_test_run({tree.file("psxvarn"), "--headless", "--game", boot_game_toml(t.path())},
                         {"PSX_BIOS_HLE=1", "PSX_FRAME_LIMIT=60", "PSX_FRAME_PNG=" + t.file("frame.png")}, &out),
            0)
      << out;
  EXPECT_EQ(out.find("kernel-call tier unavailable"), std::string::npos) << out;
  EXPECT_NE(out.find("bios_backend=HLE (LLE fallback)  bios_boot=HLE (shell skipped)  image=OPENBIOS"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("tty: psxvarn BIOS shell"), std::string::npos) << out;
  EXPECT_NE(out.find("tty: pellacort: data loaded from the disc"), std::string::npos) << out;
}

// WarmBoot boots the disc again from the ROM's start: a disc whose program calls it once
// is booted twice, its second start finding the mark its first left in the scratchpad.
TEST(DiscBoot, WarmBootBootsTheDiscAgain) {
  TempDir t;
  ProgramTree tree;
  DiscManifest disc;
  psx_test_build_disc({"image", t.file("warm.bin"), "--no-samples", "--system-cnf",
                       "BOOT = cdrom:\\\\WARM.EXE;1\\r\\nTCB = 4\\r\\nEVENT = 10\\r\\nSTACK = 801FFF00\\r\\n", "--file",
                       "WARM.EXE=" + psx_test_build_dir() + "/guest/warm_boot.exe"},
                      &disc);
  std::string out;
  ASSERT_EQ(psx_test_run({tree.file("psxvarn"), "--headless", "--game", boot_game_toml(t.path()), "--disc",
                          t.file("warm.bin")},
                         {"PSX_FRAME_LIMIT=60", "PSX_FRAME_PNG=" + t.file("frame.png")}, &out),
            0)
      << out;
  size_t at = 0;
  for (const char *line : {"tty: psxvarn sample BIOS\n", "tty: warm_boot: first start\n", "tty: psxvarn sample BIOS\n",
                           "tty: psxvarn BIOS: starting the program", "tty: warm_boot: started again\n"}) {
    at = out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << out;
  }
  EXPECT_EQ(out.find("tty: warm_boot: first start", at), std::string::npos) << out;
}

// A GTE command number the console does not have ends the run with status 1: the
// program's words before it reach the console, none after it, and the halt names it.
// The run's last frames are in the halt's freeze dump, although nothing asked for the
// diagnostic recorders.
TEST(DiscBoot, AnUndefinedGteCommandEndsTheRunWithStatusOne) {
  TempDir t;
  ProgramTree tree;  // the program in a folder of its own: its reports go there
  DiscManifest disc;
  psx_test_build_disc({"image", t.file("gte.bin"), "--no-samples", "--system-cnf",
                       "BOOT = cdrom:\\\\GTE.EXE;1\\r\\nTCB = 4\\r\\nEVENT = 10\\r\\nSTACK = 801FFF00\\r\\n", "--file",
                       "GTE.EXE=" + psx_test_build_dir() + "/guest/gte_undefined.exe"},
                      &disc);
  std::string out;
  EXPECT_EQ(psx_test_run({tree.file("psxvarn"), "--headless", "--game", boot_game_toml(t.path()), "--disc",
                          t.file("gte.bin")},
                         {"PSX_FRAME_LIMIT=600", "PSX_DIAG_RECORD=0"}, &out),
            1)
      << out;
  EXPECT_NE(out.find("tty: gte_undefined: command 0x00\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("the command came back"), std::string::npos) << out;
  EXPECT_NE(out.find("FATAL: GTE undefined command 0x00"), std::string::npos) << out;
  std::string dump;
  for (const auto &e : std::filesystem::directory_iterator(tree.path()))
    if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) dump = text_of(e.path().string());
  ASSERT_NE(dump.find("\"wedge_kind_name\":\"fatal\""), std::string::npos) << dump.substr(0, 2000);
  const size_t history = dump.find("\"frame_history\":[{\"frame\":0,");
  ASSERT_NE(history, std::string::npos) << dump.substr(0, 4000);
  EXPECT_NE(dump.find("{\"frame\":10,", history), std::string::npos);
}

// A headless OpenGL run draws the game through the OpenGL renderer in a hidden window,
// and a windowed run with OpenGL chosen in a window of its own; both present every frame
// and show the software renderer's pictures. With dithering off
// (the rasteriser never dithers) the one difference by design is left: GL interpolates
// Gouraud colours and rounds once where the rasteriser truncates twice, so a shaded
// pixel may be one 5-bit step apart; every other pixel is equal. The test command runs
// the tests under a virtual X server; without a display this fails rather than passing
// on the software fallback.
TEST(DiscBoot, OpenGlRunShowsTheSoftwarePictures) {
  PSX_TEST_NEED_DISPLAY();
  const struct {
    std::vector<std::string> args;
    const char *requested;
    uint64_t frame;
  } runs[] = {{{"--headless-opengl"}, "renderer backend requested: opengl (hidden context)\n", kFirstFrame},
              {{"--headless-opengl"}, "renderer backend requested: opengl (hidden context)\n", kLaterFrame},
              {{"--renderer", "opengl"}, "renderer backend requested: opengl\n", kFirstFrame}};
  for (const auto &run : runs) {
    const uint64_t frame = run.frame;
    TempDir t;
    ProgramTree tree;
    const std::string toml = boot_game_toml(t.path());
    std::ofstream(toml, std::ios::app) << "\n[video]\ndithering = \"off\"\n";
    std::vector<std::string> argv = {tree.file("psxvarn"), "--game", toml};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    std::string out;
    ASSERT_EQ(
        psx_test_run(
            argv, {"PSX_LANG=off", "PSX_FRAME_LIMIT=" + std::to_string(frame), "PSX_FRAME_PNG=" + t.file("frame.png")},
            &out),
        0)
        << out;
    EXPECT_NE(out.find(run.requested), std::string::npos) << out;
    EXPECT_NE(out.find("renderer = opengl"), std::string::npos) << out;
    EXPECT_EQ(out.find("falling back to software"), std::string::npos) << out;
    std::vector<uint8_t> gl, sw;
    int w = 0, h = 0, sw_w = 0, sw_h = 0;
    ASSERT_TRUE(psx_test_read_png(t.file("frame.png"), &gl, &w, &h));
    ASSERT_TRUE(
        psx_test_read_png(std::string(PSX_BOOT_GOLDEN_DIR) + "/" + golden_name(frame) + ".png", &sw, &sw_w, &sw_h));
    ASSERT_EQ(w, sw_w);
    ASSERT_EQ(h, sw_h);
    ASSERT_EQ(gl.size(), sw.size());
    size_t equal = 0, apart = 0;
    for (size_t i = 0; i < gl.size(); i += 4) {
      int step = 0;
      for (int c = 0; c < 3; c++) step = std::max(step, std::abs((gl[i + c] >> 3) - (sw[i + c] >> 3)));
      equal += step == 0;
      apart += step > 1;
    }
    EXPECT_EQ(apart, 0u) << frame;
    EXPECT_GT(equal, gl.size() / 8) << frame;  // more than half the pixels: all but the shaded backdrop
  }
}
