// Quality tiers: classification of processor and GPU names, the start-up decision, its
// recording in the user settings, the launcher rows and the save after an edit.
#include <cstring>
#include <fstream>

#include "runtime/config/quality.h"
#include "runtime/config/quality_bridge.h"
#include "runtime/config/quality_decide.h"
#include "runtime/platform/plat_host_info.h"
#include "tests/support/test_support.h"

using namespace psxq;
using PSXVarnV4::UserSettings;

// The default threads and memory lie above both caps, so a test that names just a GPU sees the
// tier of that GPU. The empty braces zero the rest, including steam_deck.
static PsxHostInfo host(const char *cpu, const char *gpu, int threads = 16, uint64_t ram_mb = 32768,
                        const char *pci = "") {
  PsxHostInfo h{};
  std::snprintf(h.cpu_name, sizeof h.cpu_name, "%s", cpu);
  std::snprintf(h.gpu_name, sizeof h.gpu_name, "%s", gpu);
  std::snprintf(h.pci_id, sizeof h.pci_id, "%s", pci);
  h.cpu_threads = threads;
  h.ram_mb = ram_mb;
  return h;
}

// Returns the reason text and hands the tier back through the pointer, so one call yields both
// results to compare.
static std::string reason_of(const PsxHostInfo &h, int *tier) {
  char buf[192];
  *tier = psx_quality_classify(&h, buf, sizeof buf);
  return buf;
}

TEST(QualityTiers, Names) {
  // Tiers are numbered 0 low, 1 medium, 2 high, 3 ultra and 4 custom. The two lookups reverse each
  // other, and the failure value is null for a name and -1 for a number.
  EXPECT_STREQ(psx_quality_name(0), "low");
  EXPECT_STREQ(psx_quality_name(4), "custom");
  EXPECT_EQ(psx_quality_name(5), nullptr);
  EXPECT_EQ(psx_quality_name(-1), nullptr);
  EXPECT_EQ(psx_quality_from_name("ULTRA"), 3);
  EXPECT_EQ(psx_quality_from_name("Medium"), 1);
  EXPECT_EQ(psx_quality_from_name("custom"), 4);
  // The whole name must match: a trailing blank or a shortened name is refused, while case is
  // ignored.
  EXPECT_EQ(psx_quality_from_name("high "), -1);
  EXPECT_EQ(psx_quality_from_name("med"), -1);
  EXPECT_EQ(psx_quality_from_name(""), -1);
  EXPECT_EQ(psx_quality_from_name(nullptr), -1);
}

// Integrated and discrete parts share words, so a vendor name alone does not decide: Vega 64 gives
// 3 and Vega 8 gives 0, Apple M2 gives 0 and M2 Pro gives 3. An unrecognized name gives -1 and no
// label.
TEST(QualityTiers, GpuNames) {
  struct Case {
    const char *name;
    int tier;
    const char *label;
  } cases[] = {
      {"Apple M2", 0, "Apple silicon"},
      {"Apple M2 Pro", 3, "Apple silicon"},
      {"Apple M3", 3, "Apple silicon"},
      {"Apple M1 Max", 3, "Apple silicon"},
      {"Apple M", -1, nullptr},
      {"Apple M0", -1, nullptr},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 0, "software rendering"},
      {"Microsoft Basic Render Driver", 0, "software rendering"},
      {"AMD Custom GPU 0405 (radeonsi, vangogh)", 0, "Steam Deck GPU"},
      {"Mali-G78", 0, "mobile GPU"},
      {"NVIDIA GeForce GTX 1650", 3, "NVIDIA GPU"},
      {"NVIDIA GeForce GT 1030", 0, "NVIDIA GPU"},
      {"NVIDIA GeForce MX450", 0, "NVIDIA GPU"},
      {"NVIDIA GeForce RTX 4090", 3, "NVIDIA GPU"},
      {"AMD Radeon(TM) 780M", 0, "AMD integrated GPU"},
      {"AMD Radeon 680M", 0, "AMD integrated GPU"},
      {"AMD Radeon RX 7800 XT", 3, "AMD Radeon GPU"},
      {"Radeon RX Vega 64", 3, "AMD Radeon GPU"},
      {"AMD Radeon Vega 8 Graphics", 0, "AMD integrated GPU"},
      {"AMD Radeon(TM) Graphics", 0, "AMD integrated GPU"},
      {"AMD Radeon 8060S", 3, "AMD Strix Halo"},
      {"AMD Radeon R7 Graphics", 0, "AMD integrated GPU"},
      {"Intel(R) Arc(TM) A770 Graphics", 3, "Intel Arc GPU"},
      {"Intel(R) UHD Graphics 770", 0, "Intel integrated GPU"},
      {"Intel(R) Iris(R) Xe Graphics", 0, "Intel integrated GPU"},
      {"Matrox G200eW", -1, nullptr},
      {"AMD EPYC 7763", 3, "AMD Radeon GPU"},  // a processor name with "amd" and no integrated marker
  };
  for (const Case &c : cases) {
    std::string lower;
    // The tier lookup gets its names in lower case, so the conversion is done here. The cast
    // matters because tolower is undefined for a negative char.
    for (const char *p = c.name; *p; p++) lower += (char)std::tolower((unsigned char)*p);
    // Starts as null for each case, so a label left over from the previous name cannot pass for
    // this one. EXPECT_STREQ treats two nulls as equal.
    const char *label = nullptr;
    int t = quality_gpu_tier(lower.c_str(), &label);
    EXPECT_EQ(t, c.tier) << c.name;
    EXPECT_STREQ(label, c.label) << c.name;
  }
}

