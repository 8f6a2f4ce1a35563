// The control, input and core inspection debug commands seen by a client of the running
// sample game: each family's requests and replies (bad keys, values out of range, a wrong
// token), and a whole session driven through the server: the host pause, guest memory,
// Start pressed on the game's pad and a frame run, a save state saved and loaded.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "tests/frontend/running_game.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_image.h"

namespace {

// The text of the hex string after "hex":" in a reply.
std::string hex_of(const std::string &reply) {
  const std::string k = "\"hex\":\"";
  const size_t at = reply.find(k);
  if (at == std::string::npos) return "";
  return reply.substr(at + k.size(), reply.find('"', at + k.size()) - at - k.size());
}

std::string unhex(const std::string &hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
  return out;
}

class ControlCommands : public RunningGameSuite {};

TEST_F(ControlCommands, PadOverridesAndTheInputRoute) {
  run_table({
      {"set_input", ",\"buttons\":\"FFFF\",\"connected\":2", {"connected must be -1 (automatic), 0, or 1"}},
      {"set_input", "", {"\"error\":\"missing buttons\""}},
      {"set_input", ",\"buttons\":\"FFFF\",\"pad_type\":3", {"pad_type must be -1 (automatic), 0, 1, or 2"}},
      {"pad_status", "", {"\"override\":-1,", "\"override_p2\":-1,", "\"host_layer\":false"}},
      // Quoted text is hexadecimal, a bare number decimal: the same word either way.
      {"set_input", ",\"buttons\":\"FFFE\"", {"\"ok\":true"}},
      {"set_input", ",\"buttons\":65534,\"port\":2", {"\"ok\":true"}},
      {"set_input", ",\"layer\":\"host\",\"lx\":-1,\"lt\":300", {"\"ok\":true"}},
      {"pad_status",
       "",
       {"\"override\":65534,\"override_frames\":0,", "\"override_p2\":65534,", "\"host_layer\":true",
        "\"host_axes\":[255,128,128,128]", "\"host_lt\":255,\"host_rt\":0", "\"slot0\":{\"buttons\":\"0x"}},
      // The connection is checked first, then the buttons, then the pad type.
      {"press", ",\"connected\":5", {"connected must be -1 (automatic), 0, or 1"}},
      {"press", ",\"buttons\":-1", {"\"error\":\"missing buttons\""}},
      {"press", ",\"buttons\":65535,\"pad_type\":9", {"pad_type must be"}},
      {"clear_input", ",\"port\":1", {"\"ok\":true"}},
      {"pad_status", "", {"\"override\":-1,", "\"override_p2\":65534,", "\"host_layer\":false"}},
      {"clear_input", "", {"\"ok\":true"}},
      {"pad_status", "", {"\"override_p2\":-1,"}},
      {"input_route_clear", "", {"\"ok\":true"}},
      {"input_route_start", "", {"\"error\":\"input route is empty\""}},
      {"input_route_append", ",\"frames\":0,\"buttons\":1", {"frames must be positive"}},
      {"input_route_append", ",\"frames\":5,\"buttons\":70000", {"buttons must be a 16-bit pad word"}},
      {"input_route_append", ",\"frames\":100000,\"buttons\":65535", {"\"steps\":1"}},
      {"input_route_start", ",\"at_frame\":1", {"\"steps\":1,\"start_frame\":"}},
      {"input_route_append", ",\"frames\":1,\"buttons\":65535", {"\"error\":\"input route is active\""}},
      {"input_route_status", "", {"\"active\":true,\"steps\":1,\"index\":0"}},
      {"input_route_stop", "", {"\"ok\":true"}},
      {"input_route_status", "", {"\"active\":false,\"steps\":1,\"index\":0,\"remaining\":0"}},
      {"input_route_clear", "", {}},
      {"turbo", "", {"\"error\":\"missing enabled\""}},
      {"turbo", ",\"enabled\":-1,\"on\":1", {"\"enabled\":1"}},
      {"turbo_state", "", {"\"enabled\":1"}},
      {"turbo", ",\"enabled\":0", {"\"enabled\":0"}},
  });
  // The route waits for a start frame still to come and says which.
  ask("\"cmd\":\"input_route_append\",\"id\":1,\"frames\":3,\"buttons\":65535");
  const std::string later = ask("\"cmd\":\"input_route_start\",\"id\":2,\"at_frame\":90000000");
  EXPECT_NE(later.find("\"start_frame\":90000000"), std::string::npos) << later;
  ask("\"cmd\":\"clear_input\",\"id\":3");
  EXPECT_NE(ask("\"cmd\":\"input_route_status\",\"id\":4").find("\"active\":false"), std::string::npos);
}

TEST_F(ControlCommands, StatesRemovedControlsAndTheDirtyBreak) {
  run_table({
      {"savestate", ",\"op\":\"save\"", {"\"error\":\"missing slot\""}},
      {"savestate", ",\"slot\":12,\"op\":\"save\"", {"\"error\":\"slot 12 out of range (0..11)\""}},
      {"savestate", ",\"slot\":1", {"\"error\":\"missing op\""}},
      {"savestate", ",\"slot\":1,\"op\":\"Save\"", {"\"error\":\"op must be save|load\""}},
      {"savestate_status", "", {"\"generation\":", "\"pending\":"}},
      {"rewind_status", "", {"\"enabled\":", "\"open\":false", "\"snaps\":"}},
      {"snapshot_status", "", {"\"callback_active\":false", "\"host_call_depth\":", "\"safe\":"}},
      {"pause", "", {"pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump"}},
      {"continue", "", {"continue is removed (pause is removed; nothing to resume)"}},
      {"step", "", {"step is removed; query a ring buffer over the window of interest"}},
      {"run_to_frame", "", {"run_to_frame is removed; use frame_range / read_frame_ram"}},
      {"dirty_break_range", "", {"\"error\":\"missing lo\""}},
      {"dirty_break_range", ",\"lo\":\"80100000\"", {"\"error\":\"missing hi\""}},
      {"dirty_break_range", ",\"lo\":\"80100010\",\"hi\":\"80100000\"", {"\"error\":\"invalid range\""}},
      {"dirty_break_range",
       ",\"lo\":\"80100000\",\"hi\":\"80100010\"",
       {"\"active\":true,\"lo\":\"0x80100000\",\"hi\":\"0x80100010\""}},
      {"dirty_break_state", "", {"\"active\":true", "\"hits\":0", "\"paused\":false"}},
      {"dirty_break_clear", "", {"\"ok\":true"}},
      {"dirty_break_state", "", {"\"active\":false", "\"lo\":\"0x80100000\""}},
  });
}

TEST_F(ControlCommands, RegistersAndGuestMemory) {
  auto r = run_table({
      {"get_registers", "", {"\"gpr\":[\"0x00000000\",", "\"cop0_sr\":\"0x", "\"i_mask\":\"0x", "\"pc\":\"0x"}},
      {"read_ram", "", {"\"error\":\"missing addr\""}},
      {"read_ram", ",\"addr\":\"80010000\",\"len\":0", {"\"addr\":\"0x80010000\",\"len\":1,\"hex\":\""}},
      {"dump_ram", ",\"addr\":\"80010000\",\"len\":999999999", {"\"len\":2097152,"}},
      {"write_ram", ",\"addr\":\"801F0000\"", {"\"error\":\"missing val\""}},
      {"write_ram", ",\"val\":\"12\"", {"\"error\":\"missing addr\""}},
      {"write_ram", ",\"addr\":\"801F0000\",\"val\":\"1FF\"", {"\"ok\":true"}},
      {"read_ram", ",\"addr\":\"801F0000\",\"len\":1", {"\"hex\":\"ff\""}},
      {"idle_skip", ",\"enable\":7", {"\"enabled\":", "\"skips\":", "\"last_pc\":\"0x"}},
      {"vk_perf", "", {"\"vk_perf\":[]"}},
      {"ce_profile", "", {"\"ce\":{\"cur_frame\":"}},
  });
  EXPECT_EQ(hex_of(r["dump_ram,\"addr\":\"80010000\",\"len\":999999999"]).size(), 2u * 2097152);
  // What the loader put at the game's entry is the game's program.
  const std::string exe = text_of(psx_test_sample_exe());
  ASSERT_GT(exe.size(), 0x900u);
  uint32_t text_addr = 0;
  std::memcpy(&text_addr, exe.data() + 0x18, 4);
  char addr[16];
  std::snprintf(addr, sizeof addr, "%08X", text_addr);
  const std::string code = ask("\"cmd\":\"read_ram\",\"id\":9,\"addr\":\"" + std::string(addr) + "\",\"len\":64");
  EXPECT_EQ(unhex(hex_of(code)), exe.substr(0x800, 64)) << code;
}

TEST_F(ControlCommands, TheMemoryRecordTheExecutionAidsAndTheRings) {
  auto r = run_table({
      {"record_frame", ",\"frame\":-5", {"\"armed_frame\":-1,\"cur_frame\":"}},
      {"record_frame", "", {"\"armed_frame\":-1,"}},
      {"record_frame", ",\"frame\":99999999", {"\"armed_frame\":99999999,"}},
      {"record_frame_dump",
       ",\"offset\":999,\"count\":0",
       {"\"frame\":99999999,\"total\":0,\"overflow\":0,\"offset\":999,\"entries\":[]}"}},
      {"record_frame_dump", ",\"offset\":-4", {"\"offset\":0,\"entries\":[]"}},
      {"record_reads_dump", ",\"offset\":-1", {"\"frame\":99999999,\"total\":0,\"offset\":0,\"entries\":[]}"}},
      {"record_frame", ",\"frame\":-1", {"\"armed_frame\":-1,"}},
      // Switches apply only as 0 or 1.
      {"data_shards", ",\"enable\":5", {"\"ok\":true,\"enabled\":0,\"enters\":"}},
      {"vsync_query_hle",
       ",\"enable\":0,\"horizon\":1,\"extra\":0",
       {"\"enabled\":0,\"horizon_enabled\":1,\"extra_horizon_enabled\":0,", "\"calls\":"}},
      {"vsync_query_hle", ",\"horizon\":0,\"extra\":9", {"\"horizon_enabled\":0,\"extra_horizon_enabled\":0,"}},
      {"vsync_query_hle", ",\"extra\":1", {"\"extra_horizon_enabled\":1,"}},
      {"warm_cd_route", ",\"enable\":0", {"\"ok\":true,\"configured\":", "\"enabled\":0,"}},
      {"warm_cd_route", ",\"enable\":1", {"\"enabled\":1,"}},
      {"lockstep", ",\"record_only\":-3", {"\"lockstep\":{", "\"blocks_checked\":"}},
      {"lockstep_func", "", {"\"lockstep_func\":{"}},
      {"starv_ring", ",\"count\":99999,\"kind\":2", {"\"total\":0,\"returned\":0,\"entries\":[]}"}},
      {"gcp_ring", "", {"\"period\":4096,\"total\":", "\"capacity\":524288,\"oldest_frame\":"}},
      {"gcp_ring", ",\"key\":\"ra\",\"top\":0", {"\"key\":\"ra\",\"rows\":", "\"top\":[{\"addr\":\"0x"}},
      {"gcp_ring", ",\"key\":\"fn\",\"top\":3", {"\"key\":\"fn\",", "\"share\":"}},
      {"gcp_ring", ",\"path\":\"/tmp/x.csv\"", {"\"error\":\"refused path: "}},
      {"gcp_ring", ",\"path\":\"../x.csv\"", {"\"error\":\"refused path: "}},
      {"gcp_ring", ",\"path\":\"gcp.csv\"", {"\"period\":4096,", "\"rows\":", "\"weight\":"}},
      {"parity_ctl", ",\"reset\":1,\"arm\":7", {"\"armed\":0,\"frozen\":0,\"total\":0}"}},
      {"parity_dump", ",\"count\":0,\"transitions\":1", {"\"total\":0,", "\"count\":0,\"entries\":[],\"emitted\":0}"}},
      {"devtrace_ctl", ",\"reset\":1,\"arm\":1", {"\"armed\":1,\"total\":0}"}},
      {"devtrace_ctl", ",\"arm\":0", {"\"armed\":0,\"total\":"}},
      {"devtrace_dump", ",\"cyc_lo\":\"0x10\",\"cyc_hi\":\"0x10\"", {"\"armed\":0,", "\"events\":[],\"emitted\":0}"}},
      {"latency", ",\"window\":10", {"\"summary\":{\"backend\":\""}},
      {"latency", ",\"raw\":1,\"count\":2", {"\"summary\":{", "\"frames\":"}},
      {"game_options", "", {"\"go\":{\"count\":"}},
      {"xprobe_watch", "", {"\"count\":0,\"watching\":[],\"note\":\"no targets watched"}},
      {"xprobe_watch", ",\"targets\":\"0x80012340 0x80045670\"", {"\"count\":2,\"watching\":[\"0x00012340\",\"0x00045670\"]}"}},
      {"xprobe_arm", ",\"frame_trip\":-1", {"\"frame_trip\":-1,\"stk_kb\":0,\"warmup\":0}"}},
      {"xprobe", "", {"\"xprobe\":{\"tripped\":0,"}},
      {"xprobe_watch", ",\"targets\":\"\"", {"\"count\":0,"}},
  });
  // The device trace saw the game's interrupts while it was armed between the two controls.
  ask("\"cmd\":\"devtrace_ctl\",\"id\":1,\"reset\":1,\"arm\":1");
  std::string dev;
  for (int i = 0; i < 500 && number_of(dev, "emitted") < 2; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    dev = ask("\"cmd\":\"devtrace_dump\",\"id\":2,\"src\":0,\"count\":256");
  }
  ask("\"cmd\":\"devtrace_ctl\",\"id\":3,\"arm\":0");
  EXPECT_NE(dev.find("\"srcn\":0,\"src\":\"vblank\""), std::string::npos) << dev;
  EXPECT_EQ(dev.find("\"srcn\":1,"), std::string::npos) << dev;
  // The profile's samples add up: top lists shares of the whole weight.
  const std::string fn = r["gcp_ring,\"key\":\"fn\",\"top\":3"];
  EXPECT_GT(number_of(fn, "rows"), 0) << fn;
  EXPECT_EQ(count_of(fn, "{\"addr\""), 3u) << fn;
  EXPECT_EQ(count_of(r["gcp_ring,\"key\":\"ra\",\"top\":0"], "{\"addr\""), 1u);
  // The CSV export lands in the diagnostics folder, one line per sample after its header.
  const std::string csv = text_of(game_->tree().file("diagnostics/gcp.csv"));
  EXPECT_EQ(csv.rfind("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", 0), 0u) << csv.substr(0, 200);
  EXPECT_EQ((long long)count_of(csv, "\n"), number_of(r["gcp_ring,\"path\":\"gcp.csv\""], "rows") + 1);
}

// Every command that writes makes a new entry of the diagnostics folder: a link placed
// there is not written through, an existing file is not replaced, a folder link does not
// take a dump's files out of the folder.
TEST_F(ControlCommands, WritingCommandsMakeNewEntriesOnly) {
  namespace fs = std::filesystem;
  const ProgramTree &tree = game_->tree();
  const fs::path diag = tree.file("diagnostics"), outside = tree.file("outside");
  fs::create_directories(outside / "folder");
  for (const char *name : {"gcp.target", "fp.target"}) psx_test_write_file((outside / name).string(), "keep");
  fs::create_symlink(outside / "gcp.target", diag / "gcp_link.csv");
  fs::create_symlink(outside / "fp.target", diag / "fp_link.json");
  for (const char *name : {"gcp_old.csv", "fp_old.json"}) psx_test_write_file((diag / name).string(), "old");
  for (const char *name : {"ovl_link", "pass_link", "pairs_link"})
    fs::create_directory_symlink(outside / "folder", diag / name);
  run_table({
      {"gcp_ring", ",\"path\":\"gcp_link.csv\"", {"\"error\":\"cannot open path\""}},
      {"gcp_ring", ",\"path\":\"gcp_old.csv\"", {"\"error\":\"cannot open path\""}},
      {"overlay_fp_dump", ",\"path\":\"fp_link.json\"", {"\"file\":\"fp_link.json\",\"entries\":-1}"}},
      {"overlay_fp_dump", ",\"path\":\"fp_old.json\"", {"\"entries\":-1}"}},
      {"overlay_dump", ",\"lo\":\"0\",\"dir\":\"ovl_link\"", {"\"error\":\"cannot make dir: "}},
      {"render_pass_dump", ",\"path\":\"pass_link\"", {"\"error\":\"cannot make dir: "}},
      {"stereo_dump", ",\"path\":\"pairs_link\"", {"\"error\":\"cannot make dir: "}},
      // A folder of its own is made once and taken again.
      {"overlay_dump", ",\"lo\":\"0x200000\",\"dir\":\"ovl\"", {"\"regions\":[]}"}},
      {"overlay_dump", ",\"lo\":\"0x200000\",\"dir\":\"ovl\"", {"\"regions\":[]}"}},
      {"gcp_ring", ",\"path\":\"gcp_new.csv\"", {"\"rows\":"}},
      {"gcp_ring", ",\"path\":\"gcp_new.csv\"", {"\"error\":\"cannot open path\""}},
  });
  for (const char *name : {"gcp.target", "fp.target"}) EXPECT_EQ(text_of((outside / name).string()), "keep") << name;
  for (const char *name : {"gcp_old.csv", "fp_old.json"}) EXPECT_EQ(text_of((diag / name).string()), "old") << name;
  EXPECT_TRUE(fs::is_empty(outside / "folder"));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(diag / "ovl")));
}

