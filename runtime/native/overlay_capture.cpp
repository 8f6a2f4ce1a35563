// Overlay capture: the captured images table, the evidence snapshots, the one commit
// routine every writer goes through (store, history folder, persist copies, addendum
// log), the preservation writer fed by DMA transfers over executed code, and the
// autocapture tick with its gates and futility backoff. The emulation thread only copies
// evidence; writer threads format and write private snapshots.
#include "runtime/native/overlay_capture.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/dma.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/plat_thread.h"
#include "runtime/support/crc32.h"
#include "runtime/support/host_profile.h"

namespace {

// Turns evidence of code executed from RAM into JSON stores on disk. Before a DMA transfer lands
// on executed pages, their evidence goes into a Snapshot for the preservation thread; separately,
// the tick takes whole-RAM snapshots for its own writer thread. Both paths end in commit(), whose
// shared files are guarded by s_commit_mutex. A signature from the tick's writer then leads to a
// request to the code provider. The path has to be set before history is configured, and nothing
// is captured until s_active is set.
constexpr int kMaxEntries = 4096;
constexpr uint32_t kBitmapWords = 65536;  // one bit per word of an 8 MiB RAM space

// The latest image transferred to one RAM offset; size equals bytes.size(), and the offset is
// unique within s_entries.
struct CaptureEntry {
  uint32_t offset = 0, size = 0;
  std::vector<uint8_t> bytes;
};

// A private copy of the evidence; whoever holds it owns it.
struct Snapshot {
  std::vector<uint8_t> ram;
  // dispatch and exec hold one bit per RAM word, and pages one bit per 4 KiB page. seg is three
  // bitmaps end to end, for kuseg, kseg0 and kseg1.
  std::vector<uint32_t> dispatch, seg, exec, pages;
  // A signature of 0 means not committed yet. seq orders snapshots by the time they were taken,
  // which can differ from the order in which threads commit them.
  uint64_t signature = 0, seq = 0;
  uint64_t retry_frame = 0;
  uint32_t retries = 0, preserve_retries = 0;
};

std::vector<CaptureEntry> s_entries;
std::string s_capture_path;
std::mutex s_commit_mutex;
// s_enabled is the caller's switch; s_active is latched by the first DMA seen after the game has
// started, and gates the writing.
int s_enabled = 0, s_active = 0;
std::atomic<uint64_t> s_snapshot_seq{0};
// The seq of the snapshot now in the store file, kept so that a slow writer holding older evidence
// does not overwrite newer evidence.
uint64_t s_latest_commit_seq = 0;

// History (under s_commit_mutex).
int s_history_enabled = 0;
std::string s_history_persist_dir, s_history_game_id = "UNKNOWN", s_history_session, s_history_addendum;
uint32_t s_history_sequence = 0;
uint64_t s_history_last_sig = 0;
int s_history_written = 0;

// Preservation writer.
std::thread s_preserve_thread;
std::mutex s_preserve_mutex;
std::condition_variable s_preserve_cv;
bool s_preserve_stop = false, s_preserve_running = false;
std::deque<Snapshot *> s_preserve_queue;

// Autocapture.
struct Autocap {
  int enabled = 0;
  std::atomic<int> write_state{0};  // 0 idle, 1 writing, 2 finished
  std::thread writer;
  // Owned here even while the writer works on it; the tick looks at its signature only after
  // write_state has reached 2 and the thread is joined.
  Snapshot *job = nullptr;
  // A committed signature still to be offered to the provider; 0 means none.
  uint64_t pending_sig = 0, pending_retry_frame = 0;
  uint32_t provider_attempts = 0;
  bool sampled = false;
  uint64_t last_sample_frame = 0, last_sample_ms = 0, last_dispatches = 0, last_insns = 0;
  uint64_t dispatch_delta = 0, insns_delta = 0;
  uint64_t next_ok = 0, next_ok_ms = 0;
  uint32_t backoff = 1;
  uint64_t futile = 0, triggers = 0;
  // Content and registered overlay count at the last accepted request. If both are unchanged,
  // asking again would be futile.
  uint64_t requested_sig = 0;
  int requested_count = -1;
  int gate = 0;
  // A process that ends without the runtime's shutdown still joins its writer.
  ~Autocap() {
    if (writer.joinable()) writer.join();
    delete job;
  }
};
Autocap s_ac;

// Folds the address segments onto one RAM offset: with a mask of 0x1FFFFF, 0x80012340 and
// 0xA0012340 both give 0x12340.
uint32_t ram_offset(uint32_t address) { return address & g_psx_ram_mask & 0x7FFFFF; }
uint64_t now_ms() { return plat_monotonic_ns() / 1000000; }

// ---- evidence ------------------------------------------------------------------------------

bool word_bit(const uint32_t *bitmap, uint32_t offset) { return (bitmap[offset >> 7] >> ((offset >> 2) & 31)) & 1; }

// The executed-page list over [start, end) (with widening, one page more on each side).
void executed_pages(const uint32_t *exec, uint32_t start, uint32_t end, int widen, std::vector<uint32_t> *pages) {
  pages->assign(dirty_ram_get_bitmap_word_count(), 0);
  if (end > memory_get_ram_bytes()) end = memory_get_ram_bytes();
  if (start >= end) return;
  const uint32_t ram_pages = memory_get_ram_bytes() / 4096;
  uint32_t last = (end - 1) / 4096, first = start / 4096;
  // For 0x10000 to 0x12000 the pages are 16 and 17, widened to 15 to 18. An added page is still
  // listed only if code ran in it.
  if (widen && last + 1 < ram_pages) last++;
  if (widen && start >= 4096) first--;
  for (uint32_t p = first; p <= last && p / 32 < pages->size(); p++) {
    bool any = false;
    // A page has 1024 words and so 1024 bits, which is 32 bitmap words.
    for (uint32_t w = 0; w < 32 && !any; w++) any = exec[p * 32 + w] != 0;
    if (any) (*pages)[p / 32] |= 1u << (p & 31);
  }
}

// Copies all of RAM and the bitmaps so that other threads need not read live state; start and end
// only limit which pages are listed. Returns null when memory runs out, otherwise the caller owns
// the result.
Snapshot *snapshot_take(uint32_t start, uint32_t end, int widen) {
  Snapshot *s = new (std::nothrow) Snapshot;
  if (!s) return nullptr;
  try {
    const uint8_t *ram = memory_get_ram_ptr();
    s->ram.assign(ram, ram + memory_get_ram_bytes());
    s->dispatch.assign(dirty_ram_dispatch_pc_bitmap(), dirty_ram_dispatch_pc_bitmap() + kBitmapWords);
    s->seg.clear();
    for (int seg = 0; seg < 3; seg++)
      s->seg.insert(s->seg.end(), dirty_ram_dispatch_seg_bitmap(seg),
                    dirty_ram_dispatch_seg_bitmap(seg) + kBitmapWords);
    s->exec.assign(interp_exec_pc_bitmap(), interp_exec_pc_bitmap() + kBitmapWords);
    executed_pages(s->exec.data(), start, end, widen, &s->pages);
  } catch (const std::bad_alloc &) {
    delete s;
    return nullptr;
  }
  s->seq = ++s_snapshot_seq;
  return s;
}

// ---- the store's text ----------------------------------------------------------------------

void add_pcs(std::string &out, const uint32_t *bitmap, const uint32_t *also, uint32_t start, uint32_t end,
             uint32_t or_bits) {
  out += '[';
  bool first = true;
  char pc[16];
  for (uint32_t o = start; o < end; o += 4) {
    // A second bitmap, where given, must have the bit as well; this is how the dispatch list is
    // split by segment.
    if (!word_bit(bitmap, o) || (also && !word_bit(also, o))) continue;
    snprintf(pc, sizeof pc, "\"0x%08X\"", o | or_bits);
    if (!first) out += ", ";
    out += pc;
    first = false;
  }
  out += ']';
}

// Standard base64: three bytes become four characters, and a short tail is padded, so the single
// byte 0x4D gives "TQ==".
void add_base64(std::string &out, const uint8_t *p, size_t n) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t v = (uint32_t)p[i] << 16 | (i + 1 < n ? (uint32_t)p[i + 1] << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
    out += k[v >> 18 & 63];
    out += k[v >> 12 & 63];
    out += i + 1 < n ? k[v >> 6 & 63] : '=';
    out += i + 2 < n ? k[v & 63] : '=';
  }
}

