// The GTE's register file and command entry: read and write rules of every data and
// control register, the canonical read-back form kept in CPUState, unpacking into and
// packing from the working record, command decoding and its timed execution.
#include "runtime/core/gte.h"

#include <bit>
#include <cstring>

#include "runtime/core/gte_arith.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/hooks.h"
#include "runtime/core/timing.h"
#include "runtime/support/fatal.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxGeometryHooks &s_geometry_hooks = psx_hooks_geometry();

using namespace PSXVarn::GTE;

namespace {

enum : uint32_t {
  D_SXY0 = 12, D_SXY1 = 13, D_SXY2 = 14, D_SXYP = 15,
  D_IRGB = 28, D_ORGB = 29, D_LZCS = 30, D_LZCR = 31,
  C_FLAG = 31,
};

// Registers kept as 16-bit values, as bit masks over the register number: data 1, 3, 5
// and 8-11 signed, data 7 and 16-19 unsigned, control 4, 12, 20, 26, 27, 29, 30 signed.
constexpr uint32_t kDataSigned16 = 0x00000F2Au;
constexpr uint32_t kDataUnsigned16 = 0x000F0080u;
// Control 26 is in this mask although commands use it unsigned: its sign extension shows only in
// the register file, and state_unpack drops it again.
constexpr uint32_t kCtrlSigned16 = 0x6C101010u;

uint32_t sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
uint32_t zext16(uint32_t v) { return v & 0xFFFF; }

// IR1..IR3 collapsed to 5 bits each (IRGB/ORGB read-back).
uint32_t collapse(uint32_t ir1, uint32_t ir2, uint32_t ir3) {
  uint32_t out = 0;
  const uint32_t irs[3] = {ir1, ir2, ir3};
  for (int i = 0; i < 3; i++) {
    const int32_t v = static_cast<int16_t>(irs[i]);
    // Negative values give 0 and large ones stop at 31, so each field fits its 5 bits: 0x7F gives
    // 0, 0x0F80 gives 31, and 0x1000 would give 32 but is held at 31.
    const uint32_t c = v <= 0 ? 0 : (v >> 7) > 31 ? 31 : static_cast<uint32_t>(v >> 7);
    out |= c << (5 * i);
  }
  return out;
}

// Leading bits equal to bit 31, counting bit 31 itself; 32 for 0 and -1.
uint32_t leading_count(uint32_t v) {
  // The arithmetic shift makes a mask of the sign, so the XOR inverts negative values and leaves
  // only leading zeros to count: 0xFFFF0000 becomes 0x0000FFFF, which gives 16. Zero is answered
  // separately because __builtin_clz is undefined for it.
  const uint32_t x = v ^ static_cast<uint32_t>(static_cast<int32_t>(v) >> 31);
  return x == 0 ? 32 : static_cast<uint32_t>(__builtin_clz(x));
}

// `n` must be below 32, since a wider shift is undefined; callers test the range first.
bool in_mask(uint32_t mask, uint32_t n) { return (mask >> n) & 1; }

// Mirrored and derived registers (15, 28, 29, 31) are computed from their sources here, not taken
// from their own slots, so a read is right even on a file that is not canonical.
uint32_t regs_read_data(const uint32_t *d, uint32_t n) {
  n &= 0xFF;
  if (n >= 32) return 0;
  if (in_mask(kDataSigned16, n)) return sext16(d[n]);
  if (in_mask(kDataUnsigned16, n)) return zext16(d[n]);
  if (n == D_SXYP) return d[D_SXY2];
  if (n == D_IRGB || n == D_ORGB) return collapse(d[9], d[10], d[11]);
  if (n == D_LZCR) return leading_count(d[D_LZCS]);
  return d[n];
}

uint32_t regs_read_ctrl(const uint32_t *c, uint32_t n) {
  if (n > 31) return 0;
  return in_mask(kCtrlSigned16, n) ? sext16(c[n]) : c[n];
}

// Applies `f` to each register of the mask, unrolled at compile time: the masks are
// constants, and a loop over their bits cost most of each register write.
template <uint32_t Mask, typename F>
void each_register(uint32_t *r, F f) {
  // Ends the recursion. Each step handles the lowest set bit and passes on the mask without it:
  // 0xF2A visits register 1, then 0xF28 visits register 3, and so on to 11.
  if constexpr (Mask != 0) {
    constexpr int n = std::countr_zero(Mask);
    r[n] = f(r[n]);
    each_register<Mask & (Mask - 1)>(r, f);
  }
}

// Runs before every register write, so it visits only the registers of each mask.
void regs_canonicalize(uint32_t *d, uint32_t *c) {
  // Running this twice changes nothing more. FLAG is in no mask and keeps its value.
  each_register<kDataSigned16>(d, sext16);
  each_register<kDataUnsigned16>(d, zext16);
  each_register<kCtrlSigned16>(c, sext16);
  d[D_SXYP] = d[D_SXY2];
  d[D_IRGB] = d[D_ORGB] = collapse(d[9], d[10], d[11]);
  d[D_LZCR] = leading_count(d[D_LZCS]);
}

// The store part of an MTC2 on a canonical register file.
void regs_write_data(uint32_t *d, uint32_t n, uint32_t value) {
  // Needs `n` below 32 and a canonical file, because only the register written and those derived
  // from it are updated. The file is canonical again on return.
  if (in_mask(kDataSigned16, n)) {
    d[n] = sext16(value);
    // Within this mask, 9 and above means IR1 to IR3, the inputs of the collapse; IR0 (8) has no
    // part in it.
    if (n >= 9) d[D_IRGB] = d[D_ORGB] = collapse(d[9], d[10], d[11]);
    return;
  }
  if (in_mask(kDataUnsigned16, n)) {
    d[n] = zext16(value);
    return;
  }
  switch (n) {
    case D_SXY2:
      // Writing SXY2 replaces the newest entry without moving the FIFO; its mirror at 15 must
      // follow.
      d[D_SXY2] = d[D_SXYP] = value;
      break;
    case D_SXYP:
      // Writing SXYP pushes the FIFO, and the moves must run oldest first or an entry would be
      // overwritten before it is copied. With A, B, C held, writing D leaves B, C, D.
      d[D_SXY0] = d[D_SXY1];
      d[D_SXY1] = d[D_SXY2];
      d[D_SXY2] = d[D_SXYP] = value;
      break;
    case D_IRGB:
      // Each 5-bit field becomes a multiple of 128, so 31 is stored as 0x0F80. Collapsing that
      // gives 31 again, which is why the read-back below can be taken straight from the value.
      d[9] = (value & 0x1F) << 7;
      d[10] = ((value >> 5) & 0x1F) << 7;
      d[11] = ((value >> 10) & 0x1F) << 7;
      d[D_IRGB] = d[D_ORGB] = value & 0x7FFF;
      break;
    case D_ORGB:  // read-only: the collapse is derived again
      d[D_IRGB] = d[D_ORGB] = collapse(d[9], d[10], d[11]);
      break;
    case D_LZCS:
      d[D_LZCS] = value;
      d[D_LZCR] = leading_count(value);
      break;
    case D_LZCR:  // read-only: the count is derived again
      d[D_LZCR] = leading_count(d[D_LZCS]);
      break;
    default:
      d[n] = value;
      break;
  }
}

void regs_write_ctrl(uint32_t *c, uint32_t n, uint32_t value) {
  // The summary bit of FLAG is worked out from the error bits of the value written, in the same
  // way as gte_flag_summary does after a command.
  if (n == C_FLAG)
    c[n] = (value & GTE_FLAG_WRITABLE) | ((value & GTE_FLAG_ERROR_MASK) ? uint32_t{GTE_FLAG_ERROR} : 0u);
  else
    c[n] = in_mask(kCtrlSigned16, n) ? sext16(value) : value;
}

// A matrix is nine signed halves in five control words, row-major from the low half of
// the first word: on a little-endian host that is the byte layout of int16_t[3][3].
static_assert(std::endian::native == std::endian::little, "register packing assumes a little-endian host");
static_assert(sizeof(GTEVector) == 6, "a vector is VXY then the low half of VZ");

void unpack_matrix(const uint32_t *c, int16_t m[3][3]) { std::memcpy(m, c, 9 * sizeof(int16_t)); }

// Eight halves fill four whole words. The ninth is stored apart so that the upper half of the
// fifth word is its sign extension, as the canonical form requires.
void pack_matrix(const int16_t m[3][3], uint32_t *c) {
  std::memcpy(c, m, 8 * sizeof(int16_t));
  c[4] = sext16(static_cast<uint16_t>(m[2][2]));
}

void state_unpack(const uint32_t *d, const uint32_t *c, GTEState &s) {
  // Copies six bytes: both halves of VXY as x and y, then the low half of VZ as z. The upper half
  // of VZ is only sign extension.
  for (int v = 0; v < 3; v++) std::memcpy(&s.V[v], &d[2 * v], sizeof s.V[v]);
  std::memcpy(s.RGBC, &d[6], 4);
  s.OTZ = static_cast<uint16_t>(d[7]);
  for (int i = 0; i < 4; i++) {
    s.IR[i] = static_cast<int16_t>(d[8 + i]);
    s.SXY[i] = d[12 + i];
    s.SZ[i] = static_cast<uint16_t>(d[16 + i]);
    s.MAC[i] = static_cast<int32_t>(d[24 + i]);
  }
  for (int i = 0; i < 3; i++) s.RGB[i] = d[20 + i];
  s.RES1 = d[23];
  s.LZCS = static_cast<int32_t>(d[D_LZCS]);
  // Counted from LZCS, so a stale slot 31 does no harm.
  s.LZCR = static_cast<int32_t>(leading_count(d[D_LZCS]));

  unpack_matrix(&c[0], s.RT);
  unpack_matrix(&c[8], s.LLM);
  unpack_matrix(&c[16], s.LCM);
  for (int i = 0; i < 3; i++) {
    s.TR[i] = static_cast<int32_t>(c[5 + i]);
    s.BK[i] = static_cast<int32_t>(c[13 + i]);
    s.FC[i] = static_cast<int32_t>(c[21 + i]);
  }
  s.OFX = static_cast<int32_t>(c[24]);
  s.OFY = static_cast<int32_t>(c[25]);
  // The cast drops the stored sign extension: 0xFFFF8000 in the file is 32768 here.
  s.H = static_cast<uint16_t>(c[26]);
  s.DQA = static_cast<int16_t>(c[27]);
  s.DQB = static_cast<int32_t>(c[28]);
  s.ZSF3 = static_cast<int16_t>(c[29]);
  s.ZSF4 = static_cast<int16_t>(c[30]);
  // Only the writable bits are kept, so a caller that must preserve FLAG whole saves it around the
  // unpacking.
  s.FLAG = c[C_FLAG] & GTE_FLAG_WRITABLE;
}

// Fills all 32 data words in canonical form, so the destination may be uninitialised, as the local
// arrays in gte_mtc2 are.
void state_pack_data(const GTEState &s, uint32_t *d) {
  for (int v = 0; v < 3; v++) {
    // The halves are made unsigned before they are joined, or a negative x would fill the y half
    // with ones: x = -1, y = 2 packs to 0x0002FFFF.
    d[2 * v] = static_cast<uint16_t>(s.V[v].x) | static_cast<uint32_t>(static_cast<uint16_t>(s.V[v].y)) << 16;
    d[2 * v + 1] = sext16(static_cast<uint16_t>(s.V[v].z));
  }
  std::memcpy(&d[6], s.RGBC, 4);
  d[7] = s.OTZ;
  for (int i = 0; i < 4; i++) {
    d[8 + i] = sext16(static_cast<uint16_t>(s.IR[i]));
    d[16 + i] = s.SZ[i];
    d[24 + i] = static_cast<uint32_t>(s.MAC[i]);
  }
  for (int i = 0; i < 3; i++) {
    d[12 + i] = s.SXY[i];
    d[20 + i] = s.RGB[i];
  }
  d[D_SXYP] = s.SXY[2];
  d[23] = s.RES1;
  // Must follow the loop that stores IR, since it reads words 9 to 11 back from `d`.
  d[D_IRGB] = d[D_ORGB] = collapse(d[9], d[10], d[11]);
  d[D_LZCS] = static_cast<uint32_t>(s.LZCS);
  d[D_LZCR] = static_cast<uint32_t>(s.LZCR);
}

void state_pack(const GTEState &s, uint32_t *d, uint32_t *c) {
  state_pack_data(s, d);
  pack_matrix(s.RT, &c[0]);
  pack_matrix(s.LLM, &c[8]);
  pack_matrix(s.LCM, &c[16]);
  for (int i = 0; i < 3; i++) {
    c[5 + i] = static_cast<uint32_t>(s.TR[i]);
    c[13 + i] = static_cast<uint32_t>(s.BK[i]);
    c[21 + i] = static_cast<uint32_t>(s.FC[i]);
  }
  c[24] = static_cast<uint32_t>(s.OFX);
  c[25] = static_cast<uint32_t>(s.OFY);
  c[26] = sext16(s.H);
  c[27] = sext16(static_cast<uint16_t>(s.DQA));
  c[28] = static_cast<uint32_t>(s.DQB);
  c[29] = sext16(static_cast<uint16_t>(s.ZSF3));
  c[30] = sext16(static_cast<uint16_t>(s.ZSF4));
  c[C_FLAG] = s.FLAG;
}

}  // namespace

