// Projection capture and replay: owns the GTE command hook (unset: no session).
#include "runtime/widescreen/projection_capture.h"

int (*g_psx_projection_command)(CPUState *cpu, uint32_t command) = nullptr;
