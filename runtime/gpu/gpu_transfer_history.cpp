// The GPU's transfer histories for diagnostics: each CPU-to-VRAM and VRAM-to-CPU transfer
// with the guest function that started it, its frame, registers and first data words.
#include <algorithm>
#include <cstring>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_internal.h"

// What both histories keep of a transfer: its rectangle, the guest function that started
// it, the frame, and the first data words with their count (filled as data flows).
struct GpuTransferStart {
  uint16_t x, y, w, h;
  uint32_t func;
  uint32_t frame;
  // Only the first four data words are kept; word_count runs on past 4 and so tells how many words
  // were captured in all.
  uint32_t words[4];
  uint32_t word_count;
};

// Guest registers and ten stack words as they stood when the transfer started; they stay 0 when
// there is no CPU.
struct GpuA0Record {
  GpuTransferStart t;
  uint32_t sp, ra;
  uint32_t s1, s2, a0, a1;
  uint32_t stack[10];
};

struct GpuC0Record {
  GpuTransferStart t;
  uint32_t sp, s1;
};

// Holds the first 128 transfers and then stops, so an entry's index never changes.
static GpuA0Record a0_history[128];
static uint32_t a0_history_count;
// The record that takes the next data words; -1 when none is open.
static int32_t a0_capture_slot = -1;
// A ring of the latest 256 transfers. The count below runs on over every start, and its low 8 bits
// give the next slot.
static GpuC0Record c0_history_fwd[256];
static uint64_t c0_history_count_fwd;
static int32_t c0_capture_slot_fwd = -1;

enum { REG_S1 = 17, REG_S2 = 18, REG_A0 = 4, REG_A1 = 5, REG_SP = 29, REG_RA = 31 };

static uint32_t guest_reg(int r) { return psx_machine_cpu() ? psx_machine_cpu()->gpr[r] : 0; }

// A guest word read for diagnostics only when it lies in RAM.
static uint32_t guest_ram_word(uint32_t address) {
  // Drops the segment bits, so 0x80012340 and 0xA0012340 both read RAM offset 0x12340.
  uint32_t phys = address & 0x1FFFFFFF;
  // phys is at most 0x1FFFFFFF, so phys + 4 cannot wrap. A misaligned stack pointer reads as 0
  // too.
  if ((address & 3) || phys + 4 > memory_get_ram_bytes()) return 0;
  uint32_t v;
  std::memcpy(&v, memory_get_ram_ptr() + phys, 4);
  return v;
}

static GpuTransferStart transfer_start(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  GpuTransferStart t = {};
  t.x = x, t.y = y, t.w = w, t.h = h;
  t.func = memory_current_function();
  t.frame = (uint32_t)psx_machine_frame();
  return t;
}

static void transfer_capture(GpuTransferStart *t, uint32_t word) {
  if (t->word_count < 4) t->words[t->word_count] = word;
  t->word_count++;
}

void gpu_a0_history_open() {
  if (a0_history_count >= 128) {
    // Without this, the words of a 129th transfer would be added to whichever record was still
    // open.
    a0_capture_slot = -1;
    return;
  }
  GpuA0Record &r = a0_history[a0_history_count];
  r = {};
  r.t = transfer_start(g_gpu.vram_write_x, g_gpu.vram_write_y, g_gpu.vram_write_w, g_gpu.vram_write_h);
  if (psx_machine_cpu()) {
    r.sp = guest_reg(REG_SP);
    r.ra = guest_reg(REG_RA);
    r.s1 = guest_reg(REG_S1);
    r.s2 = guest_reg(REG_S2);
    r.a0 = guest_reg(REG_A0);
    r.a1 = guest_reg(REG_A1);
    for (uint32_t i = 0; i < 10; i++) r.stack[i] = guest_ram_word(r.sp + 4 * i);
  }
  a0_capture_slot = (int32_t)a0_history_count++;
}

// Once the ring is full a start overwrites the oldest record: the 257th transfer takes slot 0. A
// record still open simply gets no more words.
void gpu_c0_history_open() {
  uint32_t slot = (uint32_t)(c0_history_count_fwd & 255);
  GpuC0Record &r = c0_history_fwd[slot];
  r = {};
  r.t = transfer_start(g_gpu.vram_read_x, g_gpu.vram_read_y, g_gpu.vram_read_w, g_gpu.vram_read_h);
  r.sp = guest_reg(REG_SP);
  r.s1 = guest_reg(REG_S1);
  c0_history_count_fwd++;
  c0_capture_slot_fwd = (int32_t)slot;
}

