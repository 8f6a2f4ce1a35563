// Quality tiers and host classification: pure functions over PsxHostInfo.
#include "runtime/config/quality.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/config/config_text.h"

// Places a host in one of four tiers by looking for known fragments in lower-cased hardware names,
// or by PCI vendor and device. Classification takes the first source that gives an answer: Steam
// Deck marks, then the GPU name (the PCI id only if there is no name), then the processor name,
// then medium. Weak thread or memory figures can then pull the result down to low. The fingerprint
// and the summary share one memory rounding, and nothing here keeps state between calls.
static const char *const kTierNames[] = {"low", "medium", "high", "ultra", "custom"};
static const char *const kTierLabels[] = {"Low", "Medium", "High", "Ultra", "Custom"};

const char *psx_quality_name(int tier) { return tier >= 0 && tier <= kQualityCustom ? kTierNames[tier] : nullptr; }

// "custom" is accepted and gives 4, so a caller that needs a real preset has to check the range
// itself.
int psx_quality_from_name(const char *text) {
  if (!text || !*text) return -1;
  std::string lower = PSXVarnV4::ascii_lower(text);
  for (int t = 0; t <= kQualityCustom; t++)
    if (lower == kTierNames[t]) return t;
  return -1;
}

static bool has(const std::string &s, const char *needle) { return s.find(needle) != std::string::npos; }

template <class... T>
static bool has_any(const std::string &s, T... needles) {
  return (has(s, needles) || ...);
}

// 1 when the lower-case name carries an AMD integrated-graphics number ("radeon 780m").
static int amd_igpu_number(const char *lower_name) {
  std::string s = lower_name ? lower_name : "";
  // A miss moves on to the next "radeon" in the name. In "radeon 780m" the index skips to 7 and
  // finds three digits and an "m"; "radeon rx 6800m" fails at the "r".
  for (size_t at = s.find("radeon"); at != std::string::npos; at = s.find("radeon", at + 1)) {
    size_t i = at + 6;
    if (s.compare(i, 4, "(tm)") == 0) i += 4;
    while (i < s.size() && s[i] == ' ') i++;
    if (i + 4 <= s.size() && s[i] >= '1' && s[i] <= '9' && std::isdigit((unsigned char)s[i + 1]) &&
        std::isdigit((unsigned char)s[i + 2]) && s[i + 3] == 'm')
      return 1;
  }
  return 0;
}

// The first match wins, so a software renderer or a Steam Deck is settled before a vendor name
// elsewhere in the text can decide.
int quality_gpu_tier(const char *lower_name, const char **label) {
  std::string s = lower_name ? lower_name : "";
  auto decide = [&](const char *l, int tier) {
    *label = l;
    return tier;
  };
  size_t apple = s.find("apple m");
  if (apple != std::string::npos) {
    size_t d = apple + 7, e = d;
    // Reading at most nine digits keeps n within a 32-bit unsigned long. "apple m2" gives 0,
    // "apple m2 max" and "apple m3" give 3; without a number the later tests get the text.
    unsigned long n = 0;
    while (e < s.size() && std::isdigit((unsigned char)s[e]) && e - d < 9) n = n * 10 + (unsigned long)(s[e++] - '0');
    if (e > d && n != 0) {
      std::string rest = s.substr(e);
      bool big = has_any(rest, "max", "ultra", "pro");
      return decide("Apple silicon", n < 3 && !big ? 0 : 3);
    }
  }
  if (has_any(s, "llvmpipe", "softpipe", "swiftshader", "lavapipe", "basic render", "gdi generic", "software"))
    return decide("software rendering", 0);
  if (has_any(s, "vangogh", "van gogh", "custom gpu 0405", "custom gpu 0932")) return decide("Steam Deck GPU", 0);
  if (has_any(s, "mali", "adreno", "powervr", "videocore", "tegra")) return decide("mobile GPU", 0);
  // "geforce gt 1030" holds "gt " and "geforce mx450" holds " mx", so both are low, while "geforce
  // gtx 1060" matches none of these and gets 3.
  if (has_any(s, "nvidia", "geforce", "quadro", "rtx"))
    return decide("NVIDIA GPU", has_any(s, " mx", "gt ", "gt1", "gt7", "gt6") ? 0 : 3);
  if (!has(s, "intel")) {
    if (!has_any(s, "radeon", "amd", "ati ")) return -1;
    if (has_any(s, "8060s", "8050s")) return decide("AMD Strix Halo", 3);
    if ((has(s, "vega") && has(s, "graphics") && !has_any(s, "vega 56", "vega 64")) ||
        has_any(s, "radeon(tm) graphics", "radeon graphics", "r5 graphics", "r7 graphics") ||
        amd_igpu_number(s.c_str()))
      return decide("AMD integrated GPU", 0);
    return decide("AMD Radeon GPU", 3);
  }
  // The name must carry a series mark as well: "intel(r) arc(tm) a770 graphics" gives 3, but
  // "intel(r) arc(tm) graphics" counts as integrated.
  if (has(s, "arc") && has_any(s, " a3", " a5", " a7", " b5", " b7")) return decide("Intel Arc GPU", 3);
  return decide("Intel integrated GPU", 0);
}

