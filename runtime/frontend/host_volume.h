// The host volume: the percentage (0..100) every sample handed to the host device is
// scaled by. Emulation thread.
#pragma once

int host_volume_get();
// Sets the volume, limited to 0..100.
void host_volume_set(int percent);
