// Rewind: a history of recent whole-machine snapshots kept in memory, taken every few
// frames at the core's safe resume points, each with a 128 x 96 picture. The player
// opens the browser, steps through the pictures and picks one; the machine returns to
// that moment and every newer snapshot is dropped. Emulation thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

// The browser's state, which the overlay animates and draws.
struct RewindBrowser {
  int open;
  float slide;           // 0..1: how far the panel is shown
  int anim_dir;          // +1 opening, -1 closing, 0 still
  double anim_start_ms;  // 0: starts at the next tick
  int panel_valid;
  int prev[4];     // left, right, accept, cancel as last seen
  int repeat_dir;  // -1, 0, +1
  double next_repeat_ms;
};

void psx_rewind_set_enabled(int enabled);
void psx_rewind_set_depth(int depth);
void psx_rewind_set_interval(int interval);
void psx_rewind_configure(uint32_t bios, uint32_t entry);
void psx_rewind_shutdown();
int psx_rewind_discard_history();
int psx_rewind_enabled();
int psx_rewind_snap_count();
int psx_rewind_is_open();
int psx_rewind_title_blocked();
void psx_rewind_set_title_blocked(int blocked);
void psx_rewind_note_frame();
void psx_rewind_poll(CPUState *cpu, uint32_t hint);
int psx_rewind_toggle();
void psx_rewind_nav_held(int left, int right, int accept, int cancel, double now_ms);
void psx_rewind_move(int delta);
int psx_rewind_accept();
int psx_rewind_cancel();

// For the overlay and diagnostics: the effective interval, FMV interval and depth, the
// selected entry, the tick and picture of entry i (oldest first), the browser.
uint32_t psx_rewind_interval();
uint32_t psx_rewind_fmv_interval();
uint32_t psx_rewind_depth();
int psx_rewind_selected();
uint32_t psx_rewind_tick_at(int i);
const uint32_t *psx_rewind_thumb_at(int i);
RewindBrowser *psx_rewind_browser();
// Snaps a value to the nearest member of its set (ties to the smaller).
int psx_rewind_snap_depth(int depth);
int psx_rewind_snap_interval(int interval);