static std::string lower_copy(const char *s, size_t max) {
  return s ? PSXVarnV4::ascii_lower(std::string(s).substr(0, max)) : std::string();
}

// A PCI id "vendor:device" in hexadecimal; false for anything else.
static bool parse_pci_id(const char *text, unsigned long *vendor, unsigned long *device) {
  const char *colon = std::strchr(text, ':');
  if (!colon || colon == text || !colon[1]) return false;
  char *end = nullptr;
  *vendor = std::strtoul(text, &end, 16);
  if (end != colon) return false;
  *device = std::strtoul(colon + 1, &end, 16);
  return *end == '\0';
}

static int pci_tier(const char *pci_id, const char **label) {
  unsigned long vendor = 0, device = 0;
  if (!parse_pci_id(pci_id, &vendor, &device)) return -1;
  if (vendor == 0x8086) {
    if ((device >> 8) == 0x56 || (device >= 0xE200 && device <= 0xE20F)) {
      *label = "Intel Arc GPU (PCI id)";
      return 3;
    }
    *label = "Intel integrated GPU (PCI id)";
    return 0;
  }
  if (vendor == 0x10DE) {
    *label = "NVIDIA GPU (PCI id)";
    return 3;
  }
  if (vendor == 0x1002 && (device == 0x1435 || device == 0x163F)) {
    *label = "Steam Deck GPU (PCI id)";
    return 0;
  }
  // Other devices of vendor 0x1002 and unknown vendors stay undecided, so the classifier goes on
  // to the processor name.
  return -1;
}

