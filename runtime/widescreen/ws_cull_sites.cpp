// Widescreen cull-site tables: owns the sorted address lists, the word-guarded tables,
// the screen-size immediates and the automatic-hook switches (the configuration's
// setters are gpu_ws_cull_sites.cpp), answers the rewrites' site look-ups, and installs
// the interpreter's cull hooks while any of them is configured. Written by the program's
// entry before the guest runs; read on the emulation thread.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/hooks.h"
#include "runtime/core/memory.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_internal.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_columns.h"
#include "runtime/widescreen/ws_cull.h"
#include "runtime/widescreen/ws_cull_internal.h"

namespace {

struct SiteList {
  uint32_t at[kTableCap];
  int n = 0;
};

const char *const kListKeys[kCullLists] = {
    "bias_sites",      "slti_sites",       "range_sites", "bias_lower_sites",   "slti_lower_sites",
    "negsub_sites",    "vxrange_sites",    "depth_sites", "plane_nx_sites",     "xclip_load_sites",
    "bltz_sites",      "bgez_sites",       "branch_keep_sites", "clip_edge_x_load_sites",
};

}  // namespace

WsCullTables g_ws_cull;
WsCullTables &ws_cull_tables() { return g_ws_cull; }

namespace {

SiteList s_lists[kCullLists];
// Backdrop x sites: the SH instructions storing a backdrop layer's screen x, in the order
// given (at most 16).
constexpr int kBackdropSiteCap = 16;
uint32_t s_backdrop_sites[kBackdropSiteCap];
int s_backdrop_site_n = 0;

int in_list(WsCullList id, uint32_t pc) {
  const SiteList &l = s_lists[id];
  pc &= 0x1FFFFFFF;
  const uint32_t *p = std::lower_bound(l.at, l.at + l.n, pc);
  return p != l.at + l.n && *p == pc;
}

bool any_site() {
  for (const SiteList &l : s_lists)
    if (l.n) return true;
  if (s_backdrop_site_n || ws_bg2d_sites_configured()) return true;
  const WsCullTables &t = g_ws_cull;
  return t.keep_n || t.scale_n || t.angle_n || t.signed_n || t.masked_n || t.cone_n || t.nclip_n || t.auto_cull || t.auto_backdrop;
}

// Every address the lists and tables name, sorted, and a bit for each one's low twelve
// word-address bits: a clear bit rules an instruction out at once, else one search
// answers (ws_cull_site_at). Built again with the hooks.
constexpr int kSiteAddressCap = 7 + kWidthSites + kCullLists * kTableCap + kBackdropSiteCap + 6 * kTableCap + kSignedCap;
uint32_t s_site_addresses[kSiteAddressCap];
int s_site_address_n = 0;
uint64_t s_site_filter[64];

uint32_t filter_bit(uint32_t phys) { return (phys >> 2) & 4095; }
void site_add(uint32_t phys) { s_site_addresses[s_site_address_n++] = phys; }

template <typename Entry>
void sites_add(const Entry *entries, int n, uint32_t Entry::*address) {
  for (int i = 0; i < n; i++) site_add(entries[i].*address);
}

void sites_build() {
  const WsCullTables &t = g_ws_cull;
  const WsState &ws = widescreen_state();
  const WsBg2dSites &b = ws_bg2d_sites();
  s_site_address_n = 0;
  for (uint32_t a : {b.count, b.startcol, b.startx, b.stream_left, b.stream_right, b.bufbase, b.cap})
    if (a) site_add(a);
  for (int i = 0; i < ws.width_site_count; i++) site_add(ws.width_sites[i]);
  for (const SiteList &l : s_lists)
    for (int i = 0; i < l.n; i++) site_add(l.at[i]);
  for (int i = 0; i < s_backdrop_site_n; i++) site_add(s_backdrop_sites[i]);
  sites_add(t.keep, t.keep_n, &WsKeepEntry::address);
  sites_add(t.scale, t.scale_n, &WsCullScaleSite::address);
  sites_add(t.angle, t.angle_n, &WsWordSite::address);
  sites_add(t.signed_x, t.signed_n, &WsWordSite::address);
  sites_add(t.masked, t.masked_n, &WsMaskedRejectSite::address);
  sites_add(t.nclip, t.nclip_n, &WsNclipSite::address);
  for (int i = 0; i < t.cone_n; i++) site_add(t.cone[i].site.address);
  uint32_t *const first = s_site_addresses, *last = first + s_site_address_n;
  std::sort(first, last);
  s_site_address_n = (int)(std::unique(first, last) - first);
  std::fill(std::begin(s_site_filter), std::end(s_site_filter), 0ull);
  for (int i = 0; i < s_site_address_n; i++)
    s_site_filter[filter_bit(first[i]) >> 6] |= 1ull << (filter_bit(first[i]) & 63);
}

bool named_site(uint32_t phys) {
  return (s_site_filter[filter_bit(phys) >> 6] >> (filter_bit(phys) & 63) & 1) &&
         std::binary_search(s_site_addresses, s_site_addresses + s_site_address_n, phys);
}

}  // namespace