bool page_has_evidence(const Snapshot &s, uint32_t page) {
  for (uint32_t w = 0; w < 32; w++)
    if (s.exec[page * 32 + w] || s.dispatch[page * 32 + w]) return true;
  return false;
}

void add_window(std::string &out, const Snapshot &s, uint32_t first_page, uint32_t pages, bool *any) {
  const uint32_t start = first_page * 4096, end = start + pages * 4096;
  // One extra word after the window is stored when RAM has it. It counts in "size" and
  // "guard_bytes", but the address lists stop at end.
  const uint32_t guard = (uint64_t)end + 4 <= s.ram.size() ? 4 : 0;
  char line[96];
  if (*any) out += ",\n";
  *any = true;
  out += "  {\n    \"schema\": \"psxvarn overlay capture v3\",\n";
  snprintf(line, sizeof line, "    \"load_addr\": \"0x%08X\",\n    \"size\": %u,\n    \"guard_bytes\": %u,\n",
           0x80000000u | (start & g_psx_ram_mask & 0x7FF000), end - start + guard, guard);
  out += line;
  out += "    \"bytes_b64\": \"";
  add_base64(out, s.ram.data() + start, end - start + guard);
  out += "\",\n    \"executed_pcs\": ";
  add_pcs(out, s.exec.data(), nullptr, start, end, 0x80000000u);
  out += ",\n    \"dispatch_entry_pcs\": ";
  add_pcs(out, s.dispatch.data(), nullptr, start, end, 0x80000000u);
  out += ",\n    \"dispatch_entry_segments\": {\"kuseg\": ";
  // The same word offsets as above, filtered by segment and given that segment's base: offset
  // 0x10000 prints as 0x00010000, 0x80010000 or 0xA0010000.
  add_pcs(out, s.dispatch.data(), s.seg.data(), start, end, 0);
  out += ", \"kseg0\": ";
  add_pcs(out, s.dispatch.data(), s.seg.data() + kBitmapWords, start, end, 0x80000000u);
  out += ", \"kseg1\": ";
  add_pcs(out, s.dispatch.data(), s.seg.data() + 2 * kBitmapWords, start, end, 0xA0000000u);
  out += "},\n    \"function_entry_pcs\": [],\n    \"seeds\": ";
  add_pcs(out, s.dispatch.data(), nullptr, start, end, 0x80000000u);
  out += "\n  }";
}

