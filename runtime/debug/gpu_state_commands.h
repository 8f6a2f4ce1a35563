// The GPU state command (display, drawing environment, GP0 counters, widescreen state).
#pragma once

void handle_gpu_state(int id, const char *line);
