// The background overlay compiler. Owns the compile command, the run state (idle,
// running, done), the child process (in a process group of its own, killed at
// shutdown), its watch and preparation threads, the publish queues between them and the
// emulation thread, the failure backoff (1, 2, 4, 8 ... s) and the degraded reason.
// One mutex guards everything but the configuration; one condition carries every wake-up.
#include "runtime/native/autocompile.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/plat_process.h"
#include "runtime/support/host_profile.h"
#include "runtime/support/json_writer.h"

namespace {

struct PublishItem {
  PsxOverlayPrepared *prepared = nullptr;
  std::string path;
};

// Configuration (emulation thread, before any run).
std::string s_cmd;                // the command as text (empty: not configured)
std::vector<std::string> s_argv;  // the argument vector run
std::string s_cwd, s_cache_dir, s_captures;
std::string s_degraded;
bool s_configured_once = false;

std::mutex s_out_lock;
std::condition_variable s_publish_cv;
std::atomic<int> s_state{0};  // 0 idle, 1 running, 2 done
std::thread s_prepare_thread, s_watch_thread;
int s_child_pid = 0;

std::string s_out;  // the last 8192 bytes of output
std::string s_child_line;
bool s_line_overflow = false;
int s_shard_result_seen = 0;
unsigned s_shard_ok = 0, s_shard_fail = 0, s_shard_skipped = 0;
int s_exit_code = -1;
unsigned s_publish_drops_run = 0, s_publish_load_fail_run = 0, s_publish_parse_fail_run = 0;
unsigned s_runs = 0, s_fails = 0, s_consecutive_fails = 0, s_shard_fail_total = 0, s_rescans = 0;
uint64_t s_retry_not_before_ms = 0;
bool s_reported_broken = false;

std::deque<PublishItem *> s_raw, s_ready;
unsigned s_ready_highwater = 0;
int s_preparing = 0, s_commit_active = 0;
bool s_input_done = false, s_stop = false;
unsigned s_prepare_count = 0, s_prepare_fail = 0, s_prepare_retry = 0, s_prepare_giveup = 0;
uint64_t s_prepare_total_us = 0, s_prepare_max_us = 0, s_prepare_last_us = 0;

uint64_t now_ms() { return plat_monotonic_ns() / 1000000; }

// "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u" and name=digits tokens after it.
bool parse_result(const std::string &line, unsigned *ok, unsigned *failed, unsigned *skipped) {
  int used = 0;
  if (sscanf(line.c_str(), "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u%n", ok, failed, skipped, &used) != 3 ||
      line.compare(0, 17, "PSX_SHARD_RESULT ") != 0)
    return false;
  size_t i = (size_t)used;
  auto blank = [&](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (i < line.size()) {
    if (!blank(line[i])) return false;
    while (i < line.size() && blank(line[i])) i++;
    if (i == line.size()) break;
    size_t n = i;
    while (n < line.size() && (isalnum((unsigned char)line[n]) || line[n] == '_')) n++;
    if (n == i || n >= line.size() || line[n] != '=') return false;
    size_t d = ++n;
    while (d < line.size() && isdigit((unsigned char)line[d])) d++;
    if (d == n) return false;
    i = d;
  }
  return true;
}

// One complete output line (under the lock).
void take_line(const std::string &line) {
  static const char kPublished[] = "PSX_SHARD_PUBLISHED ";
  unsigned ok, failed, skipped;
  if (parse_result(line, &ok, &failed, &skipped)) {
    s_shard_ok = ok;
    s_shard_fail = failed;
    s_shard_skipped = skipped;
    s_shard_result_seen = 1;
  } else if (line.compare(0, sizeof kPublished - 1, kPublished) == 0 && line.size() > sizeof kPublished - 1) {
    const std::string path = line.substr(sizeof kPublished - 1);
    if (path.size() > 767) {
      s_publish_parse_fail_run++;
      return;
    }
    PublishItem *item = new (std::nothrow) PublishItem;
    if (!item) {
      s_publish_drops_run++;
      return;
    }
    item->path = path;
    s_raw.push_back(item);
    s_publish_cv.notify_one();
  }
}

void take_output(const char *data, size_t n) {
  std::lock_guard<std::mutex> lock(s_out_lock);
  for (size_t i = 0; i < n; i++) {
    const char c = data[i];
    if (c == '\r') continue;
    if (c == '\n') {
      if (s_line_overflow)
        s_publish_parse_fail_run++;
      else
        take_line(s_child_line);
      s_child_line.clear();
      s_line_overflow = false;
    } else if (s_child_line.size() < 1023) {
      s_child_line += c;
    } else {
      s_line_overflow = true;
    }
  }
  s_out.append(data, n);
  if (s_out.size() > 8192) s_out.erase(0, s_out.size() - 8192);
}

void watch_main(std::vector<std::string> argv, PlatSpawnOptions opt) {
  const uint64_t t0 = host_span_begin();
  opt.on_start = [](int pid) {
    std::lock_guard<std::mutex> lock(s_out_lock);
    s_child_pid = pid;
    if (s_stop) kill(-pid, SIGKILL);  // shutdown came first
  };
  opt.on_output = take_output;
  opt.background = true;
  int status = -1;
  std::string err;
  if (!plat_spawn_lines(argv, opt, nullptr, &status, &err)) {
    status = -1;
    take_output(err.data(), err.size());
    take_output("\n", 1);
  }
  host_span_end(HOST_SPAN_AC_CHILD, t0, status);
  std::lock_guard<std::mutex> lock(s_out_lock);
  if (!s_child_line.empty() || s_line_overflow) s_publish_parse_fail_run++;
  s_child_pid = 0;
  s_exit_code = status;
  s_input_done = true;
  s_publish_cv.notify_all();
}

void prepare_main() {
  std::unique_lock<std::mutex> lock(s_out_lock);
  for (;;) {
    s_publish_cv.wait(lock, [] {
      return s_stop || (!s_raw.empty() && !s_commit_active && s_ready.empty()) || (s_raw.empty() && s_input_done);
    });
    if (s_stop) return;
    if (s_raw.empty()) {
      s_state.store(2);
      return;
    }
    PublishItem *item = s_raw.front();
    s_raw.pop_front();
    s_preparing = 1;
    lock.unlock();
    PsxOverlayPrepared *prepared = nullptr;
    uint64_t us = 0;
    unsigned retries = 0;
    for (int attempt = 0; attempt < 3; attempt++) {
      const uint64_t t0 = host_span_begin();
      prepared = overlay_loader_prepare_published(item->path.c_str());
      us = host_clock_us() - t0;
      host_span_end(HOST_SPAN_AC_PREPARE_IMAGE, t0, attempt);
      if (prepared) break;
      {
        std::lock_guard<std::mutex> g(s_out_lock);
        if (s_stop || attempt == 2) break;
      }
      retries++;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    lock.lock();
    s_preparing = 0;
    s_prepare_retry += retries;
    s_prepare_count++;
    s_prepare_total_us += us;
    s_prepare_last_us = us;
    if (us > s_prepare_max_us) s_prepare_max_us = us;
    if (!prepared) {
      s_prepare_fail++;
      s_prepare_giveup++;
      s_publish_load_fail_run++;
      delete item;
    } else if (s_stop) {
      overlay_loader_discard_prepared(prepared);
      delete item;
      return;
    } else {
      item->prepared = prepared;
      s_ready.push_back(item);
      if (s_ready.size() > s_ready_highwater) s_ready_highwater = (unsigned)s_ready.size();
    }
    s_publish_cv.notify_all();
  }
}

// Both queues emptied (refused while a module is prepared or committed).
bool publish_discard_all() {
  std::deque<PublishItem *> raw, ready;
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    if (s_preparing || s_commit_active) return false;
    raw.swap(s_raw);
    ready.swap(s_ready);
    s_publish_cv.notify_all();
  }
  for (PublishItem *i : raw) delete i;
  for (PublishItem *i : ready) {
    overlay_loader_discard_prepared(i->prepared);
    delete i;
  }
  return true;
}

void note_failure() {
  s_fails++;
  if (s_consecutive_fails < 31) s_consecutive_fails++;
  const unsigned shift = s_consecutive_fails - 1 < 18 ? s_consecutive_fails - 1 : 18;
  const uint64_t wait = 1000ull << shift;
  s_retry_not_before_ms = now_ms() + (wait < 300000 ? wait : 300000);
  if (s_consecutive_fails >= 3 && !s_reported_broken) {
    s_reported_broken = true;
    autocompile_set_degraded(
        "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native code, so "
        "overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in game.toml: every path "
        "in it must resolve from the process working directory.",
        s_consecutive_fails, s_exit_code);
    std::string tail;
    {
      std::lock_guard<std::mutex> lock(s_out_lock);
      tail = s_out;
    }
    printf("psxvarn: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
           "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
           "  frame times will be far worse than this build is capable of.\n"
           "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
           "  process working directory, and the varniler and tools/compile_overlays.py it names must exist.\n"
           "  Last compiler output:\n%s%s",
           s_consecutive_fails, s_exit_code, tail.empty() ? "    (no output captured)\n" : tail.c_str(),
           !tail.empty() && tail.back() != '\n' ? "\n" : "");
    fflush(stdout);
  }
}

void join_threads() {
  if (s_prepare_thread.joinable()) s_prepare_thread.join();
  if (s_watch_thread.joinable()) s_watch_thread.join();
}

void finalise_run() {
  const uint64_t t0 = host_span_begin();
  join_threads();
  bool failed;
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    if (!s_shard_result_seen) {
      const size_t at = s_out.rfind("PSX_SHARD_RESULT");
      if (at != std::string::npos) {
        std::string line = s_out.substr(at, s_out.find('\n', at) - at);
        if (line.size() <= 255 && parse_result(line, &s_shard_ok, &s_shard_fail, &s_shard_skipped))
          s_shard_result_seen = 1;
      }
    }
    if (s_shard_result_seen) s_shard_fail_total += s_shard_fail;
    failed = s_exit_code != 0 || !s_shard_result_seen || s_shard_fail || s_publish_drops_run ||
             s_publish_load_fail_run || s_publish_parse_fail_run;
  }
  s_state.store(0);
  overlay_loader_rescan();
  s_rescans++;
  if (failed) {
    note_failure();
  } else {
    s_consecutive_fails = 0;
    s_retry_not_before_ms = 0;
  }
  host_span_end(HOST_SPAN_AC_DONE_JOIN, t0, failed ? 1 : 0);
}

void check_path_option(const std::string &option, const std::string &value) {
  std::string resolved = value;
  if (value.empty() || (value[0] != '/' && !s_cwd.empty())) resolved = s_cwd + "/" + value;
  struct stat st;
  if (stat(resolved.c_str(), &st) == 0) return;
  autocompile_set_degraded(
      "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every compile will fail and "
      "overlay execution will stay in the interpreter. Fix the path in [runtime] overlay_autocompile_cmd, or build the "
      "varniler where it points.",
      option.c_str(), value.c_str(), resolved.c_str());
  printf("psxvarn: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
         "  Every overlay compile will fail and execution will stay in the interpreter.\n"
         "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a console.\n",
         option.c_str(), value.c_str(), resolved.c_str());
}

// The checks of a configured command: its program on PATH, the generator and runtime
// headers it names. They only warn; a degraded provider still runs when asked.
void check_command(const std::vector<std::string> &words) {
  if (words.empty()) return;
  const std::string &program = words[0];
  const std::string found = plat_find_on_path(program);
  if (!found.empty()) {
    printf("psxvarn: overlay autocompile interpreter: %s\n", found.c_str());
  } else {
    autocompile_set_degraded(
        "overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run will fail and overlay "
        "execution will stay in the interpreter.",
        program.c_str());
    printf("psxvarn: overlay autocompile interpreter '%s' does not resolve on PATH — every compile run will fail.\n",
           program.c_str());
  }
  for (const char *option : {"--varniler", "--runtime-include"})
    for (size_t i = 1; i < words.size(); i++) {
      const std::string &w = words[i];
      if (w == option && i + 1 < words.size()) {
        check_path_option(option, words[i + 1]);
        break;
      }
      if (w.compare(0, strlen(option) + 1, std::string(option) + "=") == 0) {
        check_path_option(option, w.substr(strlen(option) + 1));
        break;
      }
    }
  fflush(stdout);
}

// The words of a command line as the checks read them (quotes grouping, no expansion).
std::vector<std::string> words_of(const std::string &cmd) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < cmd.size()) {
    while (i < cmd.size() && cmd[i] == ' ') i++;
    if (i == cmd.size()) break;
    std::string w;
    if (cmd[i] == '"') {
      const size_t end = cmd.find('"', i + 1);
      w = cmd.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      i = end == std::string::npos ? cmd.size() : end + 1;
    } else {
      const size_t end = cmd.find(' ', i);
      w = cmd.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? cmd.size() : end;
    }
    out.push_back(w.substr(0, 259));
  }
  return out;
}