// Windows: maximal runs of executed pages, never across page 16 or the overlay floor.
std::string store_text(const Snapshot &s) {
  std::string out = "[\n";
  const uint32_t npages = (uint32_t)s.ram.size() / 4096;
  // Page 16 is offset 0x10000. With a floor above page 18, marked pages 14 to 17 make two windows,
  // 14 to 15 and 16 to 17.
  const uint32_t bounds[] = {0, 16, dirty_ram_overlay_region_floor() / 4096, npages};
  bool any = false;
  for (int b = 0; b < 3; b++) {
    const uint32_t lo = bounds[b] < npages ? bounds[b] : npages;
    const uint32_t hi = bounds[b + 1] < npages ? bounds[b + 1] : npages;
    for (uint32_t p = lo; p < hi;) {
      if (!((s.pages[p / 32] >> (p & 31)) & 1)) {
        p++;
        continue;
      }
      uint32_t q = p;
      bool evidence = false;
      while (q < hi && ((s.pages[q / 32] >> (q & 31)) & 1)) evidence |= page_has_evidence(s, q++);
      if (evidence) add_window(out, s, p, q - p, &any);
      p = q;
    }
  }
  out += "\n]\n";
  return out;
}

// ---- files -------------------------------------------------------------------------------

bool write_synced(const std::string &path, const std::string &text) {
  // Flushes to the disk before reporting success, so that a rename afterwards does not put a
  // half-written file under the final name. A failed file is removed.
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size() && !ferror(f) && fflush(f) == 0 &&
            fsync(fileno(f)) == 0;
  ok = fclose(f) == 0 && ok;
  if (!ok) unlink(path.c_str());
  return ok;
}

bool read_all(const std::string &path, std::string *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) out->append(block, n);
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

std::string folder_of(const std::string &path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? std::string(".") : path.substr(0, at);
}

// A JSON string's inside: quote and backslash escaped, control bytes as \u00XX.
std::string json_text(const std::string &s) {
  std::string out;
  char u[8];
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      snprintf(u, sizeof u, "\\u%04X", c);
      out += u;
    } else {
      out += (char)c;
    }
  }
  return out;
}

// The store with all whitespace outside strings removed.
std::string compact(const std::string &text) {
  std::string out;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      out += c;
      // The character after a backslash is taken as it is, so an escaped quote does not end the
      // string.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
      out += c;
    }
  }
  return out;
}

bool append_line(const std::string &path, const std::string &line) {
  FILE *f = fopen(path.c_str(), "ab+");
  if (!f) return false;
  bool ok = true;
  // Fails on an empty file, which needs no separator. Otherwise, if the last byte is not a
  // newline, one is added so that a line cut short does not swallow this record. The second seek
  // is required between reading and writing one stream.
  if (fseek(f, -1, SEEK_END) == 0) {
    const int last = fgetc(f);
    fseek(f, 0, SEEK_END);
    if (last != '\n' && last != EOF) ok = fputc('\n', f) != EOF;
  }
  ok = ok && fwrite(line.data(), 1, line.size(), f) == line.size() && fflush(f) == 0 && fsync(fileno(f)) == 0;
  return fclose(f) == 0 && ok;
}