TEST_F(ControlCommands, ScreenshotsGoIntoTheDiagnosticsFolderOnly) {
  // Frames on the display ring by now.
  const std::string stats = ask("\"cmd\":\"display_ring_stats\",\"id\":1");
  const long long newest = number_of(stats, "newest_frame");
  run_table({
      {"screenshot_file", ",\"path\":\"../escape.png\"", {"\"error\":\"refused path: "}},
      {"screenshot_file", ",\"path\":\"sub/dir.png\"", {"\"error\":\"refused path: "}},
      {"screenshot_file", "", {"\"path\":\"psx_screenshot.png\",\"width\":320,\"height\":240}"}},
      // A file is never replaced: a repeated default name is numbered, a name given that
      // is taken is refused with why.
      {"screenshot_file", "", {"\"path\":\"psx_screenshot_2.png\",\"width\":320,\"height\":240}"}},
      {"screenshot_file",
       ",\"path\":\"psx_screenshot.png\"",
       {"\"error\":\"cannot open file: psx_screenshot.png already exists\""}},
      {"screenshot_hires", "", {"\"path\":\"psx_screenshot_hires.png\",\"width\":320,\"height\":240,\"scale\":1}"}},
      {"screenshot_hires", "", {"\"path\":\"psx_screenshot_hires_2.png\",\"width\":320,"}},
      // Nothing is presented in a headless run.
      {"present_shot", "", {"\"error\":\"present_shot unavailable (headless, or the Vulkan backend"}},
      {"dump_buffer", ",\"y\":0,\"path\":\"vram.png\"", {"\"path\":\"vram.png\",\"y\":0}"}},
      {"display_ring_stats", "", {"\"capacity\":64,\"valid\":"}},
      {"display_ring_aux", ",\"path\":\"x.bin\"", {"\"error\":\"missing frame\""}},
      {"display_ring_aux", ",\"frame\":1", {"\"error\":\"missing path\""}},
      {"display_ring_aux", ",\"frame\":0,\"path\":\"x.bin\"", {"\"error\":\"frame not in display ring\""}},
      {"display_ring_aux",
       ",\"frame\":" + std::to_string(newest - 2) + ",\"path\":\"ring.bin\"",
       {"\"vram_words\":524288}"}},
      {"display_ring_get", ",\"frame\":-1,\"path\":\"g.png\"", {"\"error\":\"missing frame\""}},
      {"display_ring_get", ",\"frame\":3", {"\"error\":\"missing path\""}},
      {"display_ring_get", ",\"frame\":\"0\",\"path\":\"g.png\"", {"\"error\":\"frame not in display ring\""}},
      {"display_ring_get",
       ",\"frame\":" + std::to_string(newest - 2) + ",\"path\":\"ring.png\"",
       {"\"path\":\"ring.png\",\"width\":320,\"height\":240,\"depth24\":0}"}},
      // The software renderer draws at the native size and has no widened surface.
      {"screenshot_hires",
       ",\"path\":\"hires.png\"",
       {"\"path\":\"hires.png\",\"width\":320,\"height\":240,\"scale\":1}"}},
      {"host_osd_shot", "", {"\"error\":\"need path\""}},
      {"host_osd_shot", ",\"path\":\"osd.png\"", {"\"error\":\"no host OSD text image\""}},
      {"wide_shot", "", {"\"error\":\"native-wide not engaged (extra=0; need a wide game frame)\""}},
      {"wide_full", ",\"alpha\":1", {"\"error\":\"no wide surface (SW backend? native-wide engaged?)\""}},
      {"screenshot_wide_hires", "", {"\"error\":\"no wide surface (native-wide not engaged?)\""}},
      {"wide_full", ",\"path\":\"../w.png\"", {"\"error\":\"refused path: "}},
  });
  // The ring's frame and the high-resolution shot both show the sky above the ground
  // (read above the game's bottom band).
  for (const char *file : {"diagnostics/ring.png", "diagnostics/hires.png"}) {
    std::vector<uint8_t> px;
    int pw = 0, ph = 0;
    ASSERT_TRUE(psx_test_read_png(game_->tree().file(file), &px, &pw, &ph)) << file;
    const uint8_t *top = &px[(size_t)(2 * pw + pw / 2) * 4], *bottom = &px[(size_t)(ph * 19 / 20 * pw + pw / 2) * 4];
    EXPECT_GT(top[2], top[1]) << file << ": the sky is blue";
    EXPECT_GT(bottom[1], bottom[2]) << file << ": the ground is green";
  }
  EXPECT_GT(number_of(stats, "valid"), 32) << stats;
  EXPECT_FALSE(std::ifstream(game_->tree().file("escape.png")).good());
  for (const char *file :
       {"psx_screenshot.png", "psx_screenshot_2.png", "psx_screenshot_hires.png", "psx_screenshot_hires_2.png"}) {
    std::vector<uint8_t> px;
    int pw = 0, ph = 0;
    EXPECT_TRUE(psx_test_read_png(game_->tree().file(std::string("diagnostics/") + file), &px, &pw, &ph)) << file;
    EXPECT_EQ(pw, 320) << file;
  }
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(psx_test_read_png(game_->tree().file("diagnostics/vram.png"), &rgba, &w, &h));
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(text_of(game_->tree().file("diagnostics/ring.bin")).size(), 1048576u);
}

