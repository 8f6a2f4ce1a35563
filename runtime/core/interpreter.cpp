// Execution phase marker (the interpreter that owns it folds this in).
#include "runtime/core/interpreter.h"

int g_exec_phase = 0;

void dirty_ram_ld_delay_discard() {}
