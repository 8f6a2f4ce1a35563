// The CD-ROM drive's settings from the game's configuration: its read-ahead routes and
// its disc speed. The program entry applies them once at start-up.
#pragma once

namespace PSXVarnV4 {
struct RuntimeConfig;
}

// Registers every [[runtime.warm_cd_routes]] route (after cdrom_init, which removes
// routes), and sets the speed the game gets once it starts from `disc_speed` ("instant",
// "4x", "2x", else console speed) with the instant rate when `instant_max_per_frame` is
// given. Each route and a speed other than the console's is reported on standard output.
void cdrom_apply_runtime_config(const PSXVarnV4::RuntimeConfig &rc);
// The divisor a `disc_speed` text stands for: 0 "instant", 4 "4x", 2 "2x", else 1.
int cdrom_speed_divisor_from_text(const char *text);
