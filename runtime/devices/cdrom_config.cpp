// The drive's settings from game.toml's runtime record: read-ahead routes and disc speed.
#include "runtime/devices/cdrom_config.h"

#include <cstring>

#include "runtime/config/runtime_config.h"
#include "runtime/devices/cdrom.h"
#include "runtime/support/log.h"

int cdrom_speed_divisor_from_text(const char *text) {
  if (!text) return 1;
  if (!std::strcmp(text, "instant")) return 0;
  if (!std::strcmp(text, "4x")) return 4;
  if (!std::strcmp(text, "2x")) return 2;
  return 1;
}

void cdrom_apply_runtime_config(const PSXVarnV4::RuntimeConfig &rc) {
  for (const PSXVarnV4::RuntimeConfig::WarmCdRoute &r : rc.warm_cd_routes) {
    if (!cdrom_register_warm_route((int32_t)r.arm_lba, r.lbas.data(), (uint32_t)r.lbas.size(), r.instant_max_per_frame))
      continue;
    psx_log("warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", (int)r.arm_lba, r.lbas.size(),
            r.instant_max_per_frame);
  }
  const int speed = cdrom_speed_divisor_from_text(rc.has_disc_speed ? rc.disc_speed.c_str() : nullptr);
  cdrom_set_game_speed(speed);
  if (rc.has_instant_max_per_frame && rc.instant_max_per_frame >= 1) cdrom_set_instant_rate(rc.instant_max_per_frame);
  if (speed != 1)
    psx_log("disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", speed, cdrom_get_instant_rate());
}
