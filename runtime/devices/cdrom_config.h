// The CD-ROM drive's read-ahead routes from the game's configuration, registered once at
// start-up by the program entry.
#pragma once
#include <vector>

#include "runtime/config/runtime_config.h"

// Registers every [[runtime.warm_cd_routes]] route (after cdrom_init, which removes the
// routes) and reports each on standard output; a route the drive refuses is skipped.
void cdrom_register_config_routes(const std::vector<PSXVarnV4::RuntimeConfig::WarmCdRoute> &routes);
