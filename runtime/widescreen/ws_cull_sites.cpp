// Widescreen cull-site tables: owns the sorted address lists, the word-guarded tables,
// the screen-size immediates and the automatic-hook switches, and installs the
// interpreter's cull hooks while any of them is configured. Written by the program's
// entry before the guest runs; read on the emulation thread.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/hooks.h"
#include "runtime/core/memory.h"
#include "runtime/widescreen/ws_columns.h"
#include "runtime/widescreen/ws_cull.h"
#include "runtime/widescreen/ws_cull_internal.h"

namespace {

constexpr int kListCap = 256;

struct SiteList {
  uint32_t at[kListCap];
  int n = 0;
};

enum ListId {
  kBias, kSlti, kRange, kBiasLower, kSltiLower, kNegsub, kVxrange, kDepth, kPlaneNx, kXclipLoad, kBltz, kBgez,
  kBranchKeep, kClipEdge, kLists
};
const char *const kListKeys[kLists] = {
    "bias_sites",      "slti_sites",       "range_sites", "bias_lower_sites",   "slti_lower_sites",
    "negsub_sites",    "vxrange_sites",    "depth_sites", "plane_nx_sites",     "xclip_load_sites",
    "bltz_sites",      "bgez_sites",       "branch_keep_sites", "clip_edge_x_load_sites",
};

}  // namespace

WsCullTables g_ws_cull;

namespace {

SiteList s_lists[kLists];
// Backdrop x sites: the SH instructions storing a backdrop layer's screen x, in the order
// given (at most 16).
constexpr int kBackdropSiteCap = 16;
uint32_t s_backdrop_sites[kBackdropSiteCap];
int s_backdrop_site_n = 0;

int store_list(ListId id, const uint32_t *sites, int n) {
  SiteList &l = s_lists[id];
  l.n = 0;
  if (!sites || n < 0) n = 0;
  if (n > kListCap) {
    std::fprintf(stderr,
                 "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay vanilla in "
                 "interpreted code\n",
                 kListKeys[id], n, kListCap);
    n = kListCap;
  }
  for (int i = 0; i < n; i++) l.at[i] = sites[i] & 0x1FFFFFFF;
  std::sort(l.at, l.at + n);
  l.n = (int)(std::unique(l.at, l.at + n) - l.at);
  ws_cull_rearm();
  return l.n;
}

int in_list(ListId id, uint32_t pc) {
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

}  // namespace

// The interpreter passes its candidate instructions here only while something is
// configured; otherwise it keeps its fast paths.
void ws_cull_rearm() {
  if (!any_site()) return psx_hooks_set_cull(nullptr);
  const PsxCullHooks h = {ws_cull_alu, ws_cull_branch, ws_cull_load, ws_cull_store};
  psx_hooks_set_cull(&h);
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

int gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int bias_n, const uint32_t *slti, int slti_n,
                                   const uint32_t *range, int range_n) {
  store_list(kBias, bias, bias_n);
  store_list(kSlti, slti, slti_n);
  return store_list(kRange, range, range_n);
}
int gpu_ws_set_bias_lower_cull_sites(const uint32_t *s, int n) { return store_list(kBiasLower, s, n); }
int gpu_ws_set_slti_lower_cull_sites(const uint32_t *s, int n) { return store_list(kSltiLower, s, n); }
int gpu_ws_set_negsub_cull_sites(const uint32_t *s, int n) { return store_list(kNegsub, s, n); }
int gpu_ws_set_vxrange_cull_sites(const uint32_t *s, int n) { return store_list(kVxrange, s, n); }
int gpu_ws_set_depth_cull_sites(const uint32_t *s, int n) { return store_list(kDepth, s, n); }
int gpu_ws_set_plane_nx_sites(const uint32_t *s, int n) { return store_list(kPlaneNx, s, n); }
int gpu_ws_set_xclip_load_sites(const uint32_t *s, int n) { return store_list(kXclipLoad, s, n); }
int gpu_ws_set_branch_cull_sites(const uint32_t *bltz, int bltz_n, const uint32_t *bgez, int bgez_n,
                                 const uint32_t *keep, int keep_n) {
  store_list(kBltz, bltz, bltz_n);
  store_list(kBgez, bgez, bgez_n);
  return store_list(kBranchKeep, keep, keep_n);
}
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t *s, int n, int width) {
  g_ws_cull.clip_edge_width = width >= 1 && width <= 1024 ? width : 320;
  return store_list(kClipEdge, s, n);
}

