// The PC probe's address list: up to 16 guest code addresses (physical, the low 29 bits)
// with a sample store each, filled from a free-form list of addresses and from five
// built-in sets of addresses in the game's intro code. Filled at the debug server's
// start from the environment and by the probe-arming command. Emulation thread.
#pragma once
#include <cstdint>

constexpr int kPcProbeSlots = 16;

struct PcProbeSlot {
  uint32_t pc;  // physical address; 0 = unused
  uint64_t count;
  uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame;
  uint32_t t0_zero, t0_nonzero;
};

// Disarms and empties the table, with `sample_max` samples kept per slot from now on.
void pc_probe_reset(uint32_t sample_max);
// Adds each address of the list (tokens split at commas, blanks, tabs and newlines, each
// a C number; at most 511 characters read): addresses whose low 29 bits are 0, already
// held, or past the 16th are left out.
void pc_probe_parse_list(const char *text);
// Adds a built-in set in its order under the same rule: 2 ordering table, 3 wood,
// 4 depth, 5 wood display list, any other number the intro set (1).
void pc_probe_add_set(int set);
void pc_probe_arm_qovn_intro_defaults();
void pc_probe_arm_qovn_intro_ot_defaults();
void pc_probe_arm_qovn_intro_wood_defaults();
void pc_probe_arm_qovn_intro_depth_defaults();
void pc_probe_arm_qovn_intro_wood_dl_defaults();
// Arms the probe when the table holds a slot; 1 when armed.
int pc_probe_arm();
// The start-up arming from PSX_QOVN_INTRO_PROBE and PSX_PC_PROBE.
void pc_probe_arm_from_switches();

int pc_probe_count();
int pc_probe_armed();
uint32_t pc_probe_sample_max();
// Slot i (0 .. count - 1); null past the count.
const PcProbeSlot *pc_probe_slot(int i);