TEST_F(ControlCommands, HostProfileSpansAndFrameStamps) {
  auto r = run_table({
      {"host_profile",
       ",\"top\":999",
       {"\"supported\":0,\"seq\":0,\"image_base\":\"0x0\",\"samples\":0,\"unbinned\":0,\"top\":[],\"modules\":[]"}},
      {"host_span_ring", ",\"n\":0", {"\"total\":", "\"oldest\":0,", "\"now_us\":", "\"events\":["}},
      {"host_span_ring", ",\"from\":99999999", {"\"events\":[]}"}},
      {"frame_wall_ring", ",\"n\":3", {"\"oldest\":0,\"from\":0,", "\"stride\":6,\"f\":["}},
      {"frame_wall_ring", ",\"from\":99999999", {"\"f\":[]}"}},
  });
  // Three stamps of six numbers, the first of them frame 1 or so, in the order recorded.
  const std::string f = r["frame_wall_ring,\"n\":3"];
  EXPECT_EQ(count_of(f.substr(f.find("\"f\":[")), ","), 17u) << f;
  EXPECT_GT(number_of(f, "total"), 100) << f;
}

TEST_F(ControlCommands, TheGpuAsItScansOutAndDraws) {
  auto r = run_table({
      {"gpu_state",
       "",
       {"\"display_x\":", "\"width\":320,\"height\":240,", "\"depth\":15,\"depth24\":0,\"disabled\":0,",
        "\"gpustat\":\"0x", "\"draw_area\":[", "\"vertical_split\":{\"active\":0", "\"ws\":{\"configured\":",
        "\"auto_ui\":{", "\"aspect_cone\":{", "\"backdrop\":{"}},
  });
  // The game has drawn its sky, ground and cube in every frame so far.
  EXPECT_GT(number_of(r["gpu_state"], "gp0_draw"), 300) << r["gpu_state"];
}

