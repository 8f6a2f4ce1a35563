// Setup persistence and generate over a scripted SDK command line: the command line it is
// given, its exit codes turned into messages, progress lines, the retail BIOS found by
// its CRC-32, the sidecars, the temporary-folder refusal and the loop breaker.
#include <filesystem>

#include "tests/codegen_host/host_fixture.h"
#include "tests/support/disc_fixture.h"

namespace fs = std::filesystem;

class CodegenGenerate : public CodegenHostTest {
 protected:
  struct Run {
    int ok;
    std::string error;
    std::vector<std::pair<float, std::string>> progress;
  };
  Run generate(const std::string &disc) {
    Run r;
    char out[512] = {}, error[1024] = {};  // as the launcher's
    r.ok = host_prepare_generate(
        disc.c_str(), out, sizeof out, error, sizeof error,
        [](void *u, float f, const char *t) { static_cast<Run *>(u)->progress.push_back({f, t ? t : ""}); }, &r);
    r.error = error;
    return r;
  }
};

TEST_F(CodegenGenerate, ExitCodesAndMessages) {
  const std::string root = make_project();
  apply(root);
  struct Case {
    int code;
    std::string lines, error;
  };
  for (const Case &c : std::vector<Case>{
           {3, "{\"event\":\"error\",\"message\":\"TOC mismatch\"}\n", "Disc verification failed: TOC mismatch"},
           {3, "", "Disc verification failed (wrong dump)."},
           {1, "Traceback (most recent call last):\n  File x\nValueError: bad\n",
            "psxvarn generate failed (exit 1): ValueError: bad"},
           {1, "Traceback (most recent call last):\n  File x\n  line two\n",
            "psxvarn generate failed (exit 1): Traceback (most recent call last):"},
           {2, "", "psxvarn generate failed (exit 2)."},
       }) {
    psx_test_write_file(root + "/lines.txt", c.lines);
    psx_test_write_file(root + "/code.txt", std::to_string(c.code));
    const Run r = generate(root + "/disc.cue");
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, c.error) << c.lines;
    EXPECT_FALSE(fs::exists(root + "/.psxvarn_last_generate"));  // a failed run writes no stamp
  }
  psx_test_write_file(root + "/lines.txt",
                      "{\"event\":\"phase\",\"phase\":\"bios\",\"pct\": 0.4}\n"
                      "{\"event\":\"log\",\"message\":\"say \\\"hi\\\"\"}\n"
                      "{\"event\":\"result\",\"message\":\"done\",\"toolchain_bin\":\"" + dir.path() + "\"}\n");
  psx_test_write_file(root + "/code.txt", "0");
  const Run ok = generate(root + "/disc.cue");
  ASSERT_EQ(ok.ok, 1) << ok.error;
  const std::vector<std::pair<float, std::string>> want = {
      {0.02f, "Starting psxvarn generate…"}, {0.4f, "bios"}, {-1.0f, "say \"hi\""}, {1.0f, "Generate complete"}};
  EXPECT_EQ(ok.progress, want);
  EXPECT_EQ(g_host.cli_toolchain_bin, dir.path());
  EXPECT_TRUE(fs::exists(root + "/.psxvarn_last_generate"));
  EXPECT_EQ(recorded_argv(root), "generate\n--project-root\n" + root + "\n--config\n" + root +
                                     "/game.toml\n--disc\n" + root + "/disc.cue\n--gen-marker\nGAME_dispatch.cpp\n"
                                     "--json-progress\n");
  EXPECT_EQ(psx_test_read_text(root + "/disc.cfg"), root + "/disc.cue\n");
}