bool store_command(const std::string &text, const char *working_dir) {
  s_cwd = working_dir ? working_dir : "";
  s_configured_once = true;
  if (text.size() > kAutocompileCmdMax) {
    fprintf(stderr,
            "psxvarn: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile DISABLED. Shorten "
            "the command (an @file for long --force-interior lists) instead of relying on truncation.\n",
            text.size(), kAutocompileCmdMax);
    s_cmd.clear();
    s_argv.clear();
    return false;
  }
  s_cmd = text;
  return !text.empty();
}

// A process that ends without the runtime's shutdown still stops the child and joins.
struct ShutdownAtExit {
  ~ShutdownAtExit() { autocompile_shutdown(); }
} s_shutdown_at_exit;

int gcc_configured() { return autocompile_configured(); }
const PsxCodeProvider s_gcc = {"gcc", gcc_configured, autocompile_request, autocompile_busy, autocompile_poll_main};

}  // namespace

const PsxCodeProvider *code_provider_active() { return &s_gcc; }

void autocompile_configure(const char *command, const char *working_dir) {
  const std::string text = command ? command : "";
  if (!store_command(text, working_dir)) return;
  s_argv = {"/bin/sh", "-c", text};
  check_command(words_of(text));
}

void autocompile_configure_argv(const std::vector<std::string> &argv, const char *working_dir) {
  std::string text;
  for (const std::string &a : argv) text += (text.empty() ? "" : " ") + a;
  if (!store_command(text, working_dir)) return;
  s_argv = argv;
  check_command(argv);
}

