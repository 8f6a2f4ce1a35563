// Widescreen cull rewrites: the values the game's cull code computes, widened by the
// margin (compares, bounds, forced results, rescaled planes, widened angles, the view
// cone with its object memory), the automatic recognition of screen-cull code with its
// per-PC cache, and the interpreter's rules that apply them instruction by instruction.
// Owns the cone's object memory and the recognition caches. Emulation thread only.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "psx_cpu.h"
#include "psx_module_abi.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/hooks.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_columns.h"
#include "runtime/widescreen/ws_cull_internal.h"
#include "runtime/widescreen/ws_tags.h"

namespace {

int32_t sext16(uint32_t v) { return (int16_t)(v & 0xFFFF); }

// Guest memory read without side effects (0 where nothing can be peeked).
uint32_t peek_word(uint32_t address) {
  uint32_t w = 0;
  psx_peek_word(address & ~3u, &w);
  return w;
}
uint32_t peek_half(uint32_t address) { return peek_word(address) >> ((address & 2) * 8) & 0xFFFF; }
uint32_t peek_byte(uint32_t address) { return peek_word(address) >> ((address & 3) * 8) & 0xFF; }
int margin() { return psx_ws_x_margin(); }

// Halves away from zero.
int32_t round_ratio(int64_t v, int64_t num, int64_t den) {
  // The division truncates, so half the divisor is added to the magnitude first: -5 * 1 / 2
  // becomes -(6 / 2) = -3, the mirror of +5 giving 3. The divisor must be positive; the callers
  // check theirs.
  const int64_t p = v * num, q = p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den);
  return (int32_t)std::clamp<int64_t>(q, INT32_MIN, INT32_MAX);
}

// ---- the view cone's object memory ----
struct ConeSlot {
  // The last answer for one site and object pair. The frame is that of its last use and decides
  // which slot can be reused.
  uint32_t site, object, frame;
  uint8_t visible;
};
constexpr int kConeSlots = 512;
ConeSlot s_cone_mem[kConeSlots];
// Set once a call ran with a positive margin, so that the first call without one clears the memory
// a single time.
bool s_cone_wide = false;

// These values index both the entry's counters and the shared stats in count(), so their order is
// part of what those arrays mean.
enum ConeCounter { kCalls, kIdentity, kVanillaKeep, kVisibleKeep, kGuardKeep, kHysteresisKeep, kOutside, kQueue };

void count(WsConeEntry &e, ConeCounter c) {
  e.counters[c]++;
  g_ws_cull.stats.cone[c]++;
}

// A hash picks the start and the pair may sit in any of the 8 slots from there. A new pair takes
// the first slot that is empty or idle for more than 120 frames, else the one with the lowest
// frame, and starts as not visible. Object 0 marks an empty slot and so is never found again.
ConeSlot &cone_slot(uint32_t site, uint32_t object) {
  const uint32_t h = ((object >> 2) * 433u) ^ ((site >> 2) * 119u), now = psx_machine_frame();
  ConeSlot *pick = nullptr, *oldest = nullptr;
  for (uint32_t k = 0; k < 8; k++) {
    ConeSlot &s = s_cone_mem[(h + k) % kConeSlots];
    // All 8 slots are searched before one is reused; stopping at the first free slot could give a
    // pair a second entry and lose its visible state.
    if (s.object == object && s.site == site && object) {
      s.frame = now;
      return s;
    }
    // The age is unsigned, so a slot stamped later than the current frame, as after the counter
    // went back, gets a huge age and counts as idle.
    if (!pick && (s.object == 0 || now - s.frame > 120)) pick = &s;
    if (!oldest || s.frame < oldest->frame) oldest = &s;
  }
  ConeSlot &s = pick ? *pick : *oldest;
  s = {site, object, now, 0};
  return s;
}

// ---- automatic recognition ----
struct AutoEntry {
  // A verdict holds while the address, the code generation and the instruction word are all
  // unchanged.
  uint32_t pc, gen, word;
  uint8_t verdict;
};
constexpr int kAutoEntries = 8192;
// Direct-mapped: addresses 32 KiB apart, such as 0x80010000 and 0x80018000, share an entry and
// replace each other. The caches are separate because one address can have a different verdict in
// each.
AutoEntry s_auto_cull[kAutoEntries], s_auto_bltz[kAutoEntries];

