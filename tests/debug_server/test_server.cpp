// The debug command server over loopback: replies, refusals, the token, the hand-off with
// tickets, large replies, and the argument and reply rules every command shares.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "runtime/core/machine.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/debug_command_table.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/frame_history.h"
#include "runtime/debug/handle_host.h"
#include "runtime/platform/plat_socket.h"
#include "tests/debug_server/server_fixture.h"

TEST_F(ServerTest, JsonPingIsAnsweredByTheIoThreadAlone) {
  // Nobody polls: the emulation thread could be stopped.
  const std::string reply = send_raw(port, "{\"cmd\":\"ping\",\"id\":9,\"token\":\"" + token + "\"}\n");
  EXPECT_EQ(reply, "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
  EXPECT_EQ(reply.size(), 48u);
}

TEST_F(ServerTest, PingElsewhereInTheLineReachesTheNamedCommand) {
  psx_machine_frame_set(77);
  const std::string reply = ask_json("\"cmd\":\"frame\",\"id\":4,\"note\":\"ping\"");
  EXPECT_EQ(reply, "{\"id\":4,\"ok\":true,\"frame\":77}\n");
}

TEST_F(ServerTest, BareLinesRunTheirFirstWord) {
  psx_machine_frame_set(5);
  const std::string reply = ask("ping \"token\":\"" + token + "\" \"id\":3");
  EXPECT_EQ(reply,
            "{\"id\":3,\"ok\":true,\"frame\":5,\"dispatch_miss_total\":0,\"dispatch_miss_unique\":0,"
            "\"segment_miss_total\":0}\n");
  EXPECT_EQ(ask("frame \"token\":\"" + token + "\""), "{\"id\":0,\"ok\":true,\"frame\":5}\n");
}

TEST_F(ServerTest, UnknownAndUnavailableCommandsSaySo) {
  EXPECT_EQ(ask_json("\"cmd\":\"no_such\",\"id\":7"), "{\"id\":7,\"ok\":false,\"error\":\"unknown command\"}\n");
  // Every row of the table has its handler; a command whose subsystem is not there says so.
  EXPECT_EQ(ask_json("\"cmd\":\"video_info\",\"id\":2"),
            "{\"id\":2,\"ok\":false,\"error\":\"video_info is not available in this build (the frontend "
            "registered no video hooks)\"}\n");
}

TEST_F(ServerTest, EmptyLineGetsNoAnswer) {
  EXPECT_EQ(ask(""), "");
  EXPECT_EQ(ask("\r"), "");
}

TEST_F(ServerTest, CrLfEndsTheLineLikeLf) {
  psx_machine_frame_set(12);
  EXPECT_EQ(ask("{\"cmd\":\"frame\",\"id\":1,\"token\":\"" + token + "\"}\r"), "{\"id\":1,\"ok\":true,\"frame\":12}\n");
  // A carriage return inside a bare line ends its command word too.
  EXPECT_EQ(ask("frame\r \"token\":\"" + token + "\"\r"), "{\"id\":0,\"ok\":true,\"frame\":12}\n");
}

TEST_F(ServerTest, OversizedLineIsRefusedNotCutAndRun) {
  // A line of 8,191 bytes without its newline: cutting it would run a command the client
  // never sent whole.
  std::string line =
      "{\"cmd\":\"set_snapshot\",\"slot\":1,\"addr\":\"80001000\",\"token\":\"" + token + "\",\"pad\":\"";
  line += std::string(8191 - line.size(), 'x');
  std::atomic<bool> done{false};
  std::string reply;
  std::thread client([&] {
    reply = send_raw(port, line + "\"}\n");
    done = true;
  });
  while (!done) {
    debug_server_poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  client.join();
  EXPECT_EQ(reply, "{\"id\":0,\"ok\":false,\"error\":\"request line too long (at most 8191 bytes)\"}\n");
  EXPECT_NE(run_command("{\"cmd\":\"get_snapshots\"}").find("{\"slot\":1,\"addr\":\"0x00000000\",\"active\":0}"),
            std::string::npos);
  // 8,190 bytes and the newline are a line.
  std::string longest = "{\"cmd\":\"frame\",\"id\":8,\"token\":\"" + token + "\",\"pad\":\"";
  longest += std::string(8190 - longest.size() - 2, 'y') + "\"}";
  ASSERT_EQ(longest.size(), 8190u);
  EXPECT_EQ(ask(longest).rfind("{\"id\":8,\"ok\":true", 0), 0u);
}

TEST_F(ServerTest, RequestsWithoutTheTokenAreRefused) {
  const std::string set = "\"cmd\":\"set_snapshot\",\"id\":6,\"slot\":2,\"addr\":\"80002000\"";
  EXPECT_EQ(ask("{" + set + "}"), "{\"id\":6,\"ok\":false,\"error\":\"missing or wrong token\"}\n");
  std::string wrong = token;
  wrong[5] = wrong[5] == 'a' ? 'b' : 'a';
  EXPECT_EQ(ask("{" + set + ",\"token\":\"" + wrong + "\"}"),
            "{\"id\":6,\"ok\":false,\"error\":\"missing or wrong token\"}\n");
  EXPECT_EQ(ask("{" + set + ",\"token\":\"" + token + "x\"}"),
            "{\"id\":6,\"ok\":false,\"error\":\"missing or wrong token\"}\n");
  // Not even ping answers without it, and nothing ran.
  EXPECT_EQ(send_raw(port, "{\"cmd\":\"ping\"}\n"), "{\"id\":0,\"ok\":false,\"error\":\"missing or wrong token\"}\n");
  EXPECT_EQ(ask("ping"), "{\"id\":0,\"ok\":false,\"error\":\"missing or wrong token\"}\n");
  EXPECT_NE(run_command("{\"cmd\":\"get_snapshots\"}").find("{\"slot\":2,\"addr\":\"0x00000000\",\"active\":0}"),
            std::string::npos);
  EXPECT_EQ(ask_json(set), "{\"id\":6,\"ok\":true,\"slot\":2,\"addr\":\"0x80002000\"}\n");
}

TEST_F(ServerTest, HttpLinesAreRefused) {
  for (const char *line : {"GET / HTTP/1.1", "POST /x HTTP/1.0", "OPTIONS * HTTP/1.1"})
    EXPECT_EQ(ask(std::string(line) + " \"token\":\"" + token + "\""),
              "{\"id\":0,\"ok\":false,\"error\":\"HTTP requests are refused\"}\n")
        << line;
}

TEST_F(ServerTest, TokenFileIsPrivateAndNewEachRun) {
  struct stat st;
  ASSERT_EQ(::stat(dir.file("diag/debug-token").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.file("diag").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(debug_server_token_path(), dir.file("diag/debug-token"));
  const std::string first = token;
  debug_server_shutdown();
  start();
  EXPECT_NE(token, first);
  EXPECT_EQ(ask_json("\"cmd\":\"frame\",\"id\":1").rfind("{\"id\":1,\"ok\":true", 0), 0u);
}

// A port another program holds: no server and no token, so a client that waits for the
// token never talks to whoever holds the port.
TEST_F(ServerTest, APortInUseStartsNoServerAndWritesNoToken) {
  debug_server_shutdown();
  std::filesystem::remove(dir.file("diag/debug-token"));
  int err = 0;
  const int holder = plat_tcp_listen_loopback(port, 1, &err);
  ASSERT_GE(holder, 0);
  debug_server_init(port);
  int listening = 1;
  debug_server_get_status(&listening, nullptr, nullptr);
  EXPECT_EQ(listening, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("diag/debug-token")));
  plat_tcp_close(holder);
  start();
}

TEST_F(ServerTest, ListensOnLoopbackOnly) {
  int listening = 0, reported = 0;
  debug_server_get_status(&listening, &reported, nullptr);
  EXPECT_EQ(listening, 1);
  EXPECT_EQ(reported, port);
  // Bound to 127.0.0.1 itself: another address of the machine finds nothing listening.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in other = {};
  other.sin_family = AF_INET;
  other.sin_port = htons((uint16_t)port);
  other.sin_addr.s_addr = htonl(0x7F000002);
  EXPECT_NE(::connect(fd, (sockaddr *)&other, sizeof other), 0);
  ::close(fd);
  // A second start while running changes nothing.
  debug_server_init(port + 1);
  debug_server_get_status(nullptr, &reported, nullptr);
  EXPECT_EQ(reported, port);
}

TEST(LoopbackPeers, OnlyTheLoopbackNetworkIsLetIn) {
  const struct {
    uint32_t address;
    bool local;
  } kCases[] = {{0x7F000001, true},  {0x7F000002, true},  {0x7FFFFFFF, true},  {0x7E000001, false},
                {0x80000001, false}, {0xC0A80001, false}, {0x00000000, false}, {0xFFFFFFFF, false}};
  for (const auto &c : kCases) EXPECT_EQ(plat_ipv4_is_loopback(c.address), c.local) << std::hex << c.address;
}

// Whether the server has neither answered nor closed a connection yet.
bool still_waiting(int fd) {
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

TEST_F(ServerTest, ASilentClientCannotHoldTheServer) {
  // Clients that connect and send nothing (or half a line) wait on their own: the next
  // client is served while they still wait, and they are closed after 10 s without an
  // answer.
  int silent[3];
  for (int &fd : silent) {
    fd = plat_tcp_connect_loopback(port);
    ASSERT_GE(fd, 0);
  }
  ASSERT_EQ(::send(silent[1], "{\"cmd\":", 7, MSG_NOSIGNAL), 7);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ask_json("\"cmd\":\"frame\",\"id\":1").rfind("{\"id\":1,\"ok\":true", 0), 0u);
  for (int fd : silent) EXPECT_TRUE(still_waiting(fd));
  char byte;
  EXPECT_EQ(::recv(silent[0], &byte, 1, 0), 0);
  for (int fd : silent) plat_tcp_close(fd);
}

TEST_F(ServerTest, ManySilentClientsMakeRoomForNewOnes) {
  std::vector<int> silent;
  for (int i = 0; i < 20; i++) {
    silent.push_back(plat_tcp_connect_loopback(port));
    ASSERT_GE(silent.back(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ask_json("\"cmd\":\"frame\",\"id\":2").rfind("{\"id\":2,\"ok\":true", 0), 0u);
  // The ones that waited longest were closed to make room, without an answer.
  char byte;
  EXPECT_EQ(::recv(silent[0], &byte, 1, 0), 0);
  EXPECT_TRUE(still_waiting(silent.back()));
  for (int fd : silent) plat_tcp_close(fd);
}

TEST_F(ServerTest, RequestIdsFollowTheIntegerRule) {
  psx_machine_frame_set(1);
  EXPECT_EQ(ask_json("\"cmd\":\"frame\",\"id\":\"12\""), "{\"id\":12,\"ok\":true,\"frame\":1}\n");
  EXPECT_EQ(ask_json("\"cmd\":\"frame\",\"id\":0x10"), "{\"id\":16,\"ok\":true,\"frame\":1}\n");
  // The quoted word cmd met first as a value: the name read is empty.
  EXPECT_EQ(ask_json("\"note\":\"cmd\",\"cmd\":\"frame\""), "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n");
}

// ---- the hand-off ------------------------------------------------------------------------

// A frontend whose host pause blocks until the test lets it go: a command in flight.
namespace {
std::mutex g_gate_mutex;
std::condition_variable g_gate_cv;
bool g_gate_open = false;
std::atomic<int> g_gate_entered{0};
int blocking_push(const char *) {
  g_gate_entered++;
  std::unique_lock<std::mutex> lock(g_gate_mutex);
  g_gate_cv.wait(lock, [] { return g_gate_open; });
  return 1;
}
void no_pop() {}
int depth_one() { return 1; }
}  // namespace

class HandoffTest : public ServerTest {
 protected:
  void start_switches() override { wait.reset(new ScopedSwitch(PSX_SW_DEBUG_REPLY_WAIT_MS, "300")); }
  void TearDown() override {
    handle_host_set_hooks(nullptr);
    ServerTest::TearDown();
    wait.reset();
  }
  std::unique_ptr<ScopedSwitch> wait;
};

TEST_F(HandoffTest, UntakenRequestIsWithdrawnAfterBusy) {
  const char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
  // Nobody polls: the client is told busy, and the request never runs later.
  EXPECT_EQ(send_raw(port, "{\"cmd\":\"set_snapshot\",\"slot\":3,\"addr\":\"80003000\",\"token\":\"" + token + "\"}\n"),
            kBusy);
  for (int i = 0; i < 10; i++) debug_server_poll();
  EXPECT_NE(run_command("{\"cmd\":\"get_snapshots\"}").find("{\"slot\":3,\"addr\":\"0x00000000\",\"active\":0}"),
            std::string::npos);
  psx_machine_frame_set(3);
  EXPECT_EQ(ask_json("\"cmd\":\"frame\",\"id\":2"), "{\"id\":2,\"ok\":true,\"frame\":3}\n");
}

TEST_F(HandoffTest, EachReplyGoesOnlyToItsOwnRequest) {
  const char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
  DebugHostHooks hooks = {};
  hooks.pause_push = blocking_push;
  hooks.pause_pop = no_pop;
  hooks.pause_depth = depth_one;
  handle_host_set_hooks(&hooks);
  g_gate_open = false;
  g_gate_entered = 0;
  // The emulation thread: polls until told to stop.
  std::atomic<bool> stop{false};
  std::thread emulation([&] {
    while (!stop) {
      debug_server_poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // A: its command starts and blocks; the client gives up.
  const std::string a = send_raw(port, "{\"cmd\":\"host_pause\",\"on\":1,\"id\":1,\"token\":\"" + token + "\"}\n");
  EXPECT_EQ(a, kBusy);
  EXPECT_EQ(g_gate_entered.load(), 1);
  // B, while A's command is still in flight: refused at once, never queued.
  const auto before = std::chrono::steady_clock::now();
  const std::string b = send_raw(port, "{\"cmd\":\"frame\",\"id\":2,\"token\":\"" + token + "\"}\n");
  EXPECT_EQ(b, kBusy);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
  // A's command ends; its reply is dropped, and C gets its own.
  {
    std::lock_guard<std::mutex> lock(g_gate_mutex);
    g_gate_open = true;
  }
  g_gate_cv.notify_all();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string c = send_raw(port, "{\"cmd\":\"frame\",\"id\":3,\"token\":\"" + token + "\"}\n");
  stop = true;
  emulation.join();
  EXPECT_EQ(c.rfind("{\"id\":3,\"ok\":true,\"frame\":", 0), 0u) << c;
  EXPECT_EQ(c.find("depth"), std::string::npos);
  EXPECT_EQ(g_gate_entered.load(), 1);
}

// ---- replies -------------------------------------------------------------------------------

class LargeReplyTest : public ServerTest {
 protected:
  void start_switches() override { ring.reset(new ScopedSwitch(PSX_SW_DISPLAY_RING, "0")); }
  void TearDown() override {
    ServerTest::TearDown();
    ring.reset();
  }
  std::unique_ptr<ScopedSwitch> ring;
};

TEST_F(LargeReplyTest, RepliesOverOneMebibyteArriveWhole) {
  debug_server_set_cpu(&cpu);
  psx_machine_frame_set(0);
  for (int i = 0; i < 40000; i++) frame_history_record_frame();
  const std::string reply = ask_json("\"cmd\":\"frame_fingerprint\",\"id\":5,\"count\":32768");
  debug_server_set_cpu(nullptr);
  ASSERT_GT(reply.size(), 4u << 20);
  EXPECT_EQ(reply.rfind("{\"id\":5,\"ok\":true,\"total\":40000,\"available\":32768,\"entries\":[{\"frame\":7233,", 0),
            0u);
  // Every entry is there, in order, and the text ends as the command ended it.
  size_t entries = 0, at = 0;
  uint32_t expect = 7233;
  while ((at = reply.find("{\"frame\":", at)) != std::string::npos) {
    EXPECT_EQ(std::stoul(reply.substr(at + 9, 6)), expect) << "entry " << entries;
    expect++;
    entries++;
    at += 9;
  }
  EXPECT_EQ(entries, 32768u);
  EXPECT_EQ(reply.substr(reply.size() - 5), "}]}\n\n");
}

TEST(DebugReply, AReplyPastTheLimitBecomesAnError) {
  debug_reply_begin();
  const std::string piece(1 << 20, 'x');
  for (int i = 0; i < 70; i++) debug_server_send_line(piece.c_str());
  debug_reply_end(42);
  std::string reply;
  debug_reply_swap(&reply);
  EXPECT_EQ(reply, "{\"id\":42,\"ok\":false,\"error\":\"reply too large (more than 67108864 bytes)\"}\n");
  // Outside a command nothing is collected.
  debug_server_send_line("stray");
  debug_reply_begin();
  debug_reply_end(0);
  debug_reply_swap(&reply);
  EXPECT_EQ(reply, "");
}

TEST(DebugReply, PiecesEndWithNewlinesAndLargePiecesAreWhole) {
  debug_reply_begin();
  debug_server_send_fmt("{\"a\":%d}", 1);
  const std::string big(100000, 'z');
  debug_server_send_fmt("%s", big.c_str());
  send_error(3, "bad \"name\"\n");
  debug_reply_end(3);
  std::string reply;
  debug_reply_swap(&reply);
  EXPECT_EQ(reply, "{\"a\":1}\n" + big + "\n{\"id\":3,\"ok\":false,\"error\":\"bad \\\"name\\\" \"}\n");
}

// ---- arguments ------------------------------------------------------------------------------

TEST(DebugArguments, StringIntegerAndHexRules) {
  char buf[64];
  EXPECT_STREQ(json_get_str("{\"path\":\"a b,c\"}", "path", buf, sizeof buf), "a b,c");
  EXPECT_STREQ(json_get_str("{\"path\": bare,x}", "path", buf, sizeof buf), "bare");
  EXPECT_STREQ(json_get_str("{\"n\":1234}", "n", buf, sizeof buf), "0x4D2");
  EXPECT_STREQ(json_get_str("{\"s\":\"a\\\\b\"}", "s", buf, sizeof buf), "a\\\\b");
  EXPECT_EQ(json_get_str("{\"other\":1}", "n", buf, sizeof buf), nullptr);
  EXPECT_STREQ(json_get_str("{\"s\":\"abcdef\"}", "s", buf, 4), "abc");
  long v = 0;
  EXPECT_TRUE(json_get_int("{\"n\":\"-7\"}", "n", &v));
  EXPECT_EQ(v, -7);
  EXPECT_TRUE(json_get_int("{\"n\":0x20}", "n", &v));
  EXPECT_EQ(v, 32);
  EXPECT_FALSE(json_get_int("{\"n\":true}", "n", &v));
  EXPECT_EQ(json_int_or("{}", "n", 64), 64);
  uint32_t a = 0;
  ASSERT_TRUE(json_get_hex("{\"addr\":\"80010000\"}", "addr", &a));
  EXPECT_EQ(a, 0x80010000u);
  ASSERT_TRUE(json_get_hex("{\"addr\":1000}", "addr", &a));
  EXPECT_EQ(a, 1000u);  // a bare decimal keeps its value
  ASSERT_TRUE(json_get_hex("{\"addr\":\"1000\"}", "addr", &a));
  EXPECT_EQ(a, 0x1000u);  // quoted: hexadecimal
}

// PSX_WTRACE_BOOT_RANGES: up to eight hexadecimal lo-hi ranges; the first fault refuses
// the whole text with its reason.
TEST(DebugStartupSwitches, BootWriteRangesAndTheirRefusals) {
  const struct {
    const char *text;
    int ranges;
    const char *error;
  } kCases[] = {
      {"", 0, ""},
      {"1000-2000", 1, ""},
      {" 1000 - 2000 ,0x80010000-0x80020000 ", 2, ""},
      {"1-2,3-4,5-6,7-8,9-a,b-c,d-e,f-10", 8, ""},
      {"1-2,3-4,5-6,7-8,9-a,b-c,d-e,f-10,11-12", -1, "more than 8 ranges"},
      {"1000", -1, "range 1: expected hex lo-hi"},
      {"1000-2000;3000-4000", -1, "range 1: expected hex lo-hi"},
      {"1000-2000,zz-30", -1, "range 2: expected hex lo-hi"},
      {"2000-1000", -1, "range 1: hi must exceed lo (physical)"},
      {"80001000-00001000", -1, "range 1: hi must exceed lo (physical)"},
  };
  for (const auto &c : kCases) {
    char error[96] = "";
    EXPECT_EQ(handle_wtrace_boot_ranges_parse(c.text, error, sizeof error), c.ranges) << c.text;
    EXPECT_STREQ(error, c.error) << c.text;
  }
  // The filter window: two C numbers with one separator, the second above the first.
  for (const char *refused : {"", "0x100", "0x200-0x100", "0x100 0x200", "x-0x200"})
    EXPECT_EQ(handle_fn_filter_from_text(refused), 0) << refused;
}

TEST(DebugCommandTable, HoldsEveryCommandOnce) {
  int n = 0;
  const DebugCommand *rows = debug_command_rows(&n);
  EXPECT_EQ(n, 365);
  std::set<std::string> names;
  int built = 0;
  for (int i = 0; i < n; i++) {
    EXPECT_TRUE(names.insert(rows[i].name).second) << rows[i].name;
    EXPECT_TRUE(rows[i].handler || rows[i].family) << rows[i].name;
    built += rows[i].handler != nullptr;
  }
  EXPECT_EQ(built, 365);
  for (const char *name : {"ping", "quit", "frame", "history", "host_key", "event_ring_tail", "stack_profile",
                           "present_ring", "load_transitions", "irq_state", "cdrom_state", "sio_state", "mc_status",
                           "spu_status", "evcb_snapshot", "fntrace_dump", "guest_tty_dump", "bios_info", "xlate",
                           "host_launch_timings", "render_pass_stats", "stereo_stats"})
    EXPECT_NE(debug_command_find(name)->handler, nullptr) << name;
}