// The GPU gives the tier, then threads and memory may lower it: 4 threads cap it and 5 do not,
// 4096 MB caps it and 8192 does not. The reason mentions a cap when it changed the result, so an
// integrated GPU that is already low keeps its plain text.
TEST(QualityTiers, ClassificationReasonsAndCaps) {
  struct Case {
    PsxHostInfo h;
    int tier;
    const char *reason;
  } cases[] = {
      {host("Intel Core i9", "NVIDIA GeForce RTX 4090"), 3, "NVIDIA GPU: Ultra"},
      {host("Intel Core i5", "NVIDIA GeForce RTX 4090", 4), 0, "NVIDIA GPU, capped by 4 CPU threads: Low"},
      {host("x", "NVIDIA GeForce RTX 4090", 2), 0, "NVIDIA GPU, capped by fewer than 4 CPU threads: Low"},
      {host("x", "NVIDIA GeForce RTX 4090", 5, 8192), 3, "NVIDIA GPU: Ultra"},
      {host("x", "NVIDIA GeForce RTX 4090", 5, 4096), 0, "NVIDIA GPU, capped by under 6 GB of memory: Low"},
      // The thread cap comes first; the memory cap finds nothing left to lower.
      {host("x", "NVIDIA GeForce RTX 4090", 2, 4096), 0, "NVIDIA GPU, capped by fewer than 4 CPU threads: Low"},
      {host("x", "Intel(R) UHD Graphics 770", 2, 4096), 0, "Intel integrated GPU: Low"},
      {host("Unknown Vendor CPU", ""), 1, "unknown GPU: Medium"},
      {host("Unknown Vendor CPU", "Matrox G200eW"), 1, "unknown GPU: Medium"},
      {host("AMD Ryzen 7 7840U w/ Radeon 780M Graphics", ""), 0, "AMD integrated GPU: Low"},
      {host("AMD Custom APU 0405", "NVIDIA GeForce RTX 4090"), 0, "Steam Deck: Low"},
      {host("x", "", 16, 32768, "10de:2684"), 3, "NVIDIA GPU (PCI id): Ultra"},
      {host("x", "", 16, 32768, "8086:56a0"), 3, "Intel Arc GPU (PCI id): Ultra"},
      {host("x", "", 16, 32768, "8086:e20b"), 3, "Intel Arc GPU (PCI id): Ultra"},
      {host("x", "", 16, 32768, "8086:a780"), 0, "Intel integrated GPU (PCI id): Low"},
      {host("x", "", 16, 32768, "1002:163f"), 0, "Steam Deck GPU (PCI id): Low"},
      {host("x", "", 16, 32768, "1002:744c"), 1, "unknown GPU: Medium"},
      {host("x", "", 16, 32768, "junk"), 1, "unknown GPU: Medium"},
      // A name from the OpenGL probe wins over the PCI id.
      {host("x", "llvmpipe (LLVM 15)", 16, 32768, "10de:2684"), 0, "software rendering: Low"},
  };
  for (const Case &c : cases) {
    // -9 is no tier, so a classification that failed to write its result would be noticed.
    int t = -9;
    EXPECT_EQ(reason_of(c.h, &t), c.reason) << c.h.cpu_name << " / " << c.h.gpu_name << " / " << c.h.pci_id;
    EXPECT_EQ(t, c.tier) << c.reason;
  }
  PsxHostInfo deck = host("x", "NVIDIA GeForce RTX 4090");
  // The flag alone decides and overrides the GPU name, which would otherwise give ultra.
  deck.steam_deck = 1;
  int t = -9;
  EXPECT_EQ(reason_of(deck, &t), "Steam Deck: Low");
  // A missing host counts as unknown hardware and gives medium, and the reason buffer may be left
  // out.
  EXPECT_EQ(psx_quality_classify(nullptr, nullptr, 0), 1);
}

TEST(QualityTiers, PickOffered) {
  // Bit t of the mask means tier t is offered. The search goes down first and up after that: 3
  // with low and medium offered gives 1, 0 with high and ultra gives 2, and 2 with medium and
  // ultra gives 1, not 3. Values outside 0..3 are brought to the nearest end.
  EXPECT_EQ(psx_quality_pick_offered(3, 0b0011), 1);
  EXPECT_EQ(psx_quality_pick_offered(0, 0b1100), 2);
  EXPECT_EQ(psx_quality_pick_offered(-5, 0b0001), 0);
  EXPECT_EQ(psx_quality_pick_offered(7, 0b1000), 3);
  EXPECT_EQ(psx_quality_pick_offered(2, 0b1010), 1);
  EXPECT_EQ(psx_quality_pick_offered(1, 0), -1);
  // Bit 4 would be custom, which is not a preset to pick, so a mask with just that bit counts as
  // empty.
  EXPECT_EQ(psx_quality_pick_offered(1, 0b10000), -1);
}

TEST(QualityTiers, FingerprintAndSummary) {
  PsxHostInfo h = host("AMD Ryzen 9", "NVIDIA GeForce RTX 4090", 32, 32256);
  // Room for 16 hex digits and the terminator.
  char a[17], b[17];
  psx_quality_fingerprint(&h, a);
  EXPECT_EQ(std::strlen(a), 16u);
  EXPECT_EQ(std::string(a).find_first_not_of("0123456789abcdef"), std::string::npos);
  // Memory rounded to whole GiB: 32256 and 32767 MiB are both 32 GB.
  h.ram_mb = 32767;
  psx_quality_fingerprint(&h, b);
  EXPECT_STREQ(a, b);
  h.cpu_threads = 16;
  psx_quality_fingerprint(&h, b);
  EXPECT_STRNE(a, b);
  // Without a GPU name the PCI id is hashed instead.
  PsxHostInfo p1 = host("c", "", 8, 8192, "10de:2684"), p2 = host("c", "", 8, 8192, "10de:2685");
  psx_quality_fingerprint(&p1, a);
  psx_quality_fingerprint(&p2, b);
  EXPECT_STRNE(a, b);
  // Reference value: FNV-1a over "c", the separator, "", the separator, "8/8/0", the separator.
  uint64_t ref = 0xCBF29CE484222325ull;
  for (const char *part : {"c", "", "8/8/0"}) {
    // Without the cast a char above 127 would be sign-extended and change the upper bits of the
    // hash.
    for (const char *c = part; *c; c++) ref = (ref ^ (unsigned char)*c) * 0x100000001B3ull;
    // The separator is mixed in with XOR but without a multiplication. It keeps neighbouring parts
    // apart, so that "ab" and "c" do not hash like "a" and "bc".
    ref ^= 0xFF;
  }
  PsxHostInfo plain = host("c", "", 8, 8192);
  psx_quality_fingerprint(&plain, a);
  char want[17];
  std::snprintf(want, sizeof want, "%016llx", (unsigned long long)ref);
  EXPECT_STREQ(a, want);

  char s[256];
  PsxHostInfo full = host("AMD Ryzen 9", "NVIDIA GeForce RTX 4090", 32, 32256);
  int n = psx_quality_summary(&full, s, sizeof s);
  // The bytes C2 B7 are a middle dot in UTF-8, so the returned length counts bytes and not visible
  // characters.
  EXPECT_STREQ(s, "NVIDIA GeForce RTX 4090 \xC2\xB7 AMD Ryzen 9 \xC2\xB7 32 threads \xC2\xB7 32 GB");
  EXPECT_EQ(n, (int)std::strlen(s));
  // With empty names and 0 MB the summary falls back to fixed words for GPU and processor and
  // leaves the memory part out.
  PsxHostInfo bare = host("", "", 4, 0);
  bare.steam_deck = 1;
  psx_quality_summary(&bare, s, sizeof s);
  EXPECT_STREQ(s, "Steam Deck \xC2\xB7 Unknown CPU \xC2\xB7 4 threads");
}

