// PC probe address lists: owns the probe table, its fill count, armed flag and sample
// limit, and the five built-in address sets of the intro investigation.
#include "runtime/debug/pc_probe.h"

#include <cstdlib>
#include <cstring>

#include "runtime/support/log.h"
#include "runtime/support/psx_switch.h"

namespace {

// Builds a table of distinct physical code addresses from text or from fixed sets. Each source
// goes through add, so the slots below the fill count stay packed and unique. Adding does not arm:
// pc_probe_arm derives the flag from the fill count and has to follow the last addition.
// pc_probe_reset wipes slots, count and flag together, which is why a refill starts with it.
struct Probe {
  PcProbeSlot slots[kPcProbeSlots] = {};
  int n = 0;
  int armed = 0;
  uint32_t sample_max = 32;
};
Probe p;

// Physical addresses in the game's intro code.
constexpr uint32_t kIntro[] = {0x44580, 0x44C80, 0x44CB0, 0x44CDC, 0x44D10, 0x44D18, 0x44DA4, 0x44E58, 0x44EC8};
constexpr uint32_t kOrderingTable[] = {0x44580, 0x440A0, 0x44120, 0x44154, 0x441A8, 0x441C0, 0x44268, 0x44DA4};
constexpr uint32_t kWood[] = {0x6A52C, 0x6A564, 0x6A57C, 0x6A590, 0x6A5B4, 0x6A610, 0x6A69C, 0x6A6B8};
constexpr uint32_t kDepth[] = {0x6A608, 0x23094, 0x53E10, 0x440A0, 0x44580, 0x441A8, 0x52F98, 0x444EC, 0x44DA4};
constexpr uint32_t kWoodDisplayList[] = {0x6AAF0, 0x6AB58, 0x6ACE0, 0x6A52C, 0x6A608, 0x6AE90, 0x6AD20, 0x44580};

// Masking comes before the duplicate test, so 0x80044580 and 0x00044580 share the slot of 0x44580.
// When the table is full, further addresses are dropped without a sign.
void add(uint32_t address) {
  const uint32_t phys = address & 0x1FFFFFFFu;
  if (!phys) return;
  for (int i = 0; i < p.n; i++)
    if (p.slots[i].pc == phys) return;
  if (p.n >= kPcProbeSlots) return;
  p.slots[p.n] = PcProbeSlot{};
  p.slots[p.n++].pc = phys;
}

template <size_t N>
void add_all(const uint32_t (&set)[N]) {
  for (uint32_t a : set) add(a);
}

}  // namespace

void pc_probe_reset(uint32_t sample_max) {
  p = Probe{};
  p.sample_max = sample_max;
}

void pc_probe_parse_list(const char *text) {
  if (!text || !*text) return;
  // strtok_r writes into the text it splits, so it works on a copy. strncpy leaves no terminator
  // when the text fills the buffer, hence the forced last byte.
  char copy[512];
  std::strncpy(copy, text, sizeof copy - 1);
  copy[sizeof copy - 1] = 0;
  char *save = nullptr;
  // Base 0 accepts 0x44580 as hexadecimal and plain digits as decimal; a token that is no number
  // converts to 0, which add ignores.
  for (char *tok = strtok_r(copy, ", \t\n", &save); tok; tok = strtok_r(nullptr, ", \t\n", &save))
    add((uint32_t)std::strtoul(tok, nullptr, 0));
}

void pc_probe_arm_qovn_intro_defaults() { add_all(kIntro); }
void pc_probe_arm_qovn_intro_ot_defaults() { add_all(kOrderingTable); }
void pc_probe_arm_qovn_intro_wood_defaults() { add_all(kWood); }
void pc_probe_arm_qovn_intro_depth_defaults() { add_all(kDepth); }
void pc_probe_arm_qovn_intro_wood_dl_defaults() { add_all(kWoodDisplayList); }

void pc_probe_add_set(int set) {
  switch (set) {
    case 2: return pc_probe_arm_qovn_intro_ot_defaults();
    case 3: return pc_probe_arm_qovn_intro_wood_defaults();
    case 4: return pc_probe_arm_qovn_intro_depth_defaults();
    case 5: return pc_probe_arm_qovn_intro_wood_dl_defaults();
    default: return pc_probe_arm_qovn_intro_defaults();
  }
}

int pc_probe_arm() {
  p.armed = p.n > 0;
  return p.armed;
}

void pc_probe_arm_from_switches() {
  const char *intro = psx_switch_given(PSX_SW_QOVN_INTRO_PROBE);
  const char *list = psx_switch_given(PSX_SW_PC_PROBE);
  // Only the first character switches the set off. Text such as "on" converts to 0 below and so
  // picks the intro set.
  const bool use_intro = intro && intro[0] != '0';
  if (!use_intro && !list) return;
  pc_probe_reset(48);
  // The built-in set goes in first and the list takes what room is left: the intro set's 9
  // addresses leave 7 slots. A null list adds nothing.
  if (use_intro) pc_probe_add_set((int)std::strtol(intro, nullptr, 0));
  pc_probe_parse_list(list);
  if (pc_probe_arm()) psx_log("pc_probe armed (%d pcs)\n", p.n);
}

int pc_probe_count() { return p.n; }
int pc_probe_armed() { return p.armed; }
uint32_t pc_probe_sample_max() { return p.sample_max; }
const PcProbeSlot *pc_probe_slot(int i) { return i >= 0 && i < p.n ? &p.slots[i] : nullptr; }
