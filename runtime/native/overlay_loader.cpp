// Native overlay loader. Not built yet: no module is ever loaded, so no call unit or
// shadow run is ever active.
#include "runtime/native/overlay_loader.h"

int g_call_unit_depth = 0;

void overlay_loader_shadow_escape_fixup(uint64_t epoch) { (void)epoch; }

int overlay_loader_shadow_native_thread_switch_bail() { return 0; }

void overlay_loader_shadow_scheduler_escape_fixup() {}
