// Widescreen cull sites: the game's instructions that cull against the 4:3 screen, named
// by the game configuration (sorted address lists and word-guarded tables) or found by
// their screen-size immediates, and the value rewrites that widen them by the margin
// while widescreen is active. The interpreter reaches them through the core's cull hooks.
#pragma once
#include <cstdint>

struct CPUState;

// ---- site tables (the program's entry, once) ----
// Each list: addresses compared as 29-bit physical addresses, sorted, duplicates merged,
// at most 256 (more are reported and dropped). Setters return the stored count.
int gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int bias_n, const uint32_t *slti, int slti_n,
                                   const uint32_t *range, int range_n);
int gpu_ws_set_bias_lower_cull_sites(const uint32_t *sites, int n);
int gpu_ws_set_slti_lower_cull_sites(const uint32_t *sites, int n);
int gpu_ws_set_negsub_cull_sites(const uint32_t *sites, int n);
int gpu_ws_set_vxrange_cull_sites(const uint32_t *sites, int n);
int gpu_ws_set_depth_cull_sites(const uint32_t *sites, int n);
int gpu_ws_set_plane_nx_sites(const uint32_t *sites, int n);
int gpu_ws_set_xclip_load_sites(const uint32_t *sites, int n);
int gpu_ws_set_branch_cull_sites(const uint32_t *bltz, int bltz_n, const uint32_t *bgez, int bgez_n,
                                 const uint32_t *keep, int keep_n);
// `width` 1..1024, 0 meaning 320.
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t *sites, int n, int width);

struct WsCullKeepSite {
  uint32_t address, expected;
  int32_t result;  // the forced compare result, 0 or 1
};
struct WsCullScaleSite {
  uint32_t address, expected;
  int32_t operand;      // 0 rs, 1 rt
  int32_t half_extent;  // 1..1024
};
struct WsWordSite {
  uint32_t address, expected;
};
struct WsMaskedRejectSite {
  uint32_t address, expected, mask;
};
void gpu_ws_set_cull_keep_sites(const WsCullKeepSite *sites, int n);
void gpu_ws_set_cull_scale_sites(const WsCullScaleSite *sites, int n);
// Also zeroes the angle statistics.
void gpu_ws_set_angle_sites(const WsWordSite *sites, int n);
int gpu_ws_set_signed_x_bound_sites(const WsWordSite *sites, int n);
// More than 256 is fatal.
void gpu_ws_set_masked_reject_sites(const WsMaskedRejectSite *sites, int n);

struct WsAspectConeSite {
  uint32_t address, expected;
  int32_t cosine_q10;  // 1..1023
  uint8_t object_reg, x_reg, y_reg, z_reg;
  uint8_t queue_check;
};
struct WsAspectCone {
  uint32_t forward_addr;         // three signed halfwords, Q12
  uint32_t type_offset;          // of the object's type byte
  int32_t hysteresis_pixels;     // 0..256
  int32_t queue_reserve;         // 0..256
  uint32_t queue_counters[3];    // halfword counters, 0 = none
  int32_t queue_capacities[3];   // 1..32767
  uint32_t queue_type_masks[3];  // sets of object types
};
// Also resets the cone's statistics and object memory.
void gpu_ws_set_aspect_cone(const WsAspectConeSite *sites, int n, const WsAspectCone &shared);
// One configured cone site: its address (bit 31 set), its fields and its counters (calls,
// identity at 4:3, vanilla keep, visible keep, guard keep, hysteresis keep, outside
// reject, queue reject).
struct WsAspectConeSiteDebug {
  uint32_t address;
  WsAspectConeSite site;
  uint64_t counters[8];
};
// 1 and the record when the 29-bit address is a configured site and out is not null.
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, WsAspectConeSiteDebug *out);

// NCLIP branch sites: BLTZ/BGEZ/BLEZ/BGTZ words whose outcome the precise sign of the last
// NCLIP decides while the margin is positive and precise NCLIP is on. A word of 0 stands
// for the NCLIP branch found there (game.toml names such sites by address alone). Any
// other word that is not such a branch, or more than 256 sites, stops the program.
// Resets the rescue count.
void psx_mod_set_native_wide_nclip_sites(const uint32_t *addresses, const uint32_t *words, int n);
// Marks a configured site as testing the NCLIP before the last one; returns the flags
// (one per site, in configured order). An unknown pair stops the program.
const uint8_t *psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word);
// Branch outcomes the precise sign changed.
uint64_t gpu_ws_native_wide_nclip_rescues();

