// What the debug commands need of the frontend, filled into the debug library's host
// record once the window and the pause stack exist.
#pragma once

// Installs the frontend's debug host hooks (the pause stack, the window size, the display
// aspect, the menu host's state, the orderly quit, the present counters).
void frontend_debug_hooks_install();