namespace PSXVarn::GTE {

// Converts the record to register words and back so that the write follows the same rules as one
// on CPUState. FLAG is carried around the trip because unpacking masks it.
void gte_mtc2(GTEState &s, uint32_t n, uint32_t value) {
  if (n >= 32 || n == D_ORGB || n == D_LZCR) return;
  uint32_t d[32], c[32];
  state_pack(s, d, c);
  regs_write_data(d, n, value);
  const uint32_t flag = s.FLAG;
  state_unpack(d, c, s);
  s.FLAG = flag;
}

uint32_t gte_mfc2(const GTEState &s, uint32_t n) {
  uint32_t d[32], c[32];
  state_pack(s, d, c);
  return regs_read_data(d, n);
}

void gte_ctc2(GTEState &s, uint32_t n, uint32_t value) {
  if (n >= 32) return;
  uint32_t d[32], c[32];
  state_pack(s, d, c);
  regs_write_ctrl(c, n, value);
  const uint32_t flag = s.FLAG;
  state_unpack(d, c, s);
  // A write to FLAG takes the word from `c`, which includes the summary bit; a write to another
  // register puts the saved FLAG back.
  s.FLAG = n == C_FLAG ? c[C_FLAG] : flag;
}

uint32_t gte_cfc2(const GTEState &s, uint32_t n) {
  uint32_t d[32], c[32];
  state_pack(s, d, c);
  return regs_read_ctrl(c, n);
}

// Returns null for an undefined number, so the result must be tested before it is called.
GTECommandFn gte_command_function(uint32_t number) {
  switch (number) {
    case 0x01: return gte_rtps;
    case 0x06: return gte_nclip;
    case 0x0C: return gte_op;
    case 0x10: return gte_dpcs;
    case 0x11: return gte_intpl;
    case 0x12: return gte_mvmva;
    case 0x13: return gte_ncds;
    case 0x14: return gte_cdp;
    case 0x16: return gte_ncdt;
    case 0x1B: return gte_nccs;
    case 0x1C: return gte_cc;
    case 0x1E: return gte_ncs;
    case 0x20: return gte_nct;
    case 0x28: return gte_sqr;
    case 0x29: return gte_dpcl;
    case 0x2A: return gte_dpct;
    case 0x2D: return gte_avsz3;
    case 0x2E: return gte_avsz4;
    case 0x30: return gte_rtpt;
    case 0x3D: return gte_gpf;
    case 0x3E: return gte_gpl;
    case 0x3F: return gte_ncct;
    default: return nullptr;
  }
}

}  // namespace PSXVarn::GTE