bool is_cull_compare(uint32_t w, const uint32_t *imms, int n) {
  const uint32_t op = w >> 26;
  if (op != 0x0A && op != 0x0B) return false;
  // The immediate is compared as its raw 16 bits, so a table value with higher bits set never
  // matches.
  for (int i = 0; i < n; i++)
    if (imms[i] == (w & 0xFFFF)) return true;
  return false;
}

// The words around pc (at most 257, from pc - 512 to pc + 512 within RAM); pc's index.
int read_window(uint32_t pc, uint32_t *words, int *index) {
  // The mask aligns pc and folds it into 2 MiB. Near the start of RAM the window is shorter and pc
  // is not in its middle: p = 0x100 gives words 0 to 0x300, 193 in all, with index 64.
  const uint32_t p = pc & 0x1FFFFC, lo = p >= 512 ? p - 512 : 0, hi = std::min<uint32_t>(p + 512, memory_get_ram_bytes() - 4);
  int n = 0;
  for (uint32_t a = lo; a <= hi && n < 257; a += 4) words[n++] = peek_word(0x80000000u | a);
  *index = (int)((p - lo) / 4);
  return n;
}

int cached_verdict(AutoEntry *cache, uint32_t pc, bool bltz) {
  AutoEntry &e = cache[(pc >> 2) & (kAutoEntries - 1)];
  const uint32_t word = peek_word(pc);
  if (e.pc == pc && e.gen == dirty_ram_code_gen() && e.word == word) return e.verdict;
  uint32_t words[257];
  int index = 0;
  const int n = read_window(pc, words, &index);
  // A BLTZ needs both proofs: a screen cull somewhere in its window and the branch's own pattern
  // at pc.
  bool v = psx_ws_func_has_screen_cull(words, n);
  if (bltz) v = v && psx_ws_cull_bltz_at(words, n, index);
  e = {pc, dirty_ram_code_gen(), word, (uint8_t)v};
  return v;
}

}  // namespace

// ---- value rewrites ----

uint32_t psx_ws_cull_bgez(uint32_t v) { return (int32_t)v >= -std::max(margin(), 0); }
uint32_t psx_ws_cull_bltz(uint32_t v) { return (int32_t)v < -std::max(margin(), 0); }
// For a coordinate held in the upper half of the word, so the margin is scaled by 65536. The
// 64-bit compare keeps that product from overflowing.
uint32_t psx_ws_cull_bltz_hi(uint32_t v) { return (int64_t)(int32_t)v < -(int64_t)std::max(margin(), 0) * 65536; }

// Moves a bound in the upper half away from zero: with a margin of 53, 320 becomes 373 and -320
// becomes -373. Zero has no side to move to and stays.
uint32_t psx_ws_cull_lui_hi(uint32_t imm16) {
  const int32_t i = sext16(imm16), m = margin();
  if (m <= 0) return imm16 << 16;
  const int32_t r = i > 0 ? i + m : i < 0 ? i - m : 0;
  return ((uint32_t)r & 0xFFFF) << 16;
}

// Widens an upper limit: with 320 and a margin of 53, x = 360 passes because 360 < 373. The sum is
// 64-bit, so a limit near the top of the range can't wrap.
uint32_t psx_ws_cull_slti(uint32_t v, uint32_t limit) {
  return (int64_t)(int32_t)v < (int64_t)(int32_t)limit + std::max(margin(), 0);
}

uint32_t psx_ws_cull_slti_lower(uint32_t v, uint32_t word) {
  return (int64_t)(int32_t)v < (int64_t)sext16(word) - std::max(margin(), 0);
}

// One unsigned compare tests both ends, since a value below -margin turns into a huge number. With
// limit 320 and margin 53, -53 becomes 0 and 372 becomes 425, both under 426, while 373 fails.
uint32_t psx_ws_cull_sltiu(uint32_t v, uint32_t limit) {
  const int32_t m = std::max(margin(), 0);
  return (uint32_t)(sext16(v) + m) < limit + 2u * (uint32_t)m;
}

// Widens just the low end, by four margins: at margin 53, x may go down to -212, while the upper
// limit stays as it was.
uint32_t psx_ws_cull_sltu_band(uint32_t v, uint32_t limit) {
  const int32_t m = margin();
  if (m <= 0) return v < limit;
  return sext16(v) >= -4 * m && sext16(v) < (int32_t)limit;
}

