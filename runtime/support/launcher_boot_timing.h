// Boot-timing marks: how long start-up took to reach each named point, on standard error
// when "PSX_LAUNCHER_BOOT_TIMING" is on. The program entry, the launcher's window and its
// frame loop mark their own steps.
#pragma once

// Prints "[boot-timing] +%7.1f ms  total %7.1f ms  %s" with the time since the previous
// and the first mark and the label ("?" when null or empty); nothing while the switch
// is off.
void launcher_boot_timing_mark(const char *label);