TEST(HostInfo, CpuinfoAndDrm) {
  // The first processor's entry is used, with the blanks on both sides of the name removed.
  // Without such a line the result is empty.
  EXPECT_EQ(plat_cpuinfo_model_name("processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t:  AMD Ryzen 9 7950X  \n"
                                    "processor\t: 1\nmodel name\t: other\n"),
            "AMD Ryzen 9 7950X");
  EXPECT_EQ(plat_cpuinfo_model_name("processor : 0\nHardware : BCM2835\n"), "");
  TempDir dir;
  // Builds one adapter folder as the Linux DRM tree lays it out. A null argument leaves that file
  // out, which is how an adapter without boot_vga is made.
  auto card = [&](const char *name, const char *vendor, const char *device, const char *boot_vga) {
    std::string d = dir.file(std::string(name) + "/device");
    std::filesystem::create_directories(d);
    if (vendor) std::ofstream(d + "/vendor") << vendor;
    if (device) std::ofstream(d + "/device") << device;
    if (boot_vga) std::ofstream(d + "/boot_vga") << boot_vga;
  };
  EXPECT_EQ(plat_display_pci_id_in(dir.file("absent")), "");
  card("card1", "0x10de\n", "0x2684\n", "0\n");
  // This entry claims to be the boot adapter, so it would win if its name were not told apart from
  // that of a real card.
  card("card1-HDMI-A-1", "0x1234\n", "0x5678\n", "1\n");  // a connector, not an adapter
  EXPECT_EQ(plat_display_pci_id_in(dir.path()), "10de:2684");
  card("card0", "0x8086\n", "0xa780\n", nullptr);
  EXPECT_EQ(plat_display_pci_id_in(dir.path()), "8086:a780");  // lowest number without a boot adapter
  card("card2", "0x1002\n", "0x744c\n", "1\n");
  EXPECT_EQ(plat_display_pci_id_in(dir.path()), "1002:744c");  // the boot adapter
  // Also marked as the boot adapter, but its vendor is not a hex id, so the answer stays with
  // card2.
  card("card3", "junk", "0x1", "1");
  EXPECT_EQ(plat_display_pci_id_in(dir.path()), "1002:744c");
  EXPECT_GT(plat_host_logical_cpus(), 0);
  EXPECT_GT(plat_host_ram_mb(), 0u);
  PsxHostInfo h;
  // Filling the struct with a non-zero byte shows that the probe sets the fields checked below
  // rather than relying on a cleared one.
  std::memset(&h, 0x5A, sizeof h);
  psx_quality_probe_host(&h);
  EXPECT_EQ(h.cpu_threads, plat_host_logical_cpus());
  EXPECT_EQ(std::string(h.cpu_name), plat_host_processor_name());
  // The host probe leaves the GPU name empty; that name comes from the separate OpenGL probe.
  EXPECT_EQ(h.gpu_name[0], '\0');
}

TEST(HostInfo, GlProbeRefusesWithoutAUsableVideoDriver) {
  // The old text must be gone after a failed probe, or a caller could take it for a renderer name.
  char buf[64] = "stale";
  EXPECT_FALSE(psx_quality_probe_gl_renderer(buf, sizeof buf));  // video not started
  EXPECT_EQ(buf[0], '\0');
  EXPECT_FALSE(psx_quality_probe_gl_renderer(nullptr, 8));
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  EXPECT_EQ(quality_gl_probe(buf, sizeof buf), 0);
  // The variable belongs to the whole process and would otherwise make the next test probe the
  // dummy driver too.
  unsetenv("SDL_VIDEODRIVER");
}

TEST(HostInfo, GlProbeReadsTheRendererOnADisplay) {
  // With a display, the child exits with 0 if both probes return a name and the five-byte buffer
  // holds its first four characters. Without one the test is skipped, not passed.
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run to probe)";
  // The probe brings up the system's video and GL libraries, which keep allocations for
  // the life of the process; it runs in a child, which says what it read.
  EXPECT_EXIT(
      {
        char buf[128] = "";
        char small[5] = "";
        const bool ok = quality_gl_probe(buf, sizeof buf) == 1 && buf[0] != '\0' && buf[0] != ' ' &&
                        quality_gl_probe(small, sizeof small) == 1 && std::strlen(small) == 4 &&
                        std::string(buf).substr(0, 4) == small;
        std::fprintf(stderr, "renderer \"%s\", cut \"%s\"\n", buf, small);
        _exit(ok ? 0 : 2);
      },
      testing::ExitedWithCode(0), "renderer \"");
}

// ---- decisions ----

static int g_probe_calls;
// Stands in for the OpenGL probe. The leading blanks show that the decision copes with a name that
// is not trimmed, and the counter shows whether the probe was used at all.
static int probe_ok(char *buf, size_t size) {
  g_probe_calls++;
  std::snprintf(buf, size, "  NVIDIA GeForce RTX 4090");
  return 1;
}
// Leaves the buffer unwritten, so the decision has to rely on the return value.
static int probe_fail(char *, size_t) {
  g_probe_calls++;
  return 0;
}

