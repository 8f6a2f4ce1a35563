// The state library's registration with the core and the disc tray.
#pragma once

// Installs the state library's record of the core's state hooks (the one-shot capture at
// the game's start, the save-state, self-check and rewind polls) and what the disc tray asks of
// online play. The program entry calls it at start-up.
void state_install();
