// Automatic backdrop recognition: finds, in the code around an interpreted instruction,
// the game's fixed-point idiom that turns the scratchpad camera value into the visible
// extent of its backdrop (a MULT by 0x66666667, MFHI, SRA 5, then a lower and an upper
// bound added to the result), and widens those two bounds while the picture is native
// wide. Owns the per-PC verdict cache and the recognised backdrop source range.
// Emulation thread only (the interpreter's cull hooks).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "psx_cpu.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/memory.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_cull_internal.h"

namespace {

constexpr uint32_t kCameraAddress = 0x1F800176, kIdiomConstant = 0x66666667;
constexpr int kCache = 8192, kWindowWords = 258, kSiteCap = 32;

struct Verdict {
  uint32_t pc = 0xFFFFFFFF, gen = 0, word = 0;
  int8_t kind = 0;
  int16_t param = 0;
};

struct ScanState {
  Verdict cache[kCache];
  uint32_t lo = 0, hi = 0;  // the recognised backdrop's packet source range
  bool from_interp = false;
};
ScanState s_scan;

uint32_t op_of(uint32_t w) { return w >> 26; }
uint32_t rs_of(uint32_t w) { return w >> 21 & 31; }
uint32_t rt_of(uint32_t w) { return w >> 16 & 31; }
uint32_t rd_of(uint32_t w) { return w >> 11 & 31; }
uint32_t fn_of(uint32_t w) { return w & 63; }
int32_t simm_of(uint32_t w) { return (int16_t)(w & 0xFFFF); }

bool is_call(uint32_t w) { return op_of(w) == 3 || (op_of(w) == 0 && fn_of(w) == 9); }
bool is_branch(uint32_t w) { return op_of(w) == 1 || (op_of(w) >= 4 && op_of(w) <= 7); }

// The register an instruction writes (0 for none).
uint32_t written_reg(uint32_t w) {
  const uint32_t op = op_of(w);
  if (op == 0) {
    const uint32_t fn = fn_of(w);
    if (fn == 8 || fn == 0x0C || fn == 0x0D || fn == 0x11 || fn == 0x13 || (fn >= 0x18 && fn <= 0x1B)) return 0;
    return rd_of(w);
  }
  if (op == 1) return (rt_of(w) & 0x1E) == 0x10 ? 31 : 0;
  if (op == 3) return 31;
  if (op >= 0x08 && op <= 0x0F) return rt_of(w);
  if (op >= 0x20 && op <= 0x26) return rt_of(w);
  if ((op == 0x10 || op == 0x12) && (rs_of(w) == 0 || rs_of(w) == 2)) return rt_of(w);
  return 0;
}

// The nearest instruction before index i (not below `lower`) that writes `reg`, or -1.
// A call on the way fails for registers a call does not keep (outside s0-s7); at a J the
// path goes on from the window's single branch to the instruction after the J's slot.
int find_writer(const uint32_t *w, int n, int i, int lower, uint32_t reg) {
  int k = i - 1;
  for (int steps = 0; k >= lower && steps < kWindowWords * 2; steps++, k--) {
    const uint32_t word = w[k];
    if (is_call(word) && (reg < 16 || reg > 23)) return -1;
    if (op_of(word) == 2) {
      int from = -1, found = 0;
      for (int b = 0; b < n; b++)
        if (is_branch(w[b]) && b + 1 + simm_of(w[b]) == k + 2) from = b, found++;
      if (found != 1) return -1;
      k = from + 2;  // the loop steps to the branch's delay slot next
      continue;
    }
    if (written_reg(word) == reg) return k;
  }
  return -1;
}

bool is_move(uint32_t w) {
  return op_of(w) == 0 && (fn_of(w) == 0x21 || fn_of(w) == 0x25) && (rs_of(w) == 0 || rt_of(w) == 0);
}

}  // namespace

int psx_ws_bd_constant(const uint32_t *w, int n, int i, int lower, uint32_t reg, int budget, uint32_t *value) {
  if (reg == 0) return *value = 0, 1;
  if (budget <= 0) return 0;
  const int k = find_writer(w, n, i, lower, reg);
  if (k < 0) return 0;
  const uint32_t word = w[k], op = op_of(word);
  uint32_t v = 0;
  if (op == 0x0F) return *value = word << 16, 1;
  if (op == 0x0D || op == 0x09) {
    if (!psx_ws_bd_constant(w, n, k, lower, rs_of(word), budget - 1, &v)) return 0;
    *value = op == 0x0D ? v | (word & 0xFFFF) : v + (uint32_t)simm_of(word);
    return 1;
  }
  if (is_move(word)) return psx_ws_bd_constant(w, n, k, lower, rs_of(word) | rt_of(word), budget - 1, value);
  return 0;
}

