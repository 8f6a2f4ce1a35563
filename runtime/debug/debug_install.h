// The diagnostics' start-up: the program entry calls debug_install() once, before the
// guest runs; tests call it when they need the recorders.
#pragma once

// Fills the core's debug hook record (function trace, parity, device and memory-card
// traces, RAM read watch, unknown dispatches, the crash report of a fail-fast stop, the
// debug server's poll at safe points) and points the diagnostic stamps at the
// core's guest time, frame, store PC, function, interrupt registers and interpreter.
void debug_install();
// Arms the core's store watch exactly while a trace needs to see guest stores (the
// parity trace armed and not frozen, or a memory-card byte armed).
void debug_store_watch_refresh();
