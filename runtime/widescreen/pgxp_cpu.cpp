// Precise geometry's CPU side: after each load, store, ALU instruction, multiply or
// divide and GTE move the shadow of the destination is derived from its sources' or
// cleared. Without CPU mode shadows follow only what keeps a coordinate intact (moves,
// LUI, bitwise changes above bit 10); CPU mode also follows arithmetic and keeps a
// single precise number per register for values computed by it.
#include <cmath>

#include "runtime/widescreen/pgxp_internal.h"

using namespace pgxp_detail;

namespace {

// HI and LO sit in slots 32 and 33, right behind the 32 general registers, so a destination number
// can index s_gpr and s_gpr_s directly whichever kind it is.
constexpr uint32_t kHi = 32, kLo = 33;

inline uint32_t f_rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t f_rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t f_rd(uint32_t w) { return (w >> 11) & 31; }
inline uint16_t lo16(uint32_t v) { return (uint16_t)v; }
inline uint16_t hi16(uint32_t v) { return (uint16_t)(v >> 16); }
// Generation 0 takes a scalar out of use. The number itself stays behind, which is why readers ask
// current() before they look at it.
inline void stale(PGXPScalar &s) { s.gen = 0; }
// The integer is stored beside the precise number so that a later reader can compare it with the
// register value it is handed and refuse the number when the two differ.
inline void set_scalar(PGXPScalar &s, double precise, uint32_t value) { s = PGXPScalar{precise, (int32_t)value, s_gen}; }

// Copy of a current source shadow, validated against the destination's integer n.
void copy_validated(PGXPValue &dst, PGXPValue &src, uint32_t n) {
  if (current(src)) {
    // The source is validated in place before the copy, so whatever validation drops is gone from
    // the source as well as from the destination.
    validate(src, n);
    dst = src;
  } else {
    clear(dst, n);
  }
}

// A register's precise single number (CPU mode), or its integer with precise = false.
double scalar_of(uint32_t r, uint32_t v, bool *precise) {
  *precise = false;
  // Register 0 is answered as a plain integer, so it cannot make a result precise on its own. It
  // still serves as the exact second operand of a precise one.
  if (r == 0) return 0;
  const PGXPScalar &s = s_gpr_s[r];
  // The scalar is tried first. The packed shadow below is a second source, needed because a load
  // makes the scalar stale and leaves only the 16.16 form.
  if (current(s) && (uint32_t)s.value == v) {
    *precise = true;
    return s.precise;
  }
  const PGXPValue &p = s_gpr[r];
  // A packed shadow can stand for one number only if the word is a sign-extended or zero-extended
  // 16-bit value and its upper half is exactly that extension. 0xFFFFFFFE and 0x0000FFFE qualify;
  // 0x00018000 does not, as it could be a coordinate pair.
  const bool sixteen = (uint32_t)(int32_t)(int16_t)v == v || v < 0x10000;
  if (current(p) && p.value == v && (p.flags & PGXP_X_VALID) && (p.flags & PGXP_Y_VALID) && sixteen &&
      (uint32_t)p.y == (v & 0xFFFF0000u)) {
    *precise = true;
    // The x half is a signed 16.16 number, so a zero-extended word with bit 15 set needs 65536
    // added. For 0x0000FFFE, x holds about -2 and the answer is about 65534, matching the
    // register.
    return p.x / 65536.0 + (v < 0x10000 && (v & 0x8000) ? 65536.0 : 0.0);
  }
  return (double)(int32_t)v;
}

// On this little-endian machine the left form at byte 3 and the right form at byte 0 each move all
// four bytes, so they can be treated as a plain word access. At other offsets they move only part
// of the word.
bool whole_word(uint32_t op, uint32_t address, uint32_t word_op, uint32_t left, uint32_t right) {
  return op == word_op || (op == left && (address & 3) == 3) || (op == right && (address & 3) == 0);
}

// ---- loads and stores ----

void load(uint32_t word, uint32_t address, uint32_t value) {
  const uint32_t op = word >> 26, rt = f_rt(word);
  // A load into register 0 has no effect, and returning here keeps a shadow from being put on it.
  if (rt == 0) return;
  // Memory shadows hold packed halves and no scalar. A computed 16-bit number survives the trip
  // through memory as 16.16 in a half, and scalar_of reads it back from there.
  stale(s_gpr_s[rt]);
  PGXPValue &d = s_gpr[rt];
  if (whole_word(op, address, 0x23, 0x22, 0x26)) {
    // The address is rounded down because a full-width LWL arrives with offset 3.
    PGXPValue *e = pgxp_ptr_w(address & ~3u);
    if (e && current(*e)) {
      // The word in memory may no longer be the one the shadow was made for, so it is checked
      // against the value just loaded.
      validate(*e, value);
      d = *e;
    } else {
      clear(d, value);
    }
    return;
  }
  // LH and LHU put the addressed half in the register's low half, whichever half of the memory
  // word it came from. The upper half is pure sign or zero extension and so is known exactly: an
  // LH of 0xFFFE gives y = 0xFFFF0000, which is -1.0 in 16.16.
  if (op == 0x21 || op == 0x25) {
    clear(d, value);
    d.y = (int32_t)(value & 0xFFFF0000u);
    d.flags = PGXP_Y_VALID;
    const PGXPValue *e = pgxp_ptr(address & ~3u);
    if (!e || !current(*e)) return;
    const bool high = address & 2;
    const uint16_t valid = high ? PGXP_Y_VALID : PGXP_X_VALID;
    const uint16_t half = high ? hi16(e->value) : lo16(e->value);
    // Only the addressed half has to match the loaded value, so a change to the other half of the
    // word does not cost this one its precision.
    if ((e->flags & valid) && half == lo16(value)) {
      d.x = high ? e->y : e->x;
      d.flags = PGXP_X_VALID | PGXP_Y_VALID;
      // A loose y half becomes a loose x half here, since the value now lives in the register's
      // low half.
      if (e->flags & (high ? PGXP_Y_LOOSE : PGXP_X_LOOSE)) d.flags |= PGXP_X_LOOSE;
    }
    return;
  }
  // Byte loads and partial LWL/LWR end here, with only the integer known.
  clear(d, value);
}

// In CPU mode a 16-bit coordinate computed by arithmetic: its precise number as 16.16,
// when it lies within (-1, 2) of the integer stored.
bool scalar_half(uint32_t rt, int32_t integer, int32_t *p16, bool *loose) {
  if (!s_cpu_mode || rt == 0) return false;
  const PGXPScalar &s = s_gpr_s[rt];
  // Only the low 16 bits are compared, since that is all a halfword store writes. A register
  // holding 65541.3 stored as 5 passes this test, but the window below refuses it because the
  // difference is 65536.3.
  if (!current(s) || (int16_t)s.value != (int16_t)integer) return false;
  const double d = s.precise - (int16_t)integer;
  // Written as a negated range so that a NaN is refused too. With integer 10, a precise 10.7 is
  // accepted as it is; 11.4 is accepted as loose, because its floor is 11 and no longer the stored
  // integer; 12.1 is refused.
  if (!(d > -1.0 && d < 2.0)) return false;
  *p16 = (int32_t)std::floor(s.precise * 65536.0);
  *loose = std::floor(s.precise) != (double)(int16_t)integer;
  return true;
}

// Answers the word's shadow (null outside the shadowed memory) for the store ring.
PGXPValue *store(uint32_t word, uint32_t address, uint32_t value) {
  const uint32_t op = word >> 26, rt = f_rt(word);
  PGXPValue *e = pgxp_ptr_w(address & ~3u);
  if (!e) return e;
  // A full word store first takes over the register's packed shadow. The scalar is looked at
  // afterwards and replaces that result when it applies.
  if (whole_word(op, address, 0x2B, 0x2A, 0x2E)) {
    if (rt != 0 && current(s_gpr[rt])) {
      validate(s_gpr[rt], value);
      *e = s_gpr[rt];
    } else {
      clear(*e, value);
    }
    int32_t p16 = 0;
    bool loose = false;
    // The scalar wins only if the whole word is a sign-extended 16-bit number, because the x half
    // has no room for more. 0x00012345 therefore keeps the packed copy made above.
    if ((uint32_t)(int32_t)(int16_t)value == value && current(s_gpr_s[rt]) && (uint32_t)s_gpr_s[rt].value == value &&
        scalar_half(rt, (int32_t)value, &p16, &loose)) {
      clear(*e, value);
      e->x = p16;
      // The upper half of such a word is its sign extension, an exact integer, so it is valid and
      // not loose.
      e->y = (int32_t)(value & 0xFFFF0000u);
      e->flags = PGXP_X_VALID | PGXP_Y_VALID | (loose ? PGXP_X_LOOSE : 0);
    }
    return e;
  }
  if (op == 0x28) {  // SB
    // With no current shadow there is nothing to keep in step, and one byte alone does not make
    // the rest of the word known.
    if (!current(*e)) return e;
    const uint32_t shift = (address & 3) * 8;
    // The shadow's integer must follow the byte, or the untouched half would later be refused for
    // a mismatch in the word.
    e->value = (e->value & ~(0xFFu << shift)) | ((value & 0xFF) << shift);
    const uint16_t half = (address & 2) ? (PGXP_Y_VALID | PGXP_Y_LOOSE) : (PGXP_X_VALID | PGXP_X_LOOSE);
    // Only the half containing the byte loses its precision: at offset 1 the x half goes and y
    // stays. Depth and projection belong to the vertex as a whole, so they go in either case.
    e->flags &= (uint16_t)~(half | PGXP_Z_VALID | PGXP_PROJ_VALID);
    e->z = 0;
    return e;
  }
  if (op == 0x29) {  // SH
    const bool high = address & 2;
    const uint32_t shift = high ? 16 : 0;
    // Starting from a cleared word lets two halfword stores build a vertex. 0x0010 at offset 0 and
    // then 0x0020 at offset 2 leave the integer 0x00200010, with each half free to carry its own
    // precise number.
    if (!current(*e)) clear(*e, (value & 0xFFFF) << shift);
    e->value = (e->value & ~(0xFFFFu << shift)) | ((value & 0xFFFF) << shift);
    const uint16_t valid = high ? PGXP_Y_VALID : PGXP_X_VALID, loose_bit = high ? PGXP_Y_LOOSE : PGXP_X_LOOSE;
    // The old flags of this half are dropped before a source is sought, so a half that finds none
    // is left as a plain integer.
    e->flags &= (uint16_t)~(valid | loose_bit | PGXP_Z_VALID | PGXP_PROJ_VALID);
    e->z = 0;
    int32_t p16 = 0;
    bool loose = false;
    // The scalar is preferred to the packed shadow, as in scalar_of. The packed fallback takes the
    // register's x half in both cases, since SH stores the low 16 bits even when the target is the
    // upper half.
    if (scalar_half(rt, (int32_t)(int16_t)value, &p16, &loose)) {
      (high ? e->y : e->x) = p16;
      e->flags |= valid | (loose ? loose_bit : 0);
    } else if (rt != 0 && current(s_gpr[rt]) && (s_gpr[rt].flags & PGXP_X_VALID) &&
               lo16(s_gpr[rt].value) == lo16(value)) {
      (high ? e->y : e->x) = s_gpr[rt].x;
      // The register's x looseness is translated to the flag of the half being written.
      e->flags |= valid | ((s_gpr[rt].flags & PGXP_X_LOOSE) ? loose_bit : 0);
    }
    return e;
  }
  e->gen = 0;  // partial SWL/SWR
  return e;
}

// ---- ALU ----

// One operand of an ALU rule: its shadow when it has one, and its integer.
struct Operand {
  const PGXPValue *s;  // null for the immediate or register 0
  uint32_t v;
  bool cur() const { return s && current(*s); }
  // Each half is checked against its own 16 bits of the operand, so one half can be used even when
  // the other no longer matches.
  bool x_ok() const { return cur() && (s->flags & PGXP_X_VALID) && lo16(s->value) == lo16(v); }
  bool y_ok() const { return cur() && (s->flags & PGXP_Y_VALID) && hi16(s->value) == hi16(v); }
  // A stored depth of 0 counts as no depth, even with the flag set.
  bool has_depth() const { return cur() && (s->flags & PGXP_Z_VALID) && s->z != 0; }
};

// The carry-half rule: D's half from S's when only bits 11..15 of it changed. Inlined
// into the bitwise rule, which tries it up to four times per instruction.
__attribute__((always_inline)) inline bool carry_half(const Operand &S, uint32_t r, bool high, PGXPValue &D) {
  if (!(high ? S.y_ok() : S.x_ok())) return false;
  const uint16_t sh = high ? hi16(S.v) : lo16(S.v), rh = high ? hi16(r) : lo16(r);
  const int32_t p = high ? S.s->y : S.s->x;
  const uint16_t loose = high ? PGXP_Y_LOOSE : PGXP_X_LOOSE;
  if (!agrees(p, sh, S.s->flags & loose)) return false;
  // Bits 0 to 10 must be unchanged; bits 11 to 15 may differ, and the precise value is then moved
  // by the same whole number of pixels. For a half going from 0x07F0 (2032) to 0xFFF0 (-16), a
  // precise 2032.5 becomes -15.5.
  if ((rh & 0x7FF) != (sh & 0x7FF)) return false;
  // A 16.16 value wraps as the register's half does: two's complement arithmetic, which
  // signed int arithmetic would leave undefined past the range.
  const int32_t moved = (int32_t)((uint32_t)((int32_t)(int16_t)rh - (int32_t)(int16_t)sh) * 65536u + (uint32_t)p);
  (high ? D.y : D.x) = moved;
  // The flags are added to, not replaced, because the caller builds the two halves of D in
  // separate calls.
  D.flags |= (high ? PGXP_Y_VALID : PGXP_X_VALID) | (S.s->flags & loose);
  return true;
}

// Either operand has a precise half the carry rule could take.
bool has_half(const Operand &o) { return o.cur() && (o.s->flags & (PGXP_X_VALID | PGXP_Y_VALID)); }

// The rules build the destination's shadow aside and the caller stores it, so an operand
// that is also the destination is read as it was without a copy of it.
PGXPValue bitwise(Operand A, Operand B, uint32_t r) {
  PGXPValue D;
  clear(D, r);
  if (!has_half(A) && !has_half(B)) {  // most masks and flags: only the zero halves are known
    // A half that comes out as zero is an exact zero whatever the operands were, so it can be
    // marked valid without a source.
    if (lo16(r) == 0) D.x = 0, D.flags |= PGXP_X_VALID;
    if (r < 0x10000) D.y = 0, D.flags |= PGXP_Y_VALID;
    return D;
  }
  // The operand with depth is tried first. If both operands could supply a half, taking it from
  // the one without depth would lose the vertex's depth below.
  if (!A.has_depth() && B.has_depth()) std::swap(A, B);
  int from_lo = 0, from_hi = 0;
  if (carry_half(A, r, false, D)) from_lo = 1;
  else if (carry_half(B, r, false, D)) from_lo = 2;
  else if (lo16(r) == 0) D.x = 0, D.flags |= PGXP_X_VALID;
  if (carry_half(A, r, true, D)) from_hi = 1;
  else if (carry_half(B, r, true, D)) from_hi = 2;
  else if (r < 0x10000) D.y = 0, D.flags |= PGXP_Y_VALID;
  // Depth follows only if both halves came from the same operand and the other one has no depth of
  // its own. Halves from two sources, or a zero half, no longer describe one projected point.
  if (from_lo && from_lo == from_hi) {
    const Operand &S = from_lo == 1 ? A : B, &O = from_lo == 1 ? B : A;
    if (S.has_depth() && !O.has_depth()) D.z = S.s->z, D.flags |= PGXP_Z_VALID;
  }
  return D;
}

// The loose flags an addition carries from an operand.
uint16_t carried_loose(const Operand &o) {
  uint16_t f = 0;
  if (o.x_ok() && (o.s->flags & PGXP_X_LOOSE)) f |= PGXP_X_LOOSE;
  if (o.y_ok() && (o.s->flags & PGXP_Y_LOOSE)) f |= PGXP_Y_LOOSE;
  return f;
}

// Says that the operand is an intact vertex word: both halves valid and all 32 bits matching.
// Whether it has depth is left to has_depth(), which the callers ask as well.
bool full_depth(const Operand &o) {
  return o.cur() && (o.s->flags & (PGXP_X_VALID | PGXP_Y_VALID)) == (PGXP_X_VALID | PGXP_Y_VALID) && o.s->value == o.v;
}

// ADD/ADDU/SUB/SUBU of two shadows in CPU mode.
PGXPValue add_sub(const Operand &A, const Operand &B, bool sub, bool add_form, uint32_t r) {
  PGXPValue D;
  clear(D, r);
  // A carry or borrow out of the low half would change y by one and break the split into two
  // coordinates. A negative difference wraps to a large unsigned number, so one test catches both:
  // 0x0005 - 0x0007 gives 0xFFFFFFFE, and 0x0010 + 0xFFFF gives 0x1000F.
  const uint32_t low = sub ? (uint32_t)lo16(A.v) - lo16(B.v) : (uint32_t)lo16(A.v) + lo16(B.v);
  if (low >= 0x10000 || (uint16_t)low != lo16(r)) return D;
  if ((sub ? A.v - B.v : A.v + B.v) != r) return D;
  // Without a single precise half the result would be plain integers marked as precise.
  if (!(A.x_ok() || A.y_ok() || B.x_ok() || B.y_ok())) return D;
  // An operand without a precise half contributes its integer in 16.16, in 64 bits so the sum
  // itself cannot overflow. A precise x of 10.25 (671744) plus an integer 3 (196608) gives 868352,
  // which is 13.25.
  auto part_x = [](const Operand &o) { return o.x_ok() ? (int64_t)o.s->x : (int64_t)(int16_t)lo16(o.v) * 65536; };
  auto part_y = [](const Operand &o) { return o.y_ok() ? (int64_t)o.s->y : (int64_t)(int32_t)(o.v & 0xFFFF0000u); };
  const int64_t x = sub ? part_x(A) - part_x(B) : part_x(A) + part_x(B);
  const int64_t y = sub ? part_y(A) - part_y(B) : part_y(A) + part_y(B);
  D.x = (int32_t)x, D.y = (int32_t)y;
  D.flags = PGXP_X_VALID | PGXP_Y_VALID | carried_loose(A) | carried_loose(B);
  // A difference gets no depth. A sum keeps it when exactly one operand is a vertex with depth,
  // the case of a vertex moved by an offset.
  if (!add_form) return D;
  if (full_depth(A) && A.has_depth() && !B.has_depth()) D.z = A.s->z, D.flags |= PGXP_Z_VALID;
  else if (full_depth(B) && B.has_depth() && !A.has_depth()) D.z = B.s->z, D.flags |= PGXP_Z_VALID;
  return D;
}

// SLL/SRL/SRA by 16 in CPU mode of rt's current shadow R: one half moves to the other.
PGXPValue shift16(const Operand &R, bool left, uint32_t result) {
  // R.s is dereferenced unchecked, so the caller must have made sure that R is current.
  const PGXPValue &src = *R.s;
  PGXPValue D;
  clear(D, result);
  if (left) {
    if (R.x_ok()) {
      D.y = src.x;
      D.flags = PGXP_X_VALID | PGXP_Y_VALID | ((src.flags & PGXP_X_LOOSE) ? PGXP_Y_LOOSE : 0);
    } else {
      // The low half is zero after a left shift, so it stays valid even when the old x could not
      // be moved up.
      D.flags = PGXP_X_VALID;
    }
    D.x = 0;
  } else {
    if (R.y_ok()) {
      D.x = src.y;
      D.flags = PGXP_X_VALID | PGXP_Y_VALID | ((src.flags & PGXP_Y_LOOSE) ? PGXP_X_LOOSE : 0);
    } else {
      D.flags = PGXP_Y_VALID;
    }
    // The upper half is sign fill for SRA and zero for SRL, and both can be read from the result.
    // SRA of 0xFFF00010 gives 0xFFFFFFF0: x takes the old y near -16, and y becomes 0xFFFF0000.
    D.y = (int32_t)(result & 0xFFFF0000u);
  }
  return D;
}

// ADDI/ADDIU of a nonzero immediate in CPU mode.
PGXPValue add_imm(const Operand &A, uint32_t imm, uint32_t result) {
  const uint32_t a = A.v;
  PGXPValue D;
  clear(D, result);
  const int32_t si = (int16_t)imm;
  // The immediate is signed, so a low half of 5 plus -7 gives -2 and borrows from y. Such a sum is
  // refused, as is one above 0xFFFF.
  const int32_t low = (int32_t)lo16(a) + si;
  if (low < 0 || low > 0xFFFF || (uint16_t)low != lo16(result) || a + (uint32_t)si != result) return D;
  if (!(A.x_ok() || A.y_ok())) return D;
  const bool ux = A.x_ok(), uy = A.y_ok();
  D.x = (int32_t)((ux ? (int64_t)A.s->x : (int64_t)(int16_t)lo16(a) * 65536) + (int64_t)si * 65536);
  // The addition stays within the low half, so y is carried over unchanged.
  D.y = uy ? A.s->y : (int32_t)(a & 0xFFFF0000u);
  D.flags = PGXP_X_VALID | PGXP_Y_VALID;
  if (ux && (A.s->flags & PGXP_X_LOOSE)) D.flags |= PGXP_X_LOOSE;
  if (uy && (A.s->flags & PGXP_Y_LOOSE)) D.flags |= PGXP_Y_LOOSE;
  // Depth goes along only when the operand's whole word still matches, so that it is the same
  // vertex shifted sideways.
  if (A.cur() && (A.s->flags & 7) == 7 && A.s->value == a) D.z = A.s->z, D.flags |= PGXP_Z_VALID;
  return D;
}

// Derives the destination's single number from the operands' numbers. Each case computes p and
// sets ok only if the integer result is the true one without wrap and at least one source was
// precise; otherwise the destination goes stale. For shifts, a is the value and b the amount.
void alu_scalar(uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
  const uint32_t op = word >> 26, fn = word & 63, rs = f_rs(word), rt = f_rt(word);
  uint32_t dest;
  bool ok = false;
  double p = 0;
  bool pa = false, pb = false;
  if (op == 0) {
    dest = (fn == 0x11) ? kHi : (fn == 0x13) ? kLo : f_rd(word);
    const uint32_t n = b & 31;
    switch (fn) {
      case 0x00:
      case 0x04: {
        const double s = scalar_of(rt, a, &pa);
        ok = rt && pa && (int64_t)((uint64_t)a << n) == (int64_t)(int32_t)result;
        p = std::ldexp(s, (int)n);
        break;
      }
      // The precise number is divided without rounding, which keeps what the integer shift
      // discards: 5 shifted right by 1 is 2 in the register and 2.5 here.
      case 0x03:
      case 0x07: p = std::ldexp(scalar_of(rt, a, &pa), -(int)n), ok = rt && pa; break;
      case 0x02:
      // A logical shift brings zeros into the sign bit, so for a negative value it is not a
      // division and the number is dropped.
      case 0x06: p = std::ldexp(scalar_of(rt, a, &pa), -(int)n), ok = rt && pa && (int32_t)a >= 0; break;
      case 0x10:
      case 0x12: {
        const PGXPScalar &s = s_gpr_s[fn == 0x10 ? kHi : kLo];
        ok = current(s) && (uint32_t)s.value == result, p = s.precise;
        break;
      }
      case 0x11:
      case 0x13: p = scalar_of(rs, a, &pa), ok = pa; break;
      case 0x20:
      case 0x21:
      case 0x22:
      case 0x23: {
        const bool sub = fn >= 0x22;
        const double x = scalar_of(rs, a, &pa), y = scalar_of(rt, b, &pb);
        // The sum is repeated in 64 bits to detect a wrap: 0x7FFFFFFF + 1 does not equal the
        // sign-extended result, so no precise number survives it.
        const int64_t wide = sub ? (int64_t)(int32_t)a - (int32_t)b : (int64_t)(int32_t)a + (int32_t)b;
        ok = (pa || pb) && wide == (int64_t)(int32_t)result;
        p = sub ? x - y : x + y;
        break;
      }
      case 0x25:
        // OR counts as a move when one source is register 0. Any other OR has no arithmetic
        // meaning for a single number and leaves ok false.
        if (rs == 0) p = scalar_of(rt, b, &pb), ok = pb;
        else if (rt == 0) p = scalar_of(rs, a, &pa), ok = pa;
        break;
      default: break;
    }
  } else {
    dest = rt;
    // Only ADDI and ADDIU keep a number. The remaining immediate instructions fall through with ok
    // false, so the destination's old number cannot outlive them.
    if (op == 0x08 || op == 0x09) {
      const int32_t imm = (int16_t)word;
      const double s = scalar_of(rs, a, &pa);
      ok = rs && pa && (int64_t)(int32_t)a + imm == (int64_t)(int32_t)result;
      p = s + imm;
    }
  }
  if (dest == 0) return;
  if (ok) set_scalar(s_gpr_s[dest], p, result);
  else stale(s_gpr_s[dest]);
}

// Out of line: most instructions outside CPU mode end at the hook's shortcut before it.
__attribute__((noinline)) void alu(uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
  const uint32_t op = word >> 26, fn = word & 63, rs = f_rs(word), rt = f_rt(word), rd = f_rd(word);
  // This has to come first: scalar_of may read the packed shadows in s_gpr, and the rules below
  // can overwrite one of them when the destination is also a source.
  if (s_cpu_mode) alu_scalar(word, result, a, b);
  // Register 0 gets a null shadow, so as an operand it is just its integer.
  const Operand A{rs ? &s_gpr[rs] : nullptr, a};
  if (op == 0) {
    if (fn == 0x11 || fn == 0x13) {  // MTHI, MTLO
      PGXPValue &d = s_gpr[fn == 0x11 ? kHi : kLo];
      if (s_cpu_mode && rs && current(s_gpr[rs])) copy_validated(d, s_gpr[rs], result);
      else clear(d, result);
      return;
    }
    if (rd == 0) return;
    PGXPValue &D = s_gpr[rd];
    const Operand B{rt ? &s_gpr[rt] : nullptr, b};
    switch (fn) {
      case 0x10:
      case 0x12: {
        PGXPValue &src = s_gpr[fn == 0x10 ? kHi : kLo];
        if (s_cpu_mode && current(src)) copy_validated(D, src, result);
        else clear(D, result);
        return;
      }
      case 0x00:
      case 0x02:
      case 0x03:
      case 0x04:
      case 0x06:
      case 0x07: {
        // a: rt's value; b: the amount
        const Operand R{rt ? &s_gpr[rt] : nullptr, a};
        // Only a shift by 16 moves a whole half onto the other. The amount is masked to five bits,
        // as the processor does, so 48 also counts as 16.
        if (!s_cpu_mode || (b & 31) != 16 || !R.cur()) clear(D, result);
        else D = shift16(R, fn == 0x00 || fn == 0x04, result);
        return;
      }
      case 0x20:
      case 0x21:
      case 0x22:
      case 0x23: {
        const bool sub = fn >= 0x22;
        // Adding or subtracting register 0 is a move and keeps the shadow even outside CPU mode.
        // With register 0 on the left only addition is a move; a subtraction there negates the
        // value and goes to add_sub.
        if (rt == 0) copy_validated(D, s_gpr[rs], result);
        else if (rs == 0 && !sub) copy_validated(D, s_gpr[rt], result);
        else if (s_cpu_mode) D = add_sub(A, B, sub, !sub, result);
        else clear(D, result);
        return;
      }
      case 0x25:
        // OR with register 0 is the usual register move, so the entire shadow is copied,
        // projection included. The bitwise rule would carry no more than position and depth.
        if (rs == 0 || rt == 0) {
          copy_validated(D, s_gpr[rs ? rs : rt], result);
          return;
        }
        D = bitwise(A, B, result);
        return;
      case 0x24:
      case 0x26:
      case 0x27: D = bitwise(A, B, result); return;
      default: clear(D, result); return;
    }
  }
  if (rt == 0) return;
  PGXPValue &D = s_gpr[rt];
  const uint32_t imm = word & 0xFFFF;
  switch (op) {
    // LUI defines both halves exactly, the upper as the immediate and the lower as zero.
    case 0x0F:
      clear(D, result);
      D.y = (int32_t)(imm << 16);
      D.flags = PGXP_X_VALID | PGXP_Y_VALID;
      return;
    case 0x08:
    case 0x09: {
      if (imm == 0) {
        copy_validated(D, s_gpr[rs], result);
        return;
      }
      if (s_cpu_mode) D = add_imm(A, imm, result);
      else clear(D, result);
      return;
    }
    case 0x0C:
    case 0x0D:
    case 0x0E: {
      const Operand I{nullptr, imm};
      PGXPValue out = bitwise(A, I, result);
      // Completes a constant built by LUI and ORI. After LUI 0x0010, an ORI of 0x0020 changes the
      // low 11 bits, so the bitwise rule leaves x unknown; as the old low half was zero, x is
      // exactly the immediate, 32.
      if (op == 0x0D && lo16(a) == 0 && !(out.flags & PGXP_X_VALID)) {
        out.x = (int32_t)(imm << 16);
        out.flags |= PGXP_X_VALID;
      }
      D = out;
      return;
    }
    default: clear(D, result); return;
  }
}

// Both results are reset first, so each early return leaves HI and LO as plain integers. Only LO
// can gain a precise number; the high part of a product and the remainder get none.
void muldiv(uint32_t word, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b) {
  const uint32_t fn = word & 63, rs = f_rs(word), rt = f_rt(word);
  clear(s_gpr[kHi], hi);
  clear(s_gpr[kLo], lo);
  stale(s_gpr_s[kHi]);
  stale(s_gpr_s[kLo]);
  if (!s_cpu_mode) return;
  const bool unsigned_form = fn == 0x19 || fn == 0x1B;
  // scalar_of reads a register as signed, so an unsigned operand with bit 31 set would enter the
  // calculation as a negative number.
  if (unsigned_form && ((a | b) & 0x80000000u)) return;
  bool pa = false, pb = false;
  const double x = scalar_of(rs, a, &pa), y = scalar_of(rt, b, &pb);
  if (!pa && !pb) return;
  double p;
  if (fn == 0x18 || fn == 0x19) {
    const int64_t product = unsigned_form ? (int64_t)((uint64_t)a * b) : (int64_t)(int32_t)a * (int32_t)b;
    // LO must hold the whole product as a signed 32-bit value. Once part of it is in HI, LO alone
    // no longer stands for x * y.
    if (product != (int64_t)(int32_t)lo) return;
    p = x * y;
  } else {
    // The precise divisor is tested besides the integer one, as it can be zero while the integer
    // is not. The last case is the one signed quotient that does not fit in 32 bits.
    if (b == 0 || y == 0 || (b == 0xFFFFFFFFu && a == 0x80000000u)) return;
    // The fraction is kept: 7 / 2 leaves 3 in LO and 3.5 in its scalar.
    p = x / y;
  }
  set_scalar(s_gpr_s[kLo], p, lo);
}

// The SXYP mirror after a write of data register `reg`.
void mirror(uint32_t reg) {
  // Registers 14 and 15 must show the same newest screen position. This only keeps the pair equal
  // and does not shift the older entries; push() in the GTE part does that.
  if (reg == 15) s_gte[14] = s_gte[15];
  else if (reg == 14) s_gte[15] = s_gte[14];
}

void cop2(uint32_t word, uint32_t value, uint32_t address) {
  const uint32_t op = word >> 26, rt = f_rt(word), rd = f_rd(word);
  if (op == 0x32) {  // LWC2
    PGXPValue *e = pgxp_ptr_w(address);
    if (e && current(*e)) {
      validate(*e, value);
      s_gte[rt] = *e;
    } else {
      clear(s_gte[rt], value);
    }
    // The loaded word brings no scalar, so one left from an earlier value must not remain.
    stale(s_gte_s[rt]);
    mirror(rt);
    return;
  }
  if (op == 0x3A) {  // SWC2
    PGXPValue *e = pgxp_ptr_w(address);
    if (!e) return;
    copy_validated(*e, s_gte[rt], value);
    return;
  }
  switch (f_rs(word)) {
    case 0:  // MFC2
    case 2: {
      if (rt == 0) return;
      const bool data = f_rs(word) == 0;
      PGXPValue &src = data ? s_gte[rd] : s_gtc[rd];
      const PGXPScalar &ss = data ? s_gte_s[rd] : s_gtc_s[rd];
      // Control registers receive shadows only in CPU mode, so outside it a read from them just
      // clears the destination.
      if (data || s_cpu_mode) copy_validated(s_gpr[rt], src, value);
      else clear(s_gpr[rt], value);
      if (s_cpu_mode && current(ss) && (uint32_t)ss.value == value) s_gpr_s[rt] = ss;
      else stale(s_gpr_s[rt]);
      return;
    }
    case 4: {  // MTC2
      if (rt != 0 && current(s_gpr[rt])) {
        validate(s_gpr[rt], value);
        s_gte[rd] = s_gpr[rt];
      } else {
        clear(s_gte[rd], value);
      }
      const PGXPScalar &ss = s_gpr_s[rt];
      // Registers 8 to 11 are IR0 to IR3, which hold 16 bits. The number is passed on only if the
      // full value fits in them; otherwise the register would hold something other than what the
      // scalar describes.
      if (s_cpu_mode && rd >= 8 && rd <= 11 && rt != 0 && current(ss) &&
          (uint32_t)(int32_t)(int16_t)value == value && (uint32_t)ss.value == value)
        s_gte_s[rd] = ss;
      else
        stale(s_gte_s[rd]);
      mirror(rd);
      return;
    }
    case 6: {  // CTC2
      const PGXPScalar &ss = s_gpr_s[rt];
      // Matrix and translation registers take both kinds of shadow here, and MVMVA later reads
      // them for its precise sums.
      if (s_cpu_mode && rt != 0) {
        copy_validated(s_gtc[rd], s_gpr[rt], value);
        if (current(ss) && (uint32_t)ss.value == value) s_gtc_s[rd] = ss;
        else stale(s_gtc_s[rd]);
      } else {
        clear(s_gtc[rd], value);
        stale(s_gtc_s[rd]);
      }
      return;
    }
    default: return;
  }
}

}  // namespace