// Well above the thread and memory caps, so its own classification is ultra and a lower tier in a
// decision must have another cause.
static const PsxHostInfo kUltraHost = host("AMD Ryzen 9", "NVIDIA GeForce RTX 4090", 32, 65536);

static std::string fingerprint_of(const PsxHostInfo &h) {
  char fp[17];
  psx_quality_fingerprint(&h, fp);
  return fp;
}

// Builds settings as read from disk: a null argument leaves that entry absent, with its has_ flag
// false. The hardware entry is always present, and same_hw selects whether it matches kUltraHost.
static UserSettings stored(const char *preset, const char *base, const char *detected, bool same_hw) {
  UserSettings s;
  if (preset) s.has_quality_preset = true, s.quality_preset = preset;
  if (base) s.has_quality_base = true, s.quality_base = base;
  if (detected) s.has_quality_detected = true, s.quality_detected = detected;
  s.has_quality_hardware = true;
  s.quality_hardware = same_hw ? fingerprint_of(kUltraHost) : "0000000000000000";
  return s;
}

TEST(QualityDecide, NothingOffered) {
  // With an empty mask even the tier asked for by the environment is ignored, and neither
  // fingerprint nor summary is made.
  Decision d = decide(0, UserSettings(), kUltraHost, "high", false, probe_ok, false);
  EXPECT_EQ(d.tier, -1);
  EXPECT_TRUE(d.fingerprint.empty());
  EXPECT_TRUE(d.summary.empty());
}

TEST(QualityDecide, FirstStartRecordsOnlyWhenTheProbeSupplied) {
  // Low and high are offered. The host classifies as ultra, 3, and the nearest offered tier below
  // is 2; detected_tier keeps the 3 so that the real result is not lost.
  const int low_high = 0b0101;
  g_probe_calls = 0;
  Decision d = decide(low_high, UserSettings(), kUltraHost, nullptr, false, probe_ok, false);
  EXPECT_EQ(g_probe_calls, 1);
  EXPECT_EQ(d.tier, 2);
  EXPECT_EQ(d.base_tier, 2);
  EXPECT_EQ(d.detected_tier, 3);
  EXPECT_TRUE(d.classified);
  EXPECT_TRUE(d.gl_probed);
  EXPECT_TRUE(d.should_record);
  EXPECT_EQ(d.reason, "NVIDIA GPU: Ultra");
  EXPECT_EQ(d.fingerprint, fingerprint_of(kUltraHost));

  // The tier is still found from the adapter name, but nothing is to be recorded, so a later start
  // finds no stored choice and detects again.
  d = decide(low_high, UserSettings(), kUltraHost, nullptr, false, probe_fail, false);
  EXPECT_EQ(d.tier, 2);
  EXPECT_FALSE(d.gl_probed);
  EXPECT_FALSE(d.should_record);
  d = decide(low_high, UserSettings(), kUltraHost, nullptr, false, nullptr, false);
  EXPECT_FALSE(d.should_record);

  // The probe's renderer replaces the adapter name for classification and the summary.
  PsxHostInfo nameless = host("Unknown CPU X", "", 8, 16384);
  d = decide(0b1111, UserSettings(), nameless, nullptr, false, probe_ok, false);
  EXPECT_EQ(d.detected_tier, 3);
  EXPECT_NE(d.summary.find("NVIDIA GeForce RTX 4090"), std::string::npos) << d.summary;
  EXPECT_EQ(d.fingerprint, fingerprint_of(nameless));  // taken before the probe
}

// A stored tier is kept on the same hardware and detected anew on other hardware, while custom
// survives a change and just raises new_hardware. A custom choice without a base takes the
// detected tier, limited to what is offered: ultra with low and medium gives 1. If nothing usable
// was detected, the highest offered tier serves, 2 for the mask 0b0111.
TEST(QualityDecide, StoredChoices) {
  const int all = 0b1111;
  struct Case {
    const char *name;
    UserSettings s;
    int offered;
    int tier, base, detected;
    // The three flags are compared in every case, since a wrong record flag would overwrite the
    // user's file without changing the tier of this run.
    bool record, new_hw, classified;
  } cases[] = {
      {"saved tier, same hardware", stored("medium", "medium", "high", true), all, 1, 1, 2, false, false, false},
      {"saved tier no longer offered", stored("medium", "medium", "high", true), 0b1100, 2, 2, 2, true, false,
       false},
      {"saved tier, new hardware: detect", stored("low", "low", "low", false), all, 3, 3, 3, true, false, true},
      {"custom, new hardware", stored("custom", "low", "high", false), all, 4, 0, 2, false, true, false},
      {"custom without base, detected medium", stored("custom", nullptr, "medium", true), all, 4, 1, 1, false, false,
       false},
      {"custom without base, detected ultra, ultra missing", stored("custom", nullptr, "ultra", true), 0b0011, 4, 1,
       3, false, false, false},
      {"custom without base, detected custom", stored("custom", nullptr, "custom", true), 0b0111, 4, 2, 4, false,
       false, false},
      {"custom without base or detected", stored("custom", nullptr, nullptr, true), all, 4, 3, -1, false, false,
       false},
      {"unknown stored name: detect", stored("extreme", nullptr, nullptr, true), all, 3, 3, 3, true, false, true},
  };
  for (const Case &c : cases) {
    Decision d = decide(c.offered, c.s, kUltraHost, nullptr, false, probe_ok, false);
    EXPECT_EQ(d.tier, c.tier) << c.name;
    EXPECT_EQ(d.base_tier, c.base) << c.name;
    EXPECT_EQ(d.detected_tier, c.detected) << c.name;
    EXPECT_EQ(d.should_record, c.record) << c.name;
    EXPECT_EQ(d.new_hardware, c.new_hw) << c.name;
    EXPECT_EQ(d.classified, c.classified) << c.name;
    EXPECT_FALSE(d.summary.empty()) << c.name;
  }
}

