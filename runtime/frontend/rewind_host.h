// The host side of the rewind browser: while it is open the guest stays paused inside
// the VBlank callback, in a loop that reads the navigation inputs (keyboard, player 1's
// pad through its map, player 1's gamepad) and keeps presenting the last game frame with
// the panel sliding over it. The held-frame present is shared with the save-state
// menu's pause loop. Owns the loop's clock. Emulation thread only.
#pragma once

#include <cstdint>

// Runs while the browser is open; on leaving, the input guard keeps the buttons that
// closed it from the game until they are released.
void rewind_host_pause_loop();
// Presents the held frame with the notices and overlays (once per pass of a pause loop).
void rewind_pause_present();
// Reads the navigation inputs and hands them to the browser.
void rewind_poll_nav(double now_ms);

// The clock of the loop and the slide (monotonic milliseconds); tests give their own,
// null restores it.
void rewind_host_set_clock(uint64_t (*now_ms)());
uint64_t rewind_host_now_ms();
