// The widescreen view of a 2D game's scroll: the view camera (how far the wide picture
// may reveal past each side before the scroll's ends), the host background records that
// carry their own view, and the view the GPU path hands the renderer for each primitive.
#pragma once
#include <cstdint>

// Left reveal, right reveal, shift, left padding, right padding.
struct WsView {
  int32_t left, right, shift, pad_left, pad_right;
};

// ---- configuration (the program's entry, from [widescreen] and [widescreen.bg2d]) ----
// Guest addresses of the camera x and the scroll minimum and maximum (halfwords) and of
// the camera's active byte; the view follows the camera only when all four are set.
void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active);
// 1 when a camera address is set (the cull margin then doubles).
int ws_view_camera_set();
// 1 when packets hand their views to the renderer: native wide with a display at most
// 384 wide (a host record's shift and paddings then apply).
int ws_view_applies();
// 1 when the view follows the camera this frame: all four addresses and ws_view_applies.
int ws_view_camera_applies();
// Base 32-byte aligned and size at least 32, else the arena is off.
void ws_view_bg2d_set_host_arena(uint32_t base, uint32_t size);
// A plugin's arena (the same rules; 1 when taken), used instead of the configured one;
// refused values, (0, 0) among them, give the configured one back. The session's set-up
// clears it before plugins are activated (psx_mod_set_widescreen_host_arena).
int ws_view_set_mod_arena(uint32_t base, uint32_t size);
int ws_bg2d_host_arena();
// The magic a host background record carries 24 bytes past its command word (low 31
// bits); kWsHostRecordMagic + 1 marks a record whose x shift is a signed halfword.
constexpr uint32_t kWsHostRecordMagic = 0x42473244;

// ---- the view ----
// The camera's view this frame (see ws_view_current for when it is used).
WsView ws_view_sample();
// The camera's view when it applies, else both reveals the native-wide offset (0 when
// not native wide) and no shift or padding.
WsView ws_view_current();
// Layer `index`'s view: the current view, unless the layer is active and independent
// (its bit in the mask of the last layer begin): then a layer narrower than the wide
// picture (with a host arena) is centred with equal padding, and one that fills it
// reveals nothing past either of its ends.
WsView ws_bg2d_layer_view(uint32_t index);
// The engine's layer brackets: a begin records where the layer's packets start and its
// view this frame (layers 0-7, native wide, a display at most 384 wide), an end where
// they stop. Layer 0's begin bumps the host generation.
void ws_view_bg2d_begin_layer(uint32_t index, uint32_t packet_start, uint32_t independent_mask);
void ws_view_bg2d_end_layer(uint32_t index, uint32_t packet_end);
// The view recorded for a layer this frame or the last: 1 and *out, else 0 and the
// current view.
int ws_view_bg2d_get(uint32_t layer, WsView *out);
uint64_t ws_bg2d_host_generation();
// The engine's stage start: with [widescreen] clear_reveal in native-wide mode, once a
// frame, the margins cleared so far count as void (the next drawing into a line band
// clears them again) and, without a host arena, every known frame buffer's margins are
// cleared.
void psx_ws_vxq6_bg_stage_init();
// The record start when the current packet is a host background packet, else 0.
uint32_t ws_bg2d_host_packet();
// The view of the current packet: a host background record's own, else (the camera
// applying) the view of the layer whose packets hold it, else the current view.
void ws_view_packet(WsView *view);

// ---- the GPU path ----
// Per packet, with an arena or a camera configured: clears the margins of a displayed
// frame buffer once per frame and line band, then hands the packet's view to the renderer.
void ws_view_gate(uint32_t opcode);
// 1 when ws_view_gate acts at all: an arena or a camera configured.
int ws_view_gate_wanted();
// The margin-clear record and the layers' brackets forgotten (GPU reset).
void ws_view_reset();
// The layers' brackets as the engine's hooks recorded them (packet range, frame, view;
// valid once recorded) and the independent-layer mask, for the frame history of a saved
// state; set puts a checked copy back.
constexpr int kWsViewLayers = 8;
struct WsLayerBracket {
  uint32_t start, end, frame;
  bool valid;
  WsView view;
};
uint32_t ws_view_brackets(WsLayerBracket out[kWsViewLayers]);
void ws_view_set_brackets(uint32_t independent, const WsLayerBracket in[kWsViewLayers]);
