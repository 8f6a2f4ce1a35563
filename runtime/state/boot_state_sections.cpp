// The sections of the whole-machine state: for each kind, where its bytes come from when
// an image is written, what a reader accepts, and how an accepted payload is applied.
// Device sections go through the device table's snapshot set; the core's own state
// through the core's accessors. Owns the VRAM mirror of raw images.
#include <cstdio>
#include <cstring>

#include "runtime/audio/spu.h"
#include "runtime/core/device.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_cycle_scale.h"
#include "runtime/core/icache.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_memory.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/timing.h"
#include "runtime/core/video_timing.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/boot_state_internal.h"
#include "runtime/support/snap_io.h"

// Turns each part of the machine into bytes and back through one record per section kind, listed
// in kOrder. On a save, a record's present function decides whether the section exists, and
// produce hands over either a pointer into live memory or a buffer it built. On a load, check
// judges a payload without changing the machine, and apply puts an accepted one in place. A load
// runs boot_state_sections_begin_load first, then the apply functions, then
// boot_state_sections_resume once the core has been resynchronised. Three statics live between
// calls: the VRAM mirror, the pending interrupt-check state and the library hooks.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "images hold host words as they are");

// The sum of what produce_cpu writes: 32 general registers, pc, hi and lo, 32 cop0 registers, 32
// GTE data and 32 GTE control registers, so 131 words of 4 bytes. Changing any of these fields
// changes the image format.
static constexpr uint32_t kCpuBytes = 524;
static constexpr uint32_t kVramPixels = 1024 * 512;
static constexpr uint32_t kVramBytes = kVramPixels * 2;
// The VBlank event may be held back ten frames; no image is further from one than that.
static constexpr uint32_t kMaxCyclesSinceVblank = 11 * 677376;

// ---- CPU context and timing ----

// GTE data register 31 (LZCR) from register 30: the count of leading bits equal to bit 31.
static uint32_t leading_bits(uint32_t lzcs) {
  // Inverting a value whose top bit is set turns leading ones into leading zeros, so one count
  // serves both signs: 0xFFFF0000 becomes 0x0000FFFF and gives 16.
  const uint32_t v = (lzcs & 0x80000000u) ? ~lzcs : lzcs;
  // Both 0 and 0xFFFFFFFF arrive here as zero, for which __builtin_clz is undefined; all 32 bits
  // are equal then, so the answer is 32.
  return v ? (uint32_t)__builtin_clz(v) : 32;
}

static bool produce_cpu(BootStatePayload *out, const CPUState *cpu, bool) {
  std::vector<uint8_t> b(kCpuBytes);
  SnapCursor c(b.data(), kCpuBytes);
  c.array(cpu->gpr);
  c.field(cpu->pc);
  c.field(cpu->hi);
  c.field(cpu->lo);
  c.array(cpu->cop0);
  // Stops before register 31, which the next line computes from register 30. The image therefore
  // holds a matching pair whatever the context has stored in slot 31.
  for (int r = 0; r < 31; r++) c.field(cpu->gte_data[r]);
  c.field(leading_bits(cpu->gte_data[30]));
  c.array(cpu->gte_ctrl);
  out->own(std::move(b));
  return true;
}

static const char *check_cpu(const uint8_t *, size_t n) { return n == kCpuBytes ? nullptr : "not 524 bytes"; }

// Reads the fields in exactly the order produce_cpu wrote them; nothing in the payload names a
// field, so the two lists must change together.
static void apply_cpu(const uint8_t *p, size_t n, CPUState *cpu) {
  SnapReader r(p, (uint32_t)n);
  r.array(cpu->gpr);
  r.field(cpu->pc);
  r.field(cpu->hi);
  r.field(cpu->lo);
  r.array(cpu->cop0);
  r.array(cpu->gte_data);
  r.array(cpu->gte_ctrl);
  // Register 0 always reads as zero on this CPU, so a value the image carries there is dropped
  // instead of reaching code that reads the array directly.
  cpu->gpr[0] = 0;
  // Runs after both GTE arrays have been filled, as it works on the restored context and not on
  // the payload.
  gte_canonicalize_cpu_state(cpu);
}

// Ready times as distances from the counter: the same instant on any machine.
static uint32_t cycles_ahead(uint64_t at) {
  const uint64_t now = psx_cycle_count;
  // With the counter at 1000, a ready time of 1040 gives 40, and one of 990 gives 0 because it has
  // already passed. Testing first keeps the unsigned subtraction from wrapping, and the clamp
  // keeps a huge distance from losing its upper bits in the cast.
  return at > now ? (uint32_t)std::min<uint64_t>(at - now, 0xFFFFFFFFu) : 0;
}