uint32_t gte_read_data(CPUState *cpu, uint32_t n) { return regs_read_data(cpu->gte_data, n); }

uint32_t gte_read_ctrl(CPUState *cpu, uint32_t n) { return regs_read_ctrl(cpu->gte_ctrl, n); }

int (*g_psx_projection_command)(CPUState *cpu, uint32_t command) = nullptr;
void psx_gte_set_projection_command(int (*hook)(CPUState *cpu, uint32_t command)) { g_psx_projection_command = hook; }

void gte_write_data(CPUState *cpu, uint32_t n, uint32_t value) {
  if (n >= 32) return;
  // The store refreshes only what depends on register `n`, so the rest of the file has to be
  // canonical beforehand.
  gte_cpu_canonicalize_backing(cpu);
  gte_write_data_canonical(cpu, n, value);
}

// Does no range check of its own: `n` indexes the file directly. The geometry hook is given the
// value as the guest wrote it, before any narrowing to 16 bits.
void gte_write_data_canonical(CPUState *cpu, uint32_t n, uint32_t value) {
  regs_write_data(cpu->gte_data, n, value);
  if (g_pgxp.active && s_geometry_hooks.pgxp_gte_reg_written && !gte_replay_sandbox_open())
    s_geometry_hooks.pgxp_gte_reg_written(n, value);
}

