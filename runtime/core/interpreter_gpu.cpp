// Execution phase marker (the interpreter that owns it folds this in).
#include "runtime/core/interpreter_gpu.h"

int g_exec_phase = 0;