int psx_quality_classify(const PsxHostInfo *host, char *buf, size_t size) {
  std::string gpu = lower_copy(host ? host->gpu_name : nullptr, 159);
  std::string cpu = lower_copy(host ? host->cpu_name : nullptr, 159);
  const char *label = "unknown GPU";
  const char *reason = nullptr;
  int tier;
  if (host && (host->steam_deck || has_any(cpu, "custom apu 0405", "custom apu 0932"))) {
    label = "Steam Deck";
    tier = 0;
  } else {
    tier = -1;
    if (!gpu.empty())
      tier = quality_gpu_tier(gpu.c_str(), &label);
    else if (host && host->pci_id[0])
      tier = pci_tier(host->pci_id, &label);
    // A processor name can reveal its graphics too, as in "with Radeon Graphics". A GPU name that
    // was given but not recognised also ends up here, without the PCI id being tried.
    if (tier < 0) tier = quality_gpu_tier(cpu.c_str(), &label);
    if (tier < 0) {
      label = "unknown GPU";
      tier = 1;
    }
    if (host) {
      auto cap = [&](bool applies, const char *why) {
        if (!applies) return;
        // Only the cap that really lowers the tier is named. An NVIDIA host with 4 threads and
        // 4096 MB reads "NVIDIA GPU, capped by 4 CPU threads: Low", because the memory cap finds
        // the tier already at 0.
        if (tier > 0) reason = why;
        tier = 0;
      };
      // A thread count or memory size of 0 means unknown and caps nothing.
      cap(host->cpu_threads >= 1 && host->cpu_threads <= 3, "fewer than 4 CPU threads");
      cap(host->cpu_threads == 4, "4 CPU threads");
      cap(host->ram_mb != 0 && host->ram_mb < 6144, "under 6 GB of memory");
    }
  }
  if (buf && size) {
    if (reason)
      std::snprintf(buf, size, "%s, capped by %s: %s", label, reason, kTierLabels[tier]);
    else
      std::snprintf(buf, size, "%s: %s", label, kTierLabels[tier]);
  }
  return tier;
}

int psx_quality_pick_offered(int wanted, int offered_mask) {
  if ((offered_mask & 0xF) == 0) return -1;
  int t = wanted < 0 ? 0 : wanted > 3 ? 3 : wanted;
  if (offered_mask & (1 << t)) return t;
  // Any lower tier is preferred to a higher one, however far away: with low and ultra offered
  // (mask 9), a wanted 2 gives 0, not 3.
  for (int d = t - 1; d >= 0; d--)
    if (offered_mask & (1 << d)) return d;
  for (int u = t + 1; u <= 3; u++)
    if (offered_mask & (1 << u)) return u;
  return -1;
}

// Rounds to the nearest GiB, so 15900 MB and 16384 MB both give 16 and a small change in reported
// memory seldom changes the fingerprint.
static unsigned long long rounded_gib(uint64_t ram_mb) { return (unsigned long long)((ram_mb + 512) / 1024); }

void psx_quality_fingerprint(const PsxHostInfo *host, char out[17]) {
  uint64_t h = 0xCBF29CE484222325ull;
  auto feed = [&](const char *text) {
    for (const char *c = text; *c; c++) {
      h ^= (unsigned char)*c;
      h *= 0x100000001B3ull;
    }
    // Marks the end of a field, so that "ab" then "c" does not hash like "a" then "bc".
    h ^= 0xFF;
  };
  char counts[64];
  std::snprintf(counts, sizeof counts, "%d/%llu/%d", host->cpu_threads, rounded_gib(host->ram_mb), host->steam_deck);
  feed(host->cpu_name);
  // Filling gpu_name changes the result, so fingerprints compare only when taken at the same stage
  // of probing.
  feed(host->gpu_name[0] ? host->gpu_name : host->pci_id);
  feed(counts);
  std::snprintf(out, 17, "%016llx", (unsigned long long)h);
}

int psx_quality_summary(const PsxHostInfo *host, char *buf, size_t size) {
  char mem[48] = "";
  if (host->ram_mb) std::snprintf(mem, sizeof mem, " \xC2\xB7 %llu GB", rounded_gib(host->ram_mb));
  const char *cpu = host->cpu_name[0] ? host->cpu_name : "Unknown CPU";
  const char *prefix = host->steam_deck ? "Steam Deck \xC2\xB7 " : "";
  // When both names are the same text, it is shown once. The returned length is that of the full
  // text, even if the buffer cut it short.
  if (host->gpu_name[0] && std::strcmp(host->gpu_name, cpu) != 0)
    return std::snprintf(buf, size, "%s%s \xC2\xB7 %s \xC2\xB7 %d threads%s", prefix, host->gpu_name, cpu,
                         host->cpu_threads, mem);
  return std::snprintf(buf, size, "%s%s \xC2\xB7 %d threads%s", prefix, cpu, host->cpu_threads, mem);
}