// The sum is cut to 16 bits before the compare, so -54 with margin 53 becomes 65535 and fails.
// Even at margin 0 the upper half of v is ignored, unlike in a plain SLTIU.
uint32_t psx_ws_cull_vxrange(uint32_t v, uint32_t word) {
  const int32_t m = std::max(margin(), 0);
  return (uint32_t)(uint16_t)(v + (uint32_t)m) < (uint32_t)(sext16(word) + 2 * m);
}

int32_t psx_ws_screen_x_bound(int32_t v) {
  const int32_t m = margin();
  if (m <= 0) return v;
  return v < 0 ? v - m : v > 0 ? v + m : 0;
}

// Scales instead of adding, so it works for a bound in any fixed-point format: with a margin of
// 40, 160 becomes 400 * 160 / 320 = 200.
int32_t psx_ws_player_x_bound(int32_t v) {
  const int32_t m = margin();
  if (m <= 0) return v;
  return (int32_t)std::clamp<int64_t>((320 + 2 * (int64_t)m) * v / 320, INT32_MIN, INT32_MAX);
}

// Only the two exact edges move; a coordinate between them is a real position and passes through.
int32_t psx_ws_clip_edge_x(int32_t v, int32_t width) {
  const int32_t m = margin();
  if (m <= 0) return v;
  return v == 0 ? -m : v == width ? width + m : v;
}

int32_t psx_ws_xclip_bound(int32_t v) { return margin() > 0 ? 0x7FFFFFFF : v; }
// With a margin, only the flag bits in the mask can still reject; the others, such as a
// screen-side test, are ignored.
uint32_t psx_ws_masked_reject(uint32_t flag, uint32_t mask) { return margin() > 0 ? (flag & mask) != 0 : flag != 0; }
uint32_t psx_ws_cull_keep_result(uint32_t result, uint32_t forced) { return margin() > 0 ? forced != 0 : result; }

// Scales a value in proportion to the wider half extent: 100 with half extent 160 and margin 40
// becomes 100 * 200 / 160 = 125. The division rounds toward zero.
int32_t psx_ws_cull_scale(int32_t v, int32_t half_extent) {
  const int32_t m = margin();
  if (m <= 0 || half_extent <= 0) return v;
  const int64_t r = (int64_t)v * (half_extent + m) / half_extent;
  return (int32_t)std::clamp<int64_t>(r, INT32_MIN, INT32_MAX);
}

int32_t psx_ws_depth_bound(int32_t v) {
  int num = 4, den = 3;
  widescreen_aspect(&num, &den);
  if (margin() <= 0 || den <= 0) return v;
  // The factor is the aspect ratio over 4:3, so at 16:9 a bound of 1000 becomes 1000 * 48 / 36,
  // rounded to 1333.
  return round_ratio(v, 3 * (int64_t)num, 4 * (int64_t)den);
}

int32_t psx_ws_plane_nx(int32_t v) {
  if (margin() <= 0) return v;
  int half = 0, wide = 0;
  // An active local viewport has its own width ratio, so it takes precedence over the display's
  // aspect ratio.
  if (ws_local_viewport_layout(nullptr, &half, &wide, nullptr) && wide > 0) return round_ratio(v, half, wide);
  int num = 4, den = 3;
  widescreen_aspect(&num, &den);
  if (num <= 0) return v;
  // The inverse of the factor in psx_ws_depth_bound: at 16:9, 4096 becomes 4096 * 36 / 48 = 3072.
  // The smaller x part tilts the side plane outward.
  return round_ratio(v, 4 * (int64_t)den, 3 * (int64_t)num);
}

// A full turn is 4096 units, and the result stops at 1023, just short of the quarter turn where
// the tangent has no limit. The tangent is scaled, not the angle: 512 (45 degrees) with a margin
// of 160 doubles the tangent to 2 and gives 722. Zero stays zero, and other values outside 1 to
// 1023 give 1023.
int32_t psx_ws_widen_angle_q12(int32_t a, int32_t m) {
  if (m <= 0) return a;
  if (a == 0) return 0;
  if (a < 1 || a > 1023) return 1023;
  const double turn = 2.0 * M_PI / 4096.0;
  const double c = std::atan(std::tan(a * turn) * (m + 160.0) / 160.0) / turn;
  return std::clamp((int32_t)std::lround(c), 1, 1023);
}

int32_t psx_ws_angle_widen(int32_t a) {
  const int32_t m = margin(), w = psx_ws_widen_angle_q12(a, m);
  WsCullStats &s = g_ws_cull.stats;
  s.angle_calls++;
  if (m <= 0) s.angle_identity++;
  s.angle_max_vanilla = std::max(s.angle_max_vanilla, a);
  s.angle_max_widened = std::max(s.angle_max_widened, w);
  return w;
}

