// Text translation in neutral form: no translation loaded, no hook at any address.
#include "runtime/content/text_xlate.h"

void text_xlate_on_dispatch(CPUState *cpu, uint32_t address) { (void)cpu, (void)address; }