// Stores the two ready times relative to psx_cycle_count, which produce_cycles has already
// flushed, since the cycle counter comes earlier in kOrder and no guest code runs in between.
static bool produce_cpu_timing(BootStatePayload *out, const CPUState *cpu, bool) {
  std::vector<uint8_t> b(48);
  SnapCursor c(b.data(), 48);
  c.field(cycles_ahead(cpu->gte_ready_cycle));
  c.field(cycles_ahead(cpu->hilo_ready_cycle));
  c.array(cpu->load_slack);
  c.field(cpu->load_slack_reg);
  c.field(cpu->load_last_reg);
  c.field(cpu->load_pending_reg);
  c.field(cpu->load_pending_latency);
  out->own(std::move(b));
  return true;
}

static const char *check_cpu_timing(const uint8_t *p, size_t n) {
  if (n != 48) return "not 48 bytes";
  // The bytes at offsets 41 to 43 have different limits: the first may be at most 31, the other
  // two may also be 32. The offsets follow from the field order in produce_cpu_timing and must
  // move with it.
  if (p[41] > 31 || p[42] > 32 || p[43] > 32) return "scoreboard register beyond the registers";
  return nullptr;
}

static void apply_cpu_timing(const uint8_t *p, size_t n, CPUState *cpu) {
  SnapReader r(p, (uint32_t)n);
  uint32_t gte_in = 0, hilo_in = 0;
  r.field(gte_in);
  r.field(hilo_in);
  r.array(cpu->load_slack);
  r.field(cpu->load_slack_reg);
  r.field(cpu->load_last_reg);
  r.field(cpu->load_pending_reg);
  r.field(cpu->load_pending_latency);
  // Turns the distances back into absolute times: a stored 40 with the counter at 5000 gives 5040.
  // The counter has to be restored before this, which is why kOrder puts the cycle counter ahead
  // of the CPU timing.
  cpu->gte_ready_cycle = psx_cycle_count + gte_in;
  cpu->hilo_ready_cycle = psx_cycle_count + hilo_in;
  // boot_state_sections_begin_load cleared this mark, so after a load it tells whether the image
  // carried CPU timing at all.
  psx_timing_set_boot_restored(1);
}

// ---- memories ----

static bool produce_ram(BootStatePayload *out, const CPUState *, bool) {
  // The payload borrows live RAM without copying it, so it must be consumed before the guest runs
  // again.
  out->data = memory_get_ram_ptr();
  out->size = memory_get_ram_bytes();
  return out->data != nullptr;
}
static const char *check_ram(const uint8_t *, size_t n) {
  // The size has to match exactly, so an image from a machine with another RAM size is refused,
  // and the memcpy in apply_ram cannot run past the end.
  return n == memory_get_ram_bytes() ? nullptr : "not the size of this machine's RAM";
}
static void apply_ram(const uint8_t *p, size_t n, CPUState *) {
  std::memcpy(memory_get_ram_ptr(), p, n);
  // The memcpy bypasses the guest's own stores, so the whole range from address 0 is reported here
  // as rewritten.
  psx_kernel_bless_note_range(0, (uint32_t)n);
}

static bool produce_scratchpad(BootStatePayload *out, const CPUState *, bool) {
  out->data = memory_get_scratchpad_ptr();
  out->size = 1024;
  return out->data != nullptr;
}
static const char *check_scratchpad(const uint8_t *, size_t n) { return n == 1024 ? nullptr : "not 1,024 bytes"; }
static void apply_scratchpad(const uint8_t *p, size_t n, CPUState *) { std::memcpy(memory_get_scratchpad_ptr(), p, n); }

// A size of zero means there is no mod memory to save, and the section is then left out instead of
// being written empty.
static bool mod_memory_present() { return psx_mod_memory_snapshot_bytes() != 0; }
static bool produce_mod_memory(BootStatePayload *out, const CPUState *, bool) {
  std::vector<uint8_t> b(psx_mod_memory_snapshot_bytes());
  psx_mod_memory_snapshot_write(b.data());
  out->own(std::move(b));
  return true;
}
static const char *check_mod_memory(const uint8_t *p, size_t n) {
  // The length is tested before the cast: without that, a size of 0x100000010 would be cut to 16
  // and the validator would judge the wrong length. The other checks that pass a 32-bit size on do
  // the same.
  return n <= 0xFFFFFFFFu && psx_mod_memory_snapshot_validate(p, (uint32_t)n)
             ? nullptr
             : "not the mod memory layout of this machine";
}
static void apply_mod_memory(const uint8_t *p, size_t n, CPUState *) { psx_mod_memory_snapshot_read(p, (uint32_t)n); }

