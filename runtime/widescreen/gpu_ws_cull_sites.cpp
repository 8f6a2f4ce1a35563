// The configuration's setters of the widescreen cull-site tables (ws_cull_sites.cpp owns
// the tables and answers the rewrites' look-ups). Called by the program's entry before
// the guest runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/widescreen/ws_cull.h"
#include "runtime/widescreen/ws_cull_internal.h"

// Fetched once: the setters run at start-up and from plugins, the tables never move.
static WsCullTables &s_cull = ws_cull_tables();

// Passes each address list to ws_cull_store_list under its own kind and returns the range list's
// result; those of the first two lists are dropped. The setters that take one plain address list
// use the same path. Those whose sites carry more than an address fill the shared tables directly
// and call ws_cull_rearm once entries and count are both in place.
int gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int bias_n, const uint32_t *slti, int slti_n,
                                   const uint32_t *range, int range_n) {
  ws_cull_store_list(kCullBias, bias, bias_n);
  ws_cull_store_list(kCullSlti, slti, slti_n);
  return ws_cull_store_list(kCullRange, range, range_n);
}
int gpu_ws_set_bias_lower_cull_sites(const uint32_t *s, int n) { return ws_cull_store_list(kCullBiasLower, s, n); }
int gpu_ws_set_slti_lower_cull_sites(const uint32_t *s, int n) { return ws_cull_store_list(kCullSltiLower, s, n); }
int gpu_ws_set_negsub_cull_sites(const uint32_t *s, int n) { return ws_cull_store_list(kCullNegsub, s, n); }
int gpu_ws_set_vxrange_cull_sites(const uint32_t *s, int n) { return ws_cull_store_list(kCullVxrange, s, n); }
int gpu_ws_set_depth_cull_sites(const uint32_t *s, int n) { return ws_cull_store_list(kCullDepth, s, n); }
int gpu_ws_set_plane_nx_sites(const uint32_t *s, int n) { return ws_cull_store_list(kCullPlaneNx, s, n); }
int gpu_ws_set_xclip_load_sites(const uint32_t *s, int n) { return ws_cull_store_list(kCullXclipLoad, s, n); }
// Stores three lists, but the returned value speaks for the keep list alone.
int gpu_ws_set_branch_cull_sites(const uint32_t *bltz, int bltz_n, const uint32_t *bgez, int bgez_n,
                                 const uint32_t *keep, int keep_n) {
  ws_cull_store_list(kCullBltz, bltz, bltz_n);
  ws_cull_store_list(kCullBgez, bgez, bgez_n);
  return ws_cull_store_list(kCullBranchKeep, keep, keep_n);
}
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t *s, int n, int width) {
  // A width outside 1..1024 becomes 320, so both 0 and 2000 give 320. It is set before the list is
  // stored.
  s_cull.clip_edge_width = width >= 1 && width <= 1024 ? width : 320;
  return ws_cull_store_list(kCullClipEdge, s, n);
}

// Replaces the whole table: a null list or a negative count empties it, and entries past kTableCap
// are dropped without a message. Addresses lose their segment bits, so a look-up must mask its
// address the same way. The result is reduced to zero or nonzero.
void gpu_ws_set_cull_keep_sites(const WsCullKeepSite *sites, int n) {
  WsCullTables &t = s_cull;
  t.keep_n = sites ? std::clamp(n, 0, kTableCap) : 0;
  for (int i = 0; i < t.keep_n; i++) t.keep[i] = {sites[i].address & 0x1FFFFFFF, sites[i].expected, sites[i].result != 0};
  ws_cull_rearm();
}

// Copies each record whole and then masks the address in the copy, leaving the caller's array as
// it was.
void gpu_ws_set_cull_scale_sites(const WsCullScaleSite *sites, int n) {
  WsCullTables &t = s_cull;
  t.scale_n = sites ? std::clamp(n, 0, kTableCap) : 0;
  for (int i = 0; i < t.scale_n; i++) {
    t.scale[i] = sites[i];
    t.scale[i].address &= 0x1FFFFFFF;
  }
  ws_cull_rearm();
}

