// Mod patch sites: draw-distance clamps and immediate-operand replacements that act
// where the interpreter executes a listed instruction. Each site names an instruction by
// its physical address and expected word, so other code loaded there is left alone.
// Installed once from the game configuration before the guest runs.
#pragma once
#include <cstdint>

struct PsxDrawDistanceClampSite {
  uint32_t address;   // stored physical
  uint32_t expected;  // instruction word the site applies to
  uint32_t reg;       // register to clamp (1..31)
  int32_t max;
};

struct PsxModImmediateSite {
  uint32_t address;  // stored physical
  uint32_t expected;
  uint32_t group;    // selector slot, 0..63
  uint32_t count;    // replacement values, 1..15
  uint16_t values[15];  // value k (1-based) for selector k
};

// The interpreter consults the sites only while these are set (it keeps the
// references, fetched once at start-up).
const bool &psx_mod_draw_distance_clamp_live();
const bool &psx_mod_immediate_live();

// Installs the clamp sites (at most 256; more are cut with a message): the number kept.
int mod_patch_sites_set_clamp_sites(const PsxDrawDistanceClampSite *sites, int n);
// The mods' switch of the clamps; live while on and a site is installed.
void psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled();
// The site for the instruction at `pc`, or null.
const PsxDrawDistanceClampSite *psx_draw_distance_clamp_find(uint32_t pc, uint32_t instruction);

// Installs the immediate sites (at most 4,096; malformed ones are dropped): the number kept.
int psx_mod_immediate_set_sites(const PsxModImmediateSite *sites, int n);
// The instruction to execute in place of `instruction` at `pc`.
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t instruction);
// Selectors (0 = unchanged) live for one session: reset clears them and the session
// flags; a session records whether it is online (then non-zero selectors are refused and
// the session is marked invalid). Selectors change only between begin and end of the
// plugins' activation; the setter answers 1 when a site is installed.
void psx_mod_immediate_reset();
int psx_mod_immediate_begin_session(int online);
void psx_mod_immediate_begin_activation();
void psx_mod_immediate_end_activation();
int psx_mod_set_immediate_selector(uint32_t slot, uint32_t value);
uint32_t psx_mod_immediate_select(uint32_t slot);
uint32_t psx_mod_immediate_selector(uint32_t slot);
int psx_mod_immediate_site_count();
int psx_mod_immediate_session_valid();