static bool produce_spu_ram(BootStatePayload *out, const CPUState *, bool) {
  out->data = spu_get_ram_ptr();
  out->size = spu_get_ram_bytes();
  return true;
}
// Only the size can be wrong, as any byte is valid sample memory; the equality also bounds the
// copy in apply_spu_ram.
static const char *check_spu_ram(const uint8_t *, size_t n) {
  return n == spu_get_ram_bytes() ? nullptr : "not the size of sound RAM";
}
static void apply_spu_ram(const uint8_t *p, size_t n, CPUState *) { std::memcpy(spu_get_ram_ptr(), p, n); }

// ---- VRAM and its mirror ----

static struct {
  alignas(64) uint16_t pixels[kVramPixels];
  bool valid = false;
  uint32_t last_rows = 512;
  bool incremental = false;
} s_mirror;

// Leaves the pixels as they are; clearing valid is enough to make the next sync copy everything.
void boot_state_vram_mirror_reset() {
  s_mirror.valid = false;
  s_mirror.last_rows = 512;
  s_mirror.incremental = false;
}
uint32_t boot_state_last_vram_dirty_rows() { return s_mirror.last_rows; }
int boot_state_last_vram_incremental() { return s_mirror.incremental; }

// Brings the mirror up to date, copying only the rows drawn since the last sync when the
// GPU's dirty-row record covers every change.
static void sync_vram_mirror() {
  const uint16_t *vram = gpu_vram_for_read();
  uint32_t rows = (uint32_t)gpu_vram_dirty_row_count();
  bool incremental = false;
  // Without a directly readable VRAM pointer the pixels are fetched through the renderer backend.
  // That is always a full copy, so the row count is set to 512 whatever the dirty record says.
  if (!vram) {
    gr_vram_transfer_out(0, 0, 1024, 512, s_mirror.pixels);
    rows = 512;
  } else if (!s_mirror.valid || rows >= 512) {
    std::memcpy(s_mirror.pixels, vram, kVramBytes);
    rows = 512;
  } else {
    const uint64_t *mask = gpu_vram_dirty_mask();
    // Each mask word covers 64 rows: row 130 is bit 2 of word 2. A row is 1024 pixels of 2 bytes,
    // hence the 2048 bytes copied.
    for (uint32_t row = 0; row < 512; row++)
      if ((mask[row >> 6] >> (row & 63)) & 1) std::memcpy(s_mirror.pixels + row * 1024, vram + row * 1024, 2048);
    incremental = true;
  }
  // The optional self-check reads all of VRAM back and compares it with the mirror. A mismatch
  // means a row changed without being marked; the mirror then takes the read-back pixels, so the
  // image is still right, and the sync is reported as a full one.
  if (gpu_vram_dirty_verify_enabled()) {
    static uint16_t readback[kVramPixels];
    gr_vram_transfer_out(0, 0, 1024, 512, readback);
    if (std::memcmp(readback, s_mirror.pixels, kVramBytes) != 0) {
      std::fprintf(stderr, "psxvarn: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n", rows,
                   incremental ? 1 : 0);
      std::memcpy(s_mirror.pixels, readback, kVramBytes);
      incremental = false;
      rows = 512;
    }
  }
  s_mirror.valid = true;
  s_mirror.last_rows = rows;
  s_mirror.incremental = incremental;
  // Cleared only after the copy, because the marks are what chose the rows. From here on they
  // describe changes relative to the mirror just brought up to date.
  gpu_vram_dirty_clear();
}

