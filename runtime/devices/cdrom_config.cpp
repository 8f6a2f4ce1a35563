// The drive's read-ahead routes from game.toml's runtime record.
#include "runtime/devices/cdrom_config.h"

#include "runtime/devices/cdrom.h"
#include "runtime/support/log.h"

// Offers the routes to the drive in list order, which decides ties between routes that start
// alike, and logs the accepted ones; a refusal, such as an empty list, is passed over without a
// message.
void cdrom_register_config_routes(const std::vector<PSXVarnV4::RuntimeConfig::WarmCdRoute> &routes) {
  for (const PSXVarnV4::RuntimeConfig::WarmCdRoute &r : routes) {
    if (!cdrom_register_warm_route((int32_t)r.arm_lba, r.lbas.data(), (uint32_t)r.lbas.size(), r.instant_max_per_frame))
      continue;
    psx_log("warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", (int)r.arm_lba, r.lbas.size(),
            r.instant_max_per_frame);
  }
}
