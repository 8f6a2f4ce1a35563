// Guest cycle scale: owns the configured and live divisor, its Q16 reciprocal and the
// carried fraction, the mod gate and up to eight guest-RAM predicates evaluated at every
// VBlank. The charge helpers apply the reciprocal.
#include "runtime/core/guest_cycle_scale.h"

#include <cstring>

#include "runtime/core/hooks.h"
#include "runtime/core/memory.h"

// The RAM size, read on hot paths: the reference is fetched once.
static const uint32_t &s_ram_bytes = memory_get_ram_bytes();

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxModHooks &s_mod_hooks = psx_hooks_mod();

uint32_t g_psx_gcs_recip_q16 = 0x10000;
uint32_t g_psx_gcs_frac = 0;
static int s_psx_gcs_batch = 0;  // batch profile: scaled charges still use the cycle batch

namespace {

struct RamPredicate {
  uint32_t address, width, mask, expected;
};

uint32_t s_psx_gcs_cfg = 1;
uint32_t s_psx_gcs_live = 1;
int s_psx_gcs_gated = 0;
int s_psx_gcs_open = 0;
RamPredicate s_psx_gcs_ram[8];
uint32_t s_psx_gcs_ram_n = 0;
int s_psx_gcs_ram_open = 0;
uint32_t (*s_ram_reader)(uint32_t address, uint32_t width) = nullptr;

void set_live(uint32_t divisor) {
  s_psx_gcs_live = divisor;
  g_psx_gcs_recip_q16 = divisor < 2 ? 0x10000u : (0x10000u + divisor / 2) / divisor;
  psx_tf_gate_set(PSX_TFG_SCALED, g_psx_gcs_recip_q16 != 0x10000u);
  g_psx_gcs_frac = 0;
}

void rederive() {
  uint32_t want = s_psx_gcs_cfg;
  if (s_psx_gcs_gated && !s_psx_gcs_open) want = 1;
  else if (s_psx_gcs_ram_n && !s_psx_gcs_ram_open) want = 1;
  if (want != s_psx_gcs_live) set_live(want);
}

}  // namespace

void psx_guest_cycle_scale_set(uint32_t divisor) {
  s_psx_gcs_cfg = divisor == 0 ? 1 : divisor > 64 ? 64 : divisor;
  rederive();
}

void psx_guest_cycle_scale_set_gated(int gated) {
  s_psx_gcs_gated = gated != 0;
  rederive();
}

void guest_cycle_scale_set_batch(int batch) { s_psx_gcs_batch = batch; }
int guest_cycle_scale_batch() { return s_psx_gcs_batch; }

void psx_guest_cycle_scale_gate_open(int open) {
  s_psx_gcs_open = open != 0;
  rederive();
}

int psx_mod_set_guest_cycle_scale_gate(int open) {
  if (int scope = s_mod_hooks.host_output_scope ? s_mod_hooks.host_output_scope() : 0) return scope;
  psx_guest_cycle_scale_gate_open(open);
  return 0;
}

void psx_guest_cycle_scale_set_ram_reader(uint32_t (*reader)(uint32_t, uint32_t)) { s_ram_reader = reader; }

int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t width, uint32_t mask, uint32_t value) {
  const uint32_t phys = address & 0x1FFFFFFF;
  if (s_psx_gcs_ram_n >= 8 || (width != 1 && width != 2 && width != 4) || phys % width || phys >= 0x800000)
    return 0;
  const uint32_t lanes = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  s_psx_gcs_ram[s_psx_gcs_ram_n++] = {phys, width, mask & lanes, mask & lanes & value};
  // Until the next VBlank finds them true, the predicates do not hold.
  s_psx_gcs_ram_open = 0;
  set_live(1);
  return 1;
}

void psx_guest_cycle_scale_ram_gate_clear() {
  s_psx_gcs_ram_n = 0;
  rederive();
}

void psx_guest_cycle_scale_vblank() {
  if (!s_psx_gcs_ram_n || !s_ram_reader) return;
  int hold = 1;
  for (uint32_t i = 0; i < s_psx_gcs_ram_n && hold; i++) {
    const RamPredicate &p = s_psx_gcs_ram[i];
    hold = (s_ram_reader(p.address, p.width) & p.mask) == p.expected;
  }
  if (hold == s_psx_gcs_ram_open) return;
  s_psx_gcs_ram_open = hold;
  rederive();
}

uint32_t psx_guest_cycle_scale_apply(uint32_t n) {
  const uint64_t v = (uint64_t)n * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
  g_psx_gcs_frac = (uint32_t)(v & 0xFFFFu);
  return (uint32_t)(v >> 16);
}

uint32_t psx_guest_cycle_scale() { return s_psx_gcs_live; }
uint32_t psx_mod_guest_cycle_scale() { return s_psx_gcs_live; }
uint32_t psx_guest_cycle_scale_config() { return s_psx_gcs_cfg; }

void psx_guest_cycle_scale_snapshot(PsxGcsSnapshot *out) {
  *out = {g_psx_gcs_frac, (uint32_t)s_psx_gcs_open, (uint32_t)s_psx_gcs_ram_open};
}

uint32_t psx_guest_cycle_scale_restore(const PsxGcsSnapshot *in) {
  s_psx_gcs_open = in->gate_open != 0;
  s_psx_gcs_ram_open = in->ram_gate_open != 0;
  rederive();
  g_psx_gcs_frac = g_psx_gcs_recip_q16 == 0x10000 ? 0 : in->frac & 0xFFFF;
  return g_psx_gcs_recip_q16;
}

uint32_t guest_cycle_scale_gate_read_ram(uint32_t address, uint32_t width) {
  const uint8_t *ram = memory_get_ram_ptr();
  if (!ram || width == 0) return 0;
  const uint32_t mask = s_ram_bytes - 1;
  uint32_t v = 0;
  for (uint32_t i = 0; i < width && i < 4; i++) v |= (uint32_t)ram[(address + i) & mask] << (8 * i);
  return v;
}
