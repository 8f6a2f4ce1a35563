// Projection capture and replay: the GTE command hook it installs while a session
// captures or replays. No session exists yet, so the hook stays unset.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Called before RTPS and RTPT when set; may rewrite RT and TR in gte_ctrl, and a
// non-zero answer asks the GTE to restore control registers 0-7 after the command.
extern int (*g_psx_projection_command)(CPUState *cpu, uint32_t command);
