// The diagnostics' start-up: the debug hook record and the stamp sources it installs.
#include "runtime/debug/debug_install.h"

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/debug/card_trace.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_recorders.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/device_trace.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/parity_trace.h"
#include "runtime/support/diag_stamp.h"

// The machine reset reads the diagnostics' switches again.
static void read_switches() {
  fntrace_read_switches();
  diag_read_switch();
}

// The core's fail-fast stop writes the report before its fatal halt.
static void crash_trace_dump(const char *origin, const void *) { psx_crash_trace_dump(origin, nullptr); }

// The hook record and the stamp sources start zeroed, so an entry not assigned below is null. The
// switches are read directly once as well as through the hook, so their settings are in place
// before any machine reset runs.
void debug_install() {
  PsxDebugHooks hooks = {};
  hooks.read_switches = read_switches;
  hooks.fntrace_record = fntrace_record;
  hooks.trace_ram_read_watch = debug_server_trace_ram_read_watch;
  hooks.unknown_dispatch_record = debug_unknown_dispatch_record;
  hooks.device_trace_note = device_trace_note;
  hooks.parity_trace_record = parity_trace_record;
  hooks.parity_trace_note_write = parity_trace_note_write;
  hooks.card_data_writes_check = card_data_writes_check;
  hooks.write_trace_note = handle_watch_write_trace_note;
  hooks.card_read_summary_record = card_read_summary_record;
  hooks.card_data_writes_arm = card_data_writes_arm;
  hooks.crash_trace_dump = crash_trace_dump;
  hooks.poll = debug_server_poll;
  hooks.wait_if_paused = debug_server_wait_if_paused;
  psx_hooks_set_debug(&hooks);
  read_switches();  // the machine reset reads them again

  // The sources are addresses of live variables, not their current values.
  PsxDiagSources sources = {};
  sources.cycle = &psx_cycle_count;
  sources.batch = &g_psx_cyc_batch;
  sources.frame = psx_machine_frame_slot();
  sources.store_pc = &g_debug_last_store_pc;
  sources.function = memory_current_function_slot();
  sources.istat = &i_stat;
  sources.imask = &i_mask;
  sources.interpreting = dirty_ram_interp_active_flag();
  diag_set_sources(&sources);
  // Gives the store watch its first setting, from whatever the traces report as armed at this
  // point.
  debug_store_watch_refresh();
}

// The result is worked out only when this is called, so code that arms, freezes or disarms one of
// the three traces must call it afterwards. The conditions are joined: disarming the card bytes
// while the write trace is still armed leaves the watch on, and it goes off only when all three
// report nothing.
void debug_store_watch_refresh() {
  memory_set_store_watch(parity_trace_stores_watched() || card_data_writes_armed() || handle_watch_write_trace_armed());
}
