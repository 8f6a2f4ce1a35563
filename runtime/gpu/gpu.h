// GPU model: GP0/GP1 ports, GPUSTAT, GPUREAD, VRAM, display state and the VBlank tick.
#pragma once
#include <cstdint>

void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
uint32_t gpu_read_gpuread();
uint32_t gpu_read_gpustat();
void gpu_set_gp0_source(uint32_t address);
void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t count);
void gpu_ws_begin_linked_list();
void gpu_ws_end_linked_list();
void gpu_ws_restore_linked_list_rank(int rank);

// Video timing (NTSC at start), changed only by psx_video_timing_set_pal.
extern uint32_t g_psx_vblank_cycles;
extern uint32_t g_psx_hblank_cycles;
extern uint32_t g_psx_lines_per_frame;
int psx_video_timing_set_pal(int pal);
int psx_video_timing_is_pal();
