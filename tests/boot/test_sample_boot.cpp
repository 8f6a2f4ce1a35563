// The first boot: the sample BIOS from the reset vector through its translated ROM code,
// its kernel taking the vertical blank interrupts, and the sample scene it boots drawing
// frames; the displayed picture after a fixed number of frames is the golden one, with
// the scene translated and with the scene interpreted.
#include <regex>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/debug/cycle_profile.h"
#include "runtime/debug/fntrace.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/support/host_profile.h"
#include "tests/boot/boot_fixture.h"
#include "tests/support/golden_image.h"

static const uint64_t kFrames = 60;
static const char *kGolden = "sample_scene_60";

static std::string golden_diff(const FrontendPicture &p) {
  return psx_test_golden_rgba(PSX_BOOT_GOLDEN_DIR, kGolden, psx_test_argb_to_rgba(p.argb), (int)p.width,
                              (int)p.height);
}

TEST(SampleBoot, TranslatedBootShowsTheGoldenPicture) {
  static CPUState cpu;
  std::string err;
  ASSERT_EQ(frontend_boot_setup(&cpu, boot_bios_path(), &err), 1) << err;
  psx_guest_tty_reset();
  uint64_t vblanks = g_vblank_deliver_count, bios_hits = g_dispatch_static_hits, interpreted = g_dirty_ram_insns_run;
  const uint64_t stamps = host_frame_stamp_total(), dispatches = fntrace_disp_tail_total();
  const uint64_t samples = guest_cycle_profile_total();
  EXPECT_EQ(frontend_run_frames(&cpu, kFrames), kFrames);
  // The diagnostics the entry installed ran along: a host stamp per presented frame, the
  // function trace on every dispatch, a cycle-profile sample every 4,096 guest cycles.
  ASSERT_EQ(host_frame_stamp_total(), stamps + kFrames);
  int last_frame = 0;
  ASSERT_EQ(host_frame_stamp_get(stamps + kFrames - 1, &last_frame, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(last_frame, (int)kFrames);
  EXPECT_GT(fntrace_disp_tail_total(), dispatches + kFrames);
  EXPECT_GT(guest_cycle_profile_total(), samples + kFrames * 100);
  CycleSample sample;
  ASSERT_EQ(guest_cycle_profile_get(guest_cycle_profile_total() - 1, &sample), 1);
  EXPECT_GE(sample.frame, kFrames - 1);  // stamped with the frame it fell in
  EXPECT_LE(sample.frame, kFrames);
  EXPECT_EQ(s_frame_count, kFrames);
  // The BIOS ran from its translation, the kernel took nearly every vertical blank (the
  // first frames pass while the ROM boots with interrupts off), and no instruction of the
  // scene was interpreted.
  EXPECT_GT(g_dispatch_static_hits - bios_hits, 100u);
  EXPECT_GE(g_vblank_deliver_count - vblanks, kFrames - 6);
  EXPECT_EQ(g_dirty_ram_insns_run, interpreted);
  char tty[512];
  std::string text(tty, psx_guest_tty_snapshot(tty, sizeof tty, nullptr));
  EXPECT_NE(text.find("psxvarn BIOS: starting the program at 0x80010000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("scene: 320x240"), std::string::npos) << text;
  FrontendPicture picture;
  frontend_capture_display(&picture);
  ASSERT_EQ(picture.width, 320u);
  ASSERT_EQ(picture.height, 240u);
  EXPECT_EQ(golden_diff(picture), "");
}

// The program itself, started as the README's run command starts it, with the scene
// interpreted (PSX_FORCE_INTERP keeps every guest address above the kernel's area off
// translated code): the same picture.
TEST(SampleBoot, InterpretedSceneShowsTheSamePicture) {
  TempDir t;
  std::string out;
  int status = psx_test_run({psx_test_build_dir() + "/psxvarn"},
                            {"PSX_FORCE_INTERP=1", "PSX_FRAME_LIMIT=" + std::to_string(kFrames),
                             "PSX_FRAME_PNG=" + t.file("frame.png")},
                            &out);
  ASSERT_EQ(status, 0) << out;
  std::smatch interpreted;
  ASSERT_TRUE(std::regex_search(out, interpreted, std::regex(R"((\d+) guest instructions interpreted)"))) << out;
  EXPECT_GT(std::stoull(interpreted[1]), 10000u);  // the scene's code, every frame
  EXPECT_NE(out.find("ran the built-in sample for 60 frames; the displayed picture (320x240) is in " +
                     t.file("frame.png")),
            std::string::npos)
      << out;
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(psx_test_read_png(t.file("frame.png"), &rgba, &w, &h));
  EXPECT_EQ(psx_test_golden_rgba(PSX_BOOT_GOLDEN_DIR, kGolden, rgba, w, h), "");
}

// Not a number at all is also said as such (the switch table's one rule for integers).
TEST(SampleBoot, ProgramRefusesABadFrameLimit) {
  for (const char *value : {"-5", "0", "12x"}) {
    std::string out;
    EXPECT_EQ(psx_test_run({psx_test_build_dir() + "/psxvarn"}, {std::string("PSX_FRAME_LIMIT=") + value}, &out), 1)
        << value;
    EXPECT_NE(out.find("PSX_FRAME_LIMIT must be a positive number of frames"), std::string::npos) << out;
    const bool said = out.find("PSX_FRAME_LIMIT=\"12x\" is not a whole number") != std::string::npos;
    EXPECT_EQ(said, std::string(value) == "12x") << out;
  }
}

// Boot skip needs the shell's entry, which the sample BIOS names: the shell is left out
// and the scene still boots. BIOS call emulation needs an anchor it does not name.
TEST(SampleBoot, BootSkipLeavesOutTheShell) {
  TempDir t;
  std::string out;
  ASSERT_EQ(psx_test_run({psx_test_build_dir() + "/psxvarn"},
                         {"PSX_BIOS_HLE=1", "PSX_FRAME_LIMIT=10", "PSX_FRAME_PNG=" + t.file("frame.png")}, &out),
            0)
      << out;
  EXPECT_NE(out.find("bios_hle kernel-call tier unavailable on OPENBIOS (no DeliverEvent anchor)"), std::string::npos)
      << out;
  EXPECT_NE(out.find("bios_boot=HLE (shell skipped)  image=OPENBIOS"), std::string::npos) << out;
  EXPECT_EQ(out.find("tty: psxvarn BIOS shell"), std::string::npos) << out;
  EXPECT_NE(out.find("tty: scene: 320x240"), std::string::npos) << out;
}