static bool produce_vram(BootStatePayload *out, const CPUState *, bool raw) {
  // Both conditions are needed: without tracking, no record says which mirror rows are stale, and
  // a compressed image takes a plain read-back instead.
  if (raw && gpu_vram_dirty_tracking()) {
    sync_vram_mirror();
    out->data = reinterpret_cast<const uint8_t *>(s_mirror.pixels);
    out->size = kVramBytes;
    return true;
  }
  // A static buffer keeps 1 MiB off the stack and outlives the call, as the payload only points at
  // it; the next call overwrites it. This path touches neither the mirror's pixels nor the dirty
  // marks, so a later raw image can still patch from where its last sync ended.
  static uint16_t read_back[kVramPixels];
  gr_vram_transfer_out(0, 0, 1024, 512, read_back);
  out->data = reinterpret_cast<const uint8_t *>(read_back);
  out->size = kVramBytes;
  s_mirror.last_rows = 512;
  s_mirror.incremental = false;
  return true;
}
static const char *check_vram(const uint8_t *, size_t n) { return n == kVramBytes ? nullptr : "not 1 MiB"; }
static void apply_vram(const uint8_t *p, size_t n, CPUState *) {
  // The payload goes into the mirror first and is uploaded from there, which leaves mirror and
  // VRAM equal without a read-back.
  std::memcpy(s_mirror.pixels, p, n);
  gr_vram_transfer_in(0, 0, 1024, 512, s_mirror.pixels);
  // The mirror stays usable only if later drawing is recorded; with tracking off it would go stale
  // unnoticed, so the next sync must start with a full copy.
  s_mirror.valid = gpu_vram_dirty_tracking() != 0;
  // Comes after the upload, so rows marked before or during it are not copied again into a mirror
  // that already matches.
  if (s_mirror.valid) gpu_vram_dirty_clear();
}

// ---- the core's registers ----

static bool produce_irq(BootStatePayload *out, const CPUState *, bool) {
  std::vector<uint8_t> b(12);
  snap_put_le32(b.data(), i_stat);
  snap_put_le32(b.data() + 4, i_mask);
  snap_put_le32(b.data() + 8, interrupts_get_cycles_since_vblank());
  out->own(std::move(b));
  return true;
}
static const char *check_irq(const uint8_t *p, size_t n) {
  // The 8-byte form holds only the two registers, without the distance from the last VBlank;
  // apply_irq then passes 0 for it.
  if (n != 12 && n != 8) return "not 12 or 8 bytes";
  // 0x7FF is the low 11 bits, one for each interrupt line, so 0x800 is the first value refused.
  if (snap_le32(p) > 0x7FF || snap_le32(p + 4) > 0x7FF) return "interrupt bits beyond the 11 lines";
  if (n == 12 && snap_le32(p + 8) > kMaxCyclesSinceVblank) return "further from a VBlank than any frame holds it";
  return nullptr;
}
static void apply_irq(const uint8_t *p, size_t n, CPUState *) {
  interrupts_restore_registers(snap_le32(p), snap_le32(p + 4), n == 12 ? snap_le32(p + 8) : 0);
}

static bool produce_cycles(BootStatePayload *out, const CPUState *, bool) {
  // Cycles still held in the batch are folded into the counter first; otherwise the image would
  // record a time slightly behind the guest's.
  psx_cyc_batch_flush();
  std::vector<uint8_t> b(8);
  snap_put_le64(b.data(), psx_cycle_count);
  out->own(std::move(b));
  return true;
}
static const char *check_cycles(const uint8_t *, size_t n) { return n == 8 ? nullptr : "not 8 bytes"; }
static void apply_cycles(const uint8_t *p, size_t, CPUState *) {
  timing_restore_counter(snap_le64(p));
  // Only the fraction is reset; the gates are read and written back unchanged. If the image also
  // has a cycle-scale section, it comes later in kOrder and its values replace these.
  PsxGcsSnapshot scale;
  psx_guest_cycle_scale_snapshot(&scale);
  scale.frac = 0;  // a state saved without the scale section carried no fraction
  psx_guest_cycle_scale_restore(&scale);
}

static bool produce_icache(BootStatePayload *out, const CPUState *, bool) {
  out->data = reinterpret_cast<const uint8_t *>(g_psx_icache_tv);
  out->size = sizeof g_psx_icache_tv;
  return true;
}
// 4,096 bytes are the 1,024 tag words of 4 bytes that apply_icache unpacks.
static const char *check_icache(const uint8_t *, size_t n) { return n == 4096 ? nullptr : "not 4,096 bytes"; }
static void apply_icache(const uint8_t *p, size_t, CPUState *) {
  uint32_t tags[1024];
  // Copied into a local array because the payload is a byte pointer into an image and may not be
  // aligned for 32-bit reads.
  std::memcpy(tags, p, sizeof tags);
  psx_icache_restore_tags(tags);
}

static bool produce_dirty_ram(BootStatePayload *out, const CPUState *, bool) {
  const uint32_t words = dirty_ram_get_bitmap_word_count();
  std::vector<uint8_t> b(4 * (size_t)words);
  for (uint32_t i = 0; i < words; i++) snap_put_le32(b.data() + 4 * i, dirty_ram_get_bitmap_word(i));
  out->own(std::move(b));
  return true;
}
static const char *check_dirty_ram(const uint8_t *, size_t n) {
  // A map shorter than this machine's is accepted as long as it consists of whole words; a longer
  // one is refused, since it would describe pages this RAM does not have.
  return n % 4 == 0 && n <= 4 * (size_t)dirty_ram_get_bitmap_word_count() ? nullptr : "not a page map of this RAM";
}
static void apply_dirty_ram(const uint8_t *p, size_t n, CPUState *) {
  std::vector<uint32_t> words(n / 4);
  for (size_t i = 0; i < words.size(); i++) words[i] = snap_le32(p + 4 * i);
  dirty_ram_set_bitmap_words(words.data(), (uint32_t)words.size());
}

