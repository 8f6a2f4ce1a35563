// Data shards: capture and replay of guest calls by their memory effects. Owns the
// switch, the armed capture with its per-byte flags over the flat space (RAM offsets
// 0-0x7FFFFF, the scratchpad at 0x800000-0x8003FF) and its touched pages, the shard table,
// the keys whose files were read, the shard folder, the ".dss" file format and the
// counters. No code calls the entry and return hooks yet: the module is dormant.
#include "runtime/core/ds_data_shards.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <forward_list>
#include <memory>
#include <new>
#include <vector>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/crc32.h"
#include "runtime/support/json_writer.h"
#include "runtime/support/log.h"

// Replaces a guest call by its recorded effects when the same call would read the same data again.
// The entry hook looks for a shard with the same key and argument registers whose recorded input
// bytes still stand in memory; a hit writes the outputs, sets the registers and charges the
// cycles, and the call's body is skipped. Without a hit it arms a capture: the note hooks flag
// bytes while the body runs, and the return hook turns the flags into a shard, kept in memory and,
// when a folder is set, in a file. One record without a lock holds everything, so one capture runs
// at a time. A poisoned capture stays armed until its return and is then dropped.
int g_ds_recording = 0;

// Every write of the flag goes through here: the timed forms' gates follow it.
static void set_recording(int on) {
  g_ds_recording = on;
  psx_tf_gate_set(PSX_TFG_SHARDS, on);
}

enum : uint32_t {
  kFlat = 0x800400,  // RAM window then the scratchpad
  kScratchFlat = 0x800000,
  // Rounded up: 0x800400 gives 0x801 pages, the last holding just the 0x400 scratchpad bytes.
  // Loops over a page must stop at kFlat, not at the page end.
  kPages = (kFlat + 0xFFF) >> 12,
  kBudget = 0x400000,   // bytes one capture may touch
  kMagic = 0x31534450,  // "PDS1"
  // Eight words of magic, key, cycles and counts (32 bytes), four arguments (16) and 19 result
  // words (76). encode and decode both rely on this layout.
  kHeaderBytes = 124,
  kMaxKeys = 256,
  kChargeChunk = 2048,
  kFlagWritten = 1,
  kFlagRead = 2,
};
// The largest file a capture can produce: every range one byte long, read and written.
static const uint64_t kMaxFileBytes = kHeaderBytes + 2ull * kBudget * 9;

struct DsRange {
  uint32_t start, length;  // flat
};

// read_bytes and write_bytes hold the bytes of their ranges back to back in list order, so the
// range lengths must add up to the vector sizes: still_matches and ds_apply walk them without a
// bounds check.
struct Shard {
  uint32_t key = 0, args[4] = {}, crc = 0;
  std::vector<DsRange> reads, writes;
  std::vector<uint8_t> read_bytes, write_bytes;
  uint32_t result[19] = {};  // general registers 1-15, 24, 25, then HI and LO
  uint64_t cycles = 0;
  uint64_t replays = 0;
};

// Reasons a capture cannot be replayed from memory contents alone: a device register was accessed,
// DMA wrote, the guest switched threads, too many bytes were touched, or the captured key was
// entered again (or another CPU state came in) before the return.
enum PoisonReason { kPoisonMmio, kPoisonDma, kPoisonThread, kPoisonBudget, kPoisonStale, kPoisonReasons };

struct DsState {
  int enabled = 0;
  int poisoned = 0;
  // Allocated together by the first capture, 0x800400 bytes each, and kept across ds_reset.
  // first_read is meaningful just where kFlagRead is set.
  std::unique_ptr<uint8_t[]> flags, first_read;  // per flat byte
  std::vector<uint32_t> touched;                 // pages whose flags are set
  // Keeps a page from entering `touched` twice.
  uint8_t page_touched[kPages] = {};
  uint32_t bytes_touched = 0;
  // The call being captured.
  uint32_t key = 0, sp = 0, ra = 0, args[4] = {};
  // Compared as an identity, not dereferenced.
  const CPUState *cpu = nullptr;
  uint64_t start_cycle = 0;
  std::forward_list<Shard> buckets[64];
  std::vector<uint32_t> loaded_keys;
  std::string folder;
  uint64_t enters = 0, replays = 0, armed = 0, captured = 0, poisoned_count = 0, verify_fail = 0, shards = 0;
  uint64_t bytes_replayed = 0, cycles_credited = 0;
  uint64_t poison[kPoisonReasons] = {};
  uint32_t last_key = 0, last_poison_key = 0;
};
static DsState s_ds;