void gte_write_ctrl(CPUState *cpu, uint32_t n, uint32_t value) {
  if (n > 31) return;
  gte_cpu_canonicalize_backing(cpu);
  regs_write_ctrl(cpu->gte_ctrl, n, value);
}

void gte_cpu_canonicalize_backing(CPUState *cpu) { regs_canonicalize(cpu->gte_data, cpu->gte_ctrl); }

void gte_canonicalize_cpu_state(CPUState *cpu) {
  gte_cpu_canonicalize_backing(cpu);
  gte_precision_timeline_invalidate();
}

void gte_execute_impl(CPUState *cpu, uint32_t command, bool timed) {
  const uint32_t number = command & 0x3F;
  const bool projects = number == 0x01 || number == 0x30;

  uint32_t saved_rt_tr[8];
  int restore_rt_tr = 0;
  if (projects && g_psx_projection_command) {
    // Control words 0-4 hold RT and 5-7 hold TR. They are saved before the hook runs, as it may
    // change them in place, and the hook runs before unpacking so that the command sees its
    // changes.
    std::memcpy(saved_rt_tr, cpu->gte_ctrl, sizeof saved_rt_tr);
    restore_rt_tr = g_psx_projection_command(cpu, command);
  }

  const GTECommandFn run = gte_command_function(number);
  if (!run) psx_fatal_haltf("GTE undefined command 0x%02X (word 0x%08X)", number, command);

  GTEState s;
  state_unpack(cpu->gte_data, cpu->gte_ctrl, s);
  if (projects && s_geometry_hooks.ws_note_gte_project && !gte_replay_sandbox_open())
    s_geometry_hooks.ws_note_gte_project(number == 0x30 ? 3 : 1);
  run(s, command);
  if (g_pgxp.active && s_geometry_hooks.pgxp_gte_op_end) s_geometry_hooks.pgxp_gte_op_end(number);
  // Has to come before the packing below: here `cpu->gte_data` still holds the command's inputs
  // while `s` holds its results.
  if (projects) gte_precision_rtp_sources(cpu, s, command);
  // A command writes no control register but FLAG: packing the rest again would only
  // give each its canonical form, which is the signed halves' extension.
  state_pack_data(s, cpu->gte_data);
  each_register<kCtrlSigned16>(cpu->gte_ctrl, sext16);
  cpu->gte_ctrl[C_FLAG] = s.FLAG;

  // Comes last among the register updates, so the saved words return exactly as they were, over
  // the hook's matrix and its canonicalised form.
  if (restore_rt_tr) std::memcpy(cpu->gte_ctrl, saved_rt_tr, sizeof saved_rt_tr);
  // The results are already stored; this charges only time. psx_gte_set first waits for the
  // previous command, then starts the new busy period. With the GTE busy until cycle 100 and NCLIP
  // (7 cycles, unscaled) issued at 95, it waits 5 cycles and sets the ready time to 107.
  if (timed) psx_gte_set(cpu, psx_gte_cmd_latency(command));
}

void gte_execute(CPUState *cpu, uint32_t command) { gte_execute_impl(cpu, command, true); }

void psx_hle_gte_execute(CPUState *cpu, uint32_t command) { gte_execute_impl(cpu, command, false); }

uint32_t gte_get_exec_count() { return 0; }