TEST(QualityDecide, RedetectNoDetectionAndEnvironment) {
  const int all = 0b1111;
  g_probe_calls = 0;
  // The redetect flag outranks a stored custom choice on unchanged hardware, so the result is the
  // host's own tier.
  Decision d = decide(all, stored("custom", "low", nullptr, true), kUltraHost, nullptr, true, probe_ok, false);
  EXPECT_EQ(d.tier, 3);
  EXPECT_TRUE(d.classified);

  // With detection turned off the stored medium stands although the hardware differs, and
  // detected_tier is the stored high, not a fresh result.
  d = decide(all, stored("medium", nullptr, "high", false), kUltraHost, nullptr, false, probe_ok, true);
  EXPECT_TRUE(d.no_detection);
  EXPECT_EQ(d.tier, 1);
  EXPECT_EQ(d.detected_tier, 2);
  // Nothing stored and no detection leaves no tier at all: -1, not a default.
  d = decide(all, UserSettings(), kUltraHost, nullptr, false, probe_ok, true);
  EXPECT_TRUE(d.no_detection);
  EXPECT_EQ(d.tier, -1);
  // One probe for three decisions: the first made it, and the two without detection made none.
  EXPECT_EQ(g_probe_calls, 1);

  // Custom, an empty value and an unknown word do not name a preset, so each is treated as if the
  // variable were absent and detection runs.
  for (const char *env : {"custom", "", "fast"}) {
    d = decide(all, UserSettings(), kUltraHost, env, false, probe_ok, false);
    EXPECT_FALSE(d.this_run_only) << env;
    EXPECT_EQ(d.tier, 3) << env;
  }
  // Low is not offered by 0b0110, so the nearest tier, 1, is used. The choice holds for this run
  // and must not reach the settings file.
  d = decide(0b0110, UserSettings(), kUltraHost, "LOW", false, probe_ok, false);
  EXPECT_TRUE(d.this_run_only);
  EXPECT_FALSE(d.should_record);
  EXPECT_EQ(d.tier, 1);
  EXPECT_EQ(d.base_tier, 1);
}

TEST(QualityDecide, RecordWritesOnlyValidEntries) {
  UserSettings s;
  // A decision as constructed has no tier, and recording it must leave the settings as they were.
  Decision none;
  record(s, none);
  EXPECT_FALSE(s.has_quality_preset);

  Decision d;
  d.tier = 4;
  // An absent base is not written, so the stored base entry stays unset instead of naming no tier.
  d.base_tier = -1;
  d.fingerprint = "abc";
  record(s, d);
  EXPECT_EQ(s.quality_preset, "custom");
  EXPECT_FALSE(s.has_quality_base);
  EXPECT_TRUE(s.has_quality_hardware);  // not set before
  EXPECT_FALSE(s.has_quality_detected);

  // A fingerprint is stored if the decision classified the hardware or if none was stored yet.
  // Otherwise a changed machine could be marked as known without having been examined.
  d.tier = 2, d.base_tier = 2, d.detected_tier = 3, d.fingerprint = "def";
  record(s, d);  // not classified: the stored fingerprint stays
  EXPECT_EQ(s.quality_hardware, "abc");
  EXPECT_EQ(s.quality_base, "high");
  EXPECT_EQ(s.quality_detected, "ultra");
  d.classified = true;
  record(s, d);
  EXPECT_EQ(s.quality_hardware, "def");
}

TEST(QualityDecide, MaskAndCopy) {
  UserSettings s;
  s.has_supersampling = true, s.supersampling = 4;
  s.has_internal_resolution = true, s.internal_resolution = 1080;
  s.has_antialiasing = true, s.antialiasing = false;
  s.has_window_width = true;
  // Masking clears the has_ flags of the keys a preset governs. window_width is not such a key, so
  // naming it here changes nothing.
  mask_user_settings(s, {"supersampling", "antialiasing", "bloom", "window_width"});
  EXPECT_FALSE(s.has_supersampling);
  EXPECT_FALSE(s.has_internal_resolution);  // one key governs both resolution entries
  EXPECT_FALSE(s.has_antialiasing);
  EXPECT_EQ(s.supersampling, 4);  // masking keeps values
  EXPECT_TRUE(s.has_window_width);

  UserSettings src, dst;
  src.has_frame_interpolation_fps = true, src.frame_interpolation_fps = 120;
  src.has_render_thread = true, src.render_thread = true;
  // Flag and value are copied together for the one key named. An unknown key is ignored, and
  // render_thread stays unset because it was not asked for.
  copy_key(dst, src, "frame_interpolation_fps");
  copy_key(dst, src, "unknown");
  EXPECT_TRUE(dst.has_frame_interpolation_fps);
  EXPECT_EQ(dst.frame_interpolation_fps, 120);
  EXPECT_FALSE(dst.has_render_thread);
}

static PSXVarnV4::QualityPreset preset(const char *tier, std::vector<std::string> keys) {
  PSXVarnV4::QualityPreset p;
  p.tier = tier;
  p.keys = std::move(keys);
  return p;
}