// Keys 0x100 apart share a bucket (0x80010000 and 0x80010100 both give 0), so a search must still
// compare the whole key.
static std::forward_list<Shard> &bucket(uint32_t key) { return s_ds.buckets[(key >> 2) & 63]; }

// The byte at a flat offset, in RAM (mirrored by the RAM size) or the scratchpad.
static uint8_t *flat_byte(uint32_t flat) {
  return flat >= kScratchFlat ? memory_get_scratchpad_ptr() + (flat - kScratchFlat)
                              : memory_get_ram_ptr() + (flat & g_psx_ram_mask);
}

static uint32_t flat_guest_address(uint32_t flat) {
  return flat >= kScratchFlat ? 0x1F800000u + (flat - kScratchFlat) : 0x80000000u + flat;
}

// ---- switch and folder ----------------------------------------------------------------------

void ds_set_enabled(int flag) { s_ds.enabled = flag != 0; }

// Accepts a single path component, so that the shard folder lies directly below the root's entry
// of that name: "a/b", "a\b", "." and ".." are refused, as are null and empty names.
static bool is_folder_name(const char *name) {
  if (!name || !*name || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
  return !std::strpbrk(name, "/\\");
}

// Clears the old folder first, so a failure leaves none and later captures stay in memory. It does
// not switch the module on; ds_set_enabled does.
int ds_init(const char *root, const char *name) {
  s_ds.folder.clear();
  if (!root || !*root || !is_folder_name(name)) return 0;
  const std::filesystem::path folder = std::filesystem::path(root) / name / "datashards";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The test of the result decides, not the error code of the creation: a folder that already
  // exists is fine.
  if (!std::filesystem::is_directory(folder, ec)) {
    psx_log_err("data shards: cannot make the folder %s\n", folder.c_str());
    return 0;
  }
  s_ds.folder = folder.string();
  return 1;
}

// ---- noting accesses ---------------------------------------------------------------------------

static void poison(PoisonReason why) {
  // The first reason wins: a capture adds to one reason counter at most, and further accesses are
  // no longer noted.
  if (!g_ds_recording || s_ds.poisoned) return;
  s_ds.poisoned = 1;
  s_ds.poison[why]++;
  s_ds.last_poison_key = s_ds.key;
}

void ds_note_dma_write() { poison(kPoisonDma); }
void ds_note_thread_switch() { poison(kPoisonThread); }
void ds_note_mmio() { poison(kPoisonMmio); }

// Flags each byte of an access by what the call did to it first. A byte read before any write is
// an input, and its value is saved at that moment; a byte written first and read later is the
// call's own product and gets no read flag. A byte read and then written carries both flags and
// lands in both lists.
static void note(uint32_t address, uint32_t width, bool write) {
  if (!g_ds_recording || s_ds.poisoned) return;
  const uint32_t p = address & 0x1FFFFFFF;
  uint32_t flat;
  if (p < 0x800000)
    flat = p & g_psx_ram_mask;
  else if (p >= 0x1F800000 && p < 0x1F800400)
    flat = kScratchFlat + (p - 0x1F800000);
  else if (p < 0x1FC00000)
    return poison(kPoisonMmio);
  else
    return;  // the BIOS ROM never changes
  for (uint32_t i = 0; i < width && flat + i < kFlat; i++) {
    const uint32_t b = flat + i;
    uint8_t &f = s_ds.flags[b];
    const uint8_t before = f;
    if (write)
      f |= kFlagWritten;
    else if (!f)
      f = kFlagRead, s_ds.first_read[b] = *flat_byte(b);
    // The budget counts distinct bytes: one that already had a flag is not counted again, however
    // often a loop touches it.
    if (before || !f) continue;
    if (++s_ds.bytes_touched > kBudget) return poison(kPoisonBudget);
    if (!s_ds.page_touched[b >> 12]) {
      s_ds.page_touched[b >> 12] = 1;
      s_ds.touched.push_back(b >> 12);
    }
  }
}

void ds_note_read(uint32_t address, uint32_t width) { note(address, width, false); }
void ds_note_write(uint32_t address, uint32_t width) { note(address, width, true); }

// ---- capture -----------------------------------------------------------------------------------

// The flagged bytes of the touched pages as ranges (a range goes on into the next page
// only when that page was touched too), with their bytes: the first-read values for reads,
// memory now for writes.
static void ds_build_ranges(uint8_t flag, std::vector<DsRange> *ranges, std::vector<uint8_t> *bytes) {
  std::vector<uint32_t> pages = s_ds.touched;
  // Pages were noted in order of access; unsorted, neighbours would not join and the ranges would
  // not ascend.
  std::sort(pages.begin(), pages.end());
  bool open = false;
  uint32_t prev_page = 0;
  for (uint32_t page : pages) {
    if (open && page != prev_page + 1) open = false;
    prev_page = page;
    const uint32_t end = std::min((page + 1) << 12, (uint32_t)kFlat);
    for (uint32_t b = page << 12; b < end; b++) {
      if (!(s_ds.flags[b] & flag)) {
        open = false;
        continue;
      }
      if (open)
        ranges->back().length++;
      else
        ranges->push_back(DsRange{b, 1});
      open = true;
      // Memory at the return holds the last value written to a byte; values it held in between are
      // not recorded.
      bytes->push_back(flag == kFlagRead ? s_ds.first_read[b] : *flat_byte(b));
    }
  }
}

// Clears the flags of touched pages alone, which spares wiping 8 MiB per capture. That works
// because note lists a page as soon as it flags a byte there. first_read needs no clearing, since
// its bytes are ignored without the flag.
static void capture_clear() {
  for (uint32_t page : s_ds.touched) {
    const uint32_t lo = page << 12, n = std::min((uint32_t)kFlat - lo, 0x1000u);
    std::memset(&s_ds.flags[lo], 0, n);
    s_ds.page_touched[page] = 0;
  }
  s_ds.touched.clear();
  s_ds.bytes_touched = 0;
  s_ds.poisoned = 0;
}

// Starts a capture with the registers as they are on entry. Old flags must be gone before
// recording goes on, because the note hooks add to whatever is there. When memory runs out it
// returns false with both arrays released, and the call simply runs uncaptured.
static bool arm(CPUState *cpu, uint32_t key) {
  if (!s_ds.flags) {
    s_ds.flags.reset(new (std::nothrow) uint8_t[kFlat]());
    s_ds.first_read.reset(new (std::nothrow) uint8_t[kFlat]);
    if (!s_ds.flags || !s_ds.first_read) {
      s_ds.flags.reset();
      s_ds.first_read.reset();
      return false;
    }
  }
  capture_clear();
  s_ds.key = key;
  s_ds.cpu = cpu;
  s_ds.sp = cpu->gpr[29];
  s_ds.ra = cpu->gpr[31];
  std::memcpy(s_ds.args, &cpu->gpr[4], sizeof s_ds.args);
  s_ds.start_cycle = psx_get_cycle_count();
  set_recording(1);
  s_ds.armed++;
  return true;
}

// Low byte first, whatever the host: the magic 0x31534450 becomes 50 44 53 31, the letters PDS1.
static void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

static std::vector<uint8_t> encode(const Shard &sh) {
  std::vector<uint8_t> out;
  put32(out, kMagic);
  put32(out, sh.key);
  put32(out, (uint32_t)sh.cycles);
  put32(out, (uint32_t)(sh.cycles >> 32));
  put32(out, (uint32_t)sh.reads.size());
  put32(out, (uint32_t)sh.writes.size());
  put32(out, (uint32_t)sh.read_bytes.size());
  put32(out, (uint32_t)sh.write_bytes.size());
  for (uint32_t a : sh.args) put32(out, a);
  for (uint32_t w : sh.result) put32(out, w);
  for (const DsRange &r : sh.reads) put32(out, r.start), put32(out, r.length);
  out.insert(out.end(), sh.read_bytes.begin(), sh.read_bytes.end());
  for (const DsRange &r : sh.writes) put32(out, r.start), put32(out, r.length);
  out.insert(out.end(), sh.write_bytes.begin(), sh.write_bytes.end());
  return out;
}

// Registers 16-23 and 28-31 are left out: by the MIPS calling convention a function hands them
// back as it found them, so a replay leaves them alone.
static void results_from(Shard &sh, const CPUState *cpu) {
  for (int i = 0; i < 15; i++) sh.result[i] = cpu->gpr[1 + i];
  sh.result[15] = cpu->gpr[24];
  sh.result[16] = cpu->gpr[25];
  sh.result[17] = cpu->hi;
  sh.result[18] = cpu->lo;
}

// The captured call is over when the same CPU state comes back with the stack pointer and return
// address it had on entry. Returns of nested calls normally differ in one of them and pass by,
// leaving the capture armed.
void ds_datashard_ret(CPUState *cpu) {
  if (!g_ds_recording || cpu != s_ds.cpu || cpu->gpr[29] != s_ds.sp || cpu->gpr[31] != s_ds.ra) return;
  set_recording(0);
  if (s_ds.poisoned) {
    s_ds.poisoned_count++;
  } else {
    Shard sh;
    sh.key = s_ds.key;
    std::memcpy(sh.args, s_ds.args, sizeof sh.args);
    ds_build_ranges(kFlagRead, &sh.reads, &sh.read_bytes);
    ds_build_ranges(kFlagWritten, &sh.writes, &sh.write_bytes);
    sh.crc = crc32_compute(sh.read_bytes.data(), sh.read_bytes.size());
    results_from(sh, cpu);
    sh.cycles = psx_get_cycle_count() - s_ds.start_cycle;
    // The file is written before the shard is moved into its bucket, which empties `sh`. A failed
    // write is logged and costs just the file.
    if (!s_ds.folder.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "/%08X_%08X.dss", sh.key, sh.crc);
      std::string err;
      const std::vector<uint8_t> bytes = encode(sh);
      if (!plat_write_file_atomic(s_ds.folder + name, bytes.data(), bytes.size(), &err))
        psx_log_err("data shards: %s (the shard stays in memory)\n", err.c_str());
    }
    bucket(sh.key).push_front(std::move(sh));
    s_ds.shards++;
    s_ds.captured++;
  }
  capture_clear();
}

