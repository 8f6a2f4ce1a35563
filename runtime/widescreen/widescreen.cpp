// Widescreen presentation in its neutral form: off, so nothing is counted or decided.
#include "runtime/widescreen/widescreen.h"

void psx_ws_note_gte_project(int) {}

int gpu_ws_present_native_43() { return 0; }
