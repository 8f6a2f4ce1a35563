// The state library's registration with the core: its safe-point hooks.
#pragma once

// Installs the state library's record of the core's state hooks (the one-shot capture at
// the game's start, the save-state and rewind polls). The program entry calls it at start-up.
void state_install();
