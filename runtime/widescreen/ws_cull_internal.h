// The cull-site tables as the rewrites read them (the widescreen layer's own files only).
#pragma once
#include <cstdint>

#include "runtime/widescreen/ws_cull.h"

constexpr int kSignedCap = 64;
constexpr int kTableCap = 256;

struct WsKeepEntry {
  uint32_t address, expected;
  int32_t result;
};

struct WsConeEntry {
  WsAspectConeSite site;
  uint64_t counters[8];
};

struct WsNclipSite {
  uint32_t address, expected;  // expected 0: the NCLIP branch that stands there
};

struct WsCullTables {
  WsKeepEntry keep[kTableCap];
  int keep_n = 0;
  WsCullScaleSite scale[kTableCap];
  int scale_n = 0;
  WsWordSite angle[kTableCap];
  int angle_n = 0;
  WsWordSite signed_x[kSignedCap];
  int signed_n = 0;
  WsMaskedRejectSite masked[kTableCap];
  int masked_n = 0;
  WsConeEntry cone[kTableCap];
  int cone_n = 0;
  WsAspectCone cone_shared{};
  WsNclipSite nclip[kTableCap];
  uint8_t nclip_previous[kTableCap] = {};
  int nclip_n = 0;
  uint64_t nclip_rescues = 0;
  uint32_t w_imms[8] = {320, 321};
  int w_imm_n = 2;
  uint32_t h_imms[8] = {224, 241};
  int h_imm_n = 2;
  int auto_cull = 0, auto_backdrop = 0;
  int clip_edge_width = 320;
  WsCullStats stats{};
};
extern WsCullTables g_ws_cull;
// The same tables for the layer's setter and plugin files, which reach them through
// their owner.
WsCullTables &ws_cull_tables();

// The sorted address lists of the cull rewrites.
enum WsCullList {
  kCullBias, kCullSlti, kCullRange, kCullBiasLower, kCullSltiLower, kCullNegsub, kCullVxrange, kCullDepth, kCullPlaneNx, kCullXclipLoad, kCullBltz, kCullBgez,
  kCullBranchKeep, kCullClipEdge, kCullLists
};
// Keeps a list's sites (sorted, without duplicates, at most kTableCap) and re-arms the
// hooks: how many are kept.
int ws_cull_store_list(WsCullList id, const uint32_t *sites, int n);

// BLTZ/BGEZ (REGIMM rt 0 or 1) or BLEZ/BGTZ (rt 0): the branches an NCLIP site may be.
bool ws_is_nclip_branch(uint32_t word);
// The guest word at a site equals the one the configuration expects.
bool ws_word_matches(uint32_t address, uint32_t expected);
// Installs or removes the interpreter's cull hooks after a table changed.
void ws_cull_rearm();
// The interpreter's per-instruction rules (the core's cull hooks).
uint32_t ws_cull_alu(const CPUState *cpu, uint32_t pc, uint32_t word, uint32_t result);
int ws_cull_branch(uint32_t pc, uint32_t word, uint32_t rs, int taken);
uint32_t ws_cull_load(uint32_t pc, uint32_t word, uint32_t value);
uint32_t ws_cull_store(uint32_t pc, uint32_t word, uint32_t value);
// Whether the four above may change what `word` at `pc` leaves (PsxCullHooks::site): a
// configured site's address, or what the automatic recognition takes for one there.
int ws_cull_site_at(uint32_t pc, uint32_t word);
