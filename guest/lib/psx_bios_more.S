/* Callers' stubs of the sample BIOS's calls beyond the base ones psx_bios.S has. */
#include "psx_bios_stub.h"

        .text
        BIOS_CALLS_MORE(BIOS_STUB)
