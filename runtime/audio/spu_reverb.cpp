// SPU reverb: one half-rate step over the ring-shaped work area at the top of sound RAM
// (same-side and cross reflections, four comb taps, two all-pass stages, output volumes
// and the advance of the work-area position). Every work-area access takes part in the
// IRQ address rule.
#include "runtime/audio/spu_state.h"

// The 32 configuration registers from 0x1F801DC0, as halfword indices.
enum RevReg : unsigned {
  R_APF_OFF1 = SPU_R_REVERB_CONFIG, R_APF_OFF2, R_REFLECT_VOL, R_COMB_VOL1, R_COMB_VOL2, R_COMB_VOL3,
  R_COMB_VOL4, R_WALL_VOL, R_APF_VOL1, R_APF_VOL2, R_SAME_L, R_SAME_R, R_COMB1_L, R_COMB1_R, R_COMB2_L,
  R_COMB2_R, R_SAME_SRC_L, R_SAME_SRC_R, R_CROSS_L, R_CROSS_R, R_COMB3_L, R_COMB3_R, R_COMB4_L,
  R_COMB4_R, R_CROSS_SRC_L, R_CROSS_SRC_R, R_APF1_L, R_APF1_R, R_APF2_L, R_APF2_R, R_IN_VOL_L, R_IN_VOL_R
};

namespace {

// Addressing of one step: B = base x 8, S = the work area's size, cur = the position.
// Offsets stay within +-2^20, so 32-bit arithmetic holds them.
struct WorkArea {
  int32_t base, size, cur;
  bool enabled;
  bool irq;  // an IRQ could still be raised; once one is, none can be again this step

  // Byte address of work-area offset x (bytes, may be negative).
  uint32_t at(int32_t x) const {
    // Offsets rarely reach past one wrap: fold those without a division.
    int32_t rel = x + cur - base;
    if (rel >= size) rel -= size;
    if (rel < 0) rel += size;
    if (__builtin_expect(rel < 0 || rel >= size, 0)) {
      rel %= size;
      if (rel < 0) rel += size;
    }
    return (uint32_t)(base + rel);
  }
  int32_t read(int32_t x) const {
    const uint32_t a = at(x);
    if (irq) spu_irq_check(a, a);
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "sound RAM holds little-endian halfwords");
    int16_t v;
    __builtin_memcpy(&v, g_spu.ram + (a & 0x7FFFE), sizeof v);
    return v;
  }
  // Stores clamp(value) when the reverb master enable is set; checks the IRQ rule always.
  void write(int32_t x, int32_t value) const {
    const uint32_t a = at(x);
    if (irq) spu_irq_check(a, a);
    if (!enabled) return;
    const int16_t v = (int16_t)spu_clamp16(value);
    __builtin_memcpy(g_spu.ram + (a & 0x7FFFE), &v, sizeof v);
  }
};

}  // namespace

// Address and offset registers count 8-byte units; volumes are signed.
static int32_t reg_offset(unsigned index) { return (int32_t)g_spu.regs[index] * 8; }
static int32_t reg_volume(unsigned index) { return (int16_t)g_spu.regs[index]; }

// One reflection: [dst] moves towards input + wall x [src] by the reflection volume.
__attribute__((always_inline)) static inline void reflect(const WorkArea &w, unsigned dst, unsigned src,
                                                           int32_t input) {
  const int32_t old = w.read(reg_offset(dst) - 2);
  const int32_t wall = spu_mul15(reg_volume(R_WALL_VOL), w.read(reg_offset(src)));
  w.write(reg_offset(dst), old + spu_mul15(reg_volume(R_REFLECT_VOL), input + wall - old));
}

// One all-pass stage's first half: the filtered value, stored at the stage's address.
__attribute__((always_inline)) static inline int32_t all_pass(const WorkArea &w, unsigned addr, int32_t offset,
                                                               int32_t volume, int32_t in) {
  const int32_t out = spu_clamp16(in - spu_mul15(volume, w.read(reg_offset(addr) - offset)));
  w.write(reg_offset(addr), out);
  return out;
}

// The position moves on by one step, wrapping to the work area's base.
static void advance_position(int32_t base) {
  const uint32_t next = (g_spu.rev_cur + 2) & 0x7FFFE;
  g_spu.rev_cur = next > (uint32_t)base ? next : (uint32_t)base;
}

