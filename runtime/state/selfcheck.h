// The determinism self-check: every so often it snapshots the machine at a safe point,
// records a span of frames (each frame's pad input and per-part digests after it), then
// restores the snapshot and replays the span several times with the recorded input,
// comparing the digests frame by frame. It reports the first divergence with the parts
// that differ, and a PASS or FAIL line per window. It can drive the game with seeded
// button mashing and inject a fault to show a difference is caught. Emulation thread.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

// Once per session after the processor context is ready; off unless PSX_RB_SELFCHECK.
void psx_selfcheck_init(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc);
int psx_selfcheck_enabled();
// Recording and replaying (audio muted, presentation treats frames as re-simulated).
int psx_selfcheck_resim_active();
// Live host input is ignored.
int psx_selfcheck_input_locked();
// The self-check supplies the pads: the frontend skips its input sampling.
int psx_selfcheck_replay_input();
int psx_selfcheck_defer_present();
// Pad sampling reports each sample it applies (ports 0..7).
void psx_selfcheck_note_pad(uint32_t port, uint16_t buttons, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3,
                            uint8_t type);
// 1 and the mash's button word to apply instead of host input, while mashing.
int psx_selfcheck_mash_override(uint16_t *buttons);
// Once per VBlank after input.
void psx_selfcheck_finish_frame(int hold);
// At the core's safe points.
int psx_selfcheck_poll(CPUState *ctx, uint32_t pc);
// Right after presentation: a load waiting for it (does not return when it loads).
void psx_selfcheck_flush_load();
// Turns the self-check off and frees its snapshot (end of session, tests).
void psx_selfcheck_shutdown();
// Windows passed and failed so far.
uint32_t psx_selfcheck_windows_passed();
uint32_t psx_selfcheck_windows_failed();
