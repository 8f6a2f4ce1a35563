// The overlay debug commands over the real server, with the sample game running its panel
// overlay natively from the module cache (Select held loads the panel at once): the native
// ring, the dispatch probe on a return into the middle of the panel function, the block list sending the panel back to
// the interpreter, the interrupt suppression switches, event stepping, the variant statistics and the RAM dump; and the
// loader's switches, each seen in its status and in what it does.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/frontend/running_game.h"
#include "tests/native/fixtures/module_build.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The tag folder the program installed as the running game is reads under `root`, from a
// one-frame run's start-up line.
std::string cache_tag_folder(const std::string &root) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string out;
  tree.run({"--headless"}, &out, {"PSX_OVERLAY_CACHE_ROOT=" + root});
  const std::string key = "overlay loader: modules from ";
  const size_t at = out.find(key);
  if (at == std::string::npos) return "";
  return out.substr(at + key.size(), out.find('\n', at) - at - key.size());
}

// Lets the game run `frames` more frames.
void run_frames(const RunningGame &game, long frames) {
  const long until = number_of(game.ask("\"cmd\":\"frame\",\"id\":0"), "frame") + frames;
  for (int i = 0; i < 3000 && number_of(game.ask("\"cmd\":\"frame\",\"id\":0"), "frame") < until; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(OverlayCommandsGame, SteerAndReadTheNativePanel) {
  const TestModules &m = test_modules();
  if (!m.error.empty()) GTEST_FAIL() << m.error;
  TempDir dir;
  const std::string root = dir.file("cache");
  const std::string tag = cache_tag_folder(root);
  ASSERT_FALSE(tag.empty());
  ASSERT_TRUE(test_module_install(m.good, m.good_ranges, tag, m.stem));
  RunningGame game({psx_test_sample_disc()}, "--headless", "", {},
                   {"PSX_HOLD_PADS=FFFE", "PSX_OVERLAY_CACHE_ROOT=" + root, "PSX_OVERLAY_FP_LOG=1"});
  ASSERT_TRUE(game.ready()) << game.output();
  // Both dumps go into the program's diagnostics folder, by plain name.
  const std::string dumps = "dumps", fp = "fp.json";

  auto replies = run_table(
      game,
      {
          {"overlay_native_ring", "", {"\"native_exec\":1,", "\"addr\":\"0x00130000\"", "\"returned\":1"}},
          // Where the panel goes on after each pass it calls: the middle of its function.
          {"overlay_cps_probe", ",\"addr\":\"0x801300D0\"", {"\"probe_pc\":\"0x001300D0\",\"count\":0,"}},
          {"overlay_irq_suppress_on", "", {"\"irq_suppress\":1"}},
          {"overlay_irq_suppress_off", "", {"\"irq_suppress\":0,\"was_suppressed\":"}},
          {"overlay_irq_ratelimit", ",\"n\":4", {"\"irq_suppress\":1,\"ratelimit\":4"}},
          {"overlay_irq_ratelimit", ",\"n\":0", {"\"ratelimit\":1"}},
          {"overlay_irq_suppress_off", ",\"again\":1", {"\"irq_suppress\":0"}},
          {"overlay_native_event_granularity",
           ",\"mode\":\"conservative\"",
           {"\"event_granularity\":\"conservative\""}},
          {"overlay_native_event_granularity", ",\"mode\":\"Conservative\"", {"\"event_granularity\":\"normal\""}},
          {"overlay_native_event_granularity", "", {"\"error\":\"missing mode (conservative|normal)\""}},
          {"overlay_static_entries", ",\"limit\":0", {"\"range_lo\":\"0x00000000\"", "\"top\":[]}"}},
          {"overlay_dump", ",\"lo\":\"0x200000\",\"dir\":\"" + dumps + "\"", {"\"regions\":[]}"}},
          {"overlay_dump", ",\"lo\":\"0\",\"dir\":\"" + dumps + "\"", {"\"regions\":[{\"addr\":"}},
          {"overlay_fp_dump", ",\"path\":\"" + fp + "\"", {"\"file\":\"" + fp + "\",\"entries\":"}},
          {"overlay_fp_dump", ",\"path\":\"" + dir.file("fp.json") + "\"", {"\"error\":\"refused path: "}},
          {"overlay_dump", ",\"dir\":\"../up\"", {"\"error\":\"refused path: "}},
      });
  EXPECT_GT(number_of(replies["overlay_native_ring"], "calls_total"), 0) << replies["overlay_native_ring"];
  // Every region listed is in its file, named by its CRC.
  const std::string &dump = replies["overlay_dump,\"lo\":\"0\",\"dir\":\"" + dumps + "\""];
  for (size_t at = dump.find("\"file\":\""); at != std::string::npos; at = dump.find("\"file\":\"", at + 1)) {
    const std::string name = dump.substr(at + 8, 12);
    EXPECT_TRUE(fs::exists(game.tree().file("diagnostics/" + dumps + "/" + name))) << name;
  }

  // The fingerprint log holds the panel's native runs, its registers before and after.
  EXPECT_GT(number_of(replies["overlay_fp_dump,\"path\":\"" + fp + "\""], "entries"), 0);
  const std::string log = text_of(game.tree().file("diagnostics/" + fp));
  std::string why;
  EXPECT_TRUE(psx_test_json_valid(log, &why)) << why;
  EXPECT_NE(log.find("\"addr\":\"0x00130000\",\"in\":\"0x"), std::string::npos) << log.substr(0, 400);
  EXPECT_NE(log.find("\"native\":1,\"in_regs\":[\"0x00000000\","), std::string::npos) << log.substr(0, 400);

  // The probe sees the panel function chosen by range and run natively from the middle;
  // blocked, it is refused and counted.
  run_frames(game, 3);
  replies = run_table(
      game, {{"overlay_cps_probe", "", {"\"chosen_addr\":\"0x00130000\",", "\"crc_matched\":1,\"outcome\":2}"}},
             {"overlay_native_block", ",\"addr\":\"0x801300D0\"", {"\"count\":1,\"hits\":0,"}},
             {"overlay_native_block", ",\"addr\":\"0x001300D0\",\"x\":1", {"\"count\":1,"}}});
  EXPECT_GT(number_of(replies["overlay_cps_probe"], "count"), 0) << replies["overlay_cps_probe"];
  run_frames(game, 3);
  replies = run_table(game, {{"overlay_native_block", "", {"\"blocked\":[\"0x001300D0\"]"}},
                             {"overlay_cps_probe", "", {"\"outcome\":4}"}},
                             {"overlay_native_ring", ",\"after\":1", {"\"native_exec\":1,"}},
                             {"overlay_native_block",
                              ",\"clear\":1,\"addr\":\"0x80131000\"",
                              {"\"count\":1,\"hits\":0,\"blocked\":[\"0x00131000\"]"}},
                             {"overlay_native_block", ",\"clear\":1", {"\"count\":0,\"hits\":0,\"blocked\":[]"}}});
  EXPECT_GT(number_of(replies["overlay_native_block"], "hits"), 0) << replies["overlay_native_block"];
  EXPECT_GT(number_of(replies["overlay_native_ring,\"after\":1"], "would_run"), 0);
}

// The loader's switches from the environment and game.toml, each in the status the loader
// reports and in what it then does: with every interrupt check from native code
// suppressed the panel's checks are counted as skipped; blocked, the panel never runs
// natively and the block counts its refusals.
TEST(OverlayCommandsGame, TheLoaderSwitchesShowInItsStatusAndInWhatItDoes) {
  const TestModules &m = test_modules();
  if (!m.error.empty()) GTEST_FAIL() << m.error;
  TempDir dir;
  const std::string root = dir.file("cache");
  const std::string tag = cache_tag_folder(root);
  ASSERT_FALSE(tag.empty());
  ASSERT_TRUE(test_module_install(m.good, m.good_ranges, tag, m.stem));
  const std::string base = "PSX_OVERLAY_CACHE_ROOT=" + root;
  const std::string status = "\"cmd\":\"overlay_loader_status\",\"id\":1";
  {
    RunningGame game({psx_test_sample_disc()}, "--headless", "", {},
                     {"PSX_HOLD_PADS=FFFE", base, "PSX_OVERLAY_IRQ_SUPPRESS=1", "PSX_OVERLAY_IRQ_BUDGET=5000",
                      "PSX_OVERLAY_IRQ_NO_CDROM=1", "PSX_OVERLAY_IRQ_DEFER_CDROM=1", "PSX_OVERLAY_IRQ_POST_PUMP=1",
                      "PSX_OVERLAY_UNIT_IRQ_DEFER=1", "PSX_OVERLAY_UNIT_DEFER=0", "PSX_OVERLAY_IMAGE_WARM=0",
                      "PSX_OVERLAY_DIFF_ADDR=0x80130000", "PSX_RUNTIME_PERF_DIAG=1", "PSX_OVERLAY_BACKEND=tcc"});
    ASSERT_TRUE(game.ready()) << game.output();
    run_frames(game, 5);
    const std::string reply = game.ask(status);
    for (const char *want :
         {"\"irq_suppress\":1,", "\"irq_ratelimit\":0,", "\"irq_budget\":5000,", "\"irq_no_cdrom\":1,",
          "\"irq_defer_cdrom\":1,", "\"irq_post_pump\":1,", "\"perf_diag\":1,", "\"image_warm\":0,",
          "\"unit_defer\":0,", "\"unit_irq_defer\":1,", "\"backend\":\"tcc\"",
          "effective=tcc (gcc_toolchain=", "\"diff_addr\":\"0x00130000\"", "\"native_block\":0,"})
      EXPECT_NE(reply.find(want), std::string::npos) << want << "\n" << reply;
    EXPECT_GT(number_of(reply, "irq_suppressed"), 0) << reply;
    EXPECT_GT(number_of(reply, "ci_skip_supp"), 0) << reply;
  }
  RunningGame game(
      {psx_test_sample_disc()}, "--headless", "", {},
      {"PSX_HOLD_PADS=FFFE", base, "PSX_NATIVE_BLOCK=0x80131000, 0x80132000", "PSX_OVERLAY_IRQ_RATELIMIT=3"},
      "overlay_native_block = [\"80130000\"]\n");
  ASSERT_TRUE(game.ready()) << game.output();
  run_frames(game, 5);
  const std::string reply = game.ask(status);
  // game.toml's entry and the two from the environment.
  EXPECT_NE(reply.find("\"native_block\":3,"), std::string::npos) << reply;
  EXPECT_GT(number_of(reply, "native_block_hits"), 0) << reply;
  // A rate without suppression: the checks are rate-limited (suppression wins over it).
  EXPECT_NE(reply.find("\"irq_suppress\":1,\"irq_ratelimit\":3,"), std::string::npos) << reply;
  EXPECT_NE(reply.find("\"image_warm\":1,"), std::string::npos) << reply;
  EXPECT_NE(reply.find("\"unit_defer\":1,"), std::string::npos) << reply;
  const std::string ring = game.ask("\"cmd\":\"overlay_native_ring\",\"id\":2");
  EXPECT_EQ(ring.find("\"addr\":\"0x00130000\""), std::string::npos) << "blocked: never native\n" << ring;
}

}  // namespace
