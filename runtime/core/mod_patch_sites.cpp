// Mod patch sites: the draw-distance clamp sites and the immediate-operand sites of the
// game configuration (installed once before the guest runs, sorted for binary search),
// the mod switch of the clamps and the immediate selectors mods set while their plugins
// are activated. Owns the two tables, the selectors and the session flags.
#include "runtime/core/mod_patch_sites.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Keeps two site tables and answers, for an instruction about to execute, which clamp applies or
// which word to run instead. Installing a table reduces its addresses to physical form and sorts
// it, which the binary searches depend on. The two live flags are derived from the tables, the
// clamp switch and the selectors, so the functions that change those refresh the flags in place. A
// session begins by clearing the selectors, and activation then opens the window in which they can
// be set.
static bool s_clamp_live = false;
static bool s_immediate_live = false;
const bool &psx_mod_draw_distance_clamp_live() { return s_clamp_live; }
const bool &psx_mod_immediate_live() { return s_immediate_live; }

namespace {

constexpr int kMaxClampSites = 256, kMaxImmediateSites = 4096;
constexpr uint32_t kSlots = 64, kMaxValues = 15;

struct PatchSites {
  PsxDrawDistanceClampSite clamps[kMaxClampSites];
  int clamp_count = 0;
  bool clamp_on = false;
  PsxModImmediateSite imms[kMaxImmediateSites];
  int imm_count = 0;
  uint8_t selector[kSlots] = {};
  bool activating = false, online = false, rejected_online = false;
} s;

// Drops the segment bits, so 0x80012340 and 0xA0012340 both match a site at 0x00012340.
uint32_t physical(uint32_t address) { return address & 0x1FFFFFFF; }

void update_clamp_live() { s_clamp_live = s.clamp_on && s.clamp_count > 0; }

// Rescans the selectors, because setting one back to 0 does not tell whether another is still in
// use.
void update_immediate_live() {
  bool any = false;
  for (uint8_t v : s.selector) any = any || v;
  s_immediate_live = s.imm_count > 0 && any;
}

int kept_count(int n, int most, const char *table) {
  if (n > most) std::fprintf(stderr, "psxvarn: %s lists %d sites; keeping the first %d\n", table, n, most);
  return n > most ? most : n;
}

}  // namespace

int mod_patch_sites_set_clamp_sites(const PsxDrawDistanceClampSite *sites, int n) {
  s.clamp_count = 0;
  if (sites && n > 0) {
    n = kept_count(n, kMaxClampSites, "[[draw_distance.clamp]]");
    for (int i = 0; i < n; i++) {
      s.clamps[i] = sites[i];
      s.clamps[i].address = physical(sites[i].address);
    }
    s.clamp_count = n;
    // The stable sort keeps sites with equal addresses in their listed order, so the lookup lands
    // on the one listed first.
    std::stable_sort(s.clamps, s.clamps + n, [](const auto &a, const auto &b) { return a.address < b.address; });
  }
  update_clamp_live();
  return s.clamp_count;
}

void psx_mod_set_draw_distance_clamp(int on) {
  s.clamp_on = on != 0;
  update_clamp_live();
}
int psx_mod_draw_distance_clamp_enabled() { return s.clamp_on; }

// The result points into the table and holds good until the sites are installed again.
const PsxDrawDistanceClampSite *psx_draw_distance_clamp_find(uint32_t pc, uint32_t instruction) {
  const uint32_t a = physical(pc);
  const PsxDrawDistanceClampSite *end = s.clamps + s.clamp_count;
  const PsxDrawDistanceClampSite *site =
      std::lower_bound(static_cast<const PsxDrawDistanceClampSite *>(s.clamps), end, a, [](const PsxDrawDistanceClampSite &c, uint32_t v) { return c.address < v; });
  return site != end && site->address == a && site->expected == instruction ? site : nullptr;
}

int psx_mod_immediate_set_sites(const PsxModImmediateSite *sites, int n) {
  s.imm_count = 0;
  if (sites && n > 0) {
    n = kept_count(n, kMaxImmediateSites, "[[mod_immediate.sites]]");
    for (int i = 0; i < n; i++) {
      // The lookup indexes `selector` by group and `values` by selector without further checks, so
      // these limits keep it in bounds. Cutting to the maximum comes first, so a dropped site is
      // not replaced by one from beyond the cut.
      if (sites[i].group >= kSlots || sites[i].count < 1 || sites[i].count > kMaxValues) continue;
      s.imms[s.imm_count] = sites[i];
      s.imms[s.imm_count++].address = physical(sites[i].address);
    }
    std::sort(s.imms, s.imms + s.imm_count, [](const auto &a, const auto &b) {
      return a.address != b.address ? a.address < b.address : a.expected < b.expected;
    });
  }
  update_immediate_live();
  return s.imm_count;
}

// Several sites may share an address and differ in the expected word, so the loop walks them all.
// With selector 2 and values[1] of 0x0020, 0x24020010 becomes 0x24020020. A selector above the
// site's count leaves the instruction unchanged.
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t instruction) {
  const uint32_t a = physical(pc);
  const PsxModImmediateSite *end = s.imms + s.imm_count;
  for (const PsxModImmediateSite *site =
           std::lower_bound(static_cast<const PsxModImmediateSite *>(s.imms), end, a, [](const PsxModImmediateSite &m, uint32_t v) { return m.address < v; });
       site != end && site->address == a; site++) {
    if (site->expected != instruction) continue;
    const uint32_t k = s.selector[site->group];
    return k && k <= site->count ? (instruction & 0xFFFF0000u) | site->values[k - 1] : instruction;
  }
  return instruction;
}

// The installed sites stay, so a new session needs only its selectors set.
void psx_mod_immediate_reset() {
  s.activating = s.online = s.rejected_online = false;
  std::memset(s.selector, 0, sizeof s.selector);
  s_immediate_live = false;
}

int psx_mod_immediate_begin_session(int online) {
  // The reset has to come first, since it clears `online` too.
  psx_mod_immediate_reset();
  s.online = online != 0;
  return s.online;
}

void psx_mod_immediate_begin_activation() { s.activating = true; }
void psx_mod_immediate_end_activation() { s.activating = false; }

int psx_mod_set_immediate_selector(uint32_t slot, uint32_t value) {
  if (slot >= kSlots || value > kMaxValues || !s.activating) return 0;
  // Setting 0 is still accepted online. A refusal marks the session until the next reset.
  if (s.online && value) {
    s.rejected_online = true;
    return 0;
  }
  s.selector[slot] = (uint8_t)value;
  update_immediate_live();
  return s.imm_count > 0;
}

uint32_t psx_mod_immediate_select(uint32_t slot) { return slot < kSlots ? s.selector[slot] : 0; }
uint32_t psx_mod_immediate_selector(uint32_t slot) { return psx_mod_immediate_select(slot); }
int psx_mod_immediate_site_count() { return s.imm_count; }
int psx_mod_immediate_session_valid() { return !s.rejected_online; }
