// The device debug commands seen by a client of the running program: the sample game runs
// headless with --debug-port, and each family (interrupts, timers and DMA; the CD-ROM
// drive; the serial port and memory cards; the sound processor; guest threads and event
// callbacks) is asked over loopback TCP, every reply checked as JSON and for what the game
// has done by then (its disc reads, its look at memory card 1, its chime, its VBlank
// event).
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <regex>
#include <thread>

#include "runtime/frontend/debug_hooks.h"
#include "runtime/frontend/load_accel.h"
#include "tests/frontend/running_game.h"
#include "tests/support/child_processes.h"
#include "tests/support/json_check.h"
#include "tests/support/loopback_client.h"

namespace {

// One run of the sample game for the whole suite.
// The run starts with the debug server's start-up switches for the function-trace
// filter and the boot write traces' extra ranges.
class DeviceCommands : public RunningGameSuite {
 protected:
  static void SetUpTestSuite() {
    game_ = new RunningGame(
        {psx_test_sample_disc()}, "--headless", "", {},
        {"PSX_FN_FILTER=0x80000000 : 0x80100000", "PSX_WTRACE_BOOT_RANGES= 1000-2000 , 80010000 - 80020000"});
  }
};

TEST_F(DeviceCommands, InterruptsTimersAndDma) {
  auto r = run_table({
      {"irq_state", "", {"\"i_stat\":\"0x", "\"pending\":\"0x", "\"IEc\":", "\"dpcr\":\"0x"}},
      {"vblank_rate", "", {"\"video_standard\":\"NTSC\"", "\"lines_per_frame\":263", "\"pollhack_raise\":0"}},
      {"cycles_to_next_event", "", {"\"timers\":", "\"cdrom\":", "\"dma\":", "\"sio\":"}},
      {"timers_state", "", {"{\"ch\":0,", "{\"ch\":1,", "{\"ch\":2,", "\"mode\":\"0x"}},
      {"imask_trace", ",\"count\":1", {"\"count\":1,", "\"entries\":[{\"old\":\"0x"}},
      {"imask_trace", ",\"count\":1,\"only_b7c\":1", {"\"count\":1,\"entries\":[]}"}},
      {"dma_state", "", {"{\"ch\":6,", "\"gpu_ot\":{\"starts\":", "\"gpu_ot_cancels\":["}},
      {"dma_trace_dump", ",\"count\":0", {"\"emitted\":1}"}},
      {"dma_trace_dump", ",\"count\":\"0x20\"", {"\"emitted\":32}"}},
      {"dma_cdrom_history", ",\"count\":10,\"newest\":1", {"\"emitted\":10}", "\"first_words\":[\"0x"}},
      {"dma_trace_clear", "", {}},
  });
  // The suite starts once the game is at frame 300: about as many VBlanks were raised.
  EXPECT_GE(number_of(r["vblank_rate"], "cycle_paced_raise"), 250);
  EXPECT_GE(number_of(r["vblank_rate"], "delivered"), 250);
  // The BIOS's I_MASK writes at boot, the newest one listed.
  EXPECT_GT(number_of(r["imask_trace,\"count\":1"], "total"), 0);
  EXPECT_GT(number_of(r["dma_state"], "starts"), 250) << "a display list a frame";
  // The newest ten of the disc's transfers into RAM, in order.
  const std::string &h = r["dma_cdrom_history,\"count\":10,\"newest\":1"];
  const long long total = number_of(h, "total");
  EXPECT_GT(total, 10);
  EXPECT_NE(h.find("{\"seq\":" + std::to_string(total - 10) + ","), std::string::npos) << h;
  EXPECT_NE(h.find("{\"seq\":" + std::to_string(total - 1) + ","), std::string::npos) << h;
  // The oldest retained without `newest`.
  EXPECT_NE(ask("\"cmd\":\"dma_cdrom_history\",\"id\":1,\"count\":3").find("{\"seq\":0,"), std::string::npos);
}

TEST_F(DeviceCommands, CdromDriveAndLoadSpeed) {
  auto r = run_table({
      {"cdrom_state", "", {"\"has_disc\":1,", "\"read_msf\":[", "\"last_sector\":{\"lba\":", "\"pending\":{\"cmd\":"}},
      {"cdrom_sector_dump", ",\"offset\":99999", {"\"len\":0,\"hex\":\"\"}"}},
      {"cdrom_sector_dump", ",\"len\":5000", {"\"last\":{\"lba\":"}},
      {"cdrom_sector_history", ",\"lba\":\"0x10\",\"count\":2", {"\"lba\":16,"}},
      {"cdrom_command_history", ",\"count\":3", {"\"emitted\":3}", "\"kind\":\"exec\"", "\"response\":[\"0x"}},
      {"cdrom_trace_dump", ",\"count\":5", {"\"emitted\":5}"}},
      {"cdrom_instant_rate", ",\"n\":0", {"\"instant_max_per_frame\":"}},
      {"cdrom_bursts", ",\"count\":4", {"\"bursts\":[{\"start_frame\":"}},
      {"cdrom_timing", ",\"reset\":2", {"\"stream_starts\":", "\"latency_upper_cycles\":"}},
      {"turbo_loads", ",\"n\":2", {"\"enabled\":", "\"game_started\":1,"}},
      {"turbo_audio_sink", "", {"\"enabled\":", "\"discarded_spu_frames\":"}},
      {"cd_overwrite", "", {"\"overwrites\":0,"}},
  });
  const std::string &big = r["cdrom_sector_dump,\"len\":5000"];
  EXPECT_LE(number_of(big, "len"), 2340);
  EXPECT_GT(number_of(big, "len"), 0);
  // Only records of LBA 16 (the volume descriptor the BIOS reads), newest first.
  const std::string &pvd = r["cdrom_sector_history,\"lba\":\"0x10\",\"count\":2"];
  EXPECT_EQ(count_of(pvd, "\"lba\":"), count_of(pvd, "\"lba\":16,")) << pvd;
  const long long rate = number_of(r["cdrom_instant_rate,\"n\":0"], "instant_max_per_frame");
  EXPECT_NE(ask("\"cmd\":\"cdrom_instant_rate\",\"id\":1,\"n\":10000").find("\"instant_max_per_frame\":4096}"),
            std::string::npos);
  ask("\"cmd\":\"cdrom_instant_rate\",\"id\":1,\"n\":" + std::to_string(rate));
  // A clear empties the trace and restarts its count.
  EXPECT_EQ(ask("\"cmd\":\"cdrom_trace_clear\",\"id\":2"), "{\"id\":2,\"ok\":true}\n");
  const std::string after = ask("\"cmd\":\"cdrom_trace_dump\",\"id\":3");
  EXPECT_LE(number_of(after, "total"), number_of(after, "emitted")) << after;
}

TEST_F(DeviceCommands, SerialPortAndMemoryCards) {
  auto r = run_table({
      {"sio_state", "", {"\"sio_stat\":\"0x", "\"pad_buttons\":\"0x", "\"last_ctrl_on_tx\":\"0x"}},
      {"sio_arm_audit", "", {"\"by_device\":{\"card\":{\"tx_total\":", "\"pad\":{", "\"none\":{"}},
      {"sio_burst_stats", "", {"\"last_break_reason\":\"n/a\""}},
      {"pace_state", "", {"\"sio_model\":\"cycle_paced\"", "\"sio_quantum_cycles\":64,"}},
      {"sio_trace", ",\"count\":0", {"\"entries\":["}},
      {"sio_irq_dump", ",\"count\":8,\"src\":2", {"\"src_filter\":2,"}},
      {"sio_pc_window", ",\"byte_seq\":5", {"\"byte_seq\":5,\"entries\":[],\"emitted\":0}"}},
      {"chain_trace", "", {"\"total\":0,\"available\":0,\"entries\":[]}"}},
      {"mc_status", "", {"\"slot0\":{\"present\":true,", "\"magic\":\"MC\",\"magic_hex\":\"4D43\"", "\"slot1\":{"}},
      {"card_buffer_dump", ",\"offset\":131000,\"len\":1000", {"\"len\":72,\"hex\":\""}},
      {"card_buffer_dump", ",\"len\":2", {"\"hex\":\"4d43\"}"}},
      {"card_txn_dump", ",\"slot\":1", {"\"total_closed\":", "\"slot_filter\":1,", "\"emitted\":0}"}},
      {"card_txn_dump", ",\"slot\":0", {"\"cmd\":\"0x52\",\"sector\":\"0x0000\",\"bytes\":140,", "\"end_reason\":\"success\"",
                                         "\"rx\":[\"0xFF\",\"0x08\",\"0x5A\",\"0x5D\""}},
      {"card_read_summary", "", {"\"cap\":32,", "\"sector\":0,", "\"data_peek\":\"4D43"}},
      {"card_data_writes_reset", "", {}},
      {"card_data_writes", "", {"\"total_seq\":0,\"avail\":0,\"count\":0,\"entries\":[]}"}},
      {"card_handoff", ",\"count\":0", {"\"count\":0,\"entries\":["}},
      {"card_trace_dump", ",\"addr_lo\":\"0x100\"", {"\"filtered\":1,\"entries\":[]}"}},
  });
  EXPECT_EQ(number_of(r["sio_trace,\"count\":0"], "count"), 1);
  // The game's read of its card's first frame: 140 bytes on the port.
  EXPECT_GE(number_of(r["sio_trace,\"count\":0"], "total"), 140);
  EXPECT_GE(number_of(r["sio_state"], "mc_read_done"), 1);
  // Each acknowledged byte's interrupt is a serial-port event in the guest event ring.
  const std::regex sio_ack("\"kind\":\"DEQ\",[^}]*\"detail\":28,");
  bool acknowledged = false;
  for (int i = 0; i < 200 && !acknowledged; i++) {
    acknowledged = std::regex_search(ask("\"cmd\":\"event_ring_tail\",\"id\":7,\"n\":4000"), sio_ack);
    if (!acknowledged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(acknowledged) << "a DEQ event with detail 28 among the newest 4000";
  // Argument errors, each with its text.
  const std::vector<std::pair<std::string, std::string>> errors = {
      {"\"cmd\":\"sio_trace_window\"", "missing seq"},
      {"\"cmd\":\"sio_irq_window\",\"byte_seq\":-1", "missing byte_seq"},
      {"\"cmd\":\"sio_pc_window\"", "missing byte_seq"},
      {"\"cmd\":\"card_buffer_dump\",\"slot\":2", "bad slot"},
      {"\"cmd\":\"card_buffer_dump\",\"offset\":131073", "bad offset"},
      {"\"cmd\":\"card_buffer_dump\",\"len\":0", "bad len"},
  };
  for (const auto &[members, text] : errors)
    EXPECT_EQ(ask(members + ",\"id\":7"), "{\"id\":7,\"ok\":false,\"error\":\"" + text + "\"}\n") << members;
}

TEST_F(DeviceCommands, SoundProcessorAndAudio) {
  auto r = run_table({
      {"spu_status", "", {"\"ctrl\":\"0x", "\"active_mask\":\"0x", "\"irq_addr\":\"0x", "\"sweep_main\":"}},
      {"spu_voices", "", {"{\"v\":0,", "{\"v\":23,", "\"adsr_lo\":\"0x", "\"env_phase\":"}},
      {"spu_ram", ",\"addr\":\"0x7FFF8\",\"len\":16", {"\"addr\":\"0x7FFF8\",\"len\":8,"}},
      {"spu_ram", ",\"len\":0", {"\"len\":1,"}},
      {"spu_events", ",\"count\":4096", {"\"kind\":\"KEYON\""}},
      {"audio_stats", "", {"\"taps\":[{\"name\":\"spu_out\"", "\"name\":\"host\"", "\"mode\":\"bridge-pull\"", "\"spu_out\":{\"queued\":"}},
      {"audio_events", ",\"count\":4", {"\"events\":[{\"seq\":"}},
  });
  EXPECT_GT(number_of(r["spu_status"], "key_on_count"), 0) << "the chime";
  EXPECT_GT(number_of(r["spu_events,\"count\":4096"], "total"), 0);
  EXPECT_EQ(ask("\"cmd\":\"audio_wav\",\"id\":5"), "{\"id\":5,\"ok\":false,\"err\":\"missing path\"}\n");
  EXPECT_EQ(ask("\"cmd\":\"audio_wav\",\"id\":6,\"path\":\"out.wav\""),
            "{\"id\":6,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}\n");
  EXPECT_FALSE(std::filesystem::exists(game_->tree().file("out.wav")));
  EXPECT_FALSE(std::filesystem::exists(game_->tree().file("diagnostics/out.wav")));
  EXPECT_EQ(ask("\"cmd\":\"spu_events_reset\",\"id\":8"), "{\"id\":8,\"ok\":true}\n");
}

TEST_F(DeviceCommands, GuestThreadsAndEventCallbacks) {
  auto r = run_table({
      {"thread_ctx_ring", ",\"count\":0", {"\"entries\":[]}"}},
      {"evcb_snapshot", "", {"\"snapshot\":{\"seq\":18446744073709551615,", "\"tag\":\"entry\"", "\"entries\":[{\"i\":0,"}},
      {"evcb_walk_stats", "", {"\"ring_cap\":4096,\"max_entries\":32}"}},
      {"evcb_walk_dump", "", {"\"snapshots\":[]}"}},
      {"sreg_trace_stats", "", {"\"capacity\":262144}"}},
      {"sreg_trace_find", "", {"\"found\":false,"}},
      {"thread_trace", "", {"\"oldest_seq\":0}"}},
      {"probe_trace", "", {"\"entries\":[]}"}},
      {"probe_clear", "", {}},
  });
  // The BIOS's event table, read from its system table at 0x120/0x124, holds the VBlank
  // event the game opened (class F2000003h, mode F200h... as the game asked).
  const std::string &snap = r["evcb_snapshot"];
  const long long bytes = number_of(snap, "evcb_total_bytes");
  ASSERT_GT(bytes, 28) << snap;
  EXPECT_EQ(number_of(snap, "entry_count"), std::min(bytes / 28, 32LL));
  EXPECT_NE(snap.find("\"class\":\"0xF2000003\""), std::string::npos) << snap;
  EXPECT_EQ(ask("\"cmd\":\"restore_trace_window\",\"id\":9,\"byte_seq\":-1"),
            "{\"id\":9,\"ok\":false,\"error\":\"missing byte_seq\"}\n");
}

// The text of a reply's "hex" bytes.
std::string hex_text(const std::string &reply) {
  const size_t at = reply.find("\"hex\":\"");
  std::string text;
  for (size_t i = at + 7; at != std::string::npos && i + 1 < reply.size() && reply[i] != '"'; i += 2)
    text += (char)std::stoi(reply.substr(i, 2), nullptr, 16);
  return text;
}

TEST_F(DeviceCommands, CallsTheBiosAndItsConsole) {
  auto r = run_table({
      {"fntrace_arm", ",\"target\":\"0x80010000\"", {"\"target\":\"0x80010000\",\"armed\":1}"}},
      {"fntrace_arm", ",\"target\":\"0x80010000\"", {"\"armed\":1}"}},
      {"fntrace_armed", "", {"\"count\":1,\"targets\":[\"0x80010000\"]"}},
      {"fntrace_arm", ",\"target\":0", {}},
      {"fntrace_armed", "", {"\"count\":0,\"targets\":[]"}},
      {"fntrace_arm", ",\"target\":\"0xFFFFFFFF\"", {}},
      {"fntrace_dump", ",\"seq_lo\":100,\"seq_hi\":50", {"\"entries\":[],\"emitted\":0}"}},
      {"bios_info", "", {"\"image_id\":\"OPENBIOS\"", "\"bundled\":1,", "\"match\":1}"}},
      // The kernel-call tier is on (the game asks for it) and serves the game's event
      // calls: OpenEvent and EnableEvent emulated (route 1).
      {"hle_dump", "", {"\"backend\":\"HLE (LLE fallback)\"", "\"boot_skip\":1,"}},
      {"hle_dump", ",\"tail\":4", {"\"entries\":[", "\"truncated\":0}"}},
      {"hle_dump", ",\"tail\":16384,\"route\":1",
       {"\"vec\":\"0xB0\",\"fn\":\"0x08\",\"a0\":\"0xF2000003\"", "\"vec\":\"0xB0\",\"fn\":\"0x0C\""}},
      {"bioscall_dump", "", {"\"counts\":["}},
      {"bioscall_dump", ",\"tail\":8", {"\"entries\":["}},
      {"unknown_dispatch_log", "", {"\"summary\":["}},
      {"unknown_dispatch_log", ",\"tail\":3", {"\"entries\":["}},
      {"guest_tty_dump", ",\"tail\":0", {"\"tail\":0,\"hex\":\"\"}"}},
      {"guest_tty_dump", ",\"tail\":65536", {"\"hex\":\""}},
  });
  // Every dispatch logged while armed for all: the newest come first, and the log moves
  // on while the game runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string dump = ask("\"cmd\":\"fntrace_dump\",\"id\":11,\"count\":5");
  std::erase(dump, '\n');
  EXPECT_NE(dump.find("\"emitted\":5}"), std::string::npos) << dump;
  EXPECT_GT(number_of(dump, "total"), 0);
  EXPECT_EQ(ask("\"cmd\":\"fntrace_arm_clear\",\"id\":12"), "{\"id\":12,\"ok\":true}\n");
  EXPECT_EQ(ask("\"cmd\":\"fntrace_arm\",\"id\":13"), "{\"id\":13,\"ok\":false,\"error\":\"missing target\"}\n");
  // What the BIOS and the game printed, from the console's ring.
  const std::string tty = hex_text(r["guest_tty_dump,\"tail\":65536"]);
  EXPECT_NE(tty.find("psxvarn BIOS: starting the program at 0x80010000"), std::string::npos) << tty;
  EXPECT_NE(tty.find("pellacort: memory card 1 is ready for saves"), std::string::npos) << tty;
  EXPECT_EQ(number_of(r["guest_tty_dump,\"tail\":65536"], "total"), (long long)tty.size());
}

TEST_F(DeviceCommands, GpuGteMdecAndMovies) {
  ASSERT_EQ(ask("\"cmd\":\"capture_quads\",\"id\":2"), "{\"id\":2,\"ok\":true}\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // frames of sky and ground
  auto r = run_table({
      {"gpu_opcodes", "", {"\"opcodes\":{", "\"0x38\":", "\"0xE1\":"}},
      {"gpu_ring_stats", "", {"\"max_words\":12,"}},
      {"gpu_frame_dump", ",\"frame\":3", {"\"count\":0,\"max_words\":12,\"entries\":[]}"}},
      {"a0_history", "", {"\"uploads\":[{\"i\":0,", "\"stk\":[\"0x"}},
      {"c0_history", "", {"\"reads\":["}},
      {"get_quads", "", {"\"quads\":[{\"v\":[0,", "\"c\":[\"0x"}},
      {"gte_state", "", {"\"gte_ctrl\":[\"0x", "\"gte_data\":[\"0x"}},
      {"gte_ring_dump", ",\"render\":2", {"\"total\":0,\"emitted\":0,\"entries\":[]}"}},
      {"gte_intpl_dump", ",\"offset\":-3", {"\"offset\":0,"}},
      {"gte_frame_stats", "", {"\"frames\":[]}"}},
      {"gte_latch_dump", "", {"\"latch_total\":0,"}},
      {"mdec_state", "", {"\"command\":\"0x", "\"dma_read_underflows\":", "\"trace_total\":0}"}},
      {"mdec_trace", ",\"seq_hi\":\"99999\"", {"\"seq_hi\":0,"}},
      {"mdec_trace_clear", "", {}},
      {"fmv_state", "", {"game.toml\",\"auto_skip_fmv\":", "\"pad1\":\"0x"}},
  });
  // The sky and the ground are the gouraud quads the game draws every frame.
  EXPECT_GE(number_of(r["get_quads"], "count"), 2);
  EXPECT_GT(number_of(r["a0_history"], "count"), 0) << "the texture's upload";
  EXPECT_EQ(number_of(r["fmv_state"], "mdec_decode_count"), 0) << "the game plays no movie";
  EXPECT_EQ(number_of(r["fmv_state"], "xa_stream_active"), 0);
  EXPECT_EQ(ask("\"cmd\":\"gpu_frame_dump\",\"id\":9,\"frame\":-1"),
            "{\"id\":9,\"ok\":false,\"error\":\"missing frame\"}\n");
}

TEST_F(DeviceCommands, WatchesProbesAndDispatch) {
  auto r = run_table({
      {"cyc_watch",
       ",\"pc\":\"0x80010000\",\"end\":\"0x80012000\",\"n\":5000",
       {"\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0x80012000\",\"end_phys\":\"0x00012000\","
        "\"region\":1,\"max_hits\":1024}"}},
      {"cyc_watch_dump", "", {"\"armed\":1,\"max_hits\":1024,", "\"entries\":["}},
      {"cyc_watch_clear", "", {}},
      {"cyc_watch_dump", "", {"\"anchor\":\"0x00000000\",", "\"armed\":0,\"max_hits\":1024,\"hits\":0,"}},
      {"pc_probe_arm", ",\"pcs\":\"0x80010000,0x80010040\",\"n\":100", {"\"armed\":1,\"n_pcs\":2,\"sample_max\":64,"}},
      {"pc_probe_dump", "", {"\"slots\":[{\"pc\":\"0x00010000\",", "\"samples\":[]}"}},
      {"pc_probe_clear", "", {}},
      {"fn_stats", "", {"\"filter_lo\":\"0x80000000\",\"filter_hi\":\"0x80100000\",\"active\":1,"}},
      {"fn_filter", ",\"lo\":\"0x80010000\"", {"\"lo\":\"0x80010000\",\"hi\":\"0x80100000\",\"active\":1}"}},
      {"fn_filter", ",\"hi\":\"0x80020000\"", {"\"lo\":\"0x80010000\",\"hi\":\"0x80020000\","}},
      {"fn_disable", "", {"\"active\":0}"}},
      {"fn_stats", "", {"\"entry_capacity\":262144,", "\"filter_lo\":\"0x80010000\""}},
      {"fn_entry_dump", "", {"\"emitted\":0}"}},
      {"dispatch_check", ",\"addr\":0", {"\"found\":false,"}},
      {"dispatch_stats", "", {"\"static_hits\":", "\"segment_miss_unique\":"}},
      {"segment_misses", "", {"\"summary\":["}},
      {"segment_misses", ",\"tail\":10", {"\"entries\":["}},
  });
  EXPECT_GT(number_of(r["dispatch_stats"], "static_hits"), 0) << "the BIOS runs from its table";
  EXPECT_EQ(ask("\"cmd\":\"cyc_watch\",\"id\":4"), "{\"id\":4,\"ok\":false,\"error\":\"cyc_watch requires pc\"}\n");
  EXPECT_EQ(ask("\"cmd\":\"pc_probe_arm\",\"id\":5,\"qovn_intro\":0"),
            "{\"id\":5,\"ok\":false,\"error\":\"pc_probe_arm needs pcs=... and/or qovn_intro=1..5\"}\n");
}

TEST_F(DeviceCommands, FreezeChecksAndContextRings) {
  auto r = run_table({
      {"freeze_check", ",\"window\":0", {"\"current_func\":\"0x", "\"window\":1,", "\"nestgate_iec\":", "\"hist\":[]}"}},
      {"capture_freeze", ",\"frame\":-5", {"\"freeze_frame\":0,", "\"frozen\":0}"}},
      {"capture_freeze", ",\"frame\":10", {"\"freeze_frame\":10,", "\"frozen\":1}"}},
      {"d44_ring", "", {"\"entries\":["}},
      {"irqctx_ring", ",\"count\":10", {"\"entries\":[{\"seq\":", "\"emitted\":10}"}},
      {"irqctx_ring", ",\"frame_lo\":4000000000", {"\"emitted\":0}"}},
      {"irq_exc_stats", "", {"\"src\":{\"vblank\":{\"n\":", "\"sw\":{\"n\":"}},
      {"dma_hold_stats", "", {"\"count\":", "\"exc_host_us\":"}},
      {"dma_hold_ring", ",\"count\":0", {"\"entries\":["}},
      {"sp_ring", ",\"count\":0", {"\"entries\":["}},
      {"disp_ring", ",\"count\":3", {"\"entries\":[{\"seq\":"}},
  });
  // The vertical blanks the game waits for are the deliveries the ring holds.
  EXPECT_GT(number_of(r["irq_exc_stats"], "deliveries"), 250);
  EXPECT_GT(number_of(r["freeze_check,\"window\":0"], "total_checks"), 0);
}

TEST_F(DeviceCommands, InstructionLogFreezeAndCallWatch) {
  auto r = run_table({
      {"dirty_insn_gate", ",\"lo\":\"0x100\"", {"\"gate_lo\":\"0x00000100\",\"gate_hi\":\"0x00000000\"}"}},
      {"insn_freeze", ",\"addr\":\"0x80131000\",\"nth\":3", {"\"freeze_addr\":\"0x00131000\",\"nth\":3}"}},
      {"insn_freeze_status", "", {"\"count\":0,\"frozen\":0,"}},
      {"insn_freeze_target", ",\"target\":\"0x80010000\"", {"\"freeze_on_target\":\"0x80010000\"}"}},
      {"insn_freeze_snapshot", "", {"\"valid\":0,", "\"target\":\"0x80010000\"", "\"ra\":\"0x00000000\"}}"}},
      {"s3_smear_watch", ",\"lo\":\"0x100\"", {"\"armed\":false,\"lo\":\"0x00000100\",\"hi\":\"0x00000000\","}},
      {"ra_load_watch", "", {"\"valid\":0,", "\"regs\":{\"zero\":\"0x00000000\","}},
      {"callret_watch", ",\"lo\":\"0x80010000\",\"hi\":\"0x80010000\"", {"\"armed\":false,\"note\":\"empty window"}},
      {"callret_watch", "", {"\"armed\":false,", "\"total\":0,\"entries\":[]}"}},
      {"callret_watch", ",\"lo\":\"0x80010000\",\"hi\":\"0x80020000\"", {"\"armed\":true}"}},
      {"callret_watch", ",\"disarm\":0", {"\"armed\":true,"}},
      {"callret_watch", ",\"disarm\":true", {"\"armed\":false,\"lo\":\"0x00000000\""}},
  });
  std::string lone = ask("\"cmd\":\"callret_watch\",\"id\":6,\"lo\":\"0x80010000\"");
  EXPECT_EQ(lone.rfind("{\"id\":6,\"ok\":false,\"error\":\"lo without hi\",", 0), 0u) << lone;
}

TEST_F(DeviceCommands, InterpretedCodeAndTheOverlayCompiler) {
  auto r = run_table({
      {"dirty_ram_stats", ",\"lo\":\"0x80010000\",\"skip\":10", {"\"per_pc\":[", "\"dirty_bitmap_words\":[\"0x", "\"text_diverged_bitmap_words\":["}},
      {"dirty_ram_unsupported", "", {"\"midblock\":", "\"reason\":\""}},
      {"dirty_block_log", "", {"\"total\":0,\"available\":0,\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\","}},
      {"dirty_flow_log", "", {"\"entries\":[],\"emitted\":0}"}},
      {"dirty_insn_log", ",\"changed_only\":1", {"\"changed_only\":1,"}},
      {"dirty_insn_dump_file", "", {"\"file\":\"dirty_insn_log.json\",\"entries\":0}"}},
      {"autocompile_status", "", {"\"autocapture\":{\"wedged\":0,", "\"compile\":{\"degraded\":0,"}},
      {"autocompile_run", "", {"\"started\":0,\"backend\":\"gcc\"}"}},
      {"overlay_rescan", "", {}},
  });
  // The log file lands in the diagnostics folder; a name that leaves it is refused.
  EXPECT_EQ(text_of(game_->tree().file("diagnostics/dirty_insn_log.json")), "[]\n");
  EXPECT_EQ(ask("\"cmd\":\"dirty_block_dump_file\",\"id\":3,\"path\":\"../escape.json\""),
            "{\"id\":3,\"ok\":false,\"error\":\"open failed\"}\n");
  EXPECT_FALSE(std::filesystem::exists(game_->tree().file("escape.json")));
}

// A watch on the BIOS's VBlank event status, which the kernel changes every frame as the
// event fires and the game's wait takes it: the watch fires, and the write trace lists
// the stores with the watch that fired.
TEST_F(DeviceCommands, WatchesFireOnTheGamesStoresAndRangesAreEdited) {
  const long long base = std::stoll(
      [&] {
        std::string snap = ask("\"cmd\":\"evcb_snapshot\",\"id\":1");
        const size_t at = snap.find("\"evcb_base\":\"0x");
        return at == std::string::npos ? std::string("0") : snap.substr(at + 15, 8);
      }(),
      nullptr, 16);
  ASSERT_GT(base, 0);
  char addr[16];
  std::snprintf(addr, sizeof addr, "0x%08llX", base + 5);
  auto r = run_table({
      {"watch", std::string(",\"addr\":\"") + addr + "\"", {"\"slot\":0,\"addr\":\"" + std::string(addr) + "\"}"}},
      {"watch", std::string(",\"addr\":\"") + addr + "\"", {"\"slot\":1,"}},
      {"unwatch", std::string(",\"addr\":\"") + addr + "\"", {}},
      {"wtrace_ranges", "", {"\"count\":22,", "{\"slot\":21,\"lo\":\"0x00007260\",\"hi\":\"0x00007270\"}"}},
      {"wtrace_stats", "", {"\"capacity\":262144,", "\"ranges\":22}"}},
      {"wtrace_dump", "", {"\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\","}},
      {"rtrace_ranges", "", {"\"count\":2,"}},
      {"wtrace_boot_stats",
       "",
       {"\"capacity\":262144,", "\"ranges\":3,\"full\":false,\"env_ranges\":2,\"env_error\":\"\"}"}},
      {"wtrace_trans_stats", "", {"\"capacity\":1048576,", "\"ranges\":3,\"env_ranges\":2,\"env_error\":\"\"}"}},
      {"mmio_dump", "", {"\"entries\":[],\"emitted\":0}"}},
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  char word[16];  // the status word the kernel stores whole
  std::snprintf(word, sizeof word, "0x%08llX", base + 4);
  std::string dump = ask("\"cmd\":\"wtrace_dump\",\"id\":2,\"count\":8,\"newest\":1,\"addr_lo\":\"" +
                         std::string(word) + "\",\"addr_hi\":\"0xFFFFFFFF\"");
  std::erase(dump, '\n');
  EXPECT_NE(dump.find("\"watch\":1}"), std::string::npos) << "the second watch fired\n" << dump;
  EXPECT_GT(number_of(dump, "total"), 1) << dump;
  EXPECT_EQ(ask(std::string("\"cmd\":\"unwatch\",\"id\":3,\"addr\":\"") + addr + "\""), "{\"id\":3,\"ok\":true}\n");
  // Ranges: 42 more fill the list, the next is refused; an empty window empties it.
  for (int i = 0; i < 42; i++) ask("\"cmd\":\"wtrace_arm\",\"id\":4,\"lo\":\"0x100\",\"hi\":\"0x200\"");
  EXPECT_EQ(ask("\"cmd\":\"wtrace_arm\",\"id\":5,\"lo\":\"0x100\",\"hi\":\"0x200\""),
            "{\"id\":5,\"ok\":false,\"error\":\"max ranges reached\"}\n");
  EXPECT_EQ(ask("\"cmd\":\"wtrace_disarm\",\"id\":6,\"slot\":64"), "{\"id\":6,\"ok\":false,\"error\":\"invalid slot\"}\n");
  EXPECT_EQ(ask("\"cmd\":\"wtrace_range\",\"id\":7,\"lo\":\"0x80010000\",\"hi\":\"0x00010000\""),
            "{\"id\":7,\"ok\":true,\"lo\":\"0x00010000\",\"hi\":\"0x00010000\"}\n");
  EXPECT_NE(ask("\"cmd\":\"wtrace_ranges\",\"id\":8").find("\"count\":0,"), std::string::npos);
  for (int i = 0; i < 6; i++)
    EXPECT_NE(ask("\"cmd\":\"rtrace_arm\",\"id\":9,\"lo\":\"0x1F801040\",\"hi\":\"0x1F801050\"").find("\"ok\":true"),
              std::string::npos);
  EXPECT_EQ(ask("\"cmd\":\"rtrace_arm\",\"id\":10,\"lo\":\"0x1F801040\",\"hi\":\"0x1F801050\""),
            "{\"id\":10,\"ok\":false,\"error\":\"max ranges reached\"}\n");
  EXPECT_EQ(ask("\"cmd\":\"watch\",\"id\":11"), "{\"id\":11,\"ok\":false,\"error\":\"missing addr\"}\n");
  EXPECT_EQ(ask("\"cmd\":\"unwatch\",\"id\":12,\"addr\":\"0x100\""),
            "{\"id\":12,\"ok\":false,\"error\":\"watchpoint not found\"}\n");
}

// A game of two discs (the sample disc as a CUE sheet and as a CHD): discs changed and
// re-inserted through the tray, and the disc menu driven as a player would.
TEST(DeviceCommandsTwoDiscs, TheTrayChangesDiscsAndLogsEveryRequest) {
  RunningGame game({psx_test_sample_disc(), psx_test_sample_disc("chd")});
  ASSERT_TRUE(game.ready()) << game.output();
  auto r = run_table(game, {
      {"disc_select", "", {"\"ok\":true,\"count\":2,\"selected\":1,\"discs\":[\"", "pellacort.chd\"]", "\"has_disc\":1,"}},
      {"disc_select", ",\"n\":3", {"\"ok\":false,"}},
      {"disc_select", ",\"n\":2", {"\"ok\":true,", "\"selected\":2,"}},
      {"cd_reinsert", "", {"\"ok\":true,\"has_disc\":0}"}},  // the lid stays open two seconds
      {"runtime_menu", ",\"op\":\"open\"", {"\"ok\":true,\"open\":1,\"selected\":2,\"mounted\":2,"}},
      {"runtime_menu", ",\"op\":\"select\",\"n\":1", {"\"ok\":true,\"open\":1,\"selected\":1,"}},
      {"runtime_menu", ",\"op\":\"insert\"", {"\"ok\":true,\"open\":0,", "\"mounted\":1,", "\"last_result\":0}"}},
      {"runtime_menu", ",\"op\":\"spin\"", {"\"ok\":false,\"open\":0,"}},
      {"disc_tray_log", "", {"\"total\":4,", "\"origin\":\"debug_select\",\"requested\":3,", "\"result\":\"out_of_range\"",
                             "\"origin\":\"debug_reinsert\",\"requested\":0,", "\"origin\":\"menu\",\"requested\":1,\"from\":2,\"to\":1"}},
      {"cd_read_log", "", {"\"entries\":[{\"lba\":"}},
      {"cd_read_log", ",\"lba_lo\":100,\"lba_hi\":99", {"\"entries\":[]}"}},
      {"cd_read_log", ",\"max_entries\":0", {"\"entries\":[]}"}},
      {"cdrom_timing_dump", ",\"tail\":4", {"\"entries\":["}},
  });
  EXPECT_EQ(r["disc_select"].find("\"ok\":false"), std::string::npos);
}

TEST_F(DeviceCommands, ADiscChangeNeedsARoster) {
  EXPECT_EQ(ask("\"cmd\":\"disc_select\",\"id\":3,\"n\":1"),
            "{\"id\":3,\"ok\":false,\"error\":\"no multi-disc roster registered\"}\n");
}

TEST_F(DeviceCommands, RequestsWithoutTheTokenAreRefused) {
  EXPECT_EQ(send_raw(game_->port(), "{\"cmd\":\"spu_status\",\"id\":3}\n"),
            "{\"id\":3,\"ok\":false,\"error\":\"missing or wrong token\"}\n");
  EXPECT_EQ(send_raw(game_->port(), "{\"cmd\":\"dma_state\",\"id\":4,\"token\":\"" + std::string(32, '0') + "\"}\n"),
            "{\"id\":4,\"ok\":false,\"error\":\"missing or wrong token\"}\n");
}

}  // namespace

// The movie-skip settings as mods and the debug path read them: every output optional,
// "(null)" without a configuration.
TEST(FmvConfig, ReportsTheSettingsAndThePath) {
  debug_hooks_set_config_path("");
  const char *path = nullptr;
  int32_t hold = -1;
  debug_get_fmv_config(nullptr, nullptr, nullptr, &hold, &path);
  EXPECT_STREQ(path, "(null)");
  EXPECT_EQ(hold, g_fmv_skip_no_xa_hold);
  debug_hooks_set_config_path("dir/game.toml");
  debug_get_fmv_config(nullptr, nullptr, nullptr, nullptr, &path);
  EXPECT_STREQ(path, "dir/game.toml");
  debug_get_fmv_config(nullptr, nullptr, nullptr, nullptr, nullptr);
  debug_hooks_set_config_path("");
}

// The overlay compiler under the running game: a broken command fails its run, backs off
// and says so in the status; the game goes on.
TEST(OverlayCompiler, ABrokenCompilerIsReportedInTheStatusWhileTheGameRunsOn) {
  TempDir dir;
  RunningGame game({psx_test_sample_disc()}, "--headless", "", {},
                   {"PSX_HOLD_PADS=FFFE", "PSX_OVERLAY_CACHE_ROOT=" + dir.file("cache"),
                    "PSX_OVERLAY_CAPTURES=" + dir.file("caps/overlay_captures.json"),
                    "PSX_OVERLAY_AUTOCOMPILE_CMD=echo broken; exit 7"});
  ASSERT_TRUE(game.ready()) << game.output();
  std::string status;
  for (int i = 0; i < 1000; i++) {
    status = game.ask("\"cmd\":\"autocompile_status\",\"id\":1");
    if (number_of(status, "fails") >= 1 && status.find("\"state\":\"idle\"") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(number_of(status, "autocapture_enabled"), 1) << status;
  EXPECT_GE(number_of(status, "triggers"), 1) << status;
  EXPECT_EQ(number_of(status, "configured"), 1) << status;
  EXPECT_EQ(number_of(status, "fails"), 1) << status;
  EXPECT_EQ(number_of(status, "last_exit"), 7) << status;
  EXPECT_EQ(number_of(status, "consecutive_fails"), 1) << status;
  EXPECT_NE(status.find("\"output_tail\":\"broken\\n\""), std::string::npos) << status;
  const long long frame = number_of(game.ask("\"cmd\":\"frame\",\"id\":2"), "frame");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_GT(number_of(game.ask("\"cmd\":\"frame\",\"id\":3"), "frame"), frame) << "the game runs on";
  const std::string dump = game.ask("\"cmd\":\"overlay_capture_dump\",\"id\":4");
  EXPECT_NE(dump.find("\"ok\":true"), std::string::npos) << dump;
  EXPECT_NE(psx_test_read_text(dir.file("caps/overlay_captures.json")).find("\"load_addr\": \"0x80130000\""),
            std::string::npos);
}

namespace {

// The build's overlay compiler as the program runs it: from the capture store into the
// cache folder under `dir`.
std::string overlay_compile_command(const TempDir &dir, const std::string &store) {
  const std::string t = psx_test_build_dir() + "/overlay_toolchain";
  return "python3 \"" + t + "/compile_overlays.py\" --captures \"" + store + "\" --varniler \"" + t +
         "/psxvarn-game\" --runtime-include \"" + t + "/include\" --out-dir \"" + dir.file("cache") + "\"";
}

}  // namespace

// The overlay's road under the running game: interpreted first, captured, compiled by the
// build's overlay toolchain in the background, committed, then run natively. (The program
// here runs from a folder of its own, so the toolchain is named by the command.)
TEST(OverlayCompiler, ThePanelIsCompiledWhileTheGameRunsAndThenRunsNatively) {
  TempDir dir;
  const std::string store = dir.file("caps/overlay_captures.json"), cmd = overlay_compile_command(dir, store);
  RunningGame game({psx_test_sample_disc()}, "--headless", "", {},
                   {"PSX_HOLD_PADS=FFFE", "PSX_OVERLAY_CACHE_ROOT=" + dir.file("cache"), "PSX_OVERLAY_CAPTURES=" + store,
                    "PSX_OVERLAY_AUTOCOMPILE_CMD=" + cmd});
  ASSERT_TRUE(game.ready()) << game.output();
  std::string loader;
  // The compiler runs at low priority: on a busy machine it takes a while.
  for (int i = 0; i < 6000 && number_of(loader, "dispatch_native") <= 0; i++) {
    loader = game.ask("\"cmd\":\"overlay_loader_status\",\"id\":1");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(number_of(loader, "dispatch_native"), 0) << loader;
  const std::string status = game.ask("\"cmd\":\"autocompile_status\",\"id\":2");
  EXPECT_GE(number_of(status, "runs"), 1) << status;
  EXPECT_GE(number_of(status, "triggers"), 1) << status;
  EXPECT_EQ(number_of(status, "degraded"), 0) << status;
  // A fault now: the report the program leaves holds the loader as it stood.
  const int pid = game.process_id();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGSEGV), 0);
  game.wait_exit();
  // A program that dies by a fault leaves its background compiler behind: ended here.
  psx_test_end_children(1000);
  const std::string report = text_of(game.tree().file("psx_last_run_report.json"));
  EXPECT_EQ(report.rfind("{\n  \"reason\": \"seh\",\n", 0), 0u) << report.substr(0, 400);
  const size_t block = report.find("  \"overlay_loader\": {\n");
  ASSERT_NE(block, std::string::npos) << report;
  const std::string ol = report.substr(block, report.find("\n  },\n", block) - block);
  EXPECT_NE(ol.find("\"active\": 1,"), std::string::npos) << ol;
  EXPECT_GE(number_of(ol, "loads"), 1) << ol;
  EXPECT_GE(number_of(ol, "registered"), 1) << ol;
  EXPECT_GT(number_of(ol, "disp_native"), 0) << ol;
  const std::string out = game.output();
  const size_t loaded = out.find("panel overlay loaded"), native = out.find("0x00130000 runs natively");
  ASSERT_NE(native, std::string::npos) << out;
  EXPECT_LT(loaded, native) << "interpreted first";
}

namespace {

// The count the debug server reports for one mod counter (-1 while it has none).
long long mod_counter(RunningGame &game, const char *name) {
  const std::string reply = game.ask("\"cmd\":\"mod_counters\",\"id\":5");
  const size_t at = reply.find(std::string("\"name\":\"") + name + "\"");
  return at == std::string::npos ? -1 : number_of(reply.substr(at), "count");
}

}  // namespace

// A plugin's function-entry hook on the panel overlay's function keeps firing once the
// overlay runs natively: the compiled module asks the hooks at its entry as the
// interpreter did.
TEST(OverlayCompiler, APluginHookOnThePanelFiresInTheNativeModule) {
  TempDir dir;
  const std::string store = dir.file("caps/overlay_captures.json"), cmd = overlay_compile_command(dir, store);
  RunningGame game({psx_test_sample_disc()}, "--headless", "", {},
                   {"PSX_HOLD_PADS=FFFE", "PSX_OVERLAY_CACHE_ROOT=" + dir.file("cache"), "PSX_OVERLAY_CAPTURES=" + store,
                    "PSX_OVERLAY_AUTOCOMPILE_CMD=" + cmd},
                   "", [](const ProgramTree &tree) {
                     tree.write("mods/installed/still/1.0.0/manifest.toml",
                                "format_version = 7\nid = \"still\"\nversion = \"1.0.0\"\nname = \"Still\"\n"
                                "[[target]]\ngame_id = \"PLCT_000.01\"\n[[feature]]\nid = \"still\"\nname = \"Still\"\n"
                                "[[plugin]]\nfeature = \"still\"\nid = \"pellacort.panel-still\"\n");
                     tree.write("mods/state.toml",
                                "format_version = 2\n[[package]]\nid = \"still\"\n[[feature]]\npackage_id = "
                                "\"still\"\nid = \"still\"\nenabled = true\n");
                   });
  ASSERT_TRUE(game.ready()) << game.output();
  std::string loader;
  for (int i = 0; i < 6000 && number_of(loader, "dispatch_native") <= 0; i++) {
    loader = game.ask("\"cmd\":\"overlay_loader_status\",\"id\":1");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(number_of(loader, "dispatch_native"), 0) << loader;
  // The game shades the panel once a frame: from here on every entry is native.
  const long long hooked_from = mod_counter(game, "panel_still.entries");
  const long long frame_from = number_of(game.ask("\"cmd\":\"frame\",\"id\":2"), "frame");
  EXPECT_GT(hooked_from, 0) << "interpreted entries fire the hook";
  long long frame_now = frame_from;
  for (int i = 0; i < 3000 && frame_now < frame_from + 20; i++) {
    frame_now = number_of(game.ask("\"cmd\":\"frame\",\"id\":3"), "frame");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const long long hooked_now = mod_counter(game, "panel_still.entries");
  EXPECT_GE(hooked_now - hooked_from, frame_now - frame_from - 2) << "once a frame, natively";
  game.stop();
  EXPECT_NE(game.output().find("0x00130000 runs natively"), std::string::npos) << game.output();
  EXPECT_NE(game.output().find("psxvarn: mods:   still 1.0.0 (still)\n"), std::string::npos) << game.output();
}