TEST_F(CodegenGenerate, RetailBiosByCrc) {
  const std::string root = make_project();
  apply(root);
  // The right name and size but another CRC-32: ignored, no --bios.
  psx_test_write_file(root + "/bios/scph1001.bin", forge_crc(0x12345678u, 524288));
  ASSERT_EQ(generate(root + "/disc.cue").ok, 1);
  EXPECT_EQ(recorded_argv(root).find("--bios"), std::string::npos);
  EXPECT_FALSE(fs::exists(root + "/bios.cfg"));
  // That run recorded the built-in BIOS as the choice; the next start has made none yet.
  EXPECT_TRUE(g_host.wizard_bios_explicit);
  SetUp();
  apply(root);
  fs::create_directories(root + "/build-release");
  // The retail image: adopted, generated with, and remembered beside the project.
  psx_test_write_file(root + "/bios/scph1001.bin", forge_crc(host_expected_bios_crc32(), 524288));
  ASSERT_EQ(generate(root + "/disc.cue").ok, 1);
  EXPECT_NE(recorded_argv(root).find("--bios\n" + root + "/bios/scph1001.bin\n"), std::string::npos);
  EXPECT_EQ(psx_test_read_text(root + "/bios.cfg"), root + "/bios/scph1001.bin\n");
  EXPECT_EQ(psx_test_read_text(root + "/build-release/bios.cfg"), root + "/bios/scph1001.bin\n");
  EXPECT_EQ(psx_test_read_text("bios.cfg"), root + "/bios/scph1001.bin\n");  // the working folder
  // A bios.cfg naming a missing file stops the discovery: the built-in BIOS.
  fs::remove("bios.cfg");
  fs::remove(root + "/build-release/bios.cfg");
  SetUp();
  apply(root);
  psx_test_write_file(root + "/bios.cfg", root + "/gone.bin\n");
  ASSERT_EQ(generate(root + "/disc.cue").ok, 1);
  EXPECT_EQ(recorded_argv(root).find("--bios"), std::string::npos);
}

TEST_F(CodegenGenerate, RefusesATemporaryFolderAndAnUnreadyHost) {
  const std::string root = make_project("tmp/unzipped/root");
  apply(root);
  const Run r = generate(root + "/disc.cue");
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.error, "This game is running from a temporary folder (" + root +
                         "), usually because the downloaded ZIP was opened without extracting it. Extract the whole "
                         "ZIP to a normal folder, then run the game from there.");
  EXPECT_FALSE(fs::exists(root + "/argv.txt"));
  EXPECT_FALSE(fs::exists(root + "/disc.cfg"));
  g_host.ready = false;
  EXPECT_EQ(generate("x").error, "Local codegen tools are not available.");
  g_host.ready = true;
  EXPECT_EQ(generate("").error, "No disc selected.");
}

TEST_F(CodegenGenerate, MultiDiscSidecarAndLoopBreaker) {
  const std::string root = make_project();
  apply(root);
  const char *discs[] = {"/d/one.cue", "", "/d/three.cue"};
  host_persist_setup_discs(nullptr, discs, 3, nullptr);
  EXPECT_EQ(psx_test_read_text(root + "/disc.cfg"), "/d/one.cue\n\n/d/three.cue\n");
  // A recent successful generate that still left the sources missing.
  g_host.now_override = 1000000;
  psx_test_write_file(root + "/.psxvarn_last_generate", "999000\n");
  psx_test_write_file(root + "/generated/GAME_dispatch.cpp", "// game\n");
  const char *note = host_loop_breaker_note();
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(std::string(note),
            "A Generate completed here recently, yet the launcher still cannot find the BIOS backends under "
            "generated/. generated/ contains: GAME_dispatch.cpp. Running Generate again will very likely loop — "
            "Generate produced the game code but no BIOS backend, which normally means it had no retail BIOS to "
            "work from. Select the PlayStation BIOS dump this port requires (named in the README; it must be "
            "exactly 512 KB) in the launcher, then run Generate again.");
  g_host.now_override = 999000 + 21601;  // older than six hours
  EXPECT_EQ(host_loop_breaker_note(), nullptr);
}
