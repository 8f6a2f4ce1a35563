// What the GTE hands to precision tracking: the precision timeline (a generation that
// drops every cached precise value at once) with its speculative windows, the replay
// sandbox in which the GTE leaves no trace, the precise hand-off and projection record of
// each projected vertex, the geometry-correction cache of precise positions by screen
// pixel with its render-pass checkpoints, NCLIP's precise culling, frame-generation
// sources and the MVMVA record for precise geometry.
#pragma once
#include <cstdint>
#include "psx_cpu.h"
#include "runtime/core/gte_state.h"

// MVMVA operands and results as precise geometry takes them.
struct GteMvmvaRecord {
  int32_t mx, v, cv, shift;
  int16_t matrix[9];
  int16_t vector[3];
  int64_t translation[3];  // T * 0x1000; zero when cv = 3
  int32_t mac[3];
  int32_t ir[3];
  uint32_t flag;
};

// One vertex of RTPS/RTPT after its screen position is known.
struct GteRtpVertex {
  int64_t i, h1, j;          // unshifted sums (after the pose)
  int shift;                 // sf * 12
  uint32_t command;
  int32_t mac1, mac2;
  int32_t ir1, ir2;
  uint32_t sz3;
  uint32_t hs;               // effective H
  int32_t ofx, ofy;
  uint32_t ratio_num, ratio_den;  // horizontal ratio applied to IR1*q
  int64_t x, y;              // screen values, 16 fractional bits, offsets included
  uint32_t sxy2;
  bool override_active;
};

// True while a replay sandbox is open: the GTE then leaves no trace outside its registers.
bool gte_replay_sandbox_open();
// True while a sandbox or a speculative window is open: no precise sign, no cache.
bool gte_precision_quiet();
// Opens the sandbox (precise geometry suppressed): 1, or 0 when one is already open.
int gte_replay_side_effects_begin();
void gte_replay_side_effects_end();
// Speculative work: precise geometry suppressed, cache lookups answer none, and a
// timeline invalidation waits for the outermost end.
void gte_precision_speculative_begin();
void gte_precision_speculative_end();
// Invalidates every cached precise value (state loads).
void gte_precision_timeline_invalidate();
// The timeline's generation (never 0).
uint32_t gte_precision_generation();
// Render-pass checkpoints of the cache and of precise geometry: every begin is followed
// by a rollback, which puts back each entry changed since the outermost begin (or, when
// that could not be logged, invalidates the whole timeline).
void gte_precision_checkpoint_begin();
void gte_precision_checkpoint_rollback();
// SWC2 notice: the guest word at `address` now holds GTE data register `reg`.
void gte_precision_store_word(uint32_t address, uint32_t reg);
// Precise hand-off and geometry-correction recording of one projected vertex.
void gte_precision_rtp_vertex(const GteRtpVertex &vertex);
// NCLIP: precise culling and sign bookkeeping; returns the MAC0 to store.
int32_t gte_precision_nclip(const PSXVarn::GTE::GTEState &s, int32_t native);
// After NCLIP stored `mac0`: the precise sign of this NCLIP while the widescreen layer
// asks for precise NCLIP (the previous one kept beside it), with its statistics.
void gte_nclip_note(const PSXVarn::GTE::GTEState &s, int32_t mac0);
// Forgets both precise signs (the timeline's invalidation).
void gte_nclip_invalidate();
// The precise sign of the last (previous) NCLIP when its native result was `native` and
// a vertex was clamped at the horizontal screen limit: 1 with -1, 0 or 1 in *sign; else 0.
int gte_nclip_native_wide_sign(int32_t native, int32_t *sign);
int gte_nclip_native_wide_previous_sign(int32_t native, int32_t *sign);
// Exact sign replacement (native modules): the sign of `native`, or the last precise sign
// when it was made for that result; counted under `site`.
void gte_nclip_exact_set_enabled(int on);
int gte_nclip_exact_enabled();
int32_t gte_nclip_exact_sign(int32_t native, uint32_t site);
// One entry of the per-function and per-call-site NCLIP tables (256 each). `third`
// counts native edge coordinates in the function table, fallbacks in the site table.
struct GteNclipStat {
  uint32_t key, count, disagreements, third, last_frame;
};
void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements);
// The used entries in table order, at most `capacity`; returns how many.
int gte_nclip_func_stats(GteNclipStat *out, int capacity);
int gte_nclip_site_stats(GteNclipStat *out, int capacity);
// Clears both tables (not the three counters).
void gte_nclip_stats_reset();
// Frame-generation sources of the vertices RTPS/RTPT just projected.
void gte_precision_rtp_sources(const CPUState *cpu, const PSXVarn::GTE::GTEState &s, uint32_t command);

// A frame-generation source record: source hash, source key, view-space position and
// projection distance of one vertex.
struct GteFgSource {
  uint32_t key;
  uint32_t site;
  int32_t x, y, z;
  uint32_t h;
};

// Whether geometry correction is on; switching it drops every precise value and asks
// whether precise geometry must run (the answer: whether it is active).
int gte_geometry_correction_enabled();
int gte_geometry_correction_set(int on);
// The precise 16.16 screen position (OFX/OFY included) of the vertex that last projected
// to the whole position `sxy` (y in the high half) in this generation: 1 with it, 0 when
// none, stale, ambiguous (two vertices met there) or asked inside a speculative window.
// The probe counts nothing.
int gte_geometry_correction_lookup(uint32_t sxy, int32_t *x, int32_t *y);
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t *x, int32_t *y);
void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *stale, uint32_t *ambiguous);
// The precise value recorded for the guest word at `address` holding `word`: 16.16 screen
// x and y and the depth (any pointer may be null); 0 when there is none.
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *z);
// Frame-generation source map on/off, and the lookup of up to two sources for a screen
// position `sxy` (y in the high half); returns the number of records written.
int gte_fg_source_enabled();
void gte_fg_source_set(int on);
int gte_fg_source_lookup(uint32_t sxy, GteFgSource out[2]);
