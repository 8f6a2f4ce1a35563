/* Guest entry of the control-flow program. */
#include "calls.h"

int results[CALLS_RESULTS];

int main(void) { return calls_run(results); }
