// The store filter table (see store_filters.h).
#include "runtime/config/store_filters.h"

const PsxStoreFilter kPsxStoreFilters[kPsxStoreFilterCount] = {
    // The SCPH-1001 kernel's exception stub clearing the first words of RAM.
    {0x00000F00u, 0x0, 0xF, 0x10A00},
    // Word 0 cleared by the title's code and by BIOS ROM code, whatever the image.
    {0x80012434u, 0x0, 0x0, kPsxStoreFilterAnyImage},
    {0x800125ACu, 0x0, 0x0, kPsxStoreFilterAnyImage},
    {0xBFC04E90u, 0x0, 0x0, kPsxStoreFilterAnyImage},
    {0xBFC04EF0u, 0x0, 0x0, kPsxStoreFilterAnyImage},
    {0xBFC05164u, 0x0, 0x0, kPsxStoreFilterAnyImage},
    {0xBFC0D634u, 0x0, 0x0, kPsxStoreFilterAnyImage},
    // Word 0 cleared by SCPH-1001 kernel code copied into RAM.
    {0x80056EB4u, 0x0, 0x0, 0x3EEB4},
    {0x800585E4u, 0x0, 0x0, 0x405E4},
    {0x80058788u, 0x0, 0x0, 0x40788},
    {0x80059C50u, 0x0, 0x0, 0x41C50},
};