static bool irq_possible() { return (g_spu.regs[SPU_R_CTRL] & SPU_CTRL_IRQ_ENABLE) && !g_spu.irq_flag; }

// Nothing stored, no IRQ to check and both outputs scaled by 0.
static bool silent_step(bool enabled, bool irq) {
  return !enabled && !irq && !reg_volume(SPU_R_REV_VOL_L) && !reg_volume(SPU_R_REV_VOL_R);
}

bool spu_reverb_silent() { return silent_step(g_spu.regs[SPU_R_CTRL] & SPU_CTRL_REVERB_ENABLE, irq_possible()); }

// After its first step the position lies on a halfword of the work area, and each further
// step walks it on by one halfword, from the last back to the base: the rest of the steps
// fold into one remainder.
void spu_reverb_skip(uint32_t n) {
  if (!n) return;
  g_spu.rev_out_l = 0;
  g_spu.rev_out_r = 0;
  const int32_t base = reg_offset(SPU_R_REV_BASE);
  advance_position(base);
  const uint64_t halfwords = (SPU_RAM_BYTES - (uint32_t)base) / 2;
  const uint64_t at = (g_spu.rev_cur - (uint32_t)base) / 2;
  g_spu.rev_cur = (uint32_t)base + (uint32_t)((at + n - 1) % halfwords) * 2;
}

void spu_reverb_step(int32_t left, int32_t right, int enabled) {
  const bool irq = irq_possible();
  if (silent_step(enabled != 0, irq)) {
    spu_reverb_skip(1);
    return;
  }
  const int32_t base = reg_offset(SPU_R_REV_BASE);
  const WorkArea w = {base, (int32_t)SPU_RAM_BYTES - base, (int32_t)g_spu.rev_cur, enabled != 0, irq};
  const int32_t lin = spu_mul15(reg_volume(R_IN_VOL_L), left);
  const int32_t rin = spu_mul15(reg_volume(R_IN_VOL_R), right);

  reflect(w, R_SAME_L, R_SAME_SRC_L, lin);
  reflect(w, R_SAME_R, R_SAME_SRC_R, rin);
  reflect(w, R_CROSS_L, R_CROSS_SRC_R, lin);
  reflect(w, R_CROSS_R, R_CROSS_SRC_L, rin);

  static const unsigned comb_l[4] = {R_COMB1_L, R_COMB2_L, R_COMB3_L, R_COMB4_L};
  static const unsigned comb_r[4] = {R_COMB1_R, R_COMB2_R, R_COMB3_R, R_COMB4_R};
  int32_t lout = 0, rout = 0;
  for (int k = 0; k < 4; k++) lout += spu_mul15(reg_volume(R_COMB_VOL1 + k), w.read(reg_offset(comb_l[k])));
  for (int k = 0; k < 4; k++) rout += spu_mul15(reg_volume(R_COMB_VOL1 + k), w.read(reg_offset(comb_r[k])));

  const int32_t off1 = reg_offset(R_APF_OFF1), off2 = reg_offset(R_APF_OFF2);
  const int32_t apf_vol1 = reg_volume(R_APF_VOL1), apf_vol2 = reg_volume(R_APF_VOL2);
  lout = all_pass(w, R_APF1_L, off1, apf_vol1, lout);
  const int32_t t1 = w.read(reg_offset(R_APF1_L) - off1);
  rout = all_pass(w, R_APF1_R, off1, apf_vol1, rout);
  lout = spu_mul15(lout, apf_vol1) + t1;
  const int32_t t2 = w.read(reg_offset(R_APF1_R) - off1);
  lout = all_pass(w, R_APF2_L, off2, apf_vol2, lout);
  rout = spu_mul15(rout, apf_vol1) + t2;
  const int32_t t3 = w.read(reg_offset(R_APF2_L) - off2);
  rout = all_pass(w, R_APF2_R, off2, apf_vol2, rout);
  const int32_t t4 = w.read(reg_offset(R_APF2_R) - off2);

  g_spu.rev_out_l = spu_mul15(spu_clamp16(t3 + spu_mul15(apf_vol2, lout)), reg_volume(SPU_R_REV_VOL_L));
  g_spu.rev_out_r = spu_mul15(spu_clamp16(t4 + spu_mul15(apf_vol2, rout)), reg_volume(SPU_R_REV_VOL_R));
  advance_position(base);
}