int psx_ws_bd_camera(const uint32_t *w, int n, int i, int lower, uint32_t reg, int budget) {
  if (reg == 0 || budget <= 0) return 0;
  const int k = find_writer(w, n, i, lower, reg);
  if (k < 0) return 0;
  const uint32_t word = w[k], op = op_of(word);
  if (op == 0x21 || op == 0x25 || op == 0x23) {
    uint32_t base = 0;
    return psx_ws_bd_constant(w, n, k, lower, rs_of(word), 4, &base) && base + (uint32_t)simm_of(word) == kCameraAddress;
  }
  if (op == 0x09) return psx_ws_bd_camera(w, n, k, lower, rs_of(word), budget - 1);
  if (op == 0 && (fn_of(word) == 0x21 || fn_of(word) == 0x25 || fn_of(word) == 0x23))
    return psx_ws_bd_camera(w, n, k, lower, rs_of(word), budget - 1) ||
           psx_ws_bd_camera(w, n, k, lower, rt_of(word), budget - 1);
  return 0;
}

namespace {

struct Site {
  int index;
  int32_t imm;
  uint32_t d;
};

void record_pair(const Site &a, const Site &b, uint32_t w0, WsBackdropSite *out, int *count) {
  if (a.imm == b.imm) return;
  const int32_t param = std::abs(a.imm - b.imm);
  for (const Site *s : {&a, &b}) {
    const uint32_t address = w0 + (uint32_t)s->index * 4;
    bool present = false;
    for (int j = 0; j < *count; j++) present |= out[j].address == address;
    if (present || *count >= kSiteCap) continue;
    out[(*count)++] = {address, s->imm == std::max(a.imm, b.imm) ? 2 : 1, param};
  }
}

// The bound pair after the SRA at index s (its result in q); true when the operand order
// is settled (a pair found or the search ended), false to try the other order.
bool pair_search(const uint32_t *w, int n, int s, uint32_t q, uint32_t w0, WsBackdropSite *out, int *count) {
  Site s1{-1, 0, 0}, s2{-1, 0, 0};
  int end = std::min(n, s + 9);
  for (int k = s + 1; k < end; k++) {
    const uint32_t word = w[k], op = op_of(word);
    if (op == 2) {
      end = std::min(end, k + 2);
      continue;
    }
    if (op == 1 || (op >= 3 && op <= 7) || (op == 0 && (fn_of(word) == 8 || fn_of(word) == 9))) break;
    if ((op == 0x08 || op == 0x09) && rs_of(word) == q) {
      if (s1.index < 0) {
        if (rt_of(word) == q) return false;
        s1 = {k, simm_of(word), rt_of(word)};
      } else if (rt_of(word) != s1.d) {
        s2 = {k, simm_of(word), rt_of(word)};
      }
    } else if (is_move(word) && (rs_of(word) | rt_of(word)) == q) {
      const uint32_t rd = rd_of(word);
      if (rd == q) break;
      // The game's clamp of a negative result (SLL 16, BGEZ +3, ADDIU, ADDU rd = 0, ADDIU).
      const uint32_t addiu = k + 3 < n ? w[k + 3] : 0;
      const bool clamp = s1.index < 0 && k + 5 < n && w[k + 1] == (q << 16 | q << 11 | 16 << 6) &&
                         w[k + 2] == (1u << 26 | q << 21 | 1u << 16 | 3) && op_of(addiu) == 0x09 &&
                         rt_of(addiu) == q && rs_of(addiu) == rd && w[k + 4] == (rd << 11 | 0x21) && w[k + 5] == addiu;
      if (clamp) {
        end = std::min(n, k + 15);
        k += 5;
        continue;
      }
      if (s1.index < 0)
        s1 = {k, 0, rd};
      else if (rd != s1.d)
        s2 = {k, 0, rd};
    } else if (op == 0 && ((fn_of(word) == 0x21 && rs_of(word) && rt_of(word)) || fn_of(word) == 0x23) &&
               (rs_of(word) == q || rt_of(word) == q)) {
      if (s1.index >= 0) break;
      q = rd_of(word);
      continue;
    } else {
      const uint32_t r = written_reg(word);
      if (r && (r == q || (s1.index >= 0 && r == s1.d))) break;
    }
    if (s1.index >= 0 && s2.index >= 0) break;
  }
  if (s1.index >= 0 && s2.index >= 0) {
    record_pair(s1, s2, w0, out, count);
    return true;
  }
  return s1.index >= 0;
}

// One operand order of the MULT at i: the constant and the camera proven, then the
// MFHI / SRA 5 and the bounds after them.
bool try_order(const uint32_t *w, int n, int i, uint32_t constant_reg, uint32_t camera_reg, uint32_t w0,
               WsBackdropSite *out, int *count) {
  const int lower = std::max(0, i - 48);
  uint32_t v = 0;
  if (!psx_ws_bd_constant(w, n, i, lower, constant_reg, 4, &v) || v != kIdiomConstant || i + 1 >= n ||
      !psx_ws_bd_camera(w, n, i, lower, camera_reg, 8))
    return false;
  int hi = -1;
  for (int k = i + 1; k < std::min(n, i + 17); k++) {
    const uint32_t word = w[k], op = op_of(word);
    if (op == 1 || (op >= 2 && op <= 7) || (op == 0 && (fn_of(word) == 8 || fn_of(word) == 9))) return false;
    if (op == 0 && fn_of(word) == 0x10) hi = (int)rd_of(word);
    if (op == 0 && fn_of(word) == 0x03 && (word >> 6 & 31) == 5 && hi >= 0 && rt_of(word) == (uint32_t)hi)
      return pair_search(w, n, k, rd_of(word), w0, out, count);
  }
  return false;
}

}  // namespace

