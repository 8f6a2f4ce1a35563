// The Start-button diagnostics: with "PSX_START_BISECT" or "PSX_START_CONSUMER" on, the
// Start bit of every pad sample is traced on its way into the serial port, one line per
// sample (bisect) or per change (consumer), on standard error. Owns the line counters and
// the per-slot last states. Emulation thread only.
#pragma once
#include <cstdint>

int psx_start_bisect_enabled();
int psx_start_consumer_enabled();
// While the consumer trace is on: 1, 2, 3 ... on successive calls (the frame number of a
// run without online play); 0 while off.
uint32_t psx_start_consumer_offline_frame();
// One line for the Start bit applied to a serial-port slot (0 or 1), when it changed or
// the frame did.
void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons);
// One line per call while the bisect trace is on; the stage values are written "na" when
// negative, else 0/1.
void psx_start_bisect_log(const char *path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim);
// Tests: the counters and last states cleared, the announcements due again.
void psx_start_trace_reset();