static bool produce_game_started(BootStatePayload *out, const CPUState *, bool) {
  std::vector<uint8_t> b(4);
  snap_put_le32(b.data(), (uint32_t)fntrace_is_game_started());
  out->own(std::move(b));
  return true;
}
static const char *check_game_started(const uint8_t *p, size_t n) {
  return n == 4 && snap_le32(p) <= 1 ? nullptr : "not a flag of 4 bytes";
}
// One byte is enough: the check has limited the little-endian word to 0 or 1, so its upper three
// bytes are zero.
static void apply_game_started(const uint8_t *p, size_t, CPUState *) { segment_ledger_restore_game_started(p[0]); }

// At a scale of 1 the section is omitted, and the zero fraction set by apply_cycles stands after a
// load.
static bool cycle_scale_present() { return psx_guest_cycle_scale() != 1; }
static bool produce_cycle_scale(BootStatePayload *out, const CPUState *, bool) {
  PsxGcsSnapshot s;
  psx_guest_cycle_scale_snapshot(&s);
  std::vector<uint8_t> b(12);
  snap_put_le32(b.data(), s.frac);
  snap_put_le32(b.data() + 4, s.gate_open);
  snap_put_le32(b.data() + 8, s.ram_gate_open);
  out->own(std::move(b));
  return true;
}
static const char *check_cycle_scale(const uint8_t *p, size_t n) {
  if (n != 12) return "not 12 bytes";
  return snap_le32(p + 4) <= 1 && snap_le32(p + 8) <= 1 ? nullptr : "gate flag other than 0 or 1";
}
static void apply_cycle_scale(const uint8_t *p, size_t, CPUState *) {
  // Filled by position, so this depends on the snapshot struct declaring its fraction, gate and
  // RAM gate in the order produce_cycle_scale writes them.
  const PsxGcsSnapshot s = {snap_le32(p), snap_le32(p + 4), snap_le32(p + 8)};
  psx_guest_cycle_scale_restore(&s);
}

static bool produce_cd_audio(BootStatePayload *out, const CPUState *, bool) {
  std::vector<uint8_t> b(spu_cd_snapshot_bytes());
  spu_cd_snapshot_write(b.data());
  out->own(std::move(b));
  return true;
}
static const char *check_cd_audio(const uint8_t *p, size_t n) {
  return n <= 0xFFFFFFFFu && spu_cd_snapshot_validate(p, (uint32_t)n) ? nullptr : "not a CD-audio ring image";
}
static void apply_cd_audio(const uint8_t *p, size_t n, CPUState *) { spu_cd_snapshot_read(p, (uint32_t)n); }

// ---- the interrupt checks and the idle detector ----

// Where the polls fall, what the idle detector watches and where the interpreter's own
// checks fall decide where a run with idle skip on skips: a load takes them once the
// core's resynchronisation has started its checks afresh (an image without them leaves
// them as that does, nothing watched; one written before the interpreter's pacing was
// carried has that start afresh too). The payload: the two counts, the detector's image,
// then the pacing (its entries and instructions since the last pump).
enum : size_t { kPacingBytes = 8 };
// Holds the payload's contents from apply until the resume, because they have to be put in place a
// second time then. loaded says that this load brought the section, paced that it also brought the
// pacing.
static struct {
  bool loaded = false, paced = false;
  PsxIrqCheckCounts counts{};
  std::vector<uint8_t> detector;
  DirtyRamPacing pacing{};
} s_checks;

static size_t detector_bytes() { return psx_idle_snapshot_bytes(); }

