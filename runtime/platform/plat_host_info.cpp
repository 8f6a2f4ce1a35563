// Host facts on Linux: the kernel's cpuinfo, the DRM class folder in sysfs, sysconf.
#include "runtime/platform/plat_host_info.h"

#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

// cpuinfo and sysfs attributes are small; a cap keeps a broken procfs from costing much.
static constexpr uint64_t kProcFileCap = 4u << 20;

static std::string read_small(const std::string &path) {
  std::vector<uint8_t> b;
  // procfs and sysfs files report size 0, so they are read through a stream instead.
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return std::string();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && b.size() < kProcFileCap) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return std::string(b.begin(), b.end());
}

static std::string trim(const std::string &s) {
  size_t a = 0, e = s.size();
  while (a < e && (s[a] == ' ' || s[a] == '\t')) a++;
  while (e > a && (s[e - 1] == '\n' || s[e - 1] == '\r' || s[e - 1] == ' ' || s[e - 1] == '\t')) e--;
  return s.substr(a, e - a);
}

std::string plat_cpuinfo_model_name(const std::string &cpuinfo) {
  size_t pos = 0;
  while (pos < cpuinfo.size()) {
    size_t nl = cpuinfo.find('\n', pos);
    std::string line = cpuinfo.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos && trim(line.substr(0, colon)) == "model name") return trim(line.substr(colon + 1));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return std::string();
}

std::string plat_host_processor_name() { return plat_cpuinfo_model_name(read_small("/proc/cpuinfo")); }

// "0x10de\n" -> "10de"; empty when the attribute is not a 16-bit hexadecimal number.
static std::string pci_hex(const std::string &text) {
  std::string t = trim(text);
  char *end = nullptr;
  unsigned long v = std::strtoul(t.c_str(), &end, 16);
  if (t.empty() || *end || v > 0xFFFF) return std::string();
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04lx", v);
  return buf;
}

std::string plat_display_pci_id_in(const std::string &drm_class_dir) {
  std::error_code ec;
  std::string first, primary;
  long first_n = LONG_MAX;
  for (fs::directory_iterator it(drm_class_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Connectors ("card0-HDMI-A-1") and render nodes are not adapters.
    if (name.rfind("card", 0) != 0 || name.size() == 4 || name.find_first_not_of("0123456789", 4) != std::string::npos)
      continue;
    std::string dev = it->path().string() + "/device/";
    std::string vendor = pci_hex(read_small(dev + "vendor")), device = pci_hex(read_small(dev + "device"));
    if (vendor.empty() || device.empty()) continue;
    std::string id = vendor + ":" + device;
    if (trim(read_small(dev + "boot_vga")) == "1" && primary.empty()) primary = id;
    long n = std::strtol(name.c_str() + 4, nullptr, 10);
    if (n < first_n) {
      first_n = n;
      first = id;
    }
  }
  return primary.empty() ? first : primary;
}

std::string plat_host_display_pci_id() { return plat_display_pci_id_in("/sys/class/drm"); }

int plat_host_logical_cpus() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 && n < INT_MAX ? (int)n : 0;
}

uint64_t plat_host_ram_mb() {
  long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  return (uint64_t)pages * (uint64_t)size / (1024u * 1024u);
}

int plat_process_counters(uint64_t *page_faults, uint64_t *read_bytes) {
  *page_faults = 0;
  *read_bytes = 0;
  int both = 1;
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) == 0)
    *page_faults = (uint64_t)usage.ru_minflt + (uint64_t)usage.ru_majflt;
  else
    both = 0;
  // "rchar" counts every byte read through read-like calls, as the Windows I/O counters do.
  FILE *f = std::fopen("/proc/self/io", "r");
  unsigned long long rchar = 0;
  if (f && std::fscanf(f, "rchar: %llu", &rchar) == 1)
    *read_bytes = rchar;
  else
    both = 0;
  if (f) std::fclose(f);
  return both;
}