// The history step (under s_commit_mutex): one record per new content.
void history_record(const std::string &reason, uint64_t sig, const std::string &history_file, const std::string &text) {
  s_history_sequence++;
  char head[512], sigtext[20];
  snprintf(sigtext, sizeof sigtext, "%016llX", (unsigned long long)sig);
  // The doubled %% leaves a plain %s in the result, which header() fills with the schema name once
  // it is known which record form is used.
  snprintf(head, sizeof head, "{\"schema\":\"%%s\",\"game\":\"%s\",\"session\":\"%s\",\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%s\"",
           s_history_game_id.c_str(), s_history_session.c_str(), s_history_sequence, json_text(reason).c_str(), sigtext);
  const std::string head_fmt = head;
  auto header = [&](const char *schema) {
    char h[600];
    snprintf(h, sizeof h, head_fmt.c_str(), schema);
    return std::string(h);
  };
  bool persist_failed = false;
  std::string line;
  if (!s_history_persist_dir.empty()) {
    char name[1400];
    snprintf(name, sizeof name, "%s/%s_%s_%04u_%016llX.json", s_history_persist_dir.c_str(), s_history_game_id.c_str(),
             s_history_session.c_str(), s_history_sequence, (unsigned long long)sig);
    const std::string tmp = std::string(name) + ".tmp-p" + std::to_string((int)getpid());
    if (write_synced(tmp, text) && rename(tmp.c_str(), name) == 0) {
      // With a persisted copy the record only names the file; without one, or if writing it
      // failed, the whole store is placed inside the line.
      line = header("psxvarn overlay capture addendum v2") + ",\"snapshot\":\"" + json_text(name) + "\"}\n";
    } else {
      unlink(tmp.c_str());
      fprintf(stderr, "psxvarn: failed to persist overlay capture snapshot %s\n", name);
      persist_failed = true;
    }
  }
  (void)history_file;
  if (line.empty()) line = header("psxvarn overlay capture addendum v1") + ",\"captures\":" + compact(text) + "}\n";
  if (!append_line(s_history_addendum, line)) {
    fprintf(stderr, "psxvarn: failed to append overlay capture history %s\n", s_history_addendum.c_str());
    return;
  }
  // After a failed persist the signature is not remembered, so a later commit of the same content
  // tries the copy again.
  if (!persist_failed) {
    s_history_last_sig = sig;
    s_history_written = 1;
  }
}

// The one commit routine: result the signature, 0 when nothing became the store.
uint64_t commit(const Snapshot &snap, const char *reason) {
  // Writes a private temporary file first, then takes the lock for the history folder, the store
  // and the addendum.
  if (s_capture_path.empty()) return 0;
  const std::string why = reason && *reason ? reason : "snapshot";
  char tmp[1024];
  snprintf(tmp, sizeof tmp, "%s.%lu.%llu.tmp", s_capture_path.c_str(), (unsigned long)getpid(),
           (unsigned long long)snap.seq);
  if (!write_synced(tmp, store_text(snap))) return 0;
  std::string text;
  // The signature is taken from the bytes read back, so it describes what is on disk. A hash of 0
  // is refused because 0 means failure to the callers.
  if (!read_all(tmp, &text)) {
    unlink(tmp);
    return 0;
  }
  const uint64_t sig = overlay_capture_fnv(kCaptureFnvInit, text.data(), text.size());
  if (sig == 0) {
    unlink(tmp);
    return 0;
  }
  std::lock_guard<std::mutex> lock(s_commit_mutex);
  const std::string dir = s_capture_path + ".d";
  mkdir(dir.c_str(), 0755);
  bool history_ok = true;
  std::string history_file;
  // Files are named by content. An equal file is reused; if the name is taken by different or
  // unreadable content, the next of "-1", "-2" and so on is tried, so nothing is overwritten.
  for (unsigned n = 0;; n++) {
    char name[1100];
    if (n == 0)
      snprintf(name, sizeof name, "%s/%016llX.json", dir.c_str(), (unsigned long long)sig);
    else
      snprintf(name, sizeof name, "%s/%016llX-%u.json", dir.c_str(), (unsigned long long)sig, n);
    struct stat st;
    if (stat(name, &st) == 0) {
      std::string existing;
      if (read_all(name, &existing) && existing == text) {
        history_file = name;
        break;
      }
      continue;
    }
    char copy[1200];
    snprintf(copy, sizeof copy, "%s.%lu.%llu.tmp", name, (unsigned long)getpid(), (unsigned long long)snap.seq);
    if (write_synced(copy, text) && rename(copy, name) == 0) {
      history_file = name;
    } else {
      unlink(copy);
      fprintf(stderr, "psxvarn: ERROR: additive capture history write failed: %s\n", name);
      history_ok = false;
    }
    break;
  }
  // Older evidence still gets its history copy above, but leaves the newer store in place.
  if (snap.seq < s_latest_commit_seq) {
    unlink(tmp);
  } else if (rename(tmp, s_capture_path.c_str()) == 0) {
    s_latest_commit_seq = snap.seq;
  } else {
    unlink(tmp);
    fprintf(stderr, "psxvarn: ERROR: latest capture write failed: %s\n", s_capture_path.c_str());
  }
  // Without a history copy the commit counts as failed even if the store was replaced, so the
  // writer threads keep the snapshot and try again.
  if (!history_ok) return 0;
  // Content equal to the last recorded signature adds no second addendum record.
  if (!s_history_enabled || (s_history_written && sig == s_history_last_sig)) return sig;
  history_record(why, sig, history_file, text);
  return sig;
}

// ---- the preservation writer ---------------------------------------------------------------

