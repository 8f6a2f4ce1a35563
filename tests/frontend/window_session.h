// Ending a windowed game session a test started: the session's window and presentation,
// the core's hold on the test's CPU state, SDL, and the window and pacing settings the
// test may have changed, back to the program's defaults.
#pragma once

void end_window_session();
