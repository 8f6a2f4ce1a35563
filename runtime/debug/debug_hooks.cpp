// Diagnostic state shared by the runtime and the debug tools.
#include "runtime/debug/debug_hooks.h"

uint64_t s_frame_count = 0;
