// Native overlay loader: the services interrupt delivery and the run loop call around
// natively compiled overlay code.
#pragma once
#include <cstdint>

// Native overlay call units in progress.
extern int g_call_unit_depth;

// Before every long jump into an exception delivery: ends a shadow run started at or
// before the delivery `epoch` and runs a pending escape callback.
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
// 1 while a thread switch must not happen now (a speculative shadow run is active).
int overlay_loader_shadow_native_thread_switch_bail();
// After a long jump into the run loop: ends any active shadow run.
void overlay_loader_shadow_scheduler_escape_fixup();