TEST_F(ControlCommands, PreciseGeometrySettingsRingAndShadows) {
  auto r = run_table({
      {"geom_correction",
       "",
       {"\"geometry_correction\":0,\"texture_correction\":0,", "\"texcorr\":{\"attempts\":",
        "\"pgxp\":{\"enabled\":0,", "\"nclip_corrected\":", "\"word\":{\"lookups\":"}},
      {"pgxp", ",\"geometry\":-1,\"tolerance\":\"0.25\"", {"\"enabled\":0,", "\"tolerance\":0.250,", "\"depth_clear_reasons\":{"}},
      {"pgxp", ",\"tolerance\":x", {"\"tolerance\":0.250,"}},
      {"pgxp_shadow", ",\"space\":\"gte\",\"index\":0,\"count\":64", {"\"slots\":[{\"key\":\"0x00000000\",\"live\":"}},
      {"pgxp_shadow", ",\"space\":\"gpr\",\"index\":33,\"count\":9", {"{\"key\":\"0x00000021\","}},
      {"pgxp_tri_ring", ",\"count\":0", {"\"total\":", "\"tris\":["}},
      {"pgxp_store_ring", "", {"\"error\":\"pgxp store ring not allocated (engine never armed)\""}},
      {"pgxp_miss_ring", ",\"count\":-4", {"\"total\":0,\"entries\":[]}"}},
      // The geometry switch brings texture correction's setting back with it: the engine
      // follows the pair.
      {"pgxp", ",\"geometry\":1", {"\"enabled\":1,"}},
      {"geom_correction", "", {"\"geometry_correction\":1,\"texture_correction\":0,"}},
  });
  // The GTE's 32 data registers, and the CPU's 34 registers end at 33.
  EXPECT_EQ(count_of(r["pgxp_shadow,\"space\":\"gte\",\"index\":0,\"count\":64"], "{\"key\""), 32u);
  EXPECT_EQ(count_of(r["pgxp_shadow,\"space\":\"gpr\",\"index\":33,\"count\":9"], "{\"key\""), 1u);
  // With the engine on, the game's cube lands in the triangle ring with its vertices.
  std::string tris;
  for (int i = 0; i < 500 && count_of(tris, "\"seq\"") < 2; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tris = ask("\"cmd\":\"pgxp_tri_ring\",\"id\":1,\"count\":2,\"x0\":0,\"pass\":0");
  }
  EXPECT_EQ(count_of(tris, "\"seq\""), 2u) << tris;
  EXPECT_NE(tris.find("\"v\":[["), std::string::npos) << tris;
  EXPECT_EQ(ask("\"cmd\":\"pgxp_tri_ring\",\"id\":2,\"pass\":1").find("\"seq\""), std::string::npos);
  EXPECT_EQ(ask("\"cmd\":\"pgxp_tri_ring\",\"id\":3,\"x0\":4000").find("\"seq\""), std::string::npos);
  // The game's stores the engine followed, newest three oldest first; a window or a pc
  // keeps only its own.
  std::string stores;
  for (int i = 0; i < 500 && count_of(stores, "\"seq\"") < 3; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stores = ask("\"cmd\":\"pgxp_store_ring\",\"id\":5,\"count\":3,\"addr_lo\":\"80000000\",\"addr_hi\":\"80200000\"");
  }
  ASSERT_EQ(count_of(stores, "\"seq\""), 3u) << stores;
  EXPECT_LT(number_of(stores, "seq"), number_of(stores.substr(stores.rfind("{\"seq\"")), "seq")) << stores;
  EXPECT_NE(stores.find("\"a\":\"0x80"), std::string::npos) << stores;
  const size_t at = stores.find("\"pc\":\"") + 6;
  const std::string pc = stores.substr(at, 10);
  const std::string same = ask("\"cmd\":\"pgxp_store_ring\",\"id\":6,\"count\":50,\"pc\":\"" + pc + "\"");
  EXPECT_EQ(count_of(same, "\"pc\":\"" + pc + "\""), count_of(same, "\"pc\":")) << same;
  EXPECT_GT(count_of(same, "\"pc\":"), 0u) << same;
  EXPECT_EQ(ask("\"cmd\":\"pgxp_store_ring\",\"id\":7,\"addr_lo\":\"FFFF0000\"").find("\"seq\""), std::string::npos);
  // Texture correction asks for the depth of every textured vertex: the game's are all
  // answered, so its miss ring stays empty.
  ask("\"cmd\":\"pgxp\",\"id\":8,\"texture\":1");
  std::string corr;
  for (int i = 0; i < 500 && number_of(corr, "hit") < 1; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    corr = ask("\"cmd\":\"geom_correction\",\"id\":9");
  }
  EXPECT_GT(number_of(corr, "hit"), 0) << corr;
  EXPECT_NE(corr.find("\"untracked\":0,\"mismatch\":0,\"partial\":0,\"no_z\":0}"), std::string::npos) << corr;
  EXPECT_EQ(ask("\"cmd\":\"pgxp_miss_ring\",\"id\":10").find("\"seq\""), std::string::npos);
  ask("\"cmd\":\"pgxp\",\"id\":4,\"geometry\":0,\"texture\":0");
}