// Backdrop x sites ([widescreen.backdrop] x_sites): SH instructions that store a backdrop
// layer's screen x; the interpreter stores psx_ws_backdrop_x of the value instead. At most
// 16 (the rest are reported and left alone); answers the count kept.
int psx_ws_set_backdrop_sites(const uint32_t *sites, int n);
int psx_ws_is_backdrop_site(uint32_t pc);

// Up to 8 each; an empty list keeps the previous one (defaults 320, 321 and 224, 241).
void gpu_ws_set_cull_imms(const uint32_t *width_imms, int width_n, const uint32_t *height_imms, int height_n);
void gpu_ws_set_auto_hooks(int cull, int backdrop);

// ---- site predicates ----
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_bias_lower_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_cull_bltz_site(uint32_t pc);
int psx_ws_is_cull_bgez_site(uint32_t pc);
int psx_ws_is_cull_branch_keep_site(uint32_t pc);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word);
int psx_ws_is_cull_w_imm(uint32_t imm);
int psx_ws_auto_cull_on();
int psx_ws_clip_edge_width();

// ---- value rewrites (the identity while the margin is not positive) ----
uint32_t psx_ws_cull_bgez(uint32_t v);
uint32_t psx_ws_cull_bltz(uint32_t v);
uint32_t psx_ws_cull_bltz_hi(uint32_t v);
uint32_t psx_ws_cull_lui_hi(uint32_t imm16);
uint32_t psx_ws_cull_slti(uint32_t v, uint32_t limit);
uint32_t psx_ws_cull_slti_lower(uint32_t v, uint32_t word);
uint32_t psx_ws_cull_sltiu(uint32_t v, uint32_t limit);
uint32_t psx_ws_cull_sltu_band(uint32_t v, uint32_t limit);
uint32_t psx_ws_cull_vxrange(uint32_t v, uint32_t word);
int32_t psx_ws_screen_x_bound(int32_t v);
int32_t psx_ws_player_x_bound(int32_t v);
int32_t psx_ws_clip_edge_x(int32_t v, int32_t width);
int32_t psx_ws_xclip_bound(int32_t v);
uint32_t psx_ws_masked_reject(uint32_t flag, uint32_t mask);
uint32_t psx_ws_cull_keep_result(uint32_t result, uint32_t forced);
int32_t psx_ws_cull_scale(int32_t v, int32_t half_extent);
int32_t psx_ws_depth_bound(int32_t v);
int32_t psx_ws_plane_nx(int32_t v);
int32_t psx_ws_widen_angle_q12(int32_t a, int32_t margin);
int32_t psx_ws_angle_widen(int32_t a);
// The cone decision (1 = cull) for the object at (x, y, z) from the viewer.
// Whether the branch at (pc, word) on `value` is taken, given the interpreter's outcome.
uint32_t psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t value, uint32_t taken);
uint32_t psx_ws_aspect_cone_result(uint32_t pc, uint32_t result, uint32_t object, int32_t x, int32_t y, int32_t z);
int psx_ws_aspect_cone_contains(int32_t x, int32_t y, int32_t z, const int16_t forward[3], int32_t cosine_q10,
                                int32_t widening);

// ---- site wrappers: 1 on a match, with the new result in *out (null: just ask) ----
uint32_t psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t value, uint32_t current);
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t result, uint32_t *out);
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t *out);
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t *out);
int psx_ws_aspect_cone_site(const CPUState *cpu, uint32_t pc, uint32_t word, uint32_t result, uint32_t *out);
uint32_t ws_clip_edge_load(uint32_t pc, uint32_t v);

// ---- automatic recognition of screen-cull code ----
int psx_ws_func_has_screen_cull(const uint32_t *words, int n);
int psx_ws_cull_bltz_at(const uint32_t *words, int n, int i);
int ws_cull_site(uint32_t pc);
int ws_cull_bltz_site(uint32_t pc);

// Offers the margin and the value rewrites in the native modules' table of core services.
void ws_cull_offer_native_services();

// Statistics of the angle widening and the aspect cone (the widescreen snapshot).
struct WsCullStats {
  uint64_t angle_calls, angle_identity;
  int32_t angle_max_vanilla, angle_max_widened;
  uint64_t cone[8];  // calls, identity, vanilla keep, visible keep, guard keep, hysteresis keep, outside, queue
  uint32_t queue_highwater[3];
};
void ws_cull_stats(WsCullStats *out);
