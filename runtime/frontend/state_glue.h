// The frontend's side of save states, rewind and the self-check: their notices on screen,
// the presentation state reset after a load, and the enabled mod plugins told of it.
#pragma once

// Installs the frontend's record in the state library (session set-up).
void state_glue_install();