// ---- the view cone ----

void gpu_ws_set_aspect_cone(const WsAspectConeSite *sites, int n, const WsAspectCone &shared) {
  WsCullTables &t = g_ws_cull;
  // A null table empties the list whatever n says, and a longer one is cut to the table's
  // capacity.
  t.cone_n = sites ? std::clamp(n, 0, kTableCap) : 0;
  for (int i = 0; i < t.cone_n; i++) {
    t.cone[i] = WsConeEntry{sites[i], {}};
    t.cone[i].site.address &= 0x1FFFFFFF;
  }
  t.cone_shared = shared;
  std::memset(t.stats.cone, 0, sizeof t.stats.cone);
  std::memset(t.stats.queue_highwater, 0, sizeof t.stats.queue_highwater);
  // Remembered answers are tied to the old sites, so they go together with the counters when the
  // table is replaced.
  std::memset(s_cone_mem, 0, sizeof s_cone_mem);
  s_cone_wide = false;
  ws_cull_rearm();
}

// Tests a pyramid around the forward vector, whose unit length is 4096. The half-width t is the
// depth times the tangent derived from the cosine: at 724 / 1024 and depth 1000 it is about 1000.
// Only the sideways limit grows, to about 1331 for a widening of 53; the vertical one stays.
int psx_ws_aspect_cone_contains(int32_t x, int32_t y, int32_t z, const int16_t f[3], int32_t cosine_q10,
                                int32_t widening) {
  // The ends are refused because a cosine of 0 would divide by zero and 1024 would give a cone
  // with no width.
  if (cosine_q10 < 1 || cosine_q10 > 1023 || widening < 0) return 0;
  const double fx = f[0], fy = f[1], fz = f[2], px = x, py = y, pz = z;
  const double o = std::hypot(fx, fy);
  // Looking straight up or down leaves no horizontal direction to measure sideways from, and o is
  // a divisor below.
  if (o < 1) return 0;
  const double d = (px * fx + py * fy + pz * fz) / 4096.0;
  if (d <= 0) return 0;
  const double c = cosine_q10 / 1024.0, t = d * std::sqrt((1 - c * c) / (c * c));
  if (std::fabs((fz * (fx * px + fy * py) - o * o * pz) / (4096.0 * o)) > t) return 0;
  return std::fabs((px * fy - py * fx) / o) <= ((widening + 160.0) / 160.0) * t;
}