// The GTE's precise-NCLIP counts while the sample game runs at 16:9 with its causeway's
// exact-NCLIP site: each frame's NCLIPs (the cube's faces and the causeway) are precise
// hits, and the causeway's clamped winding disagrees with its precise one.
TEST(PreciseNclipCommands, CountsTablesResetAndTheExactSwitch) {
  // 16:9 by the bundled widescreen package.
  RunningGame game({psx_test_sample_disc()}, "--headless", "", {}, {},
                   "\n[widescreen]\nnative_wide = true\ngte_game_mode = true\nprecise_nclip = true\n"
                   "[widescreen.cull]\nnclip_exact_sites = [\"8013F10C\"]\n",
                   [](const ProgramTree &tree) { tree.enable_wide_picture(); });
  ASSERT_TRUE(game.ready()) << game.output();
  auto r = run_table(game, {
      {"nclip_stats", "", {"\"enabled\":1,\"exact\":1,\"hits\":", "\"funcs\":[[\"0x", "\"sites\":[]}"}},
      // Bad values change nothing; the reply shows the state before reset and exact apply.
      {"nclip_stats", ",\"reset\":\"x\",\"exact\":-3", {"\"exact\":1,", "\"funcs\":[[\"0x"}},
      {"nclip_stats", ",\"reset\":1,\"exact\":0", {"\"exact\":1,", "\"funcs\":[[\"0x"}},
      {"nclip_stats", "", {"\"exact\":0,"}},
      {"nclip_stats", ",\"exact\":1", {"\"exact\":0,"}},
      {"nclip_stats", "", {"\"exact\":1,"}},
  });
  const std::string &first = r["nclip_stats"];
  EXPECT_GT(number_of(first, "hits"), 300) << first;
  EXPECT_GT(number_of(first, "disagreements"), 100) << first;
  EXPECT_EQ(number_of(first, "fallbacks"), 0) << first;
  // After the reset the tables hold only what came since: fewer calls than before.
  const std::string before = r["nclip_stats,\"reset\":1,\"exact\":0"], after = game.ask("\"cmd\":\"nclip_stats\",\"id\":9");
  const auto calls = [](const std::string &reply) {
    const std::string key = "\"funcs\":[[\"0x";
    const size_t at = reply.find(key);
    return at == std::string::npos ? -1 : std::strtoll(reply.c_str() + at + key.size() + 10, nullptr, 10);
  };
  EXPECT_LT(calls(after), calls(before)) << before << "\n" << after;
}