static bool produce_irq_checks(BootStatePayload *out, const CPUState *, bool) {
  const PsxIrqCheckCounts counts = exception_delivery_check_counts();
  const DirtyRamPacing pacing = dirty_ram_pacing();
  // With a detector image of 100 bytes the payload is 116: the counts at 0 and 4, the detector
  // from 8, and the pacing at 108 and 112.
  std::vector<uint8_t> b(8 + detector_bytes() + kPacingBytes);
  snap_put_le32(b.data(), counts.fast);
  snap_put_le32(b.data() + 4, counts.full);
  psx_idle_snapshot_write(b.data() + 8);
  snap_put_le32(b.data() + 8 + detector_bytes(), pacing.entries);
  snap_put_le32(b.data() + 12 + detector_bytes(), pacing.since_pump);
  out->own(std::move(b));
  return true;
}
static const char *check_irq_checks(const uint8_t *p, size_t n) {
  const size_t paced = 8 + detector_bytes() + kPacingBytes;
  // Two sizes are accepted, with and without the 8 pacing bytes at the end. The detector's size
  // must match this machine's exactly, because the pacing is found by counting past it.
  if (n != paced && n != 8 + detector_bytes())
    return "not the size of the checks' counts, the idle detector and the interpreter's pacing";
  // Each count must be below the polling distance, so a value equal to PSX_IRQ_POLL_EVERY is
  // already refused.
  if (snap_le32(p) >= PSX_IRQ_POLL_EVERY || snap_le32(p + 4) >= PSX_IRQ_POLL_EVERY)
    return "a count past the polls' distance";
  const uint8_t *pacing = p + 8 + detector_bytes();
  // The size is tested first, since in the shorter form the pacing pointer stands at the very end
  // of the payload and must not be read.
  if (n == paced && !dirty_ram_pacing_in_range({snap_le32(pacing), snap_le32(pacing + 4)}))
    return "the interpreter's pacing past its range";
  return psx_idle_snapshot_problem(p + 8, (uint32_t)detector_bytes());
}
// Called by apply_irq_checks and again by boot_state_sections_resume, so it only reads s_checks
// and can be repeated.
static void restore_irq_checks() {
  exception_delivery_restore_check_counts(s_checks.counts);
  psx_idle_snapshot_restore(s_checks.detector.data(), (uint32_t)s_checks.detector.size());
  if (s_checks.paced) dirty_ram_restore_pacing(s_checks.pacing);
}
static void apply_irq_checks(const uint8_t *p, size_t n, CPUState *) {
  s_checks.loaded = true;
  s_checks.counts = {snap_le32(p), snap_le32(p + 4)};
  // The detector's bytes are copied, so the second restore does not depend on the loaded image
  // still being in memory.
  s_checks.detector.assign(p + 8, p + 8 + detector_bytes());
  s_checks.paced = n == 8 + detector_bytes() + kPacingBytes;
  if (s_checks.paced) s_checks.pacing = {snap_le32(p + 8 + detector_bytes()), snap_le32(p + 12 + detector_bytes())};
  // This first restore gives the machine the image's values at once; the resynchronisation that
  // follows starts the checks afresh, which is why the resume restores them again.
  restore_irq_checks();
}

void boot_state_sections_resume(uint32_t resume_pc) {
  if (s_checks.loaded) {
    restore_irq_checks();
    // Follows the restore, so that the resume address is announced to the detector as the image
    // left it.
    psx_idle_expect_resume(resume_pc);
  } else {
    // No section came with this load, so the detector is emptied and does not go on watching what
    // it saw before the load.
    psx_idle_snapshot_restore(nullptr, 0);
  }
  // The saved values serve one resume only; left set, they would be restored again at a later
  // resume that had no such section.
  s_checks.loaded = s_checks.paced = false;
}

// ---- sections of the libraries above ----

static BootStateSectionHooks s_library[BS_LIB_SECTIONS];

void boot_state_set_section_hooks(BootStateLibrarySection which, const BootStateSectionHooks *hooks) {
  // The hooks are copied, so the caller's struct need not stay alive, though the functions it
  // points at must. A null pointer empties the slot, and an index outside the table is ignored.
  if (which >= 0 && which < BS_LIB_SECTIONS) s_library[which] = hooks ? *hooks : BootStateSectionHooks{};
}

// The function pointers in a section record carry no context, so the library index is a template
// argument and each library gets functions of its own.
template <int Lib>
static bool library_present() {
  const BootStateSectionHooks &h = s_library[Lib];
  // Also requires the size and write hooks, which lets produce_library call both without testing
  // them.
  return h.present && h.present() && h.bytes && h.write;
}
template <int Lib>
static bool produce_library(BootStatePayload *out, const CPUState *, bool) {
  std::vector<uint8_t> b(s_library[Lib].bytes());
  s_library[Lib].write(b.data());
  out->own(std::move(b));
  return true;
}
// A reader without the library passes the section over, as an older build does.
template <int Lib>
static const char *check_library(const uint8_t *p, size_t n) {
  if (!s_library[Lib].problem) return nullptr;
  return n <= 0xFFFFFFFFu ? s_library[Lib].problem(p, (uint32_t)n) : "larger than any image of the library";
}
template <int Lib>
static void apply_library(const uint8_t *p, size_t n, CPUState *) {
  if (s_library[Lib].read) s_library[Lib].read(p, (uint32_t)n);
}