int ws_backdrop_scan(const uint32_t *w, int n, uint32_t w0, WsBackdropSite *out) {
  int count = 0;
  for (int i = 0; i < n; i++) {
    const uint32_t word = w[i];
    if (op_of(word) != 0 || fn_of(word) != 0x18 || rs_of(word) == rt_of(word)) continue;
    if (!try_order(w, n, i, rs_of(word), rt_of(word), w0, out, &count))
      try_order(w, n, i, rt_of(word), rs_of(word), w0, out, &count);
  }
  return count;
}

int psx_ws_backdrop_preload() { return g_ws_cull.auto_backdrop && ws_native_wide_active(); }

int ws_backdrop_classify(uint32_t pc, int32_t *param) {
  const uint32_t phys = pc & 0x1FFFFFFF;
  uint32_t now = 0;
  if (!psx_peek_word(pc & ~3u, &now)) return 0;
  Verdict &v = s_scan.cache[(pc >> 2) & (kCache - 1)];
  if (v.pc != pc || v.gen != dirty_ram_code_gen() || v.word != now) {
    v = Verdict{pc, dirty_ram_code_gen(), now, 0, 0};
    uint32_t words[kWindowWords];
    const uint32_t w0 = phys >= 512 ? (phys - 512) & ~3u : 0;
    const uint32_t last = std::min<uint32_t>(phys + 516, memory_get_ram_bytes() - 4);
    int n = 0;
    for (uint32_t a = w0; a <= last && n < kWindowWords; a += 4) std::memcpy(&words[n++], g_psx_ram + a, 4);
    WsBackdropSite sites[kSiteCap];
    const int found = n ? ws_backdrop_scan(words, n, w0, sites) : 0;
    for (int j = 0; j < found; j++)
      if (sites[j].address == (phys & ~3u)) v.kind = (int8_t)sites[j].kind, v.param = (int16_t)sites[j].param;
  }
  *param = v.param;
  return v.kind;
}

static uint32_t peek_or_zero(uint32_t address) {
  uint32_t v = 0;
  return psx_peek_word(address & ~3u, &v) ? v : 0;
}

int ws_backdrop_rewrite(const CPUState *cpu, uint32_t pc, uint32_t result, uint32_t *out) {
  if (!psx_ws_backdrop_preload() || (pc & 0x1FFFFFFF) >= memory_get_ram_bytes()) return 0;
  int32_t param = 0;
  const int kind = ws_backdrop_classify(pc, &param);
  if (!kind) return 0;
  s_scan.from_interp = true;
  *out = (uint32_t)psx_ws_backdrop_value((int32_t)result, kind == 2, param);
  const uint32_t *r = cpu->gpr, s0 = r[16], s4 = r[20];
  const int32_t count = (int16_t)r[23];
  const int32_t camera = (int32_t)peek_or_zero(kCameraAddress - 2) >> 16;
  const int32_t list_byte = (int32_t)(peek_or_zero(s0 + 3) >> ((s0 * 8 + 24) & 31) & 0xFF);
  psx_ws_backdrop_ring_note(pc, kind, param, (int32_t)result, (int32_t)*out, count, camera, list_byte, s4, s0);
  if (count >= 1 && count <= 256) s_scan.lo = s4, s_scan.hi = s4 + peek_or_zero(s4 + (uint32_t)count * 4) + 0x400;
  return 1;
}

int ws_backdrop_take_interp_flag() {
  const bool was = s_scan.from_interp;
  s_scan.from_interp = false;
  return was;
}

void ws_backdrop_range(uint32_t *lo, uint32_t *hi) { *lo = s_scan.lo, *hi = s_scan.hi; }

void ws_backdrop_scan_reset() {
  for (Verdict &v : s_scan.cache) v = Verdict{};
  s_scan.lo = s_scan.hi = 0;
  s_scan.from_interp = false;
}
