// How the process ends, each in a child process: a fatal halt, a fault signal, SIGINT,
// the quit command, and a fatal halt that keeps serving; and the report's stack scan
// stopping at memory it cannot read.
#include <poll.h>
#include <sys/mman.h>

#include <csignal>
#include <thread>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_install.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diag_files.h"
#include "runtime/debug/handle_frontend_rings.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/plat_native_stack.h"
#include "runtime/support/fatal.h"
#include "tests/debug_server/server_fixture.h"

class CrashTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    cpu.gpr[31] = 0x80010020;
    cpu.pc = 0x80010000;
  }
  // What every child does first: its folders, the context, the handlers.
  void prepare_child() {
    diag_set_report_dir(dir.path());
    diag_set_folder(dir.file("diag"));
    debug_server_set_cpu(&cpu);
    psx_crash_trace_install_handlers();
  }
  std::string report() { return read_text(dir.file("psx_last_run_report.json")); }
  // Waits for the child's server and sends one line with its token; the reply.
  std::string ask_child(int port, const std::string &members) {
    std::string token;
    for (int i = 0; i < 500 && token.size() < 32; i++) {
      token = read_text(dir.file("diag/debug-token"));
      plat_sleep_ns(10000000);
    }
    token.resize(32);
    std::string reply;
    for (int i = 0; i < 200; i++) {
      reply = send_raw(port, "{" + members + ",\"token\":\"" + token + "\"}\n");
      if (reply != "(no connection)") break;
      plat_sleep_ns(10000000);
    }
    return reply;
  }
  TempDir dir;
};

TEST_F(CrashTest, FatalHaltExitsOneWithItsReason) {
  const ChildResult r = run_child([&] {
    prepare_child();
    static const DebugFrontendRings rings = {
        [](char *buf, size_t size) { return std::snprintf(buf, size, "{\"now_kb\":12,\"samples\":[]}"); }, nullptr,
        nullptr, nullptr, nullptr};
    handle_frontend_rings_set(&rings);
    psx_fatal_halt("GPU GP0 \"bad\"\ncommand");
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("psxvarn: FATAL: GPU GP0 \"bad\"\ncommand"), std::string::npos) << r.err;
  const std::string text = report();
  // The exit handler left the fatal report alone.
  EXPECT_EQ(text.rfind("{\n  \"reason\": \"GPU GP0 \\\"bad\\\"command\",\n  \"exit_origin\": \"unknown\",\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("  \"cpu\": {\n    \"pc\": \"0x80010000\","), std::string::npos);
  EXPECT_NE(text.find("\"ram_peeks\": {\"ra\":{\"addr\":\"0x80010000\",\"len\":64,\"hex\":\""), std::string::npos);
  EXPECT_NE(text.find("  \"native_stack\": {\n    \"module_base\": "), std::string::npos);
  EXPECT_NE(text.find("  \"stack_profile\": {\"now_kb\":12,\"samples\":[]},\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "}\n}\n");
  bool fatal_dump = false;
  for (const auto &e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("psx_freeze_dump_psx-runtime_", 0) == 0)
      fatal_dump = read_text(e.path()).find("\"wedge_kind_name\":\"fatal\"") != std::string::npos;
  EXPECT_TRUE(fatal_dump);
}

TEST_F(CrashTest, FaultWritesTheReportThenDiesByTheSignal) {
  const ChildResult r = run_child([&] {
    prepare_child();
    volatile uintptr_t bad = 16;
    *(volatile int *)bad = 1;
  });
  EXPECT_TRUE(r.signaled) << r.err;
  EXPECT_EQ(r.signal, SIGSEGV);
  const std::string text = report();
  // A fault is the report's unhandled exception: its reason names the "seh" block.
  EXPECT_EQ(text.rfind("{\n  \"reason\": \"seh\",\n", 0), 0u) << text;
  EXPECT_NE(text.find("    \"access\": \"write\",\n    \"fault_addr\": \"0x0000000000000010\","), std::string::npos);
  EXPECT_NE(text.find("    \"stack_scan\": ["), std::string::npos);
  EXPECT_NE(text.find("    \"total_frames\": "), std::string::npos);
  EXPECT_NE(text.find("  \"dirty_block_tail\": {\"total\":0,\"count\":0,\"entries\":[]}\n}\n"), std::string::npos);
}

TEST_F(CrashTest, SoftExitSignalsEndInOrderWithStatusZero) {
  const struct {
    int signal;
    const char *origin;
  } kCases[] = {{SIGINT, "signal_sigint"}, {SIGTERM, "signal_sigterm"}, {SIGHUP, "console_close"}};
  for (const auto &c : kCases) {
    const ChildResult r = run_child([&] {
      prepare_child();
      std::raise(c.signal);
      for (int i = 0; i < 500; i++) ::poll(nullptr, 0, 10);
      std::fprintf(stderr, "still running\n");
    });
    EXPECT_TRUE(r.exited) << c.origin << r.err;
    EXPECT_EQ(r.code, 0) << c.origin;
    EXPECT_EQ(r.err.find("still running"), std::string::npos);
    EXPECT_EQ(
        report().rfind(std::string("{\n  \"reason\": \"atexit\",\n  \"exit_origin\": \"") + c.origin + "\",\n", 0), 0u)
        << report();
  }
}

TEST_F(CrashTest, QuitCommandRepliesThenExitsZero) {
  const int port = free_loopback_port();
  const ChildProcess child = start_child([&] {
    prepare_child();
    debug_install();
    debug_server_init(port);
    for (int i = 0; i < 20000; i++) {
      debug_server_poll();
      plat_sleep_ns(1000000);
    }
    std::fprintf(stderr, "quit never came\n");
  });
  const std::string reply = ask_child(port, "\"cmd\":\"quit\",\"id\":5");
  const ChildResult r = wait_child(child);
  EXPECT_EQ(reply, "{\"id\":5,\"ok\":true}\n");
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(report().rfind("{\n  \"reason\": \"atexit\",\n  \"exit_origin\": \"tcp_quit\",\n", 0), 0u) << report();
}

TEST_F(CrashTest, FatalHaltWithTheServerKeepsAnswering) {
  const int port = free_loopback_port();
  const ChildProcess child = start_child([&] {
    prepare_child();
    psx_machine_frame_set(42);
    debug_server_init(port);
    psx_fatal_halt("halted on purpose");
  });
  const std::string frame = ask_child(port, "\"cmd\":\"frame\",\"id\":1");
  const std::string quit = ask_child(port, "\"cmd\":\"quit\",\"id\":2");
  const ChildResult r = wait_child(child);
  EXPECT_EQ(frame, "{\"id\":1,\"ok\":true,\"frame\":42}\n");
  EXPECT_EQ(quit, "{\"id\":2,\"ok\":true}\n");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("FATAL: halted on purpose \xE2\x80\x94 emulation halted; TCP debug server stays live on port " +
                       std::to_string(port)),
            std::string::npos)
      << r.err;
  // The fatal report stays: the exit after quit writes none over it.
  EXPECT_EQ(report().rfind("{\n  \"reason\": \"halted on purpose\",\n", 0), 0u);
}

