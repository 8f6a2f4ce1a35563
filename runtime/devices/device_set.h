// The console's standard device set, registered in the core's device table.
#pragma once

// Empties the table and registers the serial port, CD-ROM, DMA, root counters, MDEC, GPU
// and SPU in that order: the order the scheduler advances them in and the machine reset
// resets them in.
void psx_device_set_install();