// ---- files ------------------------------------------------------------------------------------

static uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// The ranges of one list: each inside the flat space and not empty, their lengths adding
// up to `total`.
static bool read_ranges(const uint8_t *p, uint32_t count, uint32_t total, std::vector<DsRange> *out, std::string *why,
                        const char *what) {
  uint64_t sum = 0;
  out->reserve(count);
  for (uint32_t i = 0; i < count; i++, p += 8) {
    const DsRange r{get32(p), get32(p + 4)};
    // Compared by subtraction because start + length can wrap: start 0x10 with length 0xFFFFFFFF
    // would add up to 0xF and look valid.
    if (r.length == 0 || r.start >= kFlat || r.length > kFlat - r.start) {
      *why = std::string("a ") + what + " range lies outside guest memory";
      return false;
    }
    sum += r.length;
    out->push_back(r);
  }
  // Later walks over the byte vector trust this equality. The 64-bit sum cannot wrap back to a
  // matching total.
  if (sum != total) {
    *why = std::string("the ") + what + " ranges do not add up to the " + what + " byte total";
    return false;
  }
  return true;
}

// A file's shard, checked whole before anything is kept.
static bool decode(const std::vector<uint8_t> &f, uint32_t key, Shard *sh, std::string *why) {
  if (f.size() < kHeaderBytes) return *why = "shorter than the header", false;
  if (get32(&f[0]) != kMagic) return *why = "not a data shard (no PDS1 magic)", false;
  sh->key = get32(&f[4]);
  if (sh->key != key) return *why = "the shard of another function", false;
  sh->cycles = get32(&f[8]) | (uint64_t)get32(&f[12]) << 32;
  // Bounds the charging loop in ds_apply to 2,097,152 chunks of 2,048 cycles.
  if (sh->cycles > 0xFFFFFFFFull) return *why = "an implausible cycle count", false;
  const uint32_t nr = get32(&f[16]), nw = get32(&f[20]), rb = get32(&f[24]), wb = get32(&f[28]);
  // Computed in 64 bits so that large counts cannot wrap. One read range of 4 bytes and one write
  // range of 2 need 124 + 8 + 4 + 8 + 2 = 146 bytes. The exact match below is what allows the
  // unchecked pointer steps that follow.
  const uint64_t need = kHeaderBytes + 8ull * nr + rb + 8ull * nw + wb;
  if (f.size() < need) return *why = "shorter than its counts say", false;
  if (f.size() > need) return *why = "longer than its counts say", false;
  for (int i = 0; i < 4; i++) sh->args[i] = get32(&f[32 + 4 * i]);
  for (int i = 0; i < 19; i++) sh->result[i] = get32(&f[48 + 4 * i]);
  const uint8_t *p = f.data() + kHeaderBytes;
  if (!read_ranges(p, nr, rb, &sh->reads, why, "read")) return false;
  p += 8ull * nr;
  sh->read_bytes.assign(p, p + rb);
  p += rb;
  if (!read_ranges(p, nw, wb, &sh->writes, why, "write")) return false;
  p += 8ull * nw;
  sh->write_bytes.assign(p, p + wb);
  sh->crc = crc32_compute(sh->read_bytes.data(), sh->read_bytes.size());
  return true;
}