// ---- devices through the device table ----

// The device of each device section, by tag.
static const PsxDevice *section_device(uint32_t tag) {
  switch (tag) {
    case BS_TAG_TIMERS: return psx_device_find("timers");
    case BS_TAG_GPU: return psx_device_find("gpu");
    case BS_TAG_SPU: return psx_device_find("spu");
    case BS_TAG_CDROM: return psx_device_find("cdrom");
    case BS_TAG_DMA: return psx_device_find("dma");
    case BS_TAG_SIO: return psx_device_find("sio");
    case BS_TAG_MDEC: return psx_device_find("mdec");
    default: return nullptr;
  }
}

// Instantiated once per tag, so each record gets a plain function that already knows its device.
template <uint32_t Tag>
static bool produce_device(BootStatePayload *out, const CPUState *, bool) {
  const PsxDevice *d = section_device(Tag);
  if (!d || !d->snapshot_bytes || !d->snapshot_write) return false;
  std::vector<uint8_t> b(d->snapshot_bytes());
  // A device section is never left out, so an empty snapshot counts as a failure to produce it and
  // not as an absent section.
  if (b.empty()) return false;
  d->snapshot_write(b.data());
  out->own(std::move(b));
  return true;
}

template <uint32_t Tag>
static const char *check_device(const uint8_t *p, size_t n) {
  const PsxDevice *d = section_device(Tag);
  // Tests the read function as well as the validator, because apply_device calls it without
  // looking; a lack of it has to show while the image can still be refused.
  if (!d || !d->snapshot_validate || !d->snapshot_read) return "no such device in this machine";
  return n <= 0xFFFFFFFFu && d->snapshot_validate(p, (uint32_t)n) ? nullptr : "refused by the device";
}

template <uint32_t Tag>
static void apply_device(const uint8_t *p, size_t n, CPUState *) {
  // Neither the device nor its function is tested here, so this may run only on a payload that
  // check_device has accepted in this machine.
  section_device(Tag)->snapshot_read(p, (uint32_t)n);
}

// ---- the table ----

static bool always() { return true; }

// Every device section is marked compressible and always present; only the tag and the printed
// name differ.
#define BS_DEVICE(tag, name) \
  { tag, name, true, always, produce_device<tag>, check_device<tag>, apply_device<tag> }

static const BootStateSectionKind kCpu = {BS_TAG_CPU, "cpu", true, always, produce_cpu, check_cpu, apply_cpu};
static const BootStateSectionKind kRam = {BS_TAG_RAM, "ram", true, always, produce_ram, check_ram, apply_ram};
static const BootStateSectionKind kScratchpad = {BS_TAG_SCRATCHPAD, "scratchpad",    true, always, produce_scratchpad,
                                                 check_scratchpad,  apply_scratchpad};
static const BootStateSectionKind kModMemory = {
    BS_TAG_MOD_MEMORY, "mod memory", true, mod_memory_present, produce_mod_memory, check_mod_memory, apply_mod_memory};
// The false marks the payload as not compressible; at 12 bytes there is next to nothing to gain.
// The cycle counter, game-started flag, CPU timing and cycle scale are just as small and marked
// the same way.
static const BootStateSectionKind kIrq = {BS_TAG_IRQ, "interrupt controller", false, always, produce_irq, check_irq,
                                          apply_irq};
static const BootStateSectionKind kTimers = BS_DEVICE(BS_TAG_TIMERS, "root counters");
static const BootStateSectionKind kCycles = {BS_TAG_CYCLES,  "cycle counter", false,       always,
                                             produce_cycles, check_cycles,    apply_cycles};
static const BootStateSectionKind kGpu = BS_DEVICE(BS_TAG_GPU, "gpu");
static const BootStateSectionKind kVram = {BS_TAG_VRAM, "vram", true, always, produce_vram, check_vram, apply_vram};
static const BootStateSectionKind kSpu = BS_DEVICE(BS_TAG_SPU, "spu");
static const BootStateSectionKind kSpuRam = {BS_TAG_SPU_RAM,  "sound ram",   true,         always,
                                             produce_spu_ram, check_spu_ram, apply_spu_ram};