TEST(QualityDecide, OfferedKeysRowsAndLiveEdits) {
  PSXVarnV4::GameConfig cfg;
  // extreme is not a tier name and gets no bit in the mask: low is bit 0 and ultra bit 3, giving
  // 0b1001. Its keys are still collected, in order of first appearance, with bloom listed once.
  cfg.quality_presets = {preset("low", {"texture_filtering", "bloom"}), preset("ultra", {"bloom", "fmv_filter"}),
                         preset("extreme", {"dithering"})};
  EXPECT_EQ(offered_mask(cfg), 0b1001);
  EXPECT_EQ(governed_keys(cfg), (std::vector<std::string>{"texture_filtering", "bloom", "fmv_filter", "dithering"}));

  PSXVarnV4::RuntimeConfig v;
  // The filter value 7 is out of range and becomes row value 1; the valid 2 further down becomes
  // 3, one more than the setting.
  v.texture_filtering = 3, v.fmv_filter = 7, v.antialiasing = false, v.dynamic_resolution = true;
  v.dynamic_resolution_min = 600, v.frame_interpolation_fps = 144, v.present_thread = true;
  Rows r = rows_from_runtime(v, false, 0, false, 0);
  EXPECT_EQ(r, (Rows{3, 1, 0, 1, 600, 0, 0, 1, 0, 0, 0, 144}));
  v.fmv_filter = 2;
  // The last four arguments are two overrides, each a flag and a value. They win over the
  // configuration: dynamic resolution goes from 1 to 0 and its minimum from 600 to 480.
  r = rows_from_runtime(v, true, 0, true, 480);
  EXPECT_EQ(r[1], 3);
  EXPECT_EQ(r[3], 0);
  EXPECT_EQ(r[4], 480);

  Rows a{}, b{};
  b[2] = 5;  // boolean row: 0 against 5 differs, 1 against 5 does not
  EXPECT_TRUE(row_differs("antialiasing", a, b));
  a[2] = 1;
  EXPECT_FALSE(row_differs("antialiasing", a, b));
  a[4] = 720, b[4] = 721;
  EXPECT_TRUE(row_differs("dynamic_resolution_min", a, b));
  // bloom has no launcher row, so it cannot be reported as edited there.
  EXPECT_FALSE(row_differs("bloom", a, b));

  LiveVideo x, y;
  // Supersampling counts under the internal_resolution key, just as that entry was masked together
  // with it above.
  y.supersampling = 2;
  EXPECT_EQ(live_edit(x, y, {"internal_resolution"}), 1);
  EXPECT_EQ(live_edit(x, y, {"geometry_correction", "frame_interpolation_fps"}), 0);
  y = x;
  y.texture_filtering = 1;
  EXPECT_EQ(live_edit(x, y, {"antialiasing", "texture_filtering"}), 1);

  MenuSelection m;
  Rows base{};
  base[0] = 1;
  // With no change recorded yet, the seed is the base itself.
  EXPECT_EQ(m.seed(base), base);
  Rows chosen = base;
  chosen[5] = 1;
  // record compares the chosen rows with the base and marks each one that differs, here row 5.
  m.record(chosen, base);
  EXPECT_EQ(m.changed, 1u << 5);
  Rows other{};
  other[0] = 3;
  // Just the marked rows are laid over a new base: row 0 follows it to 3, while the player's 1 in
  // row 5 is kept.
  Rows seeded = m.seed(other);
  EXPECT_EQ(seeded[0], 3);
  EXPECT_EQ(seeded[5], 1);
}

static Rows g_preset_rows[4];
// Plays the source of preset rows. Tier 3 has none, and then the output is left unwritten, so a
// caller must check the result first.
static bool fake_rows(int tier, Rows *out) {
  if (tier == 3) return false;
  *out = g_preset_rows[tier];
  return true;
}

// The first two arguments are launcher choices: 0 is none, 1 to 4 are the tiers plus one, and 5 is
// custom. The two numbers after the rows are the current tier and its base as tier numbers.
TEST(QualityDecide, ClassifyLauncher) {
  std::vector<std::string> keys = {"texture_filtering", "bloom", "frame_generation"};
  // Row 0 holds the tier and row 5 its lowest bit, so tiers 1 and 2 differ in both. This lets the
  // cases below tell which preset the rows were compared with.
  for (int t = 0; t < 4; t++) g_preset_rows[t] = Rows{t, 1, 1, 0, 720, t & 1, 0, 0, 0, 0, 0, 0};
  Rows rows_high = g_preset_rows[2];

  LauncherVerdict v = classify_launcher(0, 0, rows_high, 2, 2, keys, fake_rows);
  EXPECT_EQ(v.edit, kEditNone);
  v = classify_launcher(3, 0, rows_high, 2, 2, keys, fake_rows);  // same tier
  EXPECT_EQ(v.edit, kEditNone);
  v = classify_launcher(4, 0, rows_high, 2, 2, keys, fake_rows);
  EXPECT_EQ(v.edit, kEditPick);
  EXPECT_EQ(v.tier, 3);
  // Custom with the rows of its base unchanged and the base the current tier: nothing.
  v = classify_launcher(5, 3, rows_high, 2, 2, keys, fake_rows);
  EXPECT_EQ(v.edit, kEditNone);
  EXPECT_FALSE(v.custom);
  // ... with another base whose rows it equals: a pick of that base.
  v = classify_launcher(5, 2, g_preset_rows[1], 2, 2, keys, fake_rows);
  EXPECT_EQ(v.edit, kEditPick);
  EXPECT_EQ(v.tier, 1);
  // A player-editable row changed: custom on that base.
  Rows edited = rows_high;
  // Row 5 of tier 2 is 0, so this is a real change, and row 0 stays at 2.
  edited[5] = 1;
  v = classify_launcher(5, 3, edited, 2, 2, keys, fake_rows);
  EXPECT_EQ(v.edit, kEditCustom);
  EXPECT_TRUE(v.custom);
  EXPECT_EQ(v.base, 2);
  EXPECT_FALSE(v.base_changed);
  // Already custom, base changed.
  v = classify_launcher(5, 2, edited, 4, 2, keys, fake_rows);
  // Base choice 2 means tier 1, whose row 5 is also 1. Row 0 still differs, 2 against 1, so the
  // rows remain custom and do not become a pick of that base.
  EXPECT_EQ(v.edit, kEditCustom);
  EXPECT_TRUE(v.base_changed);
  EXPECT_EQ(v.base, 1);
  // Already custom, same base: custom flag without an edit.
  v = classify_launcher(5, 3, edited, 4, 2, keys, fake_rows);
  EXPECT_EQ(v.edit, kEditNone);
  EXPECT_TRUE(v.custom);
  // A base without a preset.
  v = classify_launcher(5, 4, edited, 2, 2, keys, fake_rows);
  // Choice 4 is tier 3, for which fake_rows returns false. Nothing can be compared, so the edit is
  // reported but custom stays false and the base is -1.
  EXPECT_EQ(v.edit, kEditCustom);
  EXPECT_FALSE(v.custom);
  EXPECT_EQ(v.base, -1);
}