int psx_ws_is_cull_bias_site(uint32_t pc) { return in_list(kBias, pc); }
int psx_ws_is_cull_bias_lower_site(uint32_t pc) { return in_list(kBiasLower, pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return in_list(kSlti, pc); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return in_list(kSltiLower, pc); }
int psx_ws_is_cull_negsub_site(uint32_t pc) { return in_list(kNegsub, pc); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { return in_list(kVxrange, pc); }
int psx_ws_is_cull_depth_site(uint32_t pc) { return in_list(kDepth, pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { return in_list(kRange, pc); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return in_list(kPlaneNx, pc); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return in_list(kXclipLoad, pc); }
int psx_ws_is_cull_bltz_site(uint32_t pc) { return in_list(kBltz, pc); }
int psx_ws_is_cull_bgez_site(uint32_t pc) { return in_list(kBgez, pc); }
int psx_ws_is_cull_branch_keep_site(uint32_t pc) { return in_list(kBranchKeep, pc); }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) { return in_list(kClipEdge, pc); }

void gpu_ws_set_cull_keep_sites(const WsCullKeepSite *sites, int n) {
  WsCullTables &t = g_ws_cull;
  t.keep_n = sites ? std::clamp(n, 0, kListCap) : 0;
  for (int i = 0; i < t.keep_n; i++) t.keep[i] = {sites[i].address & 0x1FFFFFFF, sites[i].expected, sites[i].result != 0};
  ws_cull_rearm();
}

void gpu_ws_set_cull_scale_sites(const WsCullScaleSite *sites, int n) {
  WsCullTables &t = g_ws_cull;
  t.scale_n = sites ? std::clamp(n, 0, kListCap) : 0;
  for (int i = 0; i < t.scale_n; i++) {
    t.scale[i] = sites[i];
    t.scale[i].address &= 0x1FFFFFFF;
  }
  ws_cull_rearm();
}

void gpu_ws_set_angle_sites(const WsWordSite *sites, int n) {
  WsCullTables &t = g_ws_cull;
  t.angle_n = sites ? std::clamp(n, 0, kListCap) : 0;
  for (int i = 0; i < t.angle_n; i++) t.angle[i] = {sites[i].address & 0x1FFFFFFF, sites[i].expected};
  t.stats.angle_calls = t.stats.angle_identity = 0;
  t.stats.angle_max_vanilla = t.stats.angle_max_widened = 0;
  ws_cull_rearm();
}

int gpu_ws_set_signed_x_bound_sites(const WsWordSite *sites, int n) {
  WsCullTables &t = g_ws_cull;
  t.signed_n = sites ? std::clamp(n, 0, kSignedCap) : 0;
  for (int i = 0; i < t.signed_n; i++) t.signed_x[i] = {sites[i].address & 0x1FFFFFFF, sites[i].expected};
  ws_cull_rearm();
  return t.signed_n;
}

void gpu_ws_set_masked_reject_sites(const WsMaskedRejectSite *sites, int n) {
  if (n > kListCap) {
    std::fprintf(stderr, "psxvarn: invalid masked reject site count %d\n", n);
    std::abort();
  }
  WsCullTables &t = g_ws_cull;
  t.masked_n = sites ? std::max(n, 0) : 0;
  for (int i = 0; i < t.masked_n; i++) {
    t.masked[i] = sites[i];
    t.masked[i].address &= 0x1FFFFFFF;
  }
  ws_cull_rearm();
}

bool ws_is_nclip_branch(uint32_t word) {
  const uint32_t op = word >> 26, rt = (word >> 16) & 31;
  return (op == 0x01 && rt <= 1) || ((op == 0x06 || op == 0x07) && rt == 0);
}

void psx_mod_set_native_wide_nclip_sites(const uint32_t *addresses, const uint32_t *words, int n) {
  WsCullTables &t = g_ws_cull;
  if (!addresses || n < 0) n = 0;
  bool valid = n <= kTableCap;
  for (int i = 0; i < n && valid; i++) valid = !words || !words[i] || ws_is_nclip_branch(words[i]);
  if (!valid) {
    std::fprintf(stderr, "psxvarn: invalid native-wide NCLIP site configuration (%d sites)\n", n);
    std::abort();
  }
  t.nclip_n = n;
  for (int i = 0; i < n; i++) t.nclip[i] = {addresses[i] & 0x1FFFFFFF, words ? words[i] : 0};
  std::fill(t.nclip_previous, t.nclip_previous + kTableCap, 0);
  t.nclip_rescues = 0;
  ws_cull_rearm();
}

const uint8_t *psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word) {
  WsCullTables &t = g_ws_cull;
  for (int i = 0; i < t.nclip_n; i++)
    if (t.nclip[i].address == (address & 0x1FFFFFFF) && t.nclip[i].expected == word) {
      t.nclip_previous[i] = 1;
      return t.nclip_previous;
    }
  std::fprintf(stderr, "psxvarn: native-wide NCLIP previous site 0x%08X (0x%08X) is not configured\n", address, word);
  std::abort();
}

uint64_t gpu_ws_native_wide_nclip_rescues() { return g_ws_cull.nclip_rescues; }

void gpu_ws_set_cull_imms(const uint32_t *width_imms, int width_n, const uint32_t *height_imms, int height_n) {
  WsCullTables &t = g_ws_cull;
  if (width_imms && width_n > 0) {
    t.w_imm_n = std::min(width_n, 8);
    for (int i = 0; i < t.w_imm_n; i++) t.w_imms[i] = width_imms[i];
  }
  if (height_imms && height_n > 0) {
    t.h_imm_n = std::min(height_n, 8);
    for (int i = 0; i < t.h_imm_n; i++) t.h_imms[i] = height_imms[i];
  }
}

void gpu_ws_set_auto_hooks(int cull, int backdrop) {
  g_ws_cull.auto_cull = cull != 0;
  g_ws_cull.auto_backdrop = backdrop != 0;
  ws_cull_rearm();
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
