/* The one sample BIOS call the game makes beyond the base set: FlushCache, after the
   panel overlay's code arrives in RAM. */
#include "psx_bios_stub.h"

        .text
        BIOS_CALL bios_flush_cache, BIOS_VECTOR_A0, 0x44