// A result of 0 keeps the object and 1 rejects it. Addresses not in the cone table return the
// game's result untouched, and an object the game keeps is never rejected here.
uint32_t psx_ws_aspect_cone_result(uint32_t pc, uint32_t result, uint32_t object, int32_t x, int32_t y, int32_t z) {
  WsCullTables &t = g_ws_cull;
  const uint32_t address = pc & 0x1FFFFFFF;
  WsConeEntry *e = nullptr;
  for (int i = 0; i < t.cone_n && !e; i++)
    if (t.cone[i].site.address == address) e = &t.cone[i];
  if (!e) return result;
  count(*e, kCalls);
  const int32_t m = margin();
  if (m <= 0) {
    count(*e, kIdentity);
    // Without a margin, visibility from the wide picture must not carry over to the next time it
    // is wide.
    if (s_cone_wide) std::memset(s_cone_mem, 0, sizeof s_cone_mem), s_cone_wide = false;
    return result;
  }
  s_cone_wide = true;
  const WsAspectCone &c = t.cone_shared;
  for (int q = 0; q < 3; q++)
    if (c.queue_counters[q])
      t.stats.queue_highwater[q] = std::max(t.stats.queue_highwater[q], peek_half(c.queue_counters[q]) & 0xFFFF);
  // Looked up before the game's own keep is honoured, so that this keep is remembered too and
  // hysteresis can hold the object once the game rejects it.
  ConeSlot &slot = cone_slot(address, object);
  if (result == 0) {
    slot.visible = 1;
    count(*e, kVanillaKeep);
    return 0;
  }
  int16_t f[3];
  for (int k = 0; k < 3; k++) f[k] = (int16_t)peek_half(c.forward_addr + 2 * k);
  const int32_t cos = e->site.cosine_q10;
  // Three cones of growing width follow. With a margin of 53, a guard of 8 and a hysteresis of 16,
  // their widths are 45, 53 and 69. The first keeps at once, the second is subject to the queue
  // check, and the third also requires that the object was visible at its last test.
  if (psx_ws_aspect_cone_contains(x, y, z, f, cos, std::max(m - ws_cull_guard_pixels(), 0))) {
    slot.visible = 1;
    count(*e, kVisibleKeep);
    return 0;
  }
  const bool inside = psx_ws_aspect_cone_contains(x, y, z, f, cos, m);
  if (inside || (slot.visible && psx_ws_aspect_cone_contains(x, y, z, f, cos, m + c.hysteresis_pixels))) {
    if (e->site.queue_check) {
      bool reject = object == 0;
      if (!reject) {
        const uint32_t type = peek_byte(object + c.type_offset) & 0xFF;
        // The masks have 32 bits, so a type of 32 or more belongs to no queue and skips the check.
        // The first queue whose mask has the type decides alone.
        for (int q = 0; q < 3 && type < 32; q++) {
          if (!(c.queue_type_masks[q] >> type & 1)) continue;
          // The reserve leaves room for other entries: a capacity of 40 with a reserve of 4
          // rejects from a count of 36. A queue without a capacity or counter address never
          // rejects.
          const int32_t limit = std::max(c.queue_capacities[q] - c.queue_reserve, 0);
          reject = c.queue_capacities[q] > 0 && c.queue_counters[q] &&
                   (int32_t)(peek_half(c.queue_counters[q]) & 0xFFFF) >= limit;
          break;
        }
      }
      if (reject) {
        // Forgetting the visible state means that hysteresis alone can't bring the object back on
        // the next call.
        slot.visible = 0;
        count(*e, kQueue);
        return 1;
      }
    }
    slot.visible = 1;
    count(*e, inside ? kGuardKeep : kHysteresisKeep);
    return 0;
  }
  slot.visible = 0;
  count(*e, kOutside);
  return 1;
}

// ---- precise NCLIP branches ----

uint32_t psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t value, uint32_t taken) {
  WsCullTables &t = g_ws_cull;
  if (!t.nclip_n || margin() <= 0 || !gpu_ws_precise_nclip_enabled() || !ws_is_nclip_branch(word)) return taken;
  const uint32_t address = pc & 0x1FFFFFFF;
  for (int i = 0; i < t.nclip_n; i++) {
    const WsNclipSite &s = t.nclip[i];
    // An expected word of 0 accepts whatever branch stands at the address.
    if (s.address != address || (s.expected && s.expected != word)) continue;
    int32_t sign = 0;
    const int has = t.nclip_previous[i] ? gte_nclip_native_wide_previous_sign((int32_t)value, &sign)
                                        : gte_nclip_native_wide_sign((int32_t)value, &sign);
    // Without a precise sign for this value the game's decision stands.
    if (!has) return taken;
    const uint32_t op = word >> 26, rt = (word >> 16) & 31;
    // Replays the branch on the precise sign: BGTZ, BLEZ, then BGEZ or BLTZ, told apart by rt. The
    // rescue count goes up only when the decision changes.
    const uint32_t now = op == 0x07 ? sign > 0 : op == 0x06 ? sign <= 0 : rt == 1 ? sign >= 0 : sign < 0;
    if (now != (taken != 0)) t.nclip_rescues++;
    return now;
  }
  return taken;
}

// ---- site wrappers ----

uint32_t psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t value, uint32_t current) {
  const WsCullTables &t = g_ws_cull;
  const uint32_t address = pc & 0x1FFFFFFF;
  for (int i = 0; i < t.masked_n; i++)
    if (t.masked[i].address == address && t.masked[i].expected == word && ws_word_matches(pc, word))
      return psx_ws_masked_reject(value, t.masked[i].mask);
  return current;
}

// Returns 1 for a listed site even without a margin, with the game's own result in *out, so
// callers apply no further rule. A null out just asks whether this is such a site.
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t result, uint32_t *out) {
  const WsCullTables &t = g_ws_cull;
  const uint32_t address = pc & 0x1FFFFFFF;
  for (int i = 0; i < t.keep_n; i++)
    if (t.keep[i].address == address && t.keep[i].expected == word && ws_word_matches(pc, word)) {
      if (out) *out = psx_ws_cull_keep_result(result, (uint32_t)t.keep[i].result);
      return 1;
    }
  return 0;
}