void autocompile_set_cache_paths(const char *cache_dir, const char *captures) {
  s_cache_dir = cache_dir ? cache_dir : "";
  s_captures = captures ? captures : "";
}

const char *autocompile_command_text() { return s_cmd.c_str(); }
int autocompile_configured() { return !s_cmd.empty(); }
int autocompile_busy() { return s_state.load() != 0; }

int autocompile_request() {
  if (s_cmd.empty() || s_state.load() != 0) return 0;
  if (s_retry_not_before_ms && now_ms() < s_retry_not_before_ms) return 0;
  if (!publish_discard_all()) return 0;
  const uint64_t t0 = host_span_begin();
  join_threads();
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    s_publish_drops_run = s_publish_load_fail_run = s_publish_parse_fail_run = 0;
    s_shard_result_seen = 0;
    s_shard_ok = s_shard_fail = s_shard_skipped = 0;
    s_exit_code = -1;
    s_child_line.clear();
    s_line_overflow = false;
    s_out.clear();
    s_stop = s_input_done = false;
    s_commit_active = 0;
    s_prepare_count = s_prepare_fail = s_prepare_retry = s_prepare_giveup = 0;
    s_prepare_total_us = s_prepare_max_us = s_prepare_last_us = 0;
    s_ready_highwater = 0;
  }
  PlatSpawnOptions opt;
  if (!s_cache_dir.empty()) opt.env.push_back("PSX_OVERLAY_CACHE_DIR=" + s_cache_dir);
  if (!s_captures.empty()) opt.env.push_back("PSX_OVERLAY_CAPTURES=" + s_captures);
  opt.env.push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
  opt.env.push_back("PSX_OVERLAY_FLAVOR=0");
  opt.env.push_back(std::string("PSX_OVERLAY_ARCH_ABI=") + overlay_loader_arch_abi());
  opt.cwd = s_cwd;
  s_state.store(1);
  s_runs++;
  try {
    s_prepare_thread = std::thread(prepare_main);
    s_watch_thread = std::thread(watch_main, s_argv, opt);
  } catch (const std::system_error &) {
    {
      std::lock_guard<std::mutex> lock(s_out_lock);
      s_stop = true;
      s_publish_cv.notify_all();
    }
    join_threads();
    s_state.store(0);
    note_failure();
    return 0;
  }
  host_span_end(HOST_SPAN_AC_REQUEST, t0, 0);
  return 1;
}