TEST(QualityDecide, SettleSave) {
  std::vector<std::string> keys = {"texture_filtering", "antialiasing"};
  UserSettings disk = stored("high", "high", "ultra", true);
  disk.has_texture_filtering = true, disk.texture_filtering = 0;

  UserSettings edited = disk;
  // The user's copy has a changed governed value and has lost its preset entry, so each case shows
  // which of the two is restored from disk.
  edited.texture_filtering = 3;
  edited.has_quality_preset = false;

  Decision none;
  UserSettings copy = edited;
  // Without a tier the presets play no part, so the edited value is kept even though a pick is
  // passed.
  EXPECT_FALSE(settle_save(copy, disk, none, kEditPick, 1, keys));
  EXPECT_EQ(copy.texture_filtering, 3);

  // Forced from the environment: the stored entries come back.
  Decision forced;
  forced.tier = forced.base_tier = 0;
  forced.this_run_only = true;
  copy = edited;
  EXPECT_FALSE(settle_save(copy, disk, forced, kEditPick, 2, keys));
  EXPECT_EQ(copy.texture_filtering, 0);
  EXPECT_EQ(copy.quality_preset, "high");
  EXPECT_EQ(forced.tier, 0);

  // A pick records the picked tier and reports the change.
  Decision d;
  d.tier = d.base_tier = 2;
  copy = edited;
  // The picked preset supplies the governed values itself, so the 3 is put back to the stored 0
  // and does not turn into a personal override.
  EXPECT_TRUE(settle_save(copy, disk, d, kEditPick, 1, keys));
  EXPECT_EQ(copy.quality_preset, "medium");
  EXPECT_EQ(copy.quality_base, "medium");
  EXPECT_EQ(copy.texture_filtering, 0);
  EXPECT_EQ(d.tier, 1);

  // No edit: stored entries; recorded only when the decision asks.
  d.tier = d.base_tier = 2;
  d.should_record = false;
  copy = edited;
  EXPECT_FALSE(settle_save(copy, disk, d, kEditNone, -1, keys));
  EXPECT_EQ(copy.quality_preset, "high");
  EXPECT_EQ(copy.texture_filtering, 0);

  // A custom edit keeps the user's governed values and records custom.
  copy = edited;
  // This sets the decision to custom, and the next call depends on it: with tier 4 and no edit the
  // custom entry is kept but no change is reported.
  EXPECT_TRUE(settle_save(copy, disk, d, kEditCustom, -1, keys));
  EXPECT_EQ(copy.quality_preset, "custom");
  EXPECT_EQ(copy.texture_filtering, 3);
  EXPECT_EQ(d.tier, 4);
  copy = edited;
  EXPECT_FALSE(settle_save(copy, disk, d, kEditNone, -1, keys));  // already custom
  EXPECT_EQ(copy.quality_preset, "custom");
}

// ---- launcher bridge ----

static std::vector<PSXVarnV4::RuntimeConfig> g_applied;
// Replaces the hook that changes the running video settings, so the tests can count the calls and
// look at the values passed.
static void capture_live(const PSXVarnV4::RuntimeConfig &v) { g_applied.push_back(v); }
static void fake_host(PsxHostInfo *h) { *h = kUltraHost; }

// The bridge functions share one RunState for the process. It is rebuilt for each test and cleared
// afterwards, because the hooks in it point to functions of these tests.
class QualityBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    RunState &s = run_state();
    s = RunState();
    PSXVarnV4::GameConfig cfg;
    PSXVarnV4::QualityPreset low = preset("low", {"texture_filtering", "bloom"});
    low.config.supersampling = 1;
    PSXVarnV4::QualityPreset high = preset("high", {"texture_filtering", "frame_generation"});
    high.config.texture_filtering = 3;
    high.config.supersampling = 6;
    high.config.fmv_filter = 2;
    PSXVarnV4::QualityPreset ultra = preset("ultra", {"texture_filtering"});
    ultra.config.supersampling = 4;
    ultra.config.internal_resolution = 2160;
    // Low, high and ultra are present and medium is missing, so index 1 is high, not medium. The
    // later tests change presets[1] on that basis.
    cfg.quality_presets = {low, high, ultra};
    s.presets = cfg.quality_presets;
    s.offered = offered_mask(cfg);
    s.keys = governed_keys(cfg);
    s.decision.tier = s.decision.base_tier = 2;
    // The three hooks keep a test off the real machine: settings are captured, and host and
    // renderer are fixed.
    s.apply_live = capture_live;
    s.probe_host = fake_host;
    s.gl_probe = probe_ok;
    s.display_h = 1440;
    // The list lies outside RunState, so resetting the state does not empty it.
    g_applied.clear();
  }
  void TearDown() override { run_state() = RunState(); }
};

TEST_F(QualityBridge, PresetLookupAndRows) {
  EXPECT_EQ(quality_preset_for(1), nullptr);
  ASSERT_NE(quality_preset_for(2), nullptr);
  EXPECT_EQ(quality_preset_for(2)->tier, "high");
  EXPECT_EQ(quality_preset_for(4), nullptr);
  Rows r{};
  EXPECT_FALSE(quality_preset_rows(1, &r));
  ASSERT_TRUE(quality_preset_rows(2, &r));
  EXPECT_EQ(r[0], 3);
  // The filter setting is 2 and its row 3, as rows are one higher.
  EXPECT_EQ(r[1], 3);
  // The values taken from the environment win over the preset for both rows.
  run_state().dynres_env = 1;
  run_state().dynres_min_env = 360;
  ASSERT_TRUE(quality_preset_rows(2, &r));
  EXPECT_EQ(r[3], 1);
  EXPECT_EQ(r[4], 360);
}