TEST_F(CrashTest, RegisterPeeksFollowTheCallThatSetRa) {
  // The word 8 bytes before ra is a JAL to 0x80012340: the "jal_target" peek reads there.
  // After any other word it is the fixed empty entry; a register below the look-back is
  // read from its own rounded value.
  psx_write_word_raw(0x80010018, (3u << 26) | ((0x80012340u & 0x0FFFFFFFu) >> 2));
  psx_write_word_raw(0x80010014, 0);
  psx_write_word_raw(0x80012340, 0x11223344);
  const struct {
    uint32_t ra, s0;
    std::vector<std::string> pieces;
  } kCases[] = {
      {0x80010020,
       0x80020012,
       {"\"ra\":{\"addr\":\"0x80010000\",\"len\":64,", "\"s0\":{\"addr\":\"0x80020000\",\"len\":48,",
        "\"jal_target\":{\"addr\":\"0x80012340\",\"len\":64,\"hex\":\"44332211",
        "\"overlay_80165000\":{\"addr\":\"0x80165000\",\"len\":64,"}},
      {0x8001001C,
       0x0000000F,
       {"\"s0\":{\"addr\":\"0x0000000C\",\"len\":48,",
        "\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}"}},
      {0x00000006,
       0,
       {"\"ra\":{\"addr\":\"0x00000004\",\"len\":64,",
        "\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}"}},
  };
  debug_server_set_cpu(&cpu);
  for (const auto &c : kCases) {
    cpu.gpr[31] = c.ra;
    cpu.gpr[16] = c.s0;
    char buf[4096];
    PsxJsonWriter w(buf, sizeof buf);
    crash_register_peeks_json(w, 0x80165000u);
    const std::string text(w.buf, w.len);
    for (const std::string &piece : c.pieces) EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  }
  debug_server_set_cpu(nullptr);
}

static void scan_target() {}

TEST_F(CrashTest, StackScanStopsAtUnreadableMemory) {
  // A "stack" of one readable page followed by an inaccessible one, its slots all looking
  // like code addresses: the scans must end at the page's end, not fault.
  const size_t page = 4096;
  uint8_t *mem = (uint8_t *)::mmap(nullptr, page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  ASSERT_EQ(::mprotect(mem + page, page, PROT_NONE), 0);
  for (size_t i = 0; i < page / 8; i++) ((uintptr_t *)mem)[i] = (uintptr_t)&scan_target;
  PlatFaultInfo fault = {};
  fault.signal = SIGSEGV;
  fault.access = 0;
  fault.sp = (uintptr_t)(mem + page - 64);
  fault.pc = (uintptr_t)&scan_target;
  diag_set_report_dir(dir.path());
  plat_code_regions_refresh();
  // On a thread of its own, whose stack bounds nobody noted.
  std::thread([&] { psx_crash_trace_dump("scan", &fault); }).join();
  diag_set_report_dir("");
  ::munmap(mem, page * 2);
  const std::string text = report();
  size_t entries = 0;
  for (size_t at = text.find("\"stack_scan\": ["); (at = text.find("{\"module\": ", at)) != std::string::npos; at++)
    entries++;
  EXPECT_EQ(entries, 8u) << text;
  EXPECT_NE(text.find("  \"native_stack\": {"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "}\n}\n");
}