void preserve_main() {
  plat_thread_set_name("overlay-preserve-write");
  plat_thread_set_priority(PLAT_PRIO_LOW);
  std::unique_lock<std::mutex> lock(s_preserve_mutex);
  for (;;) {
    s_preserve_cv.wait(lock, [] { return s_preserve_stop || !s_preserve_queue.empty(); });
    if (s_preserve_queue.empty()) break;  // stop set, queue drained
    Snapshot *s = s_preserve_queue.front();
    s_preserve_queue.pop_front();
    // The commit runs unlocked so that the emulation thread can queue more work without waiting
    // for the disk.
    lock.unlock();
    const uint64_t sig = commit(*s, "preserve-outgoing");
    lock.lock();
    if (sig) {
      delete s;
      continue;
    }
    s->preserve_retries++;
    // While running, a snapshot is retried without limit. Once stop is set it is dropped at a
    // failure that brings its count above 4, so shutdown comes to an end.
    if (s_preserve_stop && s->preserve_retries > 4) {
      fprintf(stderr, "psxvarn: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
      delete s;
      continue;
    }
    // Goes to the back so that other snapshots get their turn. The pauses are 100, 200 and 300 ms,
    // then 1000 ms each.
    s_preserve_queue.push_back(s);
    const unsigned ms = s->preserve_retries < 4 ? 100 * s->preserve_retries : 1000;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    lock.lock();
  }
}

void preserve_stop();

// A process that ends without the runtime's shutdown still drains and joins the writer.
struct PreserveAtExit {
  // This object is declared after the queue, the mutex and the thread, and statics of one file are
  // destroyed in reverse order, so those still exist when it runs.
  ~PreserveAtExit() { preserve_stop(); }
} s_preserve_at_exit;

// Starts the writer if it is not running; it can be called again after a stop. Returns false when
// no thread can be created.
bool preserve_start() {
  std::lock_guard<std::mutex> lock(s_preserve_mutex);
  if (s_preserve_running) return true;
  // Assigning to a std::thread that is still joinable ends the process, so an old thread is joined
  // first.
  if (s_preserve_thread.joinable()) s_preserve_thread.join();
  s_preserve_stop = false;
  try {
    s_preserve_thread = std::thread(preserve_main);
  } catch (const std::system_error &) {
    return false;
  }
  s_preserve_running = true;
  return true;
}

void preserve_stop() {
  {
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    s_preserve_stop = true;
  }
  s_preserve_cv.notify_all();
  // The join happens without the mutex, because the writer needs it to drain the queue.
  if (s_preserve_thread.joinable()) s_preserve_thread.join();
  std::lock_guard<std::mutex> lock(s_preserve_mutex);
  s_preserve_running = false;
}

// On true the queue owns the snapshot; on false the caller still does.
bool preserve_enqueue(Snapshot *s) {
  if (!preserve_start()) return false;
  {
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    s->preserve_retries = 0;
    s_preserve_queue.push_back(s);
  }
  s_preserve_cv.notify_one();
  return true;
}

// ---- autocapture -------------------------------------------------------------------------

void writer_main(Snapshot *s) {
  plat_thread_set_name("overlay-capture-write");
  plat_thread_set_priority(PLAT_PRIO_LOW);
  s->signature = commit(*s, "autocap");
  // Must come last: this store tells the tick that the signature is final.
  s_ac.write_state.store(2);
}

bool writer_start(Snapshot *s) {
  // Set before the thread exists; set afterwards, it could overwrite the 2 of a writer that
  // finished quickly.
  s_ac.write_state.store(1);
  try {
    s_ac.writer = std::thread(writer_main, s);
  } catch (const std::system_error &) {
    s_ac.write_state.store(0);
    return false;
  }
  return true;
}

// Frames to wait after n failures: 6 for the first, 18 for the third, and 60 from the tenth on.
uint64_t retry_wait(uint32_t n) { return 6ull * n < 60 ? 6ull * n : 60; }

void provider_request_try(uint64_t frame) {
  if (!s_ac.pending_sig || frame < s_ac.pending_retry_frame) return;
  const PsxCodeProvider *p = code_provider_active();
  if (p && p->busy && p->busy()) return;
  const int registered = overlay_loader_registered_count();
  // The same content was requested before and no overlay has been registered since. The multiplier
  // doubles from 1 up to 64; its first step to 2 gives a pause of 600 frames or 10 seconds.
  if (s_ac.pending_sig == s_ac.requested_sig && registered == s_ac.requested_count) {
    s_ac.futile++;
    if (s_ac.backoff <= 63) s_ac.backoff *= 2;
    s_ac.next_ok = frame + (uint64_t)s_ac.backoff * 300;
    s_ac.next_ok_ms = now_ms() + (uint64_t)s_ac.backoff * 5000;
    s_ac.pending_sig = 0;
    return;
  }
  if (p && p->request && p->request()) {
    s_ac.backoff = 1;
    s_ac.requested_sig = s_ac.pending_sig;
    s_ac.requested_count = registered;
    s_ac.triggers++;
    s_ac.pending_sig = 0;
    return;
  }
  // A refusal, or no provider at all, keeps pending_sig set, and the tick asks again after the
  // wait.
  s_ac.provider_attempts++;
  s_ac.pending_retry_frame = frame + retry_wait(s_ac.provider_attempts);
}

}  // namespace

// 64-bit FNV-1a. The running hash is passed in, so data can be hashed in pieces by feeding each
// result into the next call.
uint64_t overlay_capture_fnv(uint64_t h, const void *data, size_t size) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