TEST_F(QualityBridge, LauncherApplyDerivesLinesFromScale) {
  struct Case {
    // The lines are the scale times 240 with exceptions at 5, 1 and 40. Scale 3 gives 720, 5 gives
    // 1080 and not 1200, 1 stays 1, and 40 would give 9600 but stops at 8640.
    int scale, lines;
  } cases[] = {{3, 720}, {5, 1080}, {6, 1440}, {9, 2160}, {12, 2880}, {18, 4320}, {2, 480}, {4, 960}, {1, 1},
               {40, 8640}};
  for (const Case &c : cases) {
    run_state().presets[1].config.supersampling = c.scale;
    LauncherQuality rec;
    // The return value is the display height from the state, whichever preset is asked for. The
    // record receives the preset's values.
    EXPECT_EQ(quality_launcher_apply(3, &rec), 1440);
    EXPECT_EQ(rec.scale, c.scale);
    EXPECT_EQ(rec.internal_resolution, c.lines) << c.scale;
    EXPECT_EQ(rec.rows[0], 3);
  }
  LauncherQuality rec;
  // Ultra has scale 4, which would give 960, but its own resolution of 2160 takes precedence.
  quality_launcher_apply(4, &rec);  // explicit internal resolution passes unchanged
  EXPECT_EQ(rec.internal_resolution, 2160);
  LauncherQuality untouched;
  // 77 is a marker: choice 2 is medium, which has no preset here, so the record must come back
  // unchanged.
  untouched.scale = 77;
  quality_launcher_apply(2, &untouched);  // no medium preset
  EXPECT_EQ(untouched.scale, 77);
  EXPECT_EQ(quality_launcher_apply(1, nullptr), 1440);
  run_state().ref_lines = 0;  // 240 assumed
  run_state().presets[1].config.supersampling = 3;
  quality_launcher_apply(3, &rec);
  EXPECT_EQ(rec.internal_resolution, 720);
}

TEST_F(QualityBridge, Redetect) {
  run_state().decision.tier = 0;
  // The result is a launcher choice, the tier plus one, so ultra is 4 and 0 is left to mean that
  // nothing was found.
  EXPECT_EQ(quality_launcher_redetect(), 4);  // ultra offered, ultra host
  EXPECT_EQ(run_state().decision.tier, 0);    // the chosen tier waits for the launcher
  EXPECT_EQ(run_state().decision.detected_tier, 3);
  EXPECT_TRUE(run_state().decision.classified);
  EXPECT_EQ(run_state().reason, "NVIDIA GPU: Ultra");
  EXPECT_FALSE(run_state().summary.empty());
  run_state().offered = 0;
  EXPECT_EQ(quality_launcher_redetect(), 0);
  // The menu's function gives back menu_detected as it stands, here while no preset is offered.
  run_state().menu_detected = 3;
  EXPECT_EQ(mh_quality_redetect(), 3);
}

TEST_F(QualityBridge, TakeLauncher) {
  LauncherQuality rec;
  rec.preset_choice = 4;
  quality_take_launcher(rec, true);
  EXPECT_EQ(run_state().edit, kEditPick);
  EXPECT_EQ(run_state().picked, 3);
  ASSERT_EQ(g_applied.size(), 1u);
  EXPECT_EQ(g_applied[0].internal_resolution, 2160);

  // Forced from the environment: the pick is remembered, the live settings are not touched.
  g_applied.clear();
  // A preset forced for this run must not be replaced while it is running, so the pick waits in
  // the state.
  run_state().decision.this_run_only = true;
  rec.preset_choice = 1;
  quality_take_launcher(rec, true);
  EXPECT_EQ(run_state().picked, 0);
  EXPECT_TRUE(g_applied.empty());
  run_state().decision.this_run_only = false;

  // Custom without touching the rows, base = current tier: no change at all.
  run_state().edit = kEditNone;
  run_state().picked = -1;
  rec.preset_choice = 5;
  rec.base_choice = 3;
  // The record gets exactly the rows of high, the current tier. Otherwise custom with base choice
  // 3 would count as an edit.
  ASSERT_TRUE(quality_preset_rows(2, &rec.rows));
  quality_take_launcher(rec, true);
  EXPECT_EQ(run_state().edit, kEditNone);
  EXPECT_TRUE(g_applied.empty());

  // Custom with an edited row on another base: base moves, its values go live.
  run_state().decision.tier = 4;
  run_state().decision.base_tier = 2;
  rec.base_choice = 4;
  // One changed row keeps the record from equalling ultra, so this is a custom edit and not a pick
  // of that preset.
  rec.rows[0] = 1;
  quality_take_launcher(rec, true);
  EXPECT_EQ(run_state().edit, kEditCustom);
  EXPECT_EQ(run_state().decision.base_tier, 3);
  // One entry means that the unchanged custom choice before this did not apply anything.
  ASSERT_EQ(g_applied.size(), 1u);
  EXPECT_EQ(g_applied[0].internal_resolution, 2160);

  run_state().offered = 0;  // nothing offered: ignored
  run_state().edit = kEditNone;
  rec.preset_choice = 1;
  quality_take_launcher(rec, true);
  EXPECT_EQ(run_state().edit, kEditNone);
}

TEST(QualityBridgeDevices, Normalize) {
  // Outer blanks, tabs and line ends are removed and letters lowered, so spellings of one device
  // compare equal. Text made of blanks alone becomes empty.
  EXPECT_EQ(PSXVarnV4::normalize_launcher_device(" \tGamePad0 \n"), "gamepad0");
  EXPECT_EQ(PSXVarnV4::normalize_launcher_device(""), "");
  EXPECT_EQ(PSXVarnV4::normalize_launcher_device(" \t "), "");
}

// Saving after the launcher: a picked preset is recorded and said, the edit is cleared,
// and the file is written; without a pick the user's file keeps its governed keys.
TEST_F(QualityBridge, SaveSettlesThePick) {
  TempDir dir;
  const std::string path = dir.file("settings.toml");
  LauncherQuality rec;
  rec.preset_choice = 4;
  // The pick must be taken before the save, since the save reads the edit and the picked tier from
  // the shared state.
  quality_take_launcher(rec, true);
  PSXVarnV4::UserSettings u;
  u.has_window_width = true;
  u.window_width = 960;
  // Capturing starts after the pick, so the text checked comes from the save. GetCapturedStdout
  // also ends the capture and has to be reached for output to return to normal.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(quality_save_user_settings(path, u));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("psxvarn: graphics preset ultra\n"), std::string::npos);
  // Clearing the edit keeps a second save from recording the same pick again.
  EXPECT_EQ(run_state().edit, kEditNone);
  EXPECT_EQ(run_state().picked, -1);
  // Reading the file back shows that the user's own width and the preset name were both written.
  const PSXVarnV4::UserSettings back = PSXVarnV4::load_user_settings(path);
  EXPECT_EQ(back.window_width, 960);
  EXPECT_EQ(back.quality_preset, "ultra");
  EXPECT_EQ(run_state().decision.tier, 3);
}
