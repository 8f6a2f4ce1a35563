// What guest code may touch while a render pass re-runs it: which device-register reads
// are refused (the devices no checkpoint holds), where each guest store goes (RAM and
// scratchpad directly, a few checkpointed registers forwarded, the rest dropped by
// class), and how VRAM writes outside the pass rectangle are journaled or refused. Pure
// rules over the caller's buffers; the transaction (render_pass.cpp) and the renderer's
// GL side call them.
#pragma once

#include <cstdint>

#include "runtime/core/hooks.h"

// Dropped-write classes (the reason memory_render_pass_dropped_writes counts by).
enum { RP_DROP_SPU = 0, RP_DROP_CD = 1, RP_DROP_TIMER = 2, RP_DROP_DMA = 3, RP_DROP_GPU = 4, RP_DROP_OTHER = 5 };

// 1 when a device-register read during a pass must be refused: the serial port and pads,
// the CD-ROM, the MDEC and the SPU are not checkpointed.
int render_pass_mmio_read_refused_window(uint32_t address);
// One guest store during a pass: -1 when stored, forwarded or swallowed, else the
// dropped-write class.
int render_pass_store_to(const RenderPassStoreContext *ctx, uint32_t address, uint32_t value, uint32_t width);
// The store classification of a device-register address alone: -1 forwarded, else the class.
int render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t width);

enum { RP_JOURNAL_ENTRIES = 64 };
struct RenderPassJournal {
  int count;
  int x[RP_JOURNAL_ENTRIES], y[RP_JOURNAL_ENTRIES], w[RP_JOURNAL_ENTRIES], h[RP_JOURNAL_ENTRIES];
  uint16_t *pixels[RP_JOURNAL_ENTRIES];
  uint32_t capacity[RP_JOURNAL_ENTRIES];  // in pixels; only grows
};
enum { RP_VRAM_ALLOW = 0, RP_VRAM_JOURNAL = 1, RP_VRAM_REFUSE = 2 };
// A VRAM write (x, y, w, h, clipped or widened in place) against the pass rectangle.
int render_pass_vram_policy(const RenderPassJournal *journal, int px, int py, int pw, int ph, int vram_w, int vram_h,
                            int journal_allowed, int *x, int *y, int *w, int *h);
// Saves a rectangle of VRAM (row stride in pixels) into the next entry: its index, or -1.
int render_pass_journal_add(RenderPassJournal *journal, const uint16_t *vram, int stride, int x, int y, int w, int h);
// Writes every saved rectangle back, last first, and empties the journal (buffers stay).
void render_pass_journal_rollback(RenderPassJournal *journal, uint16_t *vram, int stride);
void render_pass_journal_free(RenderPassJournal *journal);
