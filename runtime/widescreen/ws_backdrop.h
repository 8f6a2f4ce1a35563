// Backdrop handling: the backdrop value rewrites with their event ring, the per-primitive
// classification as backdrop, world or textured edge, the frame's backdrop phase, and the
// per-frame coverage judgement of a 2D picture drawn from textured rectangles.
#pragma once
#include <cstdint>

struct GpuWidescreenHooks;

// ---- configuration ----
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_nw_textured_edges(int on);
// Backdrop value margin: 0 none, -2 adaptive, another negative value the limits, else pixels.
void gpu_ws_set_backdrop_margin(int mode);
int gpu_ws_backdrop_margin();
void gpu_ws_set_adaptive_backdrop_preload();
void psx_mod_set_adaptive_backdrop_preload(int preload);

// ---- value hooks (the interpreter's automatic recognition, backdrop x sites) ----
// A backdrop's screen x widened with the picture: stretched about the viewport's centre by
// (W + 2 offset) / W in native wide, by xnum / xden in projection mode; else unchanged.
int32_t psx_ws_backdrop_x(int16_t x);
int32_t psx_ws_backdrop_value(int32_t value, int upper, int32_t extent);
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int32_t extent, int32_t input, int32_t result, int32_t count,
                               int32_t camera, int32_t count_byte, uint32_t base, uint32_t list);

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
void gpu_ws_set_dbg_gate(int mode, uint32_t lo, uint32_t hi, uint32_t clut);
struct WsDbgGate {
  int mode;
  uint32_t lo, hi, clut;
  uint32_t matched, matched_tagged;  // in the last presented frame
};
void gpu_ws_get_dbg_gate(WsDbgGate *out);
// Once per presented frame: latches and clears the gate's counters; the tagged count.
uint32_t psx_ws_dbg_gate_frame_snapshot();
// The current frame's lowest and highest classified packet address (0, 0 before any).
void gpu_ws_backdrop_sources(uint32_t *lo, uint32_t *hi);
// Each value at least 0 is stored: stretch on, its percentage, the renderer's geometric
// tolerance, and whether the layer's classification decides (else that geometric test).
void gpu_ws_set_backdrop_stretch(int on, int pct, int thresh, int phase_mode);

// The backdrop slots of the GPU's widescreen hook record; every state cleared (GPU reset).
void ws_backdrop_fill_hooks(GpuWidescreenHooks *h);
void ws_backdrop_reset();
