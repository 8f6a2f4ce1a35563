// Graphics quality tiers and host classification: tier names, the host facts, the tier a
// host is classified into (with a readable reason), fitting a wanted tier to the tiers a
// game offers, and the host fingerprint and summary line the decision stores and shows.
#pragma once
#include <cstddef>
#include <cstdint>

// Tiers: -1 none, 0 low, 1 medium, 2 high, 3 ultra, 4 custom (never offered as a preset).
constexpr int kQualityTierCount = 4;
constexpr int kQualityCustom = 4;

extern "C" {

// Host facts; zero-initialised by the probe. On this platform the display adapter is
// known by its PCI id; gpu_name is filled by the OpenGL probe when a decision runs it.
struct PsxHostInfo {
  char cpu_name[128];
  char gpu_name[128];
  char pci_id[32];  // "vvvv:dddd", hexadecimal
  int32_t cpu_threads;
  uint64_t ram_mb;
  int32_t steam_deck;
};

// "low" .. "custom"; null outside 0..4.
const char *psx_quality_name(int tier);
// The tier whose name equals the text in any letter case; -1 for null, empty or unknown.
int psx_quality_from_name(const char *text);

// Fills the host facts: logical processors, memory, processor name, the primary display
// adapter's PCI id, and the Steam Deck mark from the environment ("SteamDeck" = 1...).
void psx_quality_probe_host(PsxHostInfo *host);
// The OpenGL renderer text through a hidden probe window; false when video is not up or
// anything fails. The buffer is cleared first.
bool psx_quality_probe_gl_renderer(char *buf, size_t size);
// The probe as a decision calls it: starts and stops video itself when needed, refuses
// the dummy and offscreen video drivers. Non-zero on success.
int quality_gl_probe(char *buf, size_t size);

// Tier 0 or 3 for a lower-case GPU (or processor) name and a static label, or -1 when
// the name is not recognised (label untouched).
int quality_gpu_tier(const char *lower_name, const char **label);
// The host's tier 0..3, with "<label>: <Tier>" or "<label>, capped by <why>: <Tier>"
// written to buf when given.
int psx_quality_classify(const PsxHostInfo *host, char *buf, size_t size);
// The offered tier nearest to the wanted one (below first), -1 when nothing is offered.
int psx_quality_pick_offered(int wanted, int offered_mask);
// 16 lower-case hexadecimal digits identifying the host's hardware.
void psx_quality_fingerprint(const PsxHostInfo *host, char out[17]);
// "GPU · CPU · N threads · M GB" (UTF-8 middle dots); returns the formatted length.
int psx_quality_summary(const PsxHostInfo *host, char *buf, size_t size);

}  // extern "C"
