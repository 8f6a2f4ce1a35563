// The guest access policy of render passes (see render_pass_policy.h). Owns nothing: the
// journal's buffers belong to the caller's record.
#include "runtime/render_passes/render_pass_policy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Sorts guest stores, device-register reads and VRAM writes made during a render pass into what
// may happen and what may not. A store is checked, reduced to its physical address and written to
// RAM or scratchpad, or classified as a register write that is either forwarded to the callback or
// reported as dropped. For VRAM the policy clips the rectangle in place and answers allow, journal
// or refuse. The journal keeps the pixels as they were, and rollback puts them back.
constexpr uint32_t kIoLo = 0x1F801000u, kIoHi = 0x1F803FFFu, kScratch = 0x1F800000u;
constexpr uint32_t kGp0 = 0x1F801810u, kGp1 = 0x1F801814u;

bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

// Registers whose state the checkpoint holds, so their writes may reach the devices.
bool forwarded(uint32_t p) {
  return in(p, 0x1F801070u, 0x1F801077u) ||  // interrupt status and mask
         in(p, 0x1F8010F0u, 0x1F8010F7u) ||  // DMA control and interrupt
         in(p, 0x1F8010A0u, 0x1F8010AFu) ||  // DMA channel 2 (GPU)
         in(p, 0x1F8010E0u, 0x1F8010EFu);    // DMA channel 6 (ordering-table clear)
}

// Writes the low byte first whatever the host's byte order: 0x11223344 with n = 2 stores 0x44,
// then 0x33.
void store_le(uint8_t *to, uint32_t value, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) to[i] = (uint8_t)(value >> (8 * i));
}

}  // namespace

// Expects a physical address: the masks keep the segment bits, so 0xBF801040 does not match
// although 0x1F801040 does.
int render_pass_mmio_read_refused_window(uint32_t a) {
  return (a & ~31u) == 0x1F801040u ||  // pads and serial port
         (a & ~3u) == 0x1F801800u ||   // CD-ROM
         (a & ~7u) == 0x1F801820u ||   // MDEC
         (a & ~1023u) == 0x1F801C00u;  // SPU
}

int render_pass_mmio_class(uint32_t p, uint32_t value, uint32_t width) {
  if (p == kGp1) return width == 4 && ((value >> 24) == 0x04 || (value >> 24) == 0x10) ? -1 : RP_DROP_GPU;
  if (p == kGp0) return width == 4 ? -1 : RP_DROP_GPU;
  // Must precede the DMA range test, which also covers these registers: 0x1F8010A8 is forwarded,
  // 0x1F8010C0 falls through to RP_DROP_DMA.
  if (forwarded(p)) return -1;
  if (in(p, 0x1F801080u, 0x1F8010FFu)) return RP_DROP_DMA;
  if (in(p, 0x1F801C00u, 0x1F801FFFu)) return RP_DROP_SPU;
  if (in(p, 0x1F801800u, 0x1F801803u)) return RP_DROP_CD;
  if (in(p, 0x1F801100u, 0x1F80112Fu)) return RP_DROP_TIMER;
  return RP_DROP_OTHER;
}

int render_pass_store_to(const RenderPassStoreContext *ctx, uint32_t address, uint32_t value, uint32_t width) {
  if (!ctx || (width != 1 && width != 2 && width != 4)) return RP_DROP_OTHER;
  if (address > 0xBFFFFFFFu) return RP_DROP_OTHER;
  // With the cache isolated the store changes no memory, yet it returns -1 so that it is not
  // reported as dropped.
  if (ctx->cache_isolated) return -1;
  uint32_t p = address & 0x1FFFFFFFu;
  if (p < 0x800000u && ctx->ram && ctx->ram_size) {
    // RAM repeats through the 8 MB window: with 0x200000 bytes, 0x200010 lands on 0x10. A store
    // that crosses the end is cut short, not wrapped.
    p %= ctx->ram_size;
    store_le(ctx->ram + p, value, std::min(width, ctx->ram_size - p));
    return -1;
  }
  if (p < kScratch) return RP_DROP_OTHER;
  if (p < kScratch + ctx->scratchpad_size) {
    if (ctx->scratchpad) store_le(ctx->scratchpad + (p - kScratch), value, std::min(width, kScratch + ctx->scratchpad_size - p));
    return -1;
  }
  if (!in(p, kIoLo, kIoHi)) return RP_DROP_OTHER;
  const int cls = render_pass_mmio_class(p, value, width);
  // The callback gets the guest's own address with its segment bits; only the classification uses
  // the masked one.
  if (cls < 0 && ctx->mmio_write) ctx->mmio_write(address, value, width);
  return cls;
}

