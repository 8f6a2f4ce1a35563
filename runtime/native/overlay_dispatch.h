// Native overlay dispatch: the report generated code makes of a bad native entry.
#pragma once
#include <cstdint>

#include "psx_dispatch.h"

// Set by psx_native_bad_entry; read by the overlay loader after running a module.
extern int g_native_bad_entry;
extern uint32_t g_native_bad_entry_owner, g_native_bad_entry_address;
extern uint64_t g_native_bad_entry_count;
