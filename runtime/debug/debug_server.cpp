// Debug command server and its diagnostic recorders. Not built yet: the shared state
// exists and the hooks record nothing (no watch can be armed without the server).
#include "runtime/debug/debug_server.h"

#include "runtime/core/machine.h"

int g_ram_read_watch_active = 0;

uint32_t debug_server_set_cpu(CPUState *cpu) {
  debug_cpu_ptr = cpu;
  return 0;
}

void debug_server_trace_dispatch(uint32_t address) { (void)address; }

void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width) {
  (void)address;
  (void)value;
  (void)width;
}

void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width) {
  (void)address;
  (void)value;
  (void)width;
}

void debug_server_trace_ram_read_watch(uint32_t address, uint32_t value) {
  (void)address;
  (void)value;
}

void psx_unknown_dispatch_record(uint32_t address, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
  (void)address;
  (void)phys;
  (void)ra;
  (void)a0;
  (void)a1;
}

void psx_crash_trace_dump(const char *origin, const void *exception_record) {
  (void)origin;
  (void)exception_record;
}

void debug_server_poll() {}

void debug_server_wait_if_paused() {}

void device_trace_note(uint32_t line, uint32_t source) {
  (void)line;
  (void)source;
}
