/* The control-flow program shared by the guest build and the host's expectations. */
#pragma once

#define CALLS_RESULTS 16

/* Fills results[] and returns how many it wrote. */
#ifdef __cplusplus
extern "C"
#endif
int calls_run(int *results);