void autocompile_poll_main() {
  if (!s_configured_once) return;
  const uint64_t t0 = host_span_begin();
  PublishItem *item = nullptr;
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    if (!s_ready.empty()) {
      item = s_ready.front();
      s_ready.pop_front();
      s_commit_active = 1;
    }
  }
  if (item) {
    const int r = overlay_loader_commit_published(item->prepared);
    delete item;
    std::lock_guard<std::mutex> lock(s_out_lock);
    if (r <= 0) s_publish_load_fail_run++;
    s_commit_active = 0;
    s_rescans++;
    s_publish_cv.notify_all();
  }
  bool finished;
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    finished = s_state.load() == 2 && s_raw.empty() && s_ready.empty() && !s_preparing && !s_commit_active;
  }
  if (finished) finalise_run();
  host_span_end(HOST_SPAN_PROVIDER_POLL, t0, item ? 1 : 0);
}

void autocompile_shutdown() {
  if (!s_configured_once) return;
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    s_stop = true;
    if (s_child_pid > 0) kill(-s_child_pid, SIGKILL);  // the whole process group
    s_publish_cv.notify_all();
  }
  join_threads();
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    s_preparing = s_commit_active = 0;
  }
  publish_discard_all();
  s_state.store(0);
}

void autocompile_set_degraded(const char *format, ...) {
  if (!s_degraded.empty()) return;
  char text[600];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  s_degraded = text;
}