int render_pass_vram_policy(const RenderPassJournal *journal, int px, int py, int pw, int ph, int vram_w, int vram_h,
                            int journal_allowed, int *x, int *y, int *w, int *h) {
  if (*w <= 0 || *h <= 0) return RP_VRAM_ALLOW;
  // The width must shrink before x is cleared: x = -8, w = 20 becomes x = 0, w = 12.
  if (*x < 0) *w += *x, *x = 0;
  if (*y < 0) *h += *y, *y = 0;
  *w = std::min(*w, vram_w - *x);
  *h = std::min(*h, vram_h - *y);
  if (*w <= 0 || *h <= 0) return RP_VRAM_ALLOW;
  auto inside = [&](int rx, int ry, int rw, int rh) {
    return *x >= rx && *y >= ry && *x + *w <= rx + rw && *y + *h <= ry + rh;
  };
  if (inside(px, py, pw, ph)) return RP_VRAM_ALLOW;
  if (!journal_allowed || !journal) return RP_VRAM_REFUSE;
  // A rectangle already saved whole needs no second entry, since rollback restores its older
  // pixels anyway. One covered only by two entries together is journaled again.
  for (int i = 0; i < journal->count; i++)
    if (inside(journal->x[i], journal->y[i], journal->w[i], journal->h[i])) return RP_VRAM_ALLOW;
  if (journal->count >= RP_JOURNAL_ENTRIES) return RP_VRAM_REFUSE;
  // With 63 entries used, the rectangle widens to all of VRAM; once that is saved, every later
  // clipped write lies inside it.
  if (journal->count == RP_JOURNAL_ENTRIES - 1) *x = 0, *y = 0, *w = vram_w, *h = vram_h;  // the last saves all
  return RP_VRAM_JOURNAL;
}

int render_pass_journal_add(RenderPassJournal *journal, const uint16_t *vram, int stride, int x, int y, int w, int h) {
  if (!journal || !vram || w <= 0 || h <= 0 || journal->count >= RP_JOURNAL_ENTRIES) return -1;
  const int i = journal->count;
  const uint32_t need = (uint32_t)w * (uint32_t)h;
  // Buffers outlive a rollback, so an entry reallocates only for a larger rectangle. The journal
  // must start zeroed, because realloc receives the old pointer.
  if (journal->capacity[i] < need) {
    auto *grown = (uint16_t *)std::realloc(journal->pixels[i], need * sizeof(uint16_t));
    if (!grown) return -1;
    journal->pixels[i] = grown;
    journal->capacity[i] = need;
  }
  for (int r = 0; r < h; r++)
    std::memcpy(journal->pixels[i] + (size_t)r * w, vram + (size_t)(y + r) * stride + x, (size_t)w * sizeof(uint16_t));
  journal->x[i] = x, journal->y[i] = y, journal->w[i] = w, journal->h[i] = h;
  journal->count++;
  return i;
}

void render_pass_journal_rollback(RenderPassJournal *journal, uint16_t *vram, int stride) {
  if (!journal) return;
  // Entries can overlap, and the earliest holds the oldest pixels, so it has to be written last.
  for (int i = journal->count - 1; i >= 0 && vram; i--)
    for (int r = 0; r < journal->h[i]; r++)
      std::memcpy(vram + (size_t)(journal->y[i] + r) * stride + journal->x[i],
                  journal->pixels[i] + (size_t)r * journal->w[i], (size_t)journal->w[i] * sizeof(uint16_t));
  journal->count = 0;
}

void render_pass_journal_free(RenderPassJournal *journal) {
  if (!journal) return;
  // Walks all slots, not just count, because rollback empties the journal but leaves its buffers
  // allocated.
  for (int i = 0; i < RP_JOURNAL_ENTRIES; i++) {
    std::free(journal->pixels[i]);
    journal->pixels[i] = nullptr;
    journal->capacity[i] = 0;
  }
  journal->count = 0;
}
