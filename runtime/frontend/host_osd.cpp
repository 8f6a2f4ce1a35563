// On-screen notice state and the host volume.
#include "runtime/frontend/host_osd.h"

#include "runtime/platform/host_clock.h"

namespace {

struct Timed {
  std::string text;
  uint64_t expire_ms = 0;
  bool active = false;
};

Timed s_msg;
std::string s_status_msg;
int s_vol_pct = 100;
uint64_t s_vol_expire_ms = 0;
bool s_vol_active = false;
int s_volume = 100;

int clamp_pct(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

}  // namespace

void host_osd_push(const char *text, int duration_ms) {
  if (!text || !*text) return;
  s_msg.text = std::string(text).substr(0, 63);
  s_msg.expire_ms = psx_host_mono_ms() + (uint64_t)(duration_ms > 0 ? duration_ms : 2000);
  s_msg.active = true;
}

std::string host_osd_notice() {
  if (s_msg.active && psx_host_mono_ms() >= s_msg.expire_ms) s_msg.active = false;
  return s_msg.active ? s_msg.text : std::string();
}

void host_osd_set_status(const char *text) { s_status_msg = text ? std::string(text).substr(0, 63) : std::string(); }

void host_osd_show_volume(int percent, int duration_ms) {
  s_vol_pct = clamp_pct(percent);
  s_vol_expire_ms = psx_host_mono_ms() + (uint64_t)(duration_ms > 0 ? duration_ms : 2000);
  s_vol_active = true;
}

int host_osd_volume_image(const uint32_t **pixels, int *width, int *height) {
  if (s_vol_active && psx_host_mono_ms() >= s_vol_expire_ms) s_vol_active = false;
  // The gauge's picture is drawn by the presentation, not built yet.
  *pixels = nullptr;
  *width = *height = 0;
  return s_vol_active ? 1 : 0;
}

int host_volume_get() { return s_volume; }

void host_volume_set(int percent) { s_volume = clamp_pct(percent); }

int host_volume_adjust(int delta) {
  s_volume = clamp_pct(s_volume + delta);
  host_osd_show_volume(s_volume, 2000);
  return s_volume;
}
