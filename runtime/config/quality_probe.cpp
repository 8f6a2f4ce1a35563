// Gathering the host facts for the quality decision: the platform's processor, display
// adapter and memory queries, and the OpenGL renderer probe.
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/config/quality.h"
#include "runtime/platform/plat_host_info.h"
#include "runtime/platform/sdl/plat_sdl_gl_probe.h"

// Leading blanks and trailing line ends and spaces dropped, cut to fit with a NUL.
static void copy_trimmed(char *dst, size_t size, const std::string &src) {
  size_t a = 0, e = src.size();
  while (a < e && (src[a] == ' ' || src[a] == '\t')) a++;
  while (e > a && (src[e - 1] == '\n' || src[e - 1] == '\r' || src[e - 1] == ' ')) e--;
  size_t n = e - a < size - 1 ? e - a : size - 1;
  std::memcpy(dst, src.data() + a, n);
  dst[n] = '\0';
}

void psx_quality_probe_host(PsxHostInfo *host) {
  std::memset(host, 0, sizeof *host);
  host->cpu_threads = plat_host_logical_cpus();
  host->ram_mb = plat_host_ram_mb();
  copy_trimmed(host->cpu_name, sizeof host->cpu_name, plat_host_processor_name());
  copy_trimmed(host->pci_id, sizeof host->pci_id, plat_host_display_pci_id());
  const char *deck = std::getenv("SteamDeck");
  host->steam_deck = deck && deck[0] == '1';
}

bool psx_quality_probe_gl_renderer(char *buf, size_t size) {
  if (!buf || !size) return false;
  buf[0] = '\0';
  if (!plat_sdl_video_active()) return false;
  std::string renderer = plat_sdl_gl_renderer("psxvarn gpu probe");
  copy_trimmed(buf, size, renderer);
  return buf[0] != '\0';
}

int quality_gl_probe(char *buf, size_t size) {
  const char *driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) return 0;
  bool started = false;
  if (!plat_sdl_video_active()) {
    if (!plat_sdl_video_init()) return 0;
    started = true;
  }
  bool ok = psx_quality_probe_gl_renderer(buf, size);
  if (started) plat_sdl_video_quit();
  return ok ? 1 : 0;
}