// Decodes into a local shard, so a refused file leaves the table untouched. `why` may be null.
// Loading the same path twice adds two shards.
int ds_load_file(const std::string &path, uint32_t key, std::string *why) {
  std::string reason;
  std::vector<uint8_t> bytes;
  Shard sh;
  if (!plat_read_file(path, &bytes, &reason, kMaxFileBytes)) {
    if (why) *why = reason;
    return 0;
  }
  if (!decode(bytes, key, &sh, &reason)) {
    if (why) *why = reason;
    return 0;
  }
  bucket(key).push_front(std::move(sh));
  s_ds.shards++;
  return 1;
}

// The folder's files of a key, read the first time the key is entered.
static void load_key_files(uint32_t key) {
  // Once 256 keys are listed, the files of further keys are not read; their calls can still be
  // captured and replayed from memory.
  if (s_ds.folder.empty() || s_ds.loaded_keys.size() >= kMaxKeys ||
      std::find(s_ds.loaded_keys.begin(), s_ds.loaded_keys.end(), key) != s_ds.loaded_keys.end())
    return;
  // Listed before the scan, so a key without files or with refused ones is not scanned again. As
  // this runs before the key can be armed, the file its capture writes later is not read back as a
  // duplicate.
  s_ds.loaded_keys.push_back(key);
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08X_", key);
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(s_ds.folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Eight hex digits of key, an underscore, eight of CRC and ".dss" make 21 characters.
    if (name.size() != 21 || name.compare(0, 9, prefix) != 0 || name.compare(17, 4, ".dss") != 0) continue;
    std::string why;
    if (!ds_load_file(entry.path().string(), key, &why))
      psx_log_err("data shards: %s refused: %s\n", entry.path().c_str(), why.c_str());
  }
}

