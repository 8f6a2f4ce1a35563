// The debug command server's transport: start-up, the I/O thread that owns every socket,
// the hand-off of one request at a time to the emulation thread, dispatch through the
// command table, sending, shutdown and quit. Also the registered guest context.
//
// The hand-off is one slot guarded by a mutex: the I/O thread posts a request with a new
// ticket and waits for the reply carrying that ticket; the emulation thread takes the
// request at its next poll, runs it and publishes the reply. A client is told "busy" when
// the emulation thread does not answer in time (its request is withdrawn if not yet
// taken), or at once when a command whose client gave up is still running; a reply is
// only ever sent to the connection that posted its request. The emulation thread never
// touches a socket and never waits on one: the finished reply is exchanged for the I/O
// thread's buffer and sent from there.
#include "runtime/debug/debug_server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/core/machine.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/debug_command_table.h"
#include "runtime/debug/debug_overrides.h"
#include "runtime/debug/debug_recorders.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/diag_files.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/frame_history.h"
#include "runtime/debug/guest_cycle_profile.h"
#include "runtime/debug/handle_host.h"
#include "runtime/debug/pc_probe.h"
#include "runtime/debug/phase_sampler.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/plat_private_files.h"
#include "runtime/platform/plat_socket.h"
#include "runtime/platform/plat_thread.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/log.h"
#include "runtime/support/psx_switch.h"
#include "runtime/widescreen/pgxp.h"

uint32_t debug_server_set_cpu(CPUState *cpu) {
  psx_machine_set_cpu(cpu);
  if (!cpu) {
    guest_cycle_profile_remove();
    return 0;
  }
  return guest_cycle_profile_install();
}