TEST_F(ControlCommands, DynamicResolutionOnTheSoftwareRenderer) {
  // A headless run draws in software: no scale steps, and the controller is off.
  run_table({
      {"dynres", "", {"\"ok\":true"}},
      {"dynres_force", "", {"\"error\":\"need scale (0 releases)\""}},
      {"dynres_force", ",\"scale\":-3", {"\"error\":\"need scale (0 releases)\""}},
      {"dynres_force", ",\"scale\":0", {"\"error\":\"dynamic resolution is not on\""}},
      {"dynres_check", "", {"\"error\":\"need seq\""}},
      {"dynres_check", ",\"seq\":\"1,2,1\"", {"\"error\":\"runtime scale steps are not available\""}},
      {"video_info",
       "",
       {"{\"id\":", "\"dynamic\":0,\"level\":", "\"backend\":\"software\",\"preset\":",
        "\"effective_scale\":1,\"texture_filter\":", "\"internal_lines\":240,\"gl\":0,",
        "\"window_w\":0,\"window_h\":0,", "\"display_w\":320,\"display_h\":240,", "\"hires_window_mib\":0}"}},
  });
}

// The mod plan commit of the start-up, phase by phase: the disc hash, preparation and
// resolution nest in the commit; the plugin activation after it ends last.
TEST_F(ControlCommands, TheStartUpCommitIsTimed) {
  const auto replies =
      run_table({{"host_launch_timings",
                  ",\"count\":1000",
                  {"\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":256,\"total\":",
                   "{\"seq\":1,\"scope_id\":2,\"parent_id\":1,\"stage\":\"disc_hash\",",
                   "\"scope_id\":3,\"parent_id\":1,\"stage\":\"prepare_resources\",",
                   "\"scope_id\":4,\"parent_id\":1,\"stage\":\"resolve\",",
                   "\"stage\":\"build_disc_index\",", "\"scope_id\":1,\"parent_id\":0,\"stage\":\"commit\","}},
                 {"host_launch_timings", ",\"count\":1", {"\"entries\":[{\"seq\":"}}});
  const std::string &all = replies.at("host_launch_timings,\"count\":1000");
  EXPECT_TRUE(std::regex_search(all,
                                std::regex("\"stage\":\"commit\",\"start_us\":[0-9]+,\"duration_us\":[0-9]+,"
                                           "\"ok\":1,\"package\":\"\",\"feature\":\"\",\"labels_truncated\":0},"
                                           "\\{[^}]*\"parent_id\":0,\"stage\":\"plugin_activation\",[^}]*\"ok\":1,[^}]*\\}\\]\\}")))
      << all;
}