const char *autocompile_degraded_reason() { return s_degraded.empty() ? nullptr : s_degraded.c_str(); }

namespace {
// Tab and newline escaped, carriage returns dropped, other control and non-ASCII bytes
// as \u00XX each; stops with fewer than 9 bytes of room.
void json_escape_into(std::string &out, const std::string &text, size_t room) {
  char u[8];
  for (unsigned char c : text) {
    if (room - (out.size() < room ? out.size() : room) < 9) break;
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      continue;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20 || c >= 0x80) {
      snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out += (char)c;
    }
  }
}
}  // namespace

int autocompile_status_json(char *buffer, size_t size) {
  std::string reason, tail;
  json_escape_into(reason, s_degraded, 720);
  static const char *const kStates[] = {"idle", "running", "done"};
  const uint64_t now = now_ms();
  const uint64_t retry = s_retry_not_before_ms > now ? s_retry_not_before_ms - now : 0;
  std::lock_guard<std::mutex> lock(s_out_lock);
  json_escape_into(tail, s_out.size() > 900 ? s_out.substr(s_out.size() - 900) : s_out, 2048);
  const int st = s_state.load();
  return snprintf(buffer, size,
                  "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,"
                  "\"fails\":%u,\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,"
                  "\"shard_ok\":%u,\"shard_fail\":%u,\"shard_skipped\":%u,\"shard_fail_total\":%u,"
                  "\"shard_result_seen\":%d,\"publish_ready\":%u,\"publish_ready_highwater\":%u,"
                  "\"publish_preparing\":%d,\"publish_prepare_count\":%u,\"publish_prepare_fail\":%u,"
                  "\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,\"publish_prepare_total_us\":%llu,"
                  "\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\"}",
                  s_degraded.empty() ? 0 : 1, reason.c_str(), autocompile_configured(), kStates[st >= 0 && st <= 2 ? st : 0],
                  s_runs, s_fails, s_rescans, s_exit_code, s_consecutive_fails, (unsigned long long)retry, s_shard_ok,
                  s_shard_fail, s_shard_skipped, s_shard_fail_total, s_shard_result_seen, (unsigned)s_ready.size(),
                  s_ready_highwater, s_preparing, s_prepare_count, s_prepare_fail, s_prepare_retry, s_prepare_giveup,
                  (unsigned long long)s_prepare_total_us, (unsigned long long)s_prepare_max_us,
                  (unsigned long long)s_prepare_last_us, tail.c_str());
}

int autocompile_toolchain_available() {
  static const int available = [] {
    for (const char *cc : {"gcc", "cc", "clang"})
      if (!plat_find_on_path(cc).empty()) return 1;
    return 0;
  }();
  return available;
}

int autocompile_check_toolchain_hash(const char *include_dir, unsigned codegen_hash) {
  if (!include_dir || !*include_dir || !codegen_hash) return 1;
  const std::string header = std::string(include_dir) + "/psx_module_abi.h";
  FILE *f = fopen(header.c_str(), "rb");
  if (!f) return 1;
  char text[8192];
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = 0;
  static const char kKey[] = "#define PSX_OVERLAY_CODEGEN_HASH";
  const char *at = strstr(text, kKey);
  if (!at) return 1;
  char *end = nullptr;
  const unsigned long named = strtoul(at + sizeof kKey - 1, &end, 0);
  if (end == at + sizeof kKey - 1 || named == codegen_hash) return 1;
  autocompile_set_degraded(
      "stale overlay toolchain: %s names codegen hash 0x%08lx but this runtime was built with 0x%08x, so compiled "
      "shards would land in a cache directory the runtime never reads and every overlay would stay interpreted. "
      "Restage overlay_toolchain/ from the framework this runtime was built against (psxvarn_cli.py rebuild, or "
      "tools/release_stage.py).",
      header.c_str(), named, codegen_hash);
  return 0;
}

void autocompile_reset() {
  autocompile_shutdown();
  s_cmd.clear();
  s_argv.clear();
  s_cwd.clear();
  s_cache_dir.clear();
  s_captures.clear();
  s_degraded.clear();
  s_configured_once = false;
  s_runs = s_fails = s_consecutive_fails = s_shard_fail_total = s_rescans = 0;
  s_retry_not_before_ms = 0;
  s_reported_broken = false;
  s_exit_code = -1;
  s_out.clear();
}
