// Backdrop handling: the backdrop value rewrites with their event ring, the per-primitive
// classification as backdrop, world or textured edge, the frame's backdrop phase, and the
// per-frame coverage judgement of a 2D picture drawn from textured rectangles.
#pragma once
#include <cstdint>

struct GpuWidescreenHooks;
struct CPUState;

// ---- configuration ----
void ws_backdrop_set_nw_phase(int on);
void ws_backdrop_set_nw_textured_edges(int on);
// Backdrop value margin: 0 none, -2 adaptive, another negative value the limits, else pixels.
void ws_backdrop_set_margin(int mode);
int ws_backdrop_margin_mode();
void ws_backdrop_set_adaptive_preload();
// Nonzero: the adaptive margin; 0: none (each session starts without).
void psx_mod_set_adaptive_backdrop_preload(int preload);

// ---- value hooks (the interpreter's automatic recognition, backdrop x sites) ----
// A backdrop's screen x widened with the picture: stretched about the viewport's centre by
// (W + 2 offset) / W in native wide, by xnum / xden in projection mode; else unchanged.
int32_t psx_ws_backdrop_x(int16_t x);
int32_t psx_ws_backdrop_value(int32_t value, int upper, int32_t extent);
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int32_t extent, int32_t input, int32_t result, int32_t count,
                               int32_t camera, int32_t count_byte, uint32_t base, uint32_t list);

// ---- automatic recognition of the game's backdrop arithmetic ----
// 1 while the automatic backdrop hooks are on and the picture is native wide.
int psx_ws_backdrop_preload();
// Backward data flow over a scanned code window `w` of `n` words, from index i down to
// `lower`, each followed step costing one unit of `budget`: the constant `reg` holds (1 and
// *value), and whether `reg` derives from the scratchpad camera value.
int psx_ws_bd_constant(const uint32_t *w, int n, int i, int lower, uint32_t reg, int budget, uint32_t *value);
int psx_ws_bd_camera(const uint32_t *w, int n, int i, int lower, uint32_t reg, int budget);
// One bound of a recognised backdrop extent: kind 1 lower, 2 upper, `param` the extent.
struct WsBackdropSite {
  uint32_t address;
  int kind;
  int32_t param;
};
// The bounds in a window whose first word is at physical address w0 (out: room for 32).
int ws_backdrop_scan(const uint32_t *w, int n, uint32_t w0, WsBackdropSite *out);
// The verdict for an instruction address (kind, *param), cached per address.
int ws_backdrop_classify(uint32_t pc, int32_t *param);
// The interpreter's ADDI/ADDIU/ADDU/OR result at a recognised bound: 1 and the widened
// value in *out (the event noted with the game's context), else 0.
int ws_backdrop_rewrite(const CPUState *cpu, uint32_t pc, uint32_t result, uint32_t *out);
// Whether the value hook is being called by the recognition (then it notes no event); clears it.
int ws_backdrop_take_interp_flag();
// The source range of the recognised backdrop's packets (0, 0 before any).
void ws_backdrop_range(uint32_t *lo, uint32_t *hi);
void ws_backdrop_scan_reset();

struct WsBackdropEvent {
  uint32_t frame, pc;
  int32_t input, result;
  uint32_t base, list;
  int32_t kind, extent, count, camera, count_byte;
};
// Events logged so far and the one of sequence number `seq` (valid for the newest 512).
uint32_t ws_backdrop_ring_seq();
const WsBackdropEvent &ws_backdrop_ring_at(uint32_t seq);

// ---- GPU side ----
// 0 world, 1 backdrop, 2 textured edge.
int psx_ws_prim_in_backdrop();
// Per drawing command: the phase, the coverage record and the census.
void ws_backdrop_packet_gate(uint32_t opcode);

struct WsBackdropVerdict {
  int32_t fresh;  // a confirmed verdict under 7 frames old
  uint32_t frame, rects, verdict_frame;
  int32_t centre_covered, verdict, min_x, max_x, offset, centre_pct, left_pct, right_pct;
  uint64_t evaluations, verdicts;
};
void ws_backdrop_verdict(WsBackdropVerdict *out);
// A confirmed verdict that is the latest and at most 6 frames old: show the frame at 4:3.
int ws_backdrop_verdict_fresh();
// Polygons beyond the 4:3 screen's edges by more than 24 pixels in the previous frame.
uint32_t ws_overhang_prev();
uint32_t ws_last_3d_stamp();

// ---- debug match gate and backdrop stretch settings (debug commands) ----
// Mode 0 off; 1 packet address in [lo, hi] (used when lo < hi); 2 textured with palette
// `clut`; 3 textured with texture page `clut` & 0x1FF; 4 tagged; 5 textured, not tagged;
// 6 textured; 7 everything; 8 untextured. A match is backdrop, anything else world.
void ws_backdrop_set_dbg_gate(int mode, uint32_t lo, uint32_t hi, uint32_t clut);
struct WsDbgGate {
  int mode;
  uint32_t lo, hi, clut;
  uint32_t matched, matched_tagged;  // in the last presented frame
};
void ws_backdrop_get_dbg_gate(WsDbgGate *out);
// Once per presented frame: latches and clears the gate's counters; the tagged count.
uint32_t psx_ws_dbg_gate_frame_snapshot();
// The current frame's lowest and highest classified packet address (0, 0 before any).
void ws_backdrop_sources(uint32_t *lo, uint32_t *hi);
// Each value at least 0 is stored: stretch on, its percentage, the renderer's geometric
// tolerance, and whether the layer's classification decides (else that geometric test).
void ws_backdrop_set_stretch(int on, int pct, int thresh, int phase_mode);

// The backdrop slots of the GPU's widescreen hook record; every state cleared (GPU reset).
void ws_backdrop_fill_hooks(GpuWidescreenHooks *h);
// The packet gate's slot refilled after a switch it depends on changed (the mode, the
// census, a view arena or camera): filled only while one of them is on.
void ws_backdrop_rearm_gate();
void ws_backdrop_reset();
// Render-pass checkpoints: the frame's phase, coverage record, verdict and overhang count
// copied aside and back (the switches, the event ring and the counters stay as they are).
void ws_backdrop_checkpoint_save();
void ws_backdrop_checkpoint_restore();