int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t *out) {
  const WsCullTables &t = g_ws_cull;
  const uint32_t address = pc & 0x1FFFFFFF;
  for (int i = 0; i < t.scale_n; i++) {
    const WsCullScaleSite &s = t.scale[i];
    if (s.address != address || s.expected != word || !ws_word_matches(pc, word)) continue;
    if (out) {
      const bool is_signed = (word & 63) == 0x2A;
      uint32_t a = rs, b = rt;
      (s.operand ? b : a) = (uint32_t)psx_ws_cull_scale((int32_t)(s.operand ? b : a), s.half_extent);
      *out = is_signed ? (int32_t)a < (int32_t)b : a < b;
    }
    return 1;
  }
  return 0;
}

int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t *out) {
  const WsCullTables &t = g_ws_cull;
  const uint32_t address = pc & 0x1FFFFFFF;
  for (int i = 0; i < t.angle_n; i++)
    if (t.angle[i].address == address && t.angle[i].expected == word && ws_word_matches(pc, word)) {
      // The angle is the instruction's own immediate, so the result is rebuilt from it and the
      // source register plays no part.
      if (out) *out = (uint32_t)psx_ws_angle_widen(sext16(word));
      return 1;
    }
  return 0;
}

int psx_ws_aspect_cone_site(const CPUState *cpu, uint32_t pc, uint32_t word, uint32_t result, uint32_t *out) {
  const WsCullTables &t = g_ws_cull;
  const uint32_t address = pc & 0x1FFFFFFF;
  for (int i = 0; i < t.cone_n; i++) {
    const WsAspectConeSite &s = t.cone[i].site;
    if (s.address != address || (s.expected && (s.expected != word || !ws_word_matches(pc, word)))) continue;
    const uint32_t *r = cpu->gpr;
    // Coordinates use the low 16 bits of their registers, sign-extended, while the object is the
    // whole register, as it is read as an address.
    const uint32_t v = psx_ws_aspect_cone_result(pc, result, r[s.object_reg & 31], sext16(r[s.x_reg & 31]),
                                                 sext16(r[s.y_reg & 31]), sext16(r[s.z_reg & 31]));
    if (out) *out = v;
    return 1;
  }
  return 0;
}

uint32_t ws_clip_edge_load(uint32_t pc, uint32_t v) {
  if (!psx_ws_is_cull_clip_edge_x_load_site(pc)) return v;
  return (uint32_t)psx_ws_clip_edge_x((int32_t)v, psx_ws_clip_edge_width());
}

// ---- automatic recognition ----

int psx_ws_func_has_screen_cull(const uint32_t *words, int n) {
  const WsCullTables &t = g_ws_cull;
  bool w = false, h = false;
  for (int i = 0; i < n && !(w && h); i++) {
    w = w || is_cull_compare(words[i], t.w_imms, t.w_imm_n);
    h = h || is_cull_compare(words[i], t.h_imms, t.h_imm_n);
  }
  return w && h;
}

int psx_ws_cull_bltz_at(const uint32_t *words, int n, int i) {
  const WsCullTables &t = g_ws_cull;
  if (i < 0 || i >= n || words[i] >> 26 != 1 || ((words[i] >> 16) & 31) != 0) return 0;
  // First accepted form: the width compare sits in the branch's delay slot.
  if (i + 1 < n && is_cull_compare(words[i + 1], t.w_imms, t.w_imm_n)) return 1;
  if (i == 0) return 0;
  // Second form: an ADDU of a centre and an extent feeds the branch, a SUBU of the same two
  // registers follows within 4 words, and a width compare comes within 2 words of that. The
  // registers must be in the same order in both.
  const uint32_t add = words[i - 1], rs = (words[i] >> 21) & 31;
  if (add >> 26 != 0 || (add & 63) != 0x21 || ((add >> 11) & 31) != rs) return 0;
  const uint32_t pair = add & 0x03FF0000u;  // the ADDU's rs and rt
  for (int j = i + 1; j <= i + 4 && j < n; j++) {
    const uint32_t s = words[j];
    if (s >> 26 != 0 || (s & 63) != 0x23 || (s & 0x03FF0000u) != pair) continue;
    for (int k = j + 1; k <= j + 2 && k < n; k++)
      if (is_cull_compare(words[k], t.w_imms, t.w_imm_n)) return 1;
  }
  return 0;
}

