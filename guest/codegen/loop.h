/* The CPU-bound loop shared by the guest build and the host's expectation. */
#pragma once

#define LOOP_TABLE 256

/* Runs `rounds` passes over table[LOOP_TABLE] and returns the final state. */
#ifdef __cplusplus
extern "C"
#endif
unsigned loop_run(unsigned *table, int rounds);