void gpu_ws_set_angle_sites(const WsWordSite *sites, int n) {
  WsCullTables &t = s_cull;
  t.angle_n = sites ? std::clamp(n, 0, kTableCap) : 0;
  for (int i = 0; i < t.angle_n; i++) t.angle[i] = {sites[i].address & 0x1FFFFFFF, sites[i].expected};
  // The counters and maxima start again with the new list, so they do not mix calls made under two
  // configurations.
  t.stats.angle_calls = t.stats.angle_identity = 0;
  t.stats.angle_max_vanilla = t.stats.angle_max_widened = 0;
  ws_cull_rearm();
}

// Returns the number of sites kept, which is how a caller learns that its list was cut at
// kSignedCap.
int gpu_ws_set_signed_x_bound_sites(const WsWordSite *sites, int n) {
  WsCullTables &t = s_cull;
  t.signed_n = sites ? std::clamp(n, 0, kSignedCap) : 0;
  for (int i = 0; i < t.signed_n; i++) t.signed_x[i] = {sites[i].address & 0x1FFFFFFF, sites[i].expected};
  ws_cull_rearm();
  return t.signed_n;
}

void gpu_ws_set_masked_reject_sites(const WsMaskedRejectSite *sites, int n) {
  // Too many sites end the program here instead of being cut off as in the setters above. The
  // count is tested before the pointer, so a null list with such a count aborts too, and nothing
  // has been stored by then.
  if (n > kTableCap) {
    std::fprintf(stderr, "psxvarn: invalid masked reject site count %d\n", n);
    std::abort();
  }
  WsCullTables &t = s_cull;
  t.masked_n = sites ? std::max(n, 0) : 0;
  for (int i = 0; i < t.masked_n; i++) {
    t.masked[i] = sites[i];
    t.masked[i].address &= 0x1FFFFFFF;
  }
  ws_cull_rearm();
}

// Counts since the native-wide NCLIP sites were last set; psx_mod_set_native_wide_nclip_sites
// zeroes it.
uint64_t gpu_ws_native_wide_nclip_rescues() { return s_cull.nclip_rescues; }

// Each list is replaced on its own and holds at most 8 values. A null or empty list keeps the
// earlier values, so passing no entries does not clear them.
void gpu_ws_set_cull_imms(const uint32_t *width_imms, int width_n, const uint32_t *height_imms, int height_n) {
  WsCullTables &t = s_cull;
  if (width_imms && width_n > 0) {
    t.w_imm_n = std::min(width_n, 8);
    for (int i = 0; i < t.w_imm_n; i++) t.w_imms[i] = width_imms[i];
  }
  if (height_imms && height_n > 0) {
    t.h_imm_n = std::min(height_n, 8);
    for (int i = 0; i < t.h_imm_n; i++) t.h_imms[i] = height_imms[i];
  }
  ws_cull_rearm();  // the automatic recognition looks for these: its sites are asked again
}

void gpu_ws_set_auto_hooks(int cull, int backdrop) {
  s_cull.auto_cull = cull != 0;
  s_cull.auto_backdrop = backdrop != 0;
  ws_cull_rearm();
}

// Finds a site whichever segment the caller's address is in: 0xA0012340 is searched as 0x00012340
// and reported as 0x80012340. A miss returns 0 and leaves the record untouched, and a null record
// returns 0 without a search.
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, WsAspectConeSiteDebug *out) {
  const WsCullTables &t = s_cull;
  address &= 0x1FFFFFFF;
  for (int i = 0; out && i < t.cone_n; i++) {
    if (t.cone[i].site.address != address) continue;
    out->address = address | 0x80000000u;
    out->site = t.cone[i].site;
    std::memcpy(out->counters, t.cone[i].counters, sizeof out->counters);
    return 1;
  }
  return 0;
}