// ---- replay -----------------------------------------------------------------------------------

static bool still_matches(const Shard &sh) {
  size_t at = 0;
  for (const DsRange &r : sh.reads)
    for (uint32_t i = 0; i < r.length; i++)
      if (*flat_byte(r.start + i) != sh.read_bytes[at++]) return false;
  return true;
}

// Runs with recording off, as the entry hook does not replay during a capture. Memory and
// registers take their final values before any cycle is charged, so an interrupt taken below sees
// the finished call.
static void ds_apply(CPUState *cpu, const Shard &sh) {
  size_t at = 0;
  for (const DsRange &r : sh.writes) {
    // Written through the bus, not through flat_byte, so that the store hooks see every byte.
    for (uint32_t i = 0; i < r.length; i++) psx_write_byte(flat_guest_address(r.start + i), sh.write_bytes[at++]);
    // A range may run from the end of RAM into the scratchpad; only the RAM part is marked. Start
    // 0x7FFFFE with length 4 marks two bytes.
    if (r.start < kScratchFlat)
      dirty_ram_mark_executable_range(r.start, std::min(r.length, (uint32_t)kScratchFlat - r.start));
  }
  for (int i = 0; i < 15; i++) cpu->gpr[1 + i] = sh.result[i];
  cpu->gpr[24] = sh.result[15];
  cpu->gpr[25] = sh.result[16];
  cpu->hi = sh.result[17];
  cpu->lo = sh.result[18];
  s_ds.bytes_replayed += sh.write_bytes.size();
  const uint32_t ra = cpu->gpr[31];
  // Charged in steps so that interrupts are checked along the way: 5,000 cycles go as 2,048, 2,048
  // and 904.
  for (uint64_t left = sh.cycles; left;) {
    const uint32_t chunk = (uint32_t)std::min<uint64_t>(left, kChargeChunk);
    psx_advance_cycles(chunk);
    psx_check_interrupts_at(cpu, ra);
    left -= chunk;
  }
  s_ds.cycles_credited += sh.cycles;
}