namespace {

enum SlotState : int { kIdle = 0, kPosted = 1, kRunning = 2, kReady = 3 };

// The hand-off between the I/O thread and the emulation thread. Never freed: the
// process may end (exit from a command, a fatal halt) while the I/O thread waits on it.
struct Handoff {
  std::mutex mutex;
  std::condition_variable posted_cv;  // I/O -> emulation: a request posted, a reply sent
  std::condition_variable reply_cv;   // emulation -> I/O: a reply ready
  std::atomic<int> state{kIdle};      // written under the mutex, peeked without it
  uint64_t ticket = 0;                // the request in the slot
  uint64_t next_ticket = 0;
  uint64_t sent_ticket = 0;  // the last request whose reply went out
  char request[kDebugRequestMax + 1] = {};
};

constexpr int kTokenBytes = 16;
constexpr int kReadLimitMs = 10000;  // a connection that sends no whole line in time is closed
// Connections whose lines are read at once: one client that sends nothing holds none of
// the others up. A connection beyond these closes the one that has waited longest.
constexpr int kMaxPending = 16;
constexpr int kQuitReplyWaitMs = 5000;
constexpr size_t kSendChunk = 1u << 20;
constexpr int kSendChunkTimeoutMs = 2000;
constexpr int kSendTotalMs = 15000;

const char kBusyReply[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
const char kPingReply[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";

struct Server {
  Handoff *handoff = nullptr;
  std::thread *io_thread = nullptr;
  std::atomic<int> io_running{0};
  std::atomic<int> listen_fd{-1};
  int port = kDebugServerDefaultPort;
  int listen_err = 0;
  int reply_wait_ms = 31000;
  char token[kTokenBytes * 2 + 1] = {};
  std::string token_path;
  std::atomic<uint64_t> send_stall_ms{0};
  int quit_requested = 0;
};
Server s_srv;

void send_text(int fd, const char *text, size_t n) {
  uint64_t elapsed = 0;
  plat_tcp_send_all(fd, text, n, kSendChunk, kSendChunkTimeoutMs, kSendTotalMs, &elapsed);
  s_srv.send_stall_ms.fetch_add(elapsed, std::memory_order_relaxed);
}

void send_refusal(int fd, const char *line, const char *why) {
  char reply[256];
  const int n = std::snprintf(reply, sizeof reply, "{\"id\":%d,\"ok\":false,\"error\":\"%s\"}\n",
                              line ? (int)json_int_or(line, "id", 0) : 0, why);
  send_text(fd, reply, (size_t)n);
}

// A browser or proxy talking HTTP to the port: its line is never a command.
bool looks_like_http(const char *line) {
  static const char *const kMethods[] = {"GET ",     "POST ",    "PUT ",   "HEAD ", "DELETE ",
                                         "OPTIONS ", "CONNECT ", "TRACE ", "PATCH "};
  for (const char *m : kMethods)
    if (std::strncmp(line, m, std::strlen(m)) == 0) return true;
  return std::strstr(line, " HTTP/") != nullptr;
}

// The token's comparison takes the same time whatever the first difference.
bool token_matches(const char *line) {
  char given[80];
  if (!json_get_str(line, "token", given, sizeof given)) return false;
  const size_t n = std::strlen(s_srv.token);
  if (std::strlen(given) != n) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < n; i++) diff |= (unsigned)(given[i] ^ s_srv.token[i]);
  return diff == 0;
}

// The command a JSON request names with its "cmd" key.
bool names_ping(const char *line) {
  char name[64];
  return json_get_str(line, "cmd", name, sizeof name) && std::strcmp(name, "ping") == 0;
}

// Posts the line and sends the reply of its own command, or "busy".
void post_and_answer(int fd, const char *line, std::string *reply) {
  Handoff &h = *s_srv.handoff;
  std::unique_lock<std::mutex> lock(h.mutex);
  if (h.state.load() == kRunning) {
    lock.unlock();
    send_text(fd, kBusyReply, sizeof kBusyReply - 1);
    return;
  }
  const size_t n = std::strlen(line);
  std::memcpy(h.request, line, n < (size_t)kDebugRequestMax ? n : (size_t)kDebugRequestMax);
  h.request[n < (size_t)kDebugRequestMax ? n : (size_t)kDebugRequestMax] = 0;
  const uint64_t mine = h.ticket = ++h.next_ticket;
  h.state.store(kPosted);
  h.posted_cv.notify_all();
  const bool answered = h.reply_cv.wait_for(lock, std::chrono::milliseconds(s_srv.reply_wait_ms), [&] {
    return (h.state.load() == kReady && h.ticket == mine) || !s_srv.io_running.load();
  });
  if (!answered || h.state.load() != kReady || h.ticket != mine) {
    // Not taken yet: withdrawn, so a command whose client was told busy never runs.
    if (h.state.load() == kPosted && h.ticket == mine) h.state.store(kIdle);
    lock.unlock();
    send_text(fd, kBusyReply, sizeof kBusyReply - 1);
    return;
  }
  debug_reply_swap(reply);
  h.state.store(kIdle);
  lock.unlock();
  if (!reply->empty()) send_text(fd, reply->data(), reply->size());
  lock.lock();
  h.sent_ticket = mine;
  h.posted_cv.notify_all();
}

// Answers one whole request line.
void serve_line(int fd, const char *line, std::string *reply) {
  // An empty line gets no answer.
  if (!line[0]) return;
  if (looks_like_http(line)) {
    send_refusal(fd, nullptr, "HTTP requests are refused");
    return;
  }
  if (!token_matches(line)) {
    send_refusal(fd, line, "missing or wrong token");
    return;
  }
  // Answered here, so a client can tell a live server from a stopped emulation thread.
  if (names_ping(line)) {
    send_text(fd, kPingReply, sizeof kPingReply - 1);
    return;
  }
  post_and_answer(fd, line, reply);
}

// A connection whose request line is still arriving.
struct Pending {
  int fd = -1;
  uint64_t deadline = 0;
  DebugRequestBuffer request;
};

void close_pending(Pending &p) {
  plat_tcp_close(p.fd);
  p.fd = -1;
}

// Reads what a ready connection sent; answers and closes it once its line is whole (or
// too long), closes it when it ended without one.
void read_pending(Pending &p, std::string *reply) {
  DebugRequestBuffer &b = p.request;
  const long got = plat_tcp_recv(p.fd, b.line + b.held, (size_t)kDebugRequestMax - b.held);
  if (got == -2) return;
  if (got <= 0) return close_pending(p);  // ended early: no answer
  const DebugRequestState state = debug_request_added(&b, (size_t)got);
  if (state == DebugRequestState::kPartial) return;
  if (state == DebugRequestState::kTooLong)
    send_refusal(p.fd, nullptr, "request line too long (at most 8191 bytes)");
  else
    serve_line(p.fd, b.line, reply);
  close_pending(p);
}

// Takes a new connection into a free place, or the place of the one waiting longest.
void accept_pending(int lfd, std::vector<Pending> &pending) {
  const int fd = plat_tcp_accept(lfd);
  if (fd < 0) return;
  Pending *place = &pending[0];
  for (Pending &p : pending) {
    if (p.fd < 0) {
      place = &p;
      break;
    }
    if (p.deadline < place->deadline) place = &p;
  }
  if (place->fd >= 0) close_pending(*place);
  place->fd = fd;
  place->deadline = plat_monotonic_ns() + (uint64_t)kReadLimitMs * 1000000;
  place->request.held = 0;
}

void io_thread_main() {
  plat_thread_set_name("psx-dbg-io");
  std::string reply;
  std::vector<Pending> pending(kMaxPending);
  std::vector<int> fds;
  std::vector<Pending *> owners;
  std::vector<uint8_t> ready;
  while (s_srv.io_running.load()) {
    const int lfd = s_srv.listen_fd.load();
    fds.assign(1, lfd);
    owners.assign(1, nullptr);
    for (Pending &p : pending)
      if (p.fd >= 0) {
        fds.push_back(p.fd);
        owners.push_back(&p);
      }
    ready.assign(fds.size(), 0);
    const int n = plat_tcp_wait_any_readable(fds.data(), (int)fds.size(), 200, ready.data());
    if (n < 0) {
      plat_sleep_ns(5000000);
      continue;
    }
    for (size_t i = 1; i < fds.size() && s_srv.io_running.load(); i++)
      if (ready[i]) read_pending(*owners[i], &reply);
    // Lines that came whole are served above even when their time ran out meanwhile.
    const uint64_t now = plat_monotonic_ns();
    for (Pending &p : pending)
      if (p.fd >= 0 && now > p.deadline) close_pending(p);
    if (ready[0]) accept_pending(lfd, pending);
  }
  for (Pending &p : pending)
    if (p.fd >= 0) close_pending(p);
}

}  // namespace

DebugRequestState debug_request_added(DebugRequestBuffer *b, size_t n) {
  const size_t from = b->held;
  b->held += n;
  b->line[b->held] = 0;
  if (char *nl = (char *)std::memchr(b->line + from, '\n', n)) {
    *nl = 0;
    b->held = (size_t)(nl - b->line);
    if (b->held && b->line[b->held - 1] == '\r') b->line[--b->held] = 0;
    return DebugRequestState::kLine;
  }
  return b->held >= (size_t)kDebugRequestMax ? DebugRequestState::kTooLong : DebugRequestState::kPartial;
}

namespace {

// ---- start-up switches --------------------------------------------------------------------

// A whole C number (base 0); false for anything else.
bool parse_number(const char *text, long long *out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  const long long v = std::strtoll(text, &end, 0);
  if (*end) return false;
  *out = v;
  return true;
}

void read_startup_switches() {
  if (const char *t = psx_switch_given(PSX_SW_DEBUG_INITIAL_PAD_TYPE)) {
    long long type = -1;
    if (parse_number(t, &type) && type >= 0 && type <= 2) {
      const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
      debug_override_set_pad_type((int)type);
      debug_override_set_input(0, 0xFFFF, 0);
      debug_override_set_axes(1, centred);
      psx_log("debug cold-boot pad type=%lld\n", type);
    } else {
      psx_log_err("invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", t);
    }
  }
  long long frame = 0;
  if (parse_number(psx_switch_given(PSX_SW_RECORD_FRAME), &frame)) debug_record_frame_arm(frame);
  if (const char *t = psx_switch_given(PSX_SW_READ_WATCH)) {
    char *end = nullptr;
    const unsigned long long lo = std::strtoull(t, &end, 0);
    if (*end == ',') debug_read_watch_set((uint32_t)lo, (uint32_t)std::strtoull(end + 1, nullptr, 0));
  }
  pc_probe_arm_from_switches();
  if (const char *t = psx_switch_given(PSX_SW_CYC_WATCH)) {
    char *end = nullptr;
    const uint32_t pc = (uint32_t)std::strtoull(t, &end, 0);
    const uint32_t stop = *end == '-' ? (uint32_t)std::strtoull(end + 1, nullptr, 0) : 0;
    long long n = 16;
    if (!parse_number(psx_switch_text(PSX_SW_CYC_WATCH_N), &n)) n = 16;
    n = n < 1 ? 1 : n > kCycleWatchHits ? kCycleWatchHits : n;
    debug_cycle_watch_arm(pc, stop, (uint32_t)n);
    psx_log("cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", pc, stop, (unsigned)n);
  }
  if (const char *t = psx_switch_given(PSX_SW_FNTRACE_ARM)) fntrace_arm_from_text(t);
  handle_fn_filter_from_text(psx_switch_given(PSX_SW_FN_FILTER));
  const int64_t wait = psx_switch_int(PSX_SW_DEBUG_REPLY_WAIT_MS);
  s_srv.reply_wait_ms = wait < 100 ? 100 : wait > 600000 ? 600000 : (int)wait;
}

// A fresh token in a file only this user can read; 0 (and the server stays off) when the
// file cannot be written, since no client could then be let in.
int write_token() {
  uint8_t raw[kTokenBytes];
  if (!plat_random_bytes(raw, sizeof raw)) {
    psx_log("debug server: no random source for the token; not started\n");
    return 0;
  }
  for (int i = 0; i < kTokenBytes; i++) std::snprintf(s_srv.token + i * 2, 3, "%02x", raw[i]);
  std::string err;
  if (!diag_open_folder(&err) || !diag_write_private("debug-token", std::string(s_srv.token) + "\n", &err)) {
    psx_log("debug server: cannot write its token (%s); not started\n", err.c_str());
    return 0;
  }
  s_srv.token_path = diag_folder_path() + "/debug-token";
  return 1;
}

void finish_quit(uint64_t ticket) {
  Handoff &h = *s_srv.handoff;
  {
    std::unique_lock<std::mutex> lock(h.mutex);
    h.posted_cv.wait_for(lock, std::chrono::milliseconds(kQuitReplyWaitMs),
                         [&] { return h.sent_ticket >= ticket || !s_srv.io_running.load(); });
  }
  psx_crash_trace_set_exit_origin("tcp_quit");
  debug_server_shutdown();
  handle_host_quit();
}

}  // namespace

void debug_server_init(int port) {
  if (s_srv.io_running.load() || s_srv.listen_fd.load() >= 0) return;
  if (port > 0) s_srv.port = port;
  read_startup_switches();
  int err = 0;
  const int fd = plat_tcp_listen_loopback(s_srv.port, 16, &err);
  s_srv.listen_err = err;
  if (fd < 0) {
    psx_log("debug server bind(%d) FAILED\n", s_srv.port);
    return;
  }
  // The token only once the port is ours: a client that finds a token finds the server.
  if (!write_token()) {
    plat_tcp_close(fd);
    return;
  }
  s_srv.listen_fd.store(fd);
  // Its clients read the diagnostic records: they are kept from now on.
  diag_arm();
  pgxp_set_trace_sources(&g_debug_last_store_pc, psx_machine_frame_slot());
  psx_log("debug server LISTENING on 127.0.0.1:%d (token in %s)\n", s_srv.port, s_srv.token_path.c_str());
  if (!s_srv.handoff) {
    s_srv.handoff = new Handoff;
    // An exit from elsewhere (a signal, the end of the run) stops the I/O thread before
    // the statics it uses are destroyed.
    std::atexit(debug_server_shutdown);
  }
  frame_history_allocate();
  handle_watch_server_start();
  phase_sampler_start();
  s_srv.io_running.store(1);
  s_srv.io_thread = new std::thread(io_thread_main);
}

void debug_server_poll() {
  Handoff *h = s_srv.handoff;
  if (!h || debug_reply_in_command() || h->state.load(std::memory_order_acquire) != kPosted) return;
  static char line[kDebugRequestMax + 1];
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(h->mutex);
    if (h->state.load() != kPosted) return;
    std::memcpy(line, h->request, sizeof line);
    ticket = h->ticket;
    h->state.store(kRunning);
  }
  debug_command_execute(line);
  {
    std::lock_guard<std::mutex> lock(h->mutex);
    h->state.store(kReady);
    h->reply_cv.notify_all();
  }
  if (s_srv.quit_requested) finish_quit(ticket);
}

void debug_server_wait_if_paused() {}

void debug_server_shutdown() {
  s_srv.io_running.store(0);
  if (s_srv.io_thread) {
    {
      std::lock_guard<std::mutex> lock(s_srv.handoff->mutex);
      s_srv.handoff->reply_cv.notify_all();
    }
    s_srv.io_thread->join();
    delete s_srv.io_thread;
    s_srv.io_thread = nullptr;
  }
  phase_sampler_stop();
  const int fd = s_srv.listen_fd.exchange(-1);
  plat_tcp_close(fd);
  s_srv.quit_requested = 0;
}

void debug_server_get_status(int *listening, int *port, int *last_error) {
  if (listening) *listening = s_srv.listen_fd.load() >= 0;
  if (port) *port = s_srv.port;
  if (last_error) *last_error = s_srv.listen_err;
}

int debug_server_is_connected() { return 0; }

uint64_t debug_server_get_tcp_stall_ms() { return s_srv.send_stall_ms.load(std::memory_order_relaxed); }

int debug_server_get_tcp_drops() { return 0; }

std::string debug_server_token_path() { return s_srv.listen_fd.load() >= 0 ? s_srv.token_path : std::string(); }

void debug_server_quit_after_reply() { s_srv.quit_requested = 1; }