int ws_cull_site(uint32_t pc) { return cached_verdict(s_auto_cull, pc, false); }
int ws_cull_bltz_site(uint32_t pc) { return cached_verdict(s_auto_bltz, pc, true); }

void ws_cull_offer_native_services() {
  const struct {
    int slot;
    void *fn;
  } kServices[] = {
      {PSX_SLOT_WS_BACKDROP_X, (void *)psx_ws_backdrop_x},
      {PSX_SLOT_WS_X_MARGIN, (void *)psx_ws_x_margin},
      {PSX_SLOT_WS_SPRITE_TAG, (void *)psx_ws_sprite_tag},
      {PSX_SLOT_WS_BACKDROP_VALUE, (void *)psx_ws_backdrop_value},
      {PSX_SLOT_WS_PLAYER_X_BOUND, (void *)psx_ws_player_x_bound},
      {PSX_SLOT_WS_DEPTH_BOUND, (void *)psx_ws_depth_bound},
      {PSX_SLOT_WS_PLANE_NX, (void *)psx_ws_plane_nx},
      {PSX_SLOT_WS_XCLIP_BOUND, (void *)psx_ws_xclip_bound},
      {PSX_SLOT_WS_CULL_KEEP_RESULT, (void *)psx_ws_cull_keep_result},
      {PSX_SLOT_WS_ASPECT_CONE_RESULT, (void *)psx_ws_aspect_cone_result},
      {PSX_SLOT_WS_ANGLE_WIDEN, (void *)psx_ws_angle_widen},
      {PSX_SLOT_WS_SCREEN_X_BOUND, (void *)psx_ws_screen_x_bound},
      {PSX_SLOT_WS_MASKED_REJECT, (void *)psx_ws_masked_reject},
      {PSX_SLOT_WS_NCLIP_BRANCH, (void *)psx_ws_nclip_branch},
      {PSX_SLOT_WS_CULL_SCALE, (void *)psx_ws_cull_scale},
  };
  // The casts to void pointers drop all type checking, so a changed signature here compiles but
  // breaks native code that calls through the slot.
  for (const auto &s : kServices) psx_hooks_native_service_offer(s.slot, s.fn);
}

void ws_cull_stats(WsCullStats *out) {
  if (out) *out = g_ws_cull.stats;
}

// ---- the interpreter's rules ----