TEST_F(ControlCommands, RequestsWithAWrongTokenAreRefused) {
  const std::string reply = send_raw(game_->port(), "{\"cmd\":\"read_ram\",\"id\":5,\"addr\":\"80010000\",\"token\":\"" +
                                                        std::string(32, '0') + "\"}\n");
  EXPECT_NE(reply.find("missing or wrong token"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("\"hex\""), std::string::npos) << reply;
  // One command of every family: refused before it runs, so nothing changes.
  for (const char *members :
       {"\"cmd\":\"press\",\"buttons\":1", "\"cmd\":\"write_ram\",\"addr\":\"801F0020\",\"val\":\"77\"",
        "\"cmd\":\"phase_profile\"", "\"cmd\":\"screenshot_file\",\"path\":\"refused.png\"", "\"cmd\":\"video_info\"",
        "\"cmd\":\"pgxp\",\"geometry\":1", "\"cmd\":\"nclip_stats\",\"exact\":0", "\"cmd\":\"host_span_ring\"",
        "\"cmd\":\"host_pause\",\"on\":1"}) {
    const std::string r = send_raw(game_->port(), "{" + std::string(members) + ",\"id\":6,\"token\":\"" +
                                                      std::string(31, 'f') + "0\"}\n");
    EXPECT_NE(r.find("missing or wrong token"), std::string::npos) << members << ": " << r;
  }
  EXPECT_FALSE(std::ifstream(game_->tree().file("diagnostics/refused.png")).good());
  EXPECT_NE(ask("\"cmd\":\"pad_status\",\"id\":7").find("\"override\":-1,"), std::string::npos);
  EXPECT_NE(ask("\"cmd\":\"geom_correction\",\"id\":8").find("\"geometry_correction\":0,"), std::string::npos);
  EXPECT_NE(ask("\"cmd\":\"menu_host\",\"id\":9").find("\"pause_depth\":0"), std::string::npos);
  EXPECT_NE(ask("\"cmd\":\"nclip_stats\",\"id\":10").find("\"exact\":1,"), std::string::npos);
}

// Polls until the reply to `members` holds `piece`; the last reply.
std::string wait_for(const RunningGame &game, const std::string &members, const std::string &piece) {
  std::string reply;
  for (int i = 0; i < 1500; i++) {
    reply = game.ask(members);
    if (reply.find(piece) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return reply;
}

std::string tty_of(const RunningGame &game) {
  return unhex(hex_of(game.ask("\"cmd\":\"guest_tty_dump\",\"id\":7,\"tail\":65536")));
}

TEST(ControlSession, PauseMemoryStartAFrameAndASaveStateLoaded) {
  RunningGame game({psx_test_sample_disc()});
  ASSERT_TRUE(game.ready()) << game.output();
  // The host pause holds the game: the frame counter stands still while it is held.
  EXPECT_NE(game.ask("\"cmd\":\"host_pause\",\"id\":1,\"on\":1").find("\"ok\":true,\"depth\":1"), std::string::npos);
  // It takes hold at the next VBlank.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long long frame = number_of(game.ask("\"cmd\":\"frame\",\"id\":2"), "frame");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(number_of(game.ask("\"cmd\":\"frame\",\"id\":3"), "frame"), frame);

  // Guest memory: a byte the game leaves alone, read, changed and read back.
  const std::string before = hex_of(game.ask("\"cmd\":\"read_ram\",\"id\":4,\"addr\":\"801F0010\",\"len\":1"));
  ASSERT_EQ(before.size(), 2u);
  const std::string changed = before == "5a" ? "A5" : "5A";

  // Start on the game's pad (plugged in for the press) for two frames; the game turns
  // Start into its own pause, which it reports on its console.
  EXPECT_NE(tty_of(game).find("pellacort: data loaded"), std::string::npos);
  EXPECT_EQ(tty_of(game).find("pellacort: paused"), std::string::npos);
  ASSERT_NE(game.ask("\"cmd\":\"press\",\"id\":5,\"buttons\":\"0xFFF7\",\"frames\":2,\"connected\":1")
                .find("\"ok\":true"),
            std::string::npos);
  EXPECT_NE(game.ask("\"cmd\":\"pad_status\",\"id\":6").find("\"override\":65527,\"override_frames\":2"),
            std::string::npos);
  // A frame on: the pause let go, frames counted, the pause held again.
  game.ask("\"cmd\":\"host_pause\",\"id\":8,\"on\":0");
  const std::string after = wait_for(game, "\"cmd\":\"pad_status\",\"id\":9", "\"override\":-1,");
  EXPECT_NE(after.find("\"override\":-1,"), std::string::npos) << after;
  game.ask("\"cmd\":\"host_pause\",\"id\":10,\"on\":1");
  EXPECT_GT(number_of(game.ask("\"cmd\":\"frame\",\"id\":11"), "frame"), frame);
  for (int i = 0; i < 200 && tty_of(game).find("pellacort: paused") == std::string::npos; i++) {
    game.ask("\"cmd\":\"host_pause\",\"id\":12,\"on\":0");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    game.ask("\"cmd\":\"host_pause\",\"id\":13,\"on\":1");
  }
  EXPECT_NE(tty_of(game).find("pellacort: paused"), std::string::npos) << tty_of(game);

  // A save state of this moment; the save is made at the game's next safe point.
  EXPECT_NE(game.ask("\"cmd\":\"savestate\",\"id\":14,\"slot\":3,\"op\":\"save\"").find("\"op\":\"save\",\"slot\":3"),
            std::string::npos);
  game.ask("\"cmd\":\"host_pause\",\"id\":15,\"on\":0");
  const std::string saved =
      wait_for(game, "\"cmd\":\"savestate_status\",\"id\":16", "\"pending\":0,\"last_ok\":1,\"last_op\":\"save\"");
  EXPECT_NE(saved.find("\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":3"), std::string::npos) << saved;

  // The byte changed after the save comes back with the load.
  game.ask("\"cmd\":\"write_ram\",\"id\":17,\"addr\":\"801F0010\",\"val\":\"" + changed + "\"");
  EXPECT_EQ(hex_of(game.ask("\"cmd\":\"read_ram\",\"id\":18,\"addr\":\"801F0010\",\"len\":1")),
            std::string(changed == "A5" ? "a5" : "5a"));
  EXPECT_NE(game.ask("\"cmd\":\"savestate\",\"id\":19,\"slot\":3,\"op\":\"load\"").find("\"op\":\"load\""),
            std::string::npos);
  const std::string loaded =
      wait_for(game, "\"cmd\":\"savestate_status\",\"id\":20", "\"pending\":0,\"last_ok\":1,\"last_op\":\"load\"");
  EXPECT_NE(loaded.find("\"last_ok\":1,\"last_op\":\"load\",\"last_slot\":3"), std::string::npos) << loaded;
  EXPECT_EQ(hex_of(game.ask("\"cmd\":\"read_ram\",\"id\":21,\"addr\":\"801F0010\",\"len\":1")), before);

  // A screenshot of the loaded game: the sky at the top, the ground at the bottom.
  const std::string shot = game.ask("\"cmd\":\"screenshot\",\"id\":22,\"path\":\"session.png\"");
  EXPECT_NE(shot.find("\"path\":\"session.png\",\"width\":"), std::string::npos) << shot;
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(psx_test_read_png(game.tree().file("diagnostics/session.png"), &rgba, &w, &h));
  ASSERT_EQ(w, number_of(shot, "width"));
  ASSERT_EQ(h, number_of(shot, "height"));
  const uint8_t *top = &rgba[(size_t)(2 * w + w / 2) * 4], *bottom = &rgba[(size_t)(h * 19 / 20 * w + w / 2) * 4];
  EXPECT_GT(top[2], top[1]) << "the sky is blue";
  EXPECT_GT(bottom[1], bottom[2]) << "the ground is green";
}

}  // namespace

namespace {

// The host input commands need the game's window: a hidden one under the X server.
TEST(HostInputCommands, EventsReachTheWindowAndItsHotkeys) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  RunningGame game({psx_test_sample_disc()}, "--hidden-window");
  ASSERT_TRUE(game.ready()) << game.output();
  auto r = run_table(game, {
      {"host_key", ",\"name\":\"Return\"", {"\"ok\":true}"}},
      {"host_key", ",\"name\":\"Return\",\"down\":1", {"\"ok\":true}"}},
      {"host_key", ",\"name\":\"Return\",\"down\":0", {"\"ok\":true}"}},
      {"host_key", ",\"name\":\"NoSuchKey\"", {"\"ok\":false}"}},
      {"host_button", ",\"name\":\"nosuchbutton\"", {"\"ok\":false}"}},
      {"host_mouse", ",\"x\":10,\"y\":20,\"wheel\":-2", {"\"ok\":true}"}},
      {"host_mouse", ",\"x\":10,\"y\":20", {"\"ok\":true}"}},
      {"debug_key", ",\"key\":5", {"\"ok\":false,\"state\":\"unavailable (debug tools not built)\""}},
      {"debug_key", ",\"key\":50", {"\"ok\":false,\"state\":\"\""}},
      {"window_size", ",\"w\":63,\"h\":200", {"need a window and 64<=w,h<=16384"}},
      {"window_size", ",\"w\":640,\"h\":480", {"\"ok\":true,\"w\":640,\"h\":480"}},
      {"display_aspect", ",\"num\":3,\"den\":4", {"invalid display aspect (4:3 or wider, terms 1..99)"}},
      {"display_aspect", ",\"num\":0,\"den\":0", {"invalid display aspect"}},
      {"display_aspect", ",\"num\":0,\"den\":0,\"adaptive\":1", {"\"ok\":true,\"num\":0,\"den\":0,\"adaptive\":1"}},
      {"display_aspect", ",\"num\":4,\"den\":3", {"\"ok\":true,\"num\":4,\"den\":3,\"adaptive\":0"}},
      {"menu_host", "", {"\"provider\":", "\"pause_depth\":0"}},
  });
  EXPECT_EQ(r["host_key,\"name\":\"NoSuchKey\""], "{\"id\":104,\"ok\":false}");

  // The pause stack holds eight reasons; popping an empty one is no fault.
  for (int i = 1; i <= 8; i++)
    EXPECT_NE(game.ask("\"cmd\":\"host_pause\",\"id\":1,\"on\":1").find("\"ok\":true,\"depth\":" + std::to_string(i)),
              std::string::npos);
  EXPECT_NE(game.ask("\"cmd\":\"host_pause\",\"id\":1,\"on\":1").find("\"ok\":false,\"depth\":8"), std::string::npos);
  for (int i = 0; i < 9; i++) game.ask("\"cmd\":\"host_pause\",\"id\":1,\"on\":0");
  EXPECT_NE(game.ask("\"cmd\":\"host_pause\",\"id\":1").find("\"ok\":true,\"depth\":0"), std::string::npos);

  // A key bound to a pad button does not press it (the pads read the keyboard's state):
  // the game never hears Start.
  game.ask("\"cmd\":\"host_key\",\"id\":1,\"name\":\"Return\",\"down\":1");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  game.ask("\"cmd\":\"host_key\",\"id\":1,\"name\":\"Return\",\"down\":0");
  EXPECT_EQ(tty_of(game).find("pellacort: paused"), std::string::npos);

  // The frame-rate readout key is a frontend hotkey: tapped, the readout starts and
  // reports once a second.
  EXPECT_EQ(game.output().find("[FPS] game:"), std::string::npos);
  ASSERT_NE(game.ask("\"cmd\":\"host_key\",\"id\":1,\"name\":\"F\"").find("\"ok\":true"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  game.stop();
  EXPECT_NE(game.output().find("[FPS] game:"), std::string::npos) << game.output();
}

// Dynamic resolution on the OpenGL renderer at twice the native lines: stepping the
// internal scale down and back leaves VRAM as the guest sees it unchanged.
TEST(DynamicResolutionCommands, ScaleStepsKeepVramAsTheGuestSeesIt) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  RunningGame game({psx_test_sample_disc()}, "--hidden-window",
                   "[video]\ninternal_resolution = 480\ndynamic_resolution = true\n");
  ASSERT_TRUE(game.ready()) << game.output();
  auto r = run_table(game, {
      {"dynres", "", {"\"ceiling\":2,", "\"level\":2,", "\"internal_lines\":480,"}},
      {"dynres_check",
       ",\"seq\":\"1,,2,1\"",
       {"\"mismatches\":0,\"restored\":2,", "{\"to\":1,\"ok\":1,\"level\":1,\"same\":1,",
        "{\"to\":2,\"ok\":1,\"level\":2,\"same\":1,"}},
      {"dynres", "", {"\"level\":2,"}},
      {"screenshot_hires", ",\"path\":\"gl_hires.png\"", {"\"width\":640,\"height\":480,\"scale\":2}"}},
      {"video_info",
       "",
       {"\"level\":2,\"floor\":", "\"backend\":\"opengl\",\"preset\":480,\"reference_lines\":240,",
        "\"effective_scale\":2,", "\"internal_lines\":480,\"gl\":1,", "\"display_w\":320,\"display_h\":240,"}},
      {"screenshot_file", ",\"path\":\"gl_native.png\"", {"\"width\":320,\"height\":240}"}},
  });
  // The raised resolution's picture is the native one, twice as fine.
  std::vector<uint8_t> hi, lo;
  int hw = 0, hh = 0, lw = 0, lh = 0;
  ASSERT_TRUE(psx_test_read_png(game.tree().file("diagnostics/gl_hires.png"), &hi, &hw, &hh));
  ASSERT_TRUE(psx_test_read_png(game.tree().file("diagnostics/gl_native.png"), &lo, &lw, &lh));
  ASSERT_EQ(hw, 2 * lw);
  ASSERT_EQ(hh, 2 * lh);
  const uint8_t *sky = &hi[(size_t)(4 * hw + hw / 2) * 4];
  EXPECT_GT(sky[2], sky[1]) << "the sky is blue";
  const std::string check = r["dynres_check,\"seq\":\"1,,2,1\""];
  EXPECT_EQ(count_of(check, "\"same\":1"), 3u) << check;
  EXPECT_TRUE(std::regex_search(check, std::regex("\"hash0\":\"[0-9a-f]{16}\",\"mismatches\""))) << check;
}

}  // namespace