static const BootStateSectionKind kCdrom = BS_DEVICE(BS_TAG_CDROM, "cdrom");
static const BootStateSectionKind kDma = BS_DEVICE(BS_TAG_DMA, "dma");
static const BootStateSectionKind kSio = BS_DEVICE(BS_TAG_SIO, "serial port");
static const BootStateSectionKind kMdec = BS_DEVICE(BS_TAG_MDEC, "mdec");
static const BootStateSectionKind kIcache = {BS_TAG_ICACHE,  "instruction cache", true,        always,
                                             produce_icache, check_icache,        apply_icache};
static const BootStateSectionKind kDirtyRam = {BS_TAG_DIRTY_RAM,  "dirty pages",   true,           always,
                                               produce_dirty_ram, check_dirty_ram, apply_dirty_ram};
static const BootStateSectionKind kGameStarted = {
    BS_TAG_GAME_STARTED, "game started", false, always, produce_game_started, check_game_started, apply_game_started};
static const BootStateSectionKind kCdAudio = {BS_TAG_CD_AUDIO,  "cd audio ring", true,          always,
                                              produce_cd_audio, check_cd_audio,  apply_cd_audio};
static const BootStateSectionKind kCpuTiming = {BS_TAG_CPU_TIMING,  "cpu timing",     false,           always,
                                                produce_cpu_timing, check_cpu_timing, apply_cpu_timing};
static const BootStateSectionKind kCycleScale = {BS_TAG_CYCLE_SCALE,  "cycle scale",       false,
                                                 cycle_scale_present, produce_cycle_scale, check_cycle_scale,
                                                 apply_cycle_scale};
static const BootStateSectionKind kIrqChecks = {BS_TAG_IRQ_CHECKS,  "interrupt checks", false,
                                                always,              produce_irq_checks, check_irq_checks,
                                                apply_irq_checks};
#define BS_LIBRARY(tag, lib, name) \
  { tag, name, true, library_present<lib>, produce_library<lib>, check_library<lib>, apply_library<lib> }

static const BootStateSectionKind kWsTags = BS_LIBRARY(BS_TAG_WS_TAGS, BS_LIB_WS_TAGS, "widescreen tags");
static const BootStateSectionKind kWsFrame = BS_LIBRARY(BS_TAG_WS_FRAME, BS_LIB_WS_FRAME, "widescreen frame history");
static const BootStateSectionKind kPgxp = BS_LIBRARY(BS_TAG_PGXP, BS_LIB_PGXP, "precise geometry");
// Last: the GPU's restore and the frame history may reshape the wide surfaces first.
static const BootStateSectionKind kWsMargins = BS_LIBRARY(BS_TAG_WS_MARGINS, BS_LIB_WS_MARGINS, "widescreen margins");

// The order carries dependencies: the cycle counter must precede the CPU timing, which adds to it,
// and the cycle scale, whose fraction it resets. A new kind has to be added here to be written,
// and also to be recognised, because boot_state_section_kind searches this same list.
static const BootStateSectionKind *const kOrder[] = {
    &kCpu,     &kRam,       &kScratchpad, &kModMemory, &kIrq,     &kTimers, &kCycles,   &kGpu,      &kVram,
    &kSpu,     &kSpuRam,    &kCdrom,      &kDma,       &kSio,     &kMdec,   &kIcache,   &kDirtyRam, &kGameStarted,
    &kCdAudio, &kCpuTiming, &kCycleScale, &kIrqChecks, &kWsTags,  &kWsFrame, &kPgxp, &kWsMargins};

const BootStateSectionKind *const *boot_state_section_order(size_t *count) {
  *count = sizeof kOrder / sizeof kOrder[0];
  return kOrder;
}

// The image check's tag also gives null, as its section has no record in kOrder, so a caller has
// to handle that tag itself.
const BootStateSectionKind *boot_state_section_kind(uint32_t tag) {
  for (const BootStateSectionKind *k : kOrder)
    if (k->tag == tag) return k;
  return nullptr;
}

void boot_state_sections_begin_load() {
  psx_timing_set_boot_restored(0);
  // Without this, an image lacking the interrupt-check section could resume with values kept from
  // an earlier load that never reached its resume.
  s_checks.loaded = false;
}

// Each tag without a total of its own, unknown ones included, counts under the rest.
int boot_state_apply_kind(uint32_t tag) {
  switch (tag) {
    case BS_TAG_RAM: return BS_APPLY_RAM;
    case BS_TAG_VRAM: return BS_APPLY_VRAM;
    case BS_TAG_SPU_RAM: return BS_APPLY_SPU_RAM;
    default: return BS_APPLY_OTHER;
  }
}