// Each first asks ws_cull_site_at, whose filter rules out most instructions at once: an
// instruction it says is no site keeps what it leaves.
uint32_t ws_cull_alu(const CPUState *cpu, uint32_t pc, uint32_t word, uint32_t r) {
  if (!ws_cull_site_at(pc, word)) return r;
  const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31, imm = word & 0xFFFF;
  const uint32_t a = cpu->gpr[rs], b = cpu->gpr[rt];
  uint32_t out = r;
  if (ws_bg2d_site_value(pc, word, a, b, r, &out)) return out;
  // ADDI, ADDIU, ADDU and OR are the forms in which the backdrop scan accepts a bound, the last
  // two as register moves.
  if ((op == 0x08 || op == 0x09 || (op == 0 && ((word & 63) == 0x21 || (word & 63) == 0x25))) &&
      ws_backdrop_rewrite(cpu, pc, r, &out))
    return out;
  // The cheap tests come first, so the window is scanned just for compares whose immediate is a
  // known width.
  const auto automatic = [&] { return psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc); };
  switch (op) {
    case 0x08:
    case 0x09:
      if (psx_ws_angle_site(pc, word, &out)) return out;
      if (op == 0x09 && rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, word))
        return (uint32_t)psx_ws_screen_x_bound(sext16(imm));
      if (psx_ws_is_cull_bias_lower_site(pc)) return r - (uint32_t)psx_ws_activation_margin();
      if (psx_ws_is_cull_bias_site(pc)) return r + (uint32_t)psx_ws_activation_margin();
      return r;
    case 0x0A:
      // Asked before the margin test on purpose: with no margin, the cone still has to count the
      // call and clear its object memory.
      if (psx_ws_aspect_cone_site(cpu, pc, word, r, &out) || psx_ws_cull_keep_site(pc, word, r, &out)) return out;
      if (margin() <= 0) return r;
      if (psx_ws_is_cull_depth_site(pc)) return (int32_t)a < psx_ws_depth_bound(sext16(imm));
      if (psx_ws_is_cull_slti_lower_site(pc)) return psx_ws_cull_slti_lower(a, word);
      if (psx_ws_is_cull_slti_site(pc) || automatic()) return psx_ws_cull_slti(a, imm);
      return r;
    case 0x0B:
      if (psx_ws_cull_keep_site(pc, word, r, &out)) return out;
      // Also runs without a margin, where it compares the low 16 bits of the register.
      if (psx_ws_is_cull_vxrange_site(pc)) return psx_ws_cull_vxrange(a, word);
      if (margin() <= 0) return r;
      if (psx_ws_is_cull_depth_site(pc)) return a < (uint32_t)psx_ws_depth_bound(sext16(imm));
      if (psx_ws_is_cull_range_site(pc)) return a < (uint32_t)sext16(imm) + 2u * (uint32_t)psx_ws_activation_margin();
      if (automatic()) return psx_ws_cull_sltiu(a, imm);
      return r;
    case 0x0D:
      // ORI zero-extends its immediate, so unlike the ADDIU form this constant is never negative.
      if (rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, word)) return (uint32_t)psx_ws_screen_x_bound((int32_t)imm);
      return r;
    case 0x0F:
      // LUI puts the bound in the upper half, which the proportional scaling of
      // psx_ws_player_x_bound handles unchanged.
      if (psx_ws_is_signed_x_bound_site(pc, word)) return (uint32_t)psx_ws_player_x_bound((int32_t)(imm << 16));
      return r;
    case 0x00:
      switch (word & 63) {
        case 0x22:
        case 0x23:
          // A subtraction from register 0 builds a negative bound, so the margin goes to its
          // magnitude: 160 with margin 53 becomes -213.
          if (rs == 0 && psx_ws_is_cull_negsub_site(pc) && margin() > 0) return 0u - (b + (uint32_t)margin());
          return r;
        case 0x2A:
          if (psx_ws_cull_scale_site(pc, word, a, b, &out) || psx_ws_aspect_cone_site(cpu, pc, word, r, &out) ||
              psx_ws_cull_keep_site(pc, word, r, &out))
            return out;
          return r;
        case 0x2B:
          if (psx_ws_cull_scale_site(pc, word, a, b, &out) || psx_ws_cull_keep_site(pc, word, r, &out)) return out;
          return r;
        default: return r;
      }
    default: return r;
  }
}

int ws_cull_branch(uint32_t pc, uint32_t word, uint32_t rs, int taken) {
  if (!ws_cull_site_at(pc, word)) return taken;
  const uint32_t op = word >> 26, rt = (word >> 16) & 31;
  if (op == 0x01 && rt == 0 && (psx_ws_is_cull_bltz_site(pc) || (psx_ws_auto_cull_on() && ws_cull_bltz_site(pc))))
    taken = (int)psx_ws_cull_bltz(rs);
  if (op == 0x01 && rt == 1 && psx_ws_is_cull_bgez_site(pc)) taken = (int)psx_ws_cull_bgez(rs);
  // Comes after the sign tests so that it overrides them: with a margin, a branch at such a site
  // is not taken.
  if (taken && psx_ws_is_cull_branch_keep_site(pc) && margin() > 0) taken = 0;
  if (op == 0x05) return (int)psx_ws_masked_reject_site(pc, word, rs, (uint32_t)taken);
  if (op != 0x04) taken = (int)psx_ws_nclip_branch(pc, word, rs, (uint32_t)taken);
  return taken;
}

uint32_t ws_cull_store(uint32_t pc, uint32_t, uint32_t v) {
  // The backdrop x is the low half of the stored word; the upper half must reach memory unchanged.
  if (!psx_ws_is_backdrop_site(pc)) return v;
  return (v & 0xFFFF0000u) | ((uint32_t)psx_ws_backdrop_x((int16_t)v) & 0xFFFFu);
}

uint32_t ws_cull_load(uint32_t pc, uint32_t word, uint32_t v) {
  if (!ws_cull_site_at(pc, word)) return v;
  // These three rules are for LW alone; the clip edge rule below applies to whatever load stands
  // at its site.
  if (word >> 26 == 0x23) {
    if (psx_ws_is_local_viewport_width_site(pc)) return psx_ws_local_viewport_width(v);
    if (psx_ws_is_cull_plane_nx_site(pc)) return (uint32_t)psx_ws_plane_nx((int32_t)v);
    if (psx_ws_is_cull_xclip_load_site(pc)) return (uint32_t)psx_ws_xclip_bound((int32_t)v);
  }
  return ws_clip_edge_load(pc, v);
}
