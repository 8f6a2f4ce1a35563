// The debug command server's unit: the diagnostic state the runtime writes into and
// the hooks it calls (the server itself is never started in this system).
#pragma once
#include <cstdint>

#include "psx_cpu.h"

extern int g_ram_read_watch_active; // the bus reports 32-bit RAM reads while set

// Records the guest context as the core's debug_cpu_ptr; returns the guest cycle
// profiler's sample period (0: no profiler).
uint32_t debug_server_set_cpu(CPUState *cpu);
// Every address the dispatcher runs from the BIOS table.
void debug_server_trace_dispatch(uint32_t address);
// Register-window accesses.
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width);
// A 32-bit RAM read while the read watch is active.
void debug_server_trace_ram_read_watch(uint32_t address, uint32_t value);
// A dispatch target no code covers.
void psx_unknown_dispatch_record(uint32_t address, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
// The crash trace and run report ("psx_last_run_report.json").
// `origin` names the caller; `exception_record` may be null.
void psx_crash_trace_dump(const char *origin, const void *exception_record);
// The server's heartbeat at safe points (returns at once: the server is never started).
void debug_server_poll();
// An interrupt line raised by a device (recorded only while device tracing is armed).
void device_trace_note(uint32_t line, uint32_t source);
// The pause point of long interpreted runs (returns at once: the server is never started).
void debug_server_wait_if_paused();