void psx_pgxp_load(uint32_t word, uint32_t address, uint32_t value) {
  if (!g_pgxp.active) return;
  load(word, address, value);
  track_reg(f_rt(word));
}
void psx_pgxp_store(uint32_t word, uint32_t address, uint32_t value) {
  if (!g_pgxp.active) return;
  // The shadow may be null for an address outside the shadowed memory, and it is passed on as it
  // is.
  const PGXPValue *e = store(word, address, value);
  track_mem(e);
  note_store(word, address, value, e);
}
void psx_pgxp_alu(uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
  if (!g_pgxp.active) return;
  const uint32_t op = word >> 26, fn = word & 63;
  // HI and LO are destinations too, for MTHI and MTLO, and must be found here because the shortcut
  // below does not reach alu().
  const uint32_t dest = op ? f_rt(word) : fn == 0x11 ? kHi : fn == 0x13 ? kLo : f_rd(word);
  // Most instructions end here, without the rules' decoding.
  if (!s_cpu_mode && psx_pgxp_clears_outside_cpu_mode(word)) {
    if (dest) clear(s_gpr[dest], result);
  } else {
    alu(word, result, a, b);
  }
  if (dest) track_reg(dest);
}
void psx_pgxp_muldiv(uint32_t word, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b) {
  if (!g_pgxp.active) return;
  muldiv(word, hi, lo, a, b);
  track_reg(kHi);
  track_reg(kLo);
}
void psx_pgxp_cop2(uint32_t word, uint32_t value, uint32_t address) {
  if (!g_pgxp.active) return;
  cop2(word, value, address);
  const uint32_t op = word >> 26;
  // LWC2 is tracked as well as SWC2, because validating the word's shadow can change it. Of the
  // register moves, only those from the GTE write a general register.
  if (op == 0x32 || op == 0x3A) track_mem(pgxp_ptr(address));
  else if (f_rs(word) == 0 || f_rs(word) == 2) track_reg(f_rt(word));
}
