// The debug commands over the mod runtime's own records: the launch-timing ring.
#pragma once

// `host_launch_timings`: the newest `count` (1 to 256, default 256) timed start-up
// phases, oldest first, with the ring's capacity, total and overwritten counts.
void handle_host_launch_timings(int id, const char *line);