// Returns 1 when the call was replayed and its body must be skipped, 0 when the body must run.
// While a capture is on, nothing is replayed, so the accesses of nested calls reach the outer
// capture.
int ds_datashard_enter(CPUState *cpu, uint32_t key) {
  if (!s_ds.enabled || !cpu) return 0;
  s_ds.enters++;
  s_ds.last_key = key;
  if (g_ds_recording) {
    if (!(key != s_ds.key && cpu == s_ds.cpu)) poison(kPoisonStale);  // a nested call is part of the capture
    return 0;
  }
  load_key_files(key);
  for (Shard &sh : bucket(key)) {
    if (sh.key != key || std::memcmp(sh.args, &cpu->gpr[4], sizeof sh.args) != 0) continue;
    if (!still_matches(sh)) {
      // Counts shards, not calls: one entry can add several when memory differs from more than one
      // recorded state.
      s_ds.verify_fail++;
      continue;
    }
    s_ds.replays++;
    sh.replays++;
    ds_apply(cpu, sh);
    // Set after the interrupt checks in ds_apply, so that the guest goes on at the call's return
    // address.
    cpu->pc = cpu->gpr[31];
    return 1;
  }
  arm(cpu, key);
  return 0;
}

// ---- statistics -------------------------------------------------------------------------------

int ds_stats_json(char *buf, size_t size) {
  PsxJsonWriter j(buf, size);
  j.add(
      "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
      "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%llu,\"bytes_replayed\":%llu,"
      "\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\","
      "\"poison_mmio\":%llu,\"poison_dma\":%llu,\"poison_thread\":%llu,\"poison_budget\":%llu,"
      "\"poison_stale\":%llu",
      s_ds.enabled, (unsigned long long)s_ds.enters, (unsigned long long)s_ds.replays, (unsigned long long)s_ds.armed,
      (unsigned long long)s_ds.captured, (unsigned long long)s_ds.poisoned_count, (unsigned long long)s_ds.verify_fail,
      (unsigned long long)s_ds.shards, (unsigned long long)s_ds.bytes_replayed,
      (unsigned long long)s_ds.cycles_credited, g_ds_recording, s_ds.last_key, s_ds.last_poison_key,
      (unsigned long long)s_ds.poison[kPoisonMmio], (unsigned long long)s_ds.poison[kPoisonDma],
      (unsigned long long)s_ds.poison[kPoisonThread], (unsigned long long)s_ds.poison[kPoisonBudget],
      (unsigned long long)s_ds.poison[kPoisonStale]);
  return j.written();
}

// Back to the state before ds_init: switched off, with no folder and no shards in memory; files on
// disk stay. Recording stops first, which also closes the timed forms' gate.
void ds_reset() {
  set_recording(0);
  // Without flag arrays no capture has run, so there is nothing to clear.
  if (s_ds.flags) capture_clear();
  s_ds.enabled = 0;
  s_ds.poisoned = 0;
  s_ds.cpu = nullptr;
  for (auto &b : s_ds.buckets) b.clear();
  s_ds.loaded_keys.clear();
  s_ds.folder.clear();
  s_ds.enters = s_ds.replays = s_ds.armed = s_ds.captured = s_ds.poisoned_count = s_ds.verify_fail = s_ds.shards = 0;
  s_ds.bytes_replayed = s_ds.cycles_credited = 0;
  for (uint64_t &n : s_ds.poison) n = 0;
  s_ds.last_key = s_ds.last_poison_key = 0;
}