int ws_cull_store_list(WsCullList id, const uint32_t *sites, int n) {
  SiteList &l = s_lists[id];
  l.n = 0;
  if (!sites || n < 0) n = 0;
  if (n > kTableCap) {
    std::fprintf(stderr,
                 "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay vanilla in "
                 "interpreted code\n",
                 kListKeys[id], n, kTableCap);
    n = kTableCap;
  }
  for (int i = 0; i < n; i++) l.at[i] = sites[i] & 0x1FFFFFFF;
  std::sort(l.at, l.at + n);
  l.n = (int)(std::unique(l.at, l.at + n) - l.at);
  ws_cull_rearm();
  return l.n;
}

// The interpreter passes its candidate instructions here only while something is
// configured; otherwise it keeps its fast paths.
void ws_cull_rearm() {
  sites_build();
  if (!any_site()) return psx_hooks_set_cull(nullptr);
  const PsxCullHooks h = {ws_cull_alu, ws_cull_branch, ws_cull_load, ws_cull_store, ws_cull_site_at};
  psx_hooks_set_cull(&h);
}

// Every rule the hooks apply is keyed by the instruction's address, but the automatic
// recognition's, which looks at the words around it: asked for each instruction of every
// block the engine builds and by each hook call, so most are ruled out by the filter.
int ws_cull_site_at(uint32_t pc, uint32_t word) {
  const WsCullTables &t = g_ws_cull;
  const uint32_t phys = pc & 0x1FFFFFFF, op = word >> 26, fn = word & 63, rt = (word >> 16) & 31;
  if (named_site(phys)) return 1;
  if (t.auto_cull && (op == 0x0A || op == 0x0B) && psx_ws_is_cull_w_imm(word & 0xFFFF) && ws_cull_site(pc)) return 1;
  if (t.auto_cull && op == 0x01 && rt == 0 && ws_cull_bltz_site(pc)) return 1;
  int32_t param = 0;
  // The automatic backdrop rewrites only in native-wide mode (gpu_ws_configure installs
  // the hooks again when the mode changes).
  return t.auto_backdrop && widescreen_state().mode == 2 && (op == 0x08 || op == 0x09 || (op == 0 && (fn == 0x21 || fn == 0x25))) &&
         phys < memory_get_ram_bytes() && ws_backdrop_classify(pc, &param) != 0;
}

int psx_ws_set_backdrop_sites(const uint32_t *sites, int n) {
  if (!sites || n < 0) n = 0;
  if (n > kBackdropSiteCap) {
    std::fprintf(stderr, "[widescreen.backdrop] x_sites: %d sites exceed the cap of %d; the rest stay vanilla\n", n,
                 kBackdropSiteCap);
    n = kBackdropSiteCap;
  }
  for (int i = 0; i < n; i++) s_backdrop_sites[i] = sites[i] & 0x1FFFFFFF;
  s_backdrop_site_n = n;
  ws_cull_rearm();
  return n;
}

int psx_ws_is_backdrop_site(uint32_t pc) {
  pc &= 0x1FFFFFFF;
  for (int i = 0; i < s_backdrop_site_n; i++)
    if (s_backdrop_sites[i] == pc) return 1;
  return 0;
}

bool ws_word_matches(uint32_t address, uint32_t expected) {
  uint32_t word = 0;
  return psx_peek_word(address & ~3u, &word) && word == expected;
}

int psx_ws_is_cull_bias_site(uint32_t pc) { return in_list(kCullBias, pc); }
int psx_ws_is_cull_bias_lower_site(uint32_t pc) { return in_list(kCullBiasLower, pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return in_list(kCullSlti, pc); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return in_list(kCullSltiLower, pc); }
int psx_ws_is_cull_negsub_site(uint32_t pc) { return in_list(kCullNegsub, pc); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { return in_list(kCullVxrange, pc); }
int psx_ws_is_cull_depth_site(uint32_t pc) { return in_list(kCullDepth, pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { return in_list(kCullRange, pc); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return in_list(kCullPlaneNx, pc); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return in_list(kCullXclipLoad, pc); }
int psx_ws_is_cull_bltz_site(uint32_t pc) { return in_list(kCullBltz, pc); }
int psx_ws_is_cull_bgez_site(uint32_t pc) { return in_list(kCullBgez, pc); }
int psx_ws_is_cull_branch_keep_site(uint32_t pc) { return in_list(kCullBranchKeep, pc); }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) { return in_list(kCullClipEdge, pc); }

bool ws_is_nclip_branch(uint32_t word) {
  const uint32_t op = word >> 26, rt = (word >> 16) & 31;
  return (op == 0x01 && rt <= 1) || ((op == 0x06 || op == 0x07) && rt == 0);
}

int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word) {
  const WsCullTables &t = g_ws_cull;
  pc &= 0x1FFFFFFF;
  for (int i = 0; i < t.signed_n; i++)
    if (t.signed_x[i].address == pc && t.signed_x[i].expected == word) return 1;
  return 0;
}

int psx_ws_is_cull_w_imm(uint32_t imm) {
  const WsCullTables &t = g_ws_cull;
  for (int i = 0; i < t.w_imm_n; i++)
    if (t.w_imms[i] == imm) return 1;
  return 0;
}

int psx_ws_auto_cull_on() { return g_ws_cull.auto_cull; }
int psx_ws_clip_edge_width() { return g_ws_cull.clip_edge_width; }
