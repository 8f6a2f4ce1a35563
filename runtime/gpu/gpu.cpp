// GPU model (not modelled yet: accepts and drops commands; NTSC timing).
#include "runtime/gpu/gpu.h"

uint32_t g_psx_vblank_cycles = 564480;
uint32_t g_psx_hblank_cycles = 2146;
uint32_t g_psx_lines_per_frame = 263;
static int s_pal = 0;

void gpu_write_gp0(uint32_t word) { (void)word; }
void gpu_write_gp1(uint32_t word) { (void)word; }
uint32_t gpu_read_gpuread() { return 0; }
uint32_t gpu_read_gpustat() { return 0x14802000; }
void gpu_set_gp0_source(uint32_t address) { (void)address; }
void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t count) {
  (void)address;
  (void)count;
}
void gpu_ws_begin_linked_list() {}
void gpu_ws_end_linked_list() {}
void gpu_ws_restore_linked_list_rank(int rank) { (void)rank; }

int psx_video_timing_set_pal(int pal) {
  (void)pal;
  return 0;
}
int psx_video_timing_is_pal() { return s_pal; }
