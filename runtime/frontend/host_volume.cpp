// The host volume the audio output scales by (full until the user lowers it).
#include "runtime/frontend/host_volume.h"

static int s_host_volume = 100;

int host_volume_get() { return s_host_volume; }

void host_volume_set(int percent) { s_host_volume = percent < 0 ? 0 : (percent > 100 ? 100 : percent); }