void overlay_capture_install() {
  const DmaCaptureHooks hooks = {overlay_capture_before_dma, overlay_capture_on_dma};
  dma_set_capture_hooks(&hooks);
}

int overlay_capture_set_path(const char *path) {
  const std::string p = path && *path ? path : "overlay_captures.json";
  // commit() and the history code build longer names from this path in fixed buffers, so its
  // length is limited here.
  if (p.size() >= 768) {
    fprintf(stderr, "psxvarn: overlay capture path is too long (%zu bytes)\n", p.size());
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(s_commit_mutex);
    s_capture_path = p;
  }
  preserve_start();
  return 1;
}

// The pointer refers to the live string and goes stale when the path is set again or reset.
const char *overlay_capture_path() { return s_capture_path.c_str(); }
void overlay_capture_set_enabled(int on) { s_enabled = on ? 1 : 0; }

// Call after overlay_capture_set_path(): the addendum file is placed in the folder of the current
// capture path.
void overlay_capture_configure_history(int enabled, const char *persist_dir, const char *game_id) {
  std::lock_guard<std::mutex> lock(s_commit_mutex);
  s_history_enabled = enabled ? 1 : 0;
  s_history_persist_dir.clear();
  s_history_sequence = 0;
  s_history_last_sig = 0;
  s_history_written = 0;
  std::string id = game_id && *game_id ? game_id : "UNKNOWN";
  // The id becomes part of file names and of JSON text, so other characters turn into underscores:
  // "AB 12.3" becomes "AB_12_3".
  for (char &c : id)
    if (!isalnum((unsigned char)c) && c != '-') c = '_';
  s_history_game_id = id.substr(0, 63);
  if (persist_dir && *persist_dir) s_history_persist_dir = persist_dir;
  std::string folder = folder_of(s_capture_path);
  if (folder.size() > 511) folder.resize(511);
  s_history_addendum = folder + "/overlay_captures.addendum.jsonl";
  char stamp[32];
  const time_t t = time(nullptr);
  struct tm utc;
  gmtime_r(&t, &utc);
  strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  s_history_session = std::string(stamp) + "-p" + std::to_string((int)getpid());
  if (s_history_enabled)
    printf("psxvarn: durable overlay capture history enabled (%s%s%s)\n", s_history_addendum.c_str(),
           s_history_persist_dir.empty() ? "" : "; immutable dir=", s_history_persist_dir.c_str());
}

// Records the image a transfer has just written. An unchanged image is not copied again, and once
// the table is full new offsets are ignored while known ones are still updated.
void overlay_capture_on_dma(uint32_t offset, uint32_t length, const uint8_t *bytes) {
  if (!length || !s_enabled) return;
  if (!s_active) {
    if (!fntrace_is_game_started()) return;
    s_active = 1;
  }
  const uint64_t t0 = host_span_begin();
  const uint32_t key = ram_offset(offset);
  CaptureEntry *found = nullptr;
  for (CaptureEntry &e : s_entries)
    if (e.offset == key) found = &e;
  try {
    if (found) {
      if (found->size != length || memcmp(found->bytes.data(), bytes, length) != 0) {
        found->bytes.assign(bytes, bytes + length);
        found->size = length;
      }
    } else if ((int)s_entries.size() < kMaxEntries) {
      s_entries.push_back(CaptureEntry{key, length, std::vector<uint8_t>(bytes, bytes + length)});
    }
  } catch (const std::bad_alloc &) {
    // the old image stays
  }
  host_span_end(HOST_SPAN_CAPTURE_ON_DMA, t0, (int)key);
}