// There is no end marker here: a record stays open until the next transfer starts or the capture
// is reset.
void gpu_a0_capture_word(uint32_t word) {
  if (a0_capture_slot >= 0) transfer_capture(&a0_history[a0_capture_slot].t, word);
}

void gpu_c0_capture_word(uint32_t word, int finished) {
  if (c0_capture_slot_fwd < 0) return;
  transfer_capture(&c0_history_fwd[c0_capture_slot_fwd].t, word);
  // Closed only after the last word is stored, so that word still counts.
  if (finished) c0_capture_slot_fwd = -1;
}

// Runs when a saved state becomes live: the transfer it resumes need not be the one recorded, so
// its words must not enter the open record. The records themselves are kept.
void gpu_histories_reset_capture() {
  a0_capture_slot = -1;
  c0_capture_slot_fwd = -1;
}

uint32_t gpu_get_a0_count() { return a0_history_count; }

int gpu_get_a0_history(uint32_t i, uint16_t *x, uint16_t *y, uint16_t *w, uint16_t *h, uint32_t *word0, uint32_t *word1,
                       uint32_t *words) {
  // Entry 0 is the oldest. On a 0 result the outputs are left unwritten.
  if (i >= a0_history_count) return 0;
  const GpuTransferStart &t = a0_history[i].t;
  *x = t.x, *y = t.y, *w = t.w, *h = t.h;
  *word0 = t.words[0], *word1 = t.words[1], *words = t.word_count;
  return 1;
}

// words40 must have room for ten words, 40 bytes.
int gpu_get_a0_extra(uint32_t i, uint32_t *func, uint32_t *sp, uint32_t *ra, uint32_t *s1, uint32_t words40[10]) {
  if (i >= a0_history_count) return 0;
  const GpuA0Record &r = a0_history[i];
  *func = r.t.func, *sp = r.sp, *ra = r.ra, *s1 = r.s1;
  std::memcpy(words40, r.stack, sizeof r.stack);
  return 1;
}

int gpu_get_a0_src(uint32_t i, uint32_t *s2, uint32_t *a0, uint32_t *a1, uint32_t *frame) {
  if (i >= a0_history_count) return 0;
  const GpuA0Record &r = a0_history[i];
  *s2 = r.s2, *a0 = r.a0, *a1 = r.a1, *frame = r.t.frame;
  return 1;
}

uint64_t gpu_get_c0_total() { return c0_history_count_fwd; }
uint32_t gpu_get_c0_count() { return (uint32_t)std::min<uint64_t>(c0_history_count_fwd, 256); }

// Entry i of the ring, oldest first.
static const GpuC0Record *c0_entry(uint32_t i) {
  if (i >= gpu_get_c0_count()) return nullptr;
  // After 300 transfers the oldest one kept is number 44 counting from 0, and 300 & 255 is 44, so
  // the total itself serves as the start. Entry 255 is then slot 43, the newest.
  uint64_t first = c0_history_count_fwd > 256 ? c0_history_count_fwd : 0;
  return &c0_history_fwd[(first + i) & 255];
}

int gpu_get_c0_history(uint32_t i, uint16_t *x, uint16_t *y, uint16_t *w, uint16_t *h, uint32_t *func, uint32_t *sp,
                       uint32_t *s1, uint32_t *word0, uint32_t *word1, uint32_t *words) {
  const GpuC0Record *r = c0_entry(i);
  if (!r) return 0;
  *x = r->t.x, *y = r->t.y, *w = r->t.w, *h = r->t.h;
  *func = r->t.func, *sp = r->sp, *s1 = r->s1;
  *word0 = r->t.words[0], *word1 = r->t.words[1], *words = r->t.word_count;
  return 1;
}

// A missing entry also answers 0, so check the index against the count to tell it from frame 0.
uint32_t gpu_get_c0_frame(uint32_t i) {
  const GpuC0Record *r = c0_entry(i);
  return r ? r->t.frame : 0;
}
