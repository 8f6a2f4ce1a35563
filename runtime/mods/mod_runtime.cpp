// Mod runtime. No mod plan can be committed yet: a dispatch has nothing to apply.
#include "runtime/mods/mod_runtime.h"

void mod_runtime_on_dispatch(uint32_t address) { (void)address; }