// Must run while RAM still holds the old code, since it saves that code together with the evidence
// about it.
void overlay_capture_before_dma(uint32_t offset, uint32_t length) {
  if (!s_enabled || !s_active || !length) return;
  const uint64_t t0 = host_span_begin();
  const uint32_t start = ram_offset(offset);
  if (start < memory_get_ram_bytes()) {
    const uint64_t sum = (uint64_t)start + length;
    // The 64-bit sum cannot wrap, and the end is cut at the size of RAM. For start 0x12345 and
    // length 0x1000, last is 0x13344 and the pages span 0x12000 to 0x14000.
    const uint32_t last = (uint32_t)(sum < memory_get_ram_bytes() ? sum : memory_get_ram_bytes()) - 1;
    const uint32_t page_start = start & 0x7FF000, page_end = (last & ~0xFFFu) + 0x1000;
    bool any = false;
    // One bitmap word covers 32 instruction words, or 128 bytes, hence the shift by 7.
    for (uint32_t w = page_start >> 7; w < page_end >> 7 && w < kBitmapWords && !any; w++)
      any = interp_exec_pc_bitmap()[w] != 0;
    if (any) {
      Snapshot *s = snapshot_take(page_start, page_end, 1);
      if (!s || !preserve_enqueue(s)) {
        // No thread or no memory: the capture is tried once more on this thread, at the cost of a
        // stall.
        delete s;
        if (!overlay_capture_write_current("preserve-sync-fallback", page_start, page_end, 1))
          fprintf(stderr, "psxvarn: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
      }
      // Old marks must go once the snapshot is made, or they would be credited to the code about
      // to arrive. The page bitmap is cleared to match.
      dirty_ram_exec_bitmaps_clear_range(page_start, page_end - page_start);
      for (uint32_t p = page_start / 4096; p < page_end / 4096 && p / 32 < 64; p++)
        interp_exec_page_bitmap()[p / 32] &= ~(1u << (p & 31));
    }
  }
  host_span_end(HOST_SPAN_CAPTURE_BEFORE_DMA, t0, (int)start);
}

// Takes and commits a snapshot on the calling thread, disk writes included. Returns 0 when capture
// is inactive, no path is set or the commit fails.
uint64_t overlay_capture_write_current(const char *reason, uint32_t start, uint32_t end, int widen) {
  if (!s_active || s_capture_path.empty()) return 0;
  Snapshot *s = snapshot_take(start, end, widen);
  if (!s) return 0;
  const uint64_t sig = commit(*s, reason);
  delete s;
  return sig;
}

uint64_t overlay_capture_write_json() {
  return overlay_capture_write_current("shutdown-or-manual", 0, memory_get_ram_bytes(), 1);
}

int overlay_capture_count() { return (int)s_entries.size(); }

// The CRC of a region rebuilt from the recorded images, not from live RAM. Gaps read as zero, and
// where images overlap the later table entry wins.
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size) {
  std::vector<uint8_t> buf;
  try {
    buf.assign(size, 0);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  for (const CaptureEntry &e : s_entries) {
    // An image that begins before the region is left out, and one that runs past its end is cut:
    // for region 0x10000 of size 0x800, an image at 0x10400 of size 0x800 supplies 0x400 bytes.
    if (e.offset < address || e.offset - address >= size) continue;
    const uint32_t at = e.offset - address, n = e.size < size - at ? e.size : size - at;
    memcpy(buf.data() + at, e.bytes.data(), n);
  }
  return crc32_compute(buf.data(), size);
}

void overlay_autocapture_set_enabled(int on) { s_ac.enabled = on ? 1 : 0; }

// Each call handles the first stage that applies: collect a finished writer, retry a failed job,
// offer a signature to the provider, or else sample activity and perhaps start a capture. A job or
// pending signature therefore blocks new captures.
void overlay_autocapture_tick() {
  const uint64_t t0 = host_span_begin();
  const uint64_t f = psx_machine_frame();
  const uint64_t t = now_ms();
  // Its destructor closes the profiling span on whichever return is taken.
  struct SpanEnd {
    uint64_t t0;
    ~SpanEnd() { host_span_end(HOST_SPAN_AUTOCAPTURE_TICK, t0, 0); }
  } span{t0};
  if (s_ac.write_state.load() == 2) {
    s_ac.gate = 1;
    if (s_ac.writer.joinable()) s_ac.writer.join();
    s_ac.write_state.store(0);
    if (!s_ac.job) return;
    if (s_ac.job->signature) {
      s_ac.pending_sig = s_ac.job->signature;
      s_ac.pending_retry_frame = f;
      s_ac.provider_attempts = 0;
      delete s_ac.job;
      s_ac.job = nullptr;
      provider_request_try(f);
      return;
    }
    // The commit failed: the job is kept with its evidence and goes on to the retry branch below,
    // where it waits at least 6 frames.
    s_ac.job->retries++;
    s_ac.job->retry_frame = f + retry_wait(s_ac.job->retries);
  }
  if (s_ac.job) {
    s_ac.gate = 2;
    if (s_ac.write_state.load() == 0 && f >= s_ac.job->retry_frame) {
      s_ac.job->signature = 0;
      if (!writer_start(s_ac.job)) {
        s_ac.job->retries++;
        s_ac.job->retry_frame = f + retry_wait(s_ac.job->retries);
      }
    }
    return;
  }
  if (s_ac.pending_sig) {
    s_ac.gate = 3;
    provider_request_try(f);
    return;
  }
  if (!s_ac.enabled || !s_active) {
    s_ac.gate = 4;
    return;
  }
  if (s_ac.write_state.load() != 0) {
    s_ac.gate = 5;
    return;
  }
  // The next sample is due as soon as either clock allows it, 120 frames or 2 seconds, so a slow
  // frame rate does not hold it up.
  if (s_ac.sampled && f - s_ac.last_sample_frame < 120 && t - s_ac.last_sample_ms < 2000) {
    s_ac.gate = 6;
    return;
  }
  s_ac.gate = 0;
  s_ac.sampled = true;
  s_ac.last_sample_frame = f;
  s_ac.last_sample_ms = t;
  s_ac.dispatch_delta = dirty_ram_dispatch_counts().window_dispatches - s_ac.last_dispatches;
  s_ac.insns_delta = interp_insns_run() - s_ac.last_insns;
  s_ac.last_dispatches = dirty_ram_dispatch_counts().window_dispatches;
  s_ac.last_insns = interp_insns_run();
  // Too little has run since the last sample to be worth a capture; either count alone is enough
  // to go on.
  if (s_ac.dispatch_delta < 128 && s_ac.insns_delta < 100000) return;
  if (cdrom_load_in_progress()) return;
  const PsxCodeProvider *p = code_provider_active();
  if (p && p->busy && p->busy()) return;
  // Held back only while both limits lie ahead; passing either one ends the pause.
  if (f < s_ac.next_ok && t < s_ac.next_ok_ms) return;
  // Set before the snapshot is attempted, so a failure to allocate it or to start the thread also
  // waits out the interval.
  s_ac.next_ok = f + 300;
  s_ac.next_ok_ms = t + 5000;
  Snapshot *s = snapshot_take(0, memory_get_ram_bytes(), 1);
  if (!s) return;
  s_ac.job = s;
  if (!writer_start(s)) {
    s_ac.job = nullptr;
    delete s;
    return;
  }
  dirty_ram_exec_bitmaps_reset();  // later stores carry only newer evidence
}

// Joins the writer and drops its job even if the commit failed. In state 0 it returns at once, so
// a job waiting for a retry is left for overlay_capture_wait_pending().
void overlay_autocapture_shutdown() {
  if (s_ac.write_state.load() == 0) return;
  if (s_ac.writer.joinable()) s_ac.writer.join();
  s_ac.write_state.store(0);
  delete s_ac.job;
  s_ac.job = nullptr;
}

void overlay_capture_wait_pending() {
  if (s_ac.writer.joinable()) s_ac.writer.join();
  s_ac.write_state.store(0);
  if (s_ac.job) {
    Snapshot *job = s_ac.job;
    s_ac.job = nullptr;
    // The writer is joined by now, so the signature can be read. An uncommitted job moves to the
    // preservation queue, which has to happen before preserve_stop() drains it.
    if (job->signature) {
      delete job;
    } else if (!preserve_enqueue(job)) {
      delete job;
      fprintf(stderr, "psxvarn: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
    }
  }
  preserve_stop();
}

void overlay_autocapture_get_status(int *enabled, uint64_t *triggers, uint64_t *last_dispatch_delta) {
  if (enabled) *enabled = s_ac.enabled;
  if (triggers) *triggers = s_ac.triggers;
  if (last_dispatch_delta) *last_dispatch_delta = s_ac.dispatch_delta;
}

uint64_t overlay_autocapture_last_insns_delta() { return s_ac.insns_delta; }

void overlay_autocapture_get_futility(uint32_t *backoff_multiplier, uint64_t *futile_count) {
  if (backoff_multiplier) *backoff_multiplier = s_ac.backoff;
  if (futile_count) *futile_count = s_ac.futile;
}

const char *overlay_autocapture_gate_name() {
  static const char *const names[] = {"none", "write-join", "write-retry", "provider-pending",
                                      "disabled", "write-busy", "interval"};
  // Gate 0, set when a tick gets as far as sampling, reads as "none".
  return s_ac.gate >= 1 && s_ac.gate <= 6 ? names[s_ac.gate] : "none";
}

// Also 0 when nothing has been sampled yet, so 0 alone does not prove a fresh sample.
uint64_t overlay_autocapture_ms_since_sample() {
  const uint64_t t = now_ms();
  return s_ac.sampled && t >= s_ac.last_sample_ms ? t - s_ac.last_sample_ms : 0;
}

void overlay_autocapture_get_gates(int *capture_active, int *write_state, int *write_job, uint32_t *write_job_attempts,
                                   int *provider_pending, uint32_t *provider_attempts) {
  if (capture_active) *capture_active = s_active;
  if (write_state) *write_state = s_ac.write_state.load();
  if (write_job) *write_job = s_ac.job != nullptr;
  if (write_job_attempts) *write_job_attempts = s_ac.job ? s_ac.job->retries : 0;
  if (provider_pending) *provider_pending = s_ac.pending_sig != 0;
  if (provider_attempts) *provider_attempts = s_ac.provider_attempts;
}

void overlay_capture_reset() {
  // Both writers have to finish before the state they use is cleared below; the second call also
  // writes out what is still queued.
  overlay_autocapture_shutdown();
  overlay_capture_wait_pending();
  s_entries.clear();
  s_enabled = s_active = 0;
  s_latest_commit_seq = 0;
  {
    std::lock_guard<std::mutex> lock(s_commit_mutex);
    s_capture_path.clear();
    s_history_enabled = 0;
    s_history_persist_dir.clear();
  }
  s_ac.enabled = 0;
  s_ac.pending_sig = s_ac.requested_sig = 0;
  s_ac.requested_count = -1;
  s_ac.sampled = false;
  s_ac.backoff = 1;
  s_ac.futile = s_ac.triggers = s_ac.provider_attempts = 0;
  s_ac.next_ok = s_ac.next_ok_ms = 0;
  s_ac.last_dispatches = s_ac.last_insns = 0;
  s_ac.gate = 0;
}

// Sets the flag that otherwise needs a DMA after the game has started, so a test can write
// captures directly.
void overlay_capture_activate_for_test() { s_active = 1; }
