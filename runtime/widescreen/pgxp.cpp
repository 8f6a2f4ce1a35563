// Precise geometry's engine: the shadow tables and their mapping from guest addresses,
// the generation stamp that makes every shadow stale at once, the settings, the session
// decision, suppression, render-pass checkpoints, the diagnostics and the hook records it
// fills. The CPU and GTE sides are pgxp_cpu.cpp and pgxp_gte.cpp.
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "psx_cpu.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/hooks.h"
#include "runtime/core/machine.h"
#include "runtime/core/mod_memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/support/ring.h"
#include "runtime/support/psx_switch.h"
#include "runtime/support/snap_io.h"
#include "runtime/widescreen/pgxp_internal.h"
#include "runtime/widescreen/widescreen.h"


namespace pgxp_detail {
// Starts at 1 because zeroed entries carry generation 0, which must never count as current: a
// freshly allocated or cleared table is then stale throughout without another pass over it.
uint32_t s_gen = 1;
int s_enabled = 0, s_cpu_mode = 0, s_projection_tracking = 0, s_preserve_projection = 0, s_culling = 0,
    s_position_fallback = 1;
float s_tolerance = 0.5f;
PGXPValue s_gpr[34], s_gte[32], s_gtc[32];
PGXPScalar s_gpr_s[34], s_gte_s[32], s_gtc_s[32];
PGXPStats s_stats;
}  // namespace pgxp_detail

using namespace pgxp_detail;

namespace {

// Counted in 32-bit words: 0x200000 for the 8 MiB RAM map, 0x200000 for physical 0x800000 to
// 0xFFFFFF and 0x40000 for the 1 MiB at 0x1F000000, together 0x440000. pgxp_ptr's offsets depend
// on this layout.
constexpr uint32_t kRamEntries = 0x440000;  // main RAM (and mirrors), mod GPU-DMA arena, expansion 1
constexpr uint32_t kRamMapEntries = 0x200000;  // the first part: the 8 MiB RAM map, main RAM and its mirrors
// One bit per memory entry, the 256 scratchpad words following the RAM map. The count divides
// evenly by 8, so the bitmap takes exactly kCkBits / 8 bytes.
constexpr uint32_t kCkBits = kRamEntries + 256;
constexpr uint32_t kTriRing = 65536;
constexpr uint32_t kStoreRing = 262144;

PGXPValue *s_ram = nullptr;
PGXPValue s_scratch[256];
// s_suppress is a nesting depth, not a flag. s_deferred_invalidate remembers that at least one
// full invalidation was asked for meanwhile; the outermost end carries it out once.
int s_suppress = 0, s_deferred_invalidate = 0;

// Checkpoint: the entries changed since the outermost begin, each logged once.
struct LogRecord {
  PGXPValue *entry;
  uint64_t index;
  PGXPValue old;
};
uint32_t s_ck_depth = 0;
// A set bit means the entry already has a record in s_ck_log. The rollback clears bits through
// those same records, so the bitmap is never wiped as a whole.
uint8_t *s_ck_bits = nullptr;
// Set when the log can no longer reproduce the state at the begin (no memory, a table allocated
// since, a generation wrap). Logging stops then, and the rollback ends by making every shadow
// stale.
bool s_ck_lossy = false;
PGXPValue *s_ck_ram = nullptr;
LogRecord *s_ck_log = nullptr;
size_t s_ck_n = 0, s_ck_cap = 0;
PGXPValue s_ck_gpr[34], s_ck_gte[32], s_ck_gtc[32];
PGXPScalar s_ck_gpr_s[34], s_ck_gte_s[32], s_ck_gtc_s[32];
uint32_t s_ck_gen = 0;
int s_ck_suppress = 0, s_ck_deferred = 0;

// The triangle and store rings record once precise geometry has first been switched on;
// until then their pages are never touched.
bool s_detail_rings_on = false;
PsxRing<PgxpTriangleDetail, kTriRing> s_tris;
PsxRing<PgxpStoreRecord, kStoreRing> s_stores;
PsxRing<PgxpMissRecord, kPgxpMissRing> s_misses;

// The mod's pending request, held until a session takes it or a reset drops it.
int s_mod_request = 0, s_mod_request_cpu = 0, s_mod_request_cull = 0;
// Where the store ring reads its PC and frame stamps (null: 0).
const uint32_t *s_trace_pc = nullptr, *s_trace_frame = nullptr;
PGXPSessionDecision s_decision{};

// The active flag is derived, so this must follow every change of s_enabled or s_suppress;
// otherwise the hooks would go on working from the old state.
void set_active() { psx_pgxp_set_active(s_enabled && s_suppress == 0); }

void clear_tables() {
  if (s_ram) std::memset(s_ram, 0, sizeof(PGXPValue) * kRamEntries);
  std::memset(s_scratch, 0, sizeof s_scratch);
  std::memset(s_gpr, 0, sizeof s_gpr);
  std::memset(s_gte, 0, sizeof s_gte);
  std::memset(s_gtc, 0, sizeof s_gtc);
  std::memset(s_gpr_s, 0, sizeof s_gpr_s);
  std::memset(s_gte_s, 0, sizeof s_gte_s);
  std::memset(s_gtc_s, 0, sizeof s_gtc_s);
}

// The generation moves on; on wrap-around every table is cleared instead. No shadow holds
// data now. The RAM map's bits are kept inside a checkpoint, whose rollback may make the
// shadows of its begin current again.
void advance_generation() {
  psx_pgxp_track_reset(!s_ck_depth);
  // The usual case costs one increment: entries stamped with the old number simply stop matching.
  // Only the step from 0xFFFFFFFF to 0 goes on to the clearing below, as old stamps could
  // otherwise match again once the count restarts.
  if (++s_gen != 0) return;
  // clear_tables overwrites entries without logging them, so an open checkpoint can no longer put
  // them back.
  if (s_ck_depth) s_ck_lossy = true;
  clear_tables();
  s_gen = 1;
}

// Numbers entries the way memory_entry reads them back: s_ram[5] is 5, s_scratch[3] is 0x440003.
uint64_t entry_index(const PGXPValue *e) {
  if (e >= s_scratch && e < s_scratch + 256) return kRamEntries + (uint64_t)(e - s_scratch);
  return (uint64_t)(e - s_ram);
}

// Must run before the caller changes the entry, since it copies the present contents. Only the
// first change inside a checkpoint is recorded; later ones find the bit set and return, which
// keeps the value of the begin.
void log_entry(PGXPValue *e) {
  if (!s_ck_depth || s_ck_lossy) return;
  // A different s_ram means the table was allocated after the begin.
  if (!s_ck_bits || s_ck_ram != s_ram) {
    s_ck_lossy = true;
    return;
  }
  const uint64_t i = entry_index(e);
  if (s_ck_bits[i >> 3] & (1u << (i & 7))) return;
  if (s_ck_n == s_ck_cap) {
    const size_t cap = s_ck_cap ? s_ck_cap * 2 : 65536;
    // A failed realloc leaves the old block in place, so the records made so far can still be
    // undone; only the completeness of the log is lost.
    void *grown = std::realloc(s_ck_log, cap * sizeof(LogRecord));
    if (!grown) {
      s_ck_lossy = true;
      return;
    }
    s_ck_log = static_cast<LogRecord *>(grown);
    s_ck_cap = cap;
  }
  // Set only once there is room for the record, so no bit is left without a record through which
  // the rollback clears it.
  s_ck_bits[i >> 3] |= (uint8_t)(1u << (i & 7));
  s_ck_log[s_ck_n++] = LogRecord{e, i, *e};
}

// The six register tables: saved at a checkpoint's outermost begin, or put back.
void keep_registers(bool save) {
  // The arrays are taken by reference, so sizeof is that of the whole table and not of a pointer.
  auto move = [save](auto &live, auto &kept) {
    if (save) std::memcpy(kept, live, sizeof live);
    else std::memcpy(live, kept, sizeof live);
  };
  move(s_gpr, s_ck_gpr);
  move(s_gte, s_ck_gte);
  move(s_gtc, s_ck_gtc);
  move(s_gpr_s, s_ck_gpr_s);
  move(s_gte_s, s_ck_gte_s);
  move(s_gtc_s, s_ck_gtc_s);
}

// "set" switches: on unless empty or starting with '0'; -1 unset.
int env_switch(PsxSwitch id) {
  // The -1 lets psx_pgxp_session_arm tell "not given", where the settings decide, from an explicit
  // "off", which overrides them.
  if (psx_switch_state(id) == PSX_SWITCH_UNSET) return -1;
  const char *text = psx_switch_given(id);
  return text && text[0] != '0' ? 1 : 0;
}

}  // namespace

// Reports whether a word of the RAM map has a current shadow with at least one flag. It reads the
// entry as it stands, so call it after the change. Scratchpad entries and those past the first
// 0x200000 are not tracked and return at once.
void pgxp_detail::track_mem(const PGXPValue *e) {
  if (!e || !s_ram || e < s_ram || e >= s_ram + kRamMapEntries) return;
  psx_pgxp_track_word((uint32_t)(e - s_ram), current(*e) && e->flags);
}

void pgxp_detail::track_registers() {
  for (uint32_t r = 0; r < 34; r++) track_reg(r);
}

// ---- engine ----

void pgxp_set_enabled(int enable) {
  bool allocated = false;
  // The table is allocated on the first enable and kept when precise geometry is switched off
  // again. If the allocation fails, the request turns into "off" and the caller sees it through
  // pgxp_enabled.
  if (enable) {
    s_detail_rings_on = true;
    if (!s_ram) {
      s_ram = static_cast<PGXPValue *>(std::calloc(kRamEntries, sizeof(PGXPValue)));
      if (!s_ram) enable = 0;
      allocated = s_ram != nullptr;
    }
  }
  const int now = enable ? 1 : 0;
  if (!allocated && now == s_enabled) return;
  s_enabled = now;
  // Needed in both directions: shadows are not kept up while the engine is off, so one left from
  // before could match its integer by chance and be believed. Under suppression this only marks
  // the invalidation for later.
  pgxp_invalidate_all();
  set_active();
}

int pgxp_enabled() { return s_enabled; }
int pgxp_active() { return g_pgxp.active; }
void pgxp_set_cpu_mode(int on) {
  s_cpu_mode = on ? 1 : 0;
  // The report modes depend on both CPU mode and the PC trace, so pgxp_set_trace_sources makes the
  // same call when the other half changes.
  psx_pgxp_set_report_modes(s_cpu_mode, s_trace_pc != nullptr);
}
int pgxp_cpu_mode() { return s_cpu_mode; }

void pgxp_set_projection_tracking(int on) {
  // Setting the same value again must not cost all the live shadows. A real change does, so none
  // made under the other setting stays in use.
  if ((on ? 1 : 0) == s_projection_tracking) return;
  s_projection_tracking = on ? 1 : 0;
  pgxp_invalidate_all();
}

int pgxp_projection_tracking() { return s_projection_tracking; }
void pgxp_set_tolerance(float pixels) { s_tolerance = pixels; }
float pgxp_tolerance() { return s_tolerance; }
void pgxp_set_position_fallback(int on) { s_position_fallback = on ? 1 : 0; }
int pgxp_position_fallback() { return s_position_fallback; }
void pgxp_set_preserve_projection(int on) { s_preserve_projection = on ? 1 : 0; }
int pgxp_preserve_projection() { return s_preserve_projection; }
void pgxp_set_culling(int on) { s_culling = on ? 1 : 0; }
int pgxp_culling() { return s_culling; }

void pgxp_invalidate_all() {
  // While suppressed the request is only noted, however often it comes; pgxp_suppress_end then
  // advances the generation once.
  if (s_suppress) {
    s_deferred_invalidate = 1;
    return;
  }
  advance_generation();
}

void pgxp_invalidate_word(uint32_t address) {
  if (!g_pgxp.active) return;
  if (PGXPValue *e = pgxp_ptr_w(address)) {
    // Generation 0 is never current, so this drops one shadow without clearing its fields.
    // pgxp_ptr_w has logged the entry already, and track_mem must come after the change to report
    // it as gone.
    e->gen = 0;
    track_mem(e);
  }
}

PGXPValue *pgxp_ptr(uint32_t address) {
  // The mask drops the segment bits, so 0x1F800010 and 0x9F800010 both give entry 4. This comes
  // before the s_ram test because the scratchpad's table is static and exists without the large
  // one.
  if ((address & 0x1FFFFC00u) == 0x1F800000u) return &s_scratch[(address >> 2) & 0xFF];
  if (!s_ram) return nullptr;
  const uint32_t p = address & 0x1FFFFFFFu;
  // Mirrors fold onto one entry through the RAM mask: with a mask of 0x1FFFFF, address 0x80200010
  // becomes 0x10, entry 4, the same as 0x80000010.
  if (p < 0x800000u) return &s_ram[(p & g_psx_ram_mask) >> 2];
  if (p < 0x1000000u) return &s_ram[kRamMapEntries + ((p - 0x800000u) >> 2)];
  // Entry 0x400000 is where the two 0x200000-word parts end; address 0x1F000004 gives 0x400001. An
  // address outside these ranges has no shadow, and callers must expect null.
  if (p >= 0x1F000000u && p < 0x1F100000u) return &s_ram[0x400000u + ((p - 0x1F000000u) >> 2)];
  return nullptr;
}

PGXPValue *pgxp_ptr_w(uint32_t address) {
  PGXPValue *e = pgxp_ptr(address);
  if (e) log_entry(e);
  return e;
}

// ---- sessions ----

PGXPSessionDecision psx_pgxp_session_arm(const PGXPSessionConfig &c, PGXPSessionTrace *trace) {
  int rc = 0, rl = 0;
  // Taking the request clears it, so it counts for this session only and the mod must ask again
  // before the next.
  const int r = pgxp_mod_request_take(&rc, &rl);
  const int m = c.mod_only, n = c.online_play;
  const int env_gc = env_switch(PSX_SW_GEOMETRY_CORRECTION), env_pt = env_switch(PSX_SW_PERSPECTIVE_TEXTURING),
            env_cpu = env_switch(PSX_SW_PGXP_CPU_MODE), env_cull = env_switch(PSX_SW_PGXP_CULLING);
  PGXPSessionDecision d{};
  // The order of authority is the environment switch, then the mod's request, then the setting,
  // which mod_only silences. With the setting on, mod_only on, no request and no switch, the
  // result is 0; setting the switch to 1 makes it 1 all the same.
  d.geometry_correction = env_gc >= 0 ? env_gc : ((c.geometry_correction && !m) || r);
  d.perspective_texturing = env_pt >= 0 ? env_pt : m ? r : (c.perspective_texturing || r);
  d.cpu_mode = env_cpu >= 0 ? env_cpu : ((r && rc) || (c.cpu_mode && !m));
  // Online play and a session without geometry correction force culling off even against its
  // switch. There is no user setting for it: without the switch, only a mod request that asked for
  // culling turns it on.
  d.culling = (n || !d.geometry_correction) ? 0 : env_cull >= 0 ? env_cull : (r && rl);
  pgxp_set_tolerance(c.tolerance_set ? c.tolerance : 0.5f);
  pgxp_set_position_fallback(c.position_fallback_set ? c.position_fallback : 1);
  pgxp_set_preserve_projection(c.preserve_projection);
  pgxp_set_culling(d.culling);
  gte_geometry_correction_set(d.geometry_correction);
  gpu_texture_correction_set(d.perspective_texturing);  // both switch tracking through the GPU's wishes
  pgxp_set_cpu_mode(d.cpu_mode);
  s_decision = d;
  // Holds the inputs as they were read, so the settings appear here even where mod_only or a
  // switch kept them from counting.
  if (trace)
    *trace = PGXPSessionTrace{c.geometry_correction, c.perspective_texturing, c.cpu_mode, env_gc, env_pt, env_cpu,
                              env_cull, r, rc, rl, m, n};
  return d;
}

const PGXPSessionDecision &psx_pgxp_session_decision() { return s_decision; }
// Drops only a pending request; the last decision and the applied settings stay.
void psx_pgxp_session_reset() { pgxp_mod_request(0, 0, 0); }

void pgxp_mod_request(int on, int cpu_mode, int culling) {
  s_mod_request = on ? 1 : 0;
  // The two extras count only together with the request itself: (0, 1, 1) stores 0, 0, 0.
  s_mod_request_cpu = on && cpu_mode;
  s_mod_request_cull = on && culling;
}

int pgxp_mod_requested(int *cpu_mode, int *culling) {
  if (cpu_mode) *cpu_mode = s_mod_request_cpu;
  if (culling) *culling = s_mod_request_cull;
  return s_mod_request;
}

int pgxp_mod_request_take(int *cpu_mode, int *culling) {
  const int r = pgxp_mod_requested(cpu_mode, culling);
  pgxp_mod_request(0, 0, 0);
  return r;
}

void pgxp_suppress_begin() {
  s_suppress++;
  set_active();
}

int pgxp_suppress_end() {
  // An end without a begin is ignored, so the depth cannot fall below zero.
  if (s_suppress == 0) return 0;
  // Inner ends return the depth still open, the outermost the active flag, so a nonzero answer
  // does not by itself mean that the engine is active.
  if (--s_suppress) return s_suppress;
  if (s_deferred_invalidate) {
    s_deferred_invalidate = 0;
    advance_generation();
  }
  set_active();
  return g_pgxp.active;
}

void pgxp_checkpoint_begin() {
  // Only the outermost begin saves anything; nested ones just count, and a nested rollback undoes
  // nothing.
  if (s_ck_depth++) return;
  // Allocated once and reused by later checkpoints. Without it nothing can be logged, so the
  // checkpoint is lossy from the start and its rollback invalidates everything.
  if (!s_ck_bits) s_ck_bits = static_cast<uint8_t *>(std::calloc(kCkBits / 8, 1));
  if (!s_ck_bits) s_ck_lossy = true;
  s_ck_ram = s_ram;
  s_ck_n = 0;
  keep_registers(true);
  s_ck_gen = s_gen;
  s_ck_suppress = s_suppress;
  s_ck_deferred = s_deferred_invalidate;
}

void pgxp_checkpoint_rollback() {
  if (s_ck_depth == 0 || --s_ck_depth) return;
  // Puts back the contents of every logged entry and clears its bit, leaving the bitmap empty for
  // the next checkpoint.
  for (size_t i = s_ck_n; i-- > 0;) {
    const LogRecord &r = s_ck_log[i];
    *r.entry = r.old;
    s_ck_bits[r.index >> 3] &= (uint8_t)~(1u << (r.index & 7));
  }
  keep_registers(false);
  // Shadows current at the begin become current again. Say the begin was at 5 and two
  // invalidations moved it to 7: entries stamped 6 or 7 were just replaced by their old contents,
  // so none is left to match when the count reaches 6 again.
  s_gen = s_ck_gen;
  // A second pass, since currency is judged against s_gen, which is right only from the line
  // above. The registers follow for the same reason.
  for (size_t i = 0; i < s_ck_n; i++) track_mem(s_ck_log[i].entry);
  s_ck_n = 0;
  track_registers();
  s_suppress = s_ck_suppress;
  s_deferred_invalidate = s_ck_deferred;
  set_active();
  // The restored state cannot be relied on after a lossy log or a table allocated inside the
  // checkpoint, so every shadow goes stale. It comes last because pgxp_invalidate_all must see the
  // restored suppression depth, which may defer it.
  if (s_ck_lossy || s_ram != s_ck_ram) {
    s_ck_lossy = false;
    pgxp_invalidate_all();
  }
}

// ---- word shadows ----

namespace {

// A guest word's shadow address as the records name it: physical, RAM reduced to the
// machine's size.
uint32_t reduced_address(uint32_t address) {
  const uint32_t p = address & 0x1FFFFFFFu;
  return p < 0x800000u ? p & g_psx_ram_mask : p;
}

// Accepts aligned words up to 0xBFFFFFFF in the RAM map or the scratchpad; elsewhere the whole
// word must lie in the mod GPU-DMA memory.
bool restorable_address(uint32_t address) {
  if ((address & 3) || address > 0xBFFFFFFFu) return false;
  const uint32_t p = address & 0x1FFFFFFFu;
  if (p < 0x800000u || (p & 0x1FFFFC00u) == 0x1F800000u) return true;
  return psx_mod_gpu_dma_memory_contains(address, 4) != 0;
}

int restore_word(uint32_t address, uint32_t value, const PGXPWordShadow *r, bool relocated) {
  // A refusal returns 0 before the entry is touched. Outside a checkpoint, or in a lossy one, no
  // rollback could undo the change exactly, so nothing is restored.
  if (!r || !s_ck_depth || s_ck_lossy || !restorable_address(address) || !restorable_address(r->address)) return 0;
  // The record must name its word in reduced form. The plain restore also needs the same word:
  // with 2 MiB of RAM a record for 0x10 fits 0x80000010 and its mirror 0x80200010, but not
  // 0x80000014.
  if (r->address != reduced_address(r->address) || (!relocated && r->address != reduced_address(address))) return 0;
  // The word must still hold the captured integer, and the record must come from the generation
  // the checkpoint began with; one taken before an earlier invalidation is refused. A valid shadow
  // also needs the engine on.
  if (value != r->value || r->valid > 1 || r->gen != s_ck_gen || (r->valid && !s_enabled)) return 0;
  PGXPValue *e = pgxp_ptr(address);
  // Without a table there is nothing to clear, so a record without a shadow counts as restored,
  // while one with a shadow has nowhere to go.
  if (!e) return r->valid ? 0 : 1;
  log_entry(e);
  // Logging may itself have just failed; the entry is then left as it was.
  if (s_ck_lossy) return 0;
  // The entry is stamped with s_gen and not the record's generation, because an invalidation
  // inside the checkpoint may have moved the count on. A record without a shadow empties the
  // entry, so that the word is not given a later one.
  if (r->valid) {
    *e = PGXPValue{r->x, r->y, r->z, r->flags, r->value, s_gen, {r->proj[0], r->proj[1], r->proj[2], r->proj[3]}};
  } else {
    *e = PGXPValue{};
  }
  track_mem(e);
  return 1;
}

}  // namespace

int pgxp_capture_word_shadow(uint32_t address, uint32_t value, PGXPWordShadow *out) {
  if (!out || (address & 3) || address > 0xBFFFFFFFu) return 0;
  const PGXPValue *e = pgxp_ptr(address);
  if (!e) return 0;
  *out = PGXPWordShadow{reduced_address(address), value, s_gen, 0, 0, 0, 0, 0, {0, 0, 0, 0}};
  // A shadow that is stale or belongs to another integer is left out: the record keeps valid at 0
  // and the call still returns 1.
  if (s_enabled && current(*e) && e->value == value) {
    out->valid = 1;
    out->x = e->x, out->y = e->y, out->z = e->z, out->flags = e->flags;
    for (int i = 0; i < 4; i++) out->proj[i] = e->proj[i];
  }
  return 1;
}

int pgxp_restore_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *record) {
  return restore_word(address, value, record, false);
}

int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *record) {
  return restore_word(address, value, record, true);
}

// ---- save-state image ----

namespace {

// The reader refuses every other number, so a change to the fields or their order needs a new one.
constexpr uint32_t kSnapVersion = 1;
constexpr uint32_t kMemoryEntries = kRamEntries + 256;  // the RAM map, then the scratchpad
constexpr uint16_t kKnownFlags =
    PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID | PGXP_PROJ_VALID | PGXP_X_LOOSE | PGXP_Y_LOOSE;

// Null only for the RAM part while its table does not exist; scratchpad indices always give an
// entry.
PGXPValue *memory_entry(uint32_t i) {
  if (i >= kRamEntries) return &s_scratch[i - kRamEntries];
  return s_ram ? &s_ram[i] : nullptr;
}

// Floats travel as their bit patterns, so each value, NaN and negative zero included, comes back
// exactly.
void float_bits(SnapCursor &c, const float &f) { c.field(std::bit_cast<uint32_t>(f)); }
void float_bits(SnapReader &r, float &f) {
  uint32_t bits = 0;
  r.field(bits);
  f = std::bit_cast<float>(bits);
}
void double_bits(SnapCursor &c, const double &d) { c.field(std::bit_cast<uint64_t>(d)); }
void double_bits(SnapReader &r, double &d) {
  uint64_t bits = 0;
  r.field(bits);
  d = std::bit_cast<double>(bits);
}

// A shadow's fields; a projection only read where it is valid travels only there.
template <class Io, class V>
void value_fields(Io &io, V &v) {
  // One template serves both writing and reading, which keeps the two layouts the same. The flags
  // must go before the projection: the reader needs them to know whether four more floats follow.
  io.field(v.x), io.field(v.y), io.field(v.z), io.field(v.flags), io.field(v.value);
  if (v.flags & PGXP_PROJ_VALID)
    for (auto &p : v.proj) float_bits(io, p);
}
template <class Io, class V>
void scalar_fields(Io &io, V &v) {
  double_bits(io, v.precise), io.field(v.value);
}

bool flags_known(const PGXPValue &v) { return !(v.flags & ~kKnownFlags); }
// Scalars have no flags; this overload lets read_registers treat both kinds of table alike.
bool flags_known(const PGXPScalar &) { return true; }

template <class T, size_t N, class F>
void write_registers(SnapCursor &c, const T (&table)[N], F fields) {
  // The count goes first because the reader relies on it. Indices follow in ascending order, which
  // the reader insists on.
  uint32_t live = 0;
  for (const T &v : table) live += current(v);
  c.field(live);
  for (size_t i = 0; i < N; i++)
    if (current(table[i])) c.field((uint8_t)i), fields(c, table[i]);
}

// A decoded image: entries as indices and fields, the generation left to the reader.
struct Image {
  // Zeroed, so generation 0 marks a register the image does not mention.
  PGXPValue gpr[34]{}, gte[32]{}, gtc[32]{};
  PGXPScalar gpr_s[34]{}, gte_s[32]{}, gtc_s[32]{};
  std::vector<std::pair<uint32_t, PGXPValue>> memory;
};

template <class T, size_t N, class F>
const char *read_registers(SnapReader &r, T (&table)[N], F fields) {
  uint32_t live = 0;
  r.field(live);
  if (r.short_read || live > N) return "more register shadows than registers";
  // Each index must exceed the last, which rules out duplicates as well as disorder; -1 lets
  // register 0 come first.
  int last = -1;
  for (uint32_t n = 0; n < live; n++) {
    uint8_t i = 0;
    r.field(i);
    if (r.short_read) return "image ends inside a register table";
    if ((int)i <= last || i >= N) return "register shadows out of order or range";
    last = i;
    table[i].gen = 1;  // live in the image
    fields(r, table[i]);
    if (r.short_read) return "image ends inside a register table";
    if (!flags_known(table[i])) return "register shadow of unknown flags";
  }
  return nullptr;
}

// Fills only the given Image and touches no live shadow, so a refused image leaves the engine as
// it was. Returns null on success, else the reason.
const char *decode_image(const uint8_t *data, uint32_t size, Image *m) {
  if (!data) return "no image";
  SnapReader r(data, size);
  uint32_t version = 0;
  r.field(version);
  if (r.short_read || version != kSnapVersion) return "unknown version";
  const auto value = [](SnapReader &io, PGXPValue &v) { value_fields(io, v); };
  const auto scalar = [](SnapReader &io, PGXPScalar &v) { scalar_fields(io, v); };
  const char *why = read_registers(r, m->gpr, value);
  if (!why) why = read_registers(r, m->gte, value);
  if (!why) why = read_registers(r, m->gtc, value);
  if (!why) why = read_registers(r, m->gpr_s, scalar);
  if (!why) why = read_registers(r, m->gte_s, scalar);
  if (!why) why = read_registers(r, m->gtc_s, scalar);
  if (why) return why;
  uint32_t live = 0;
  r.field(live);
  if (r.short_read || live > kMemoryEntries) return "more memory shadows than memory has words";
  // The smallest entry takes 20 bytes: 4 of index and 16 of fields without a projection. With 100
  // bytes left, a count above 5 is refused before the reserve below can ask for a large block.
  if (live > r.left() / 20) return "more memory shadows than the image holds";
  m->memory.reserve(live);
  // 64 bits wide, so that -1 stands below index 0 and every 32-bit index compares correctly.
  int64_t last = -1;
  for (uint32_t n = 0; n < live; n++) {
    uint32_t i = 0;
    PGXPValue v{};
    r.field(i);
    value_fields(r, v);
    if (r.short_read) return "image ends inside the memory shadows";
    if ((int64_t)i <= last || i >= kMemoryEntries) return "memory shadows out of order or range";
    if (!flags_known(v)) return "memory shadow of unknown flags";
    last = i;
    m->memory.emplace_back(i, v);
  }
  return r.left() ? "bytes after the memory shadows" : nullptr;
}

// The image of the live shadows, made by the size query and handed out by the writer
// right after it (one walk over the tables per save).
std::vector<uint8_t> s_snap;

void make_image() {
  const auto value = [](SnapCursor &c, const PGXPValue &v) { value_fields(c, v); };
  const auto scalar = [](SnapCursor &c, const PGXPScalar &v) { scalar_fields(c, v); };
  std::vector<uint32_t> live;
  // Past this machine's RAM the first part of the map holds only mirrors, never used.
  const uint32_t ram_words = (g_psx_ram_mask >> 2) + 1;
  // Skips the mirrors: with a RAM mask of 0x1FFFFF there are 0x80000 words, and after 0x7FFFF the
  // loop goes on at 0x200000. With the full 8 MiB both numbers are equal and nothing is skipped.
  // Without s_ram only the scratchpad is walked.
  for (uint32_t i = s_ram ? 0 : kRamEntries; i < kMemoryEntries; i = i + 1 == ram_words ? kRamMapEntries : i + 1)
    if (current(*memory_entry(i)) && memory_entry(i)->flags) live.push_back(i);
  // The first pass has no buffer and only counts the bytes, the second writes into a vector of
  // that size. Both must make the same calls in the same order.
  for (int pass = 0; pass < 2; pass++) {
    SnapCursor c(pass ? s_snap.data() : nullptr, pass ? (uint32_t)s_snap.size() : 0);
    c.field(kSnapVersion);
    write_registers(c, s_gpr, value);
    write_registers(c, s_gte, value);
    write_registers(c, s_gtc, value);
    write_registers(c, s_gpr_s, scalar);
    write_registers(c, s_gte_s, scalar);
    write_registers(c, s_gtc_s, scalar);
    c.field((uint32_t)live.size());
    for (uint32_t i : live) c.field(i), value_fields(c, *memory_entry(i));
    if (!pass) s_snap.assign(c.count, 0);
  }
}

}  // namespace

int pgxp_snapshot_in_use() { return s_enabled; }

uint32_t pgxp_snapshot_bytes() {
  make_image();
  return (uint32_t)s_snap.size();
}

void pgxp_snapshot_write(uint8_t *buffer) {
  if (!buffer) return;
  // Normally the image from pgxp_snapshot_bytes is still here, and the buffer must hold the number
  // of bytes that call returned. The image is freed after the copy, so a second write would build
  // a new one.
  if (s_snap.empty()) make_image();
  std::memcpy(buffer, s_snap.data(), s_snap.size());
  s_snap = std::vector<uint8_t>();
}

const char *pgxp_snapshot_problem(const uint8_t *data, uint32_t size) {
  const auto m = std::make_unique<Image>();
  return decode_image(data, size, m.get());
}

int pgxp_snapshot_read(const uint8_t *data, uint32_t size) {
  const auto m = std::make_unique<Image>();
  // The whole image is decoded before anything changes, which gives the all-or-nothing result.
  if (decode_image(data, size, m.get())) return 0;
  if (!s_enabled) return 1;
  // Called directly and not through pgxp_invalidate_all, which under suppression would defer the
  // step and later make the loaded shadows stale too.
  advance_generation();  // whatever the loading machine held belongs to the moment left behind
  const auto live = [](auto &into, const auto &from) {
    // Copies only registers the image holds and replaces the reader's marker with the running
    // generation; the others stay stale.
    for (size_t i = 0; i < sizeof into / sizeof into[0]; i++)
      if (from[i].gen) into[i] = from[i], into[i].gen = s_gen;
  };
  live(s_gpr, m->gpr), live(s_gte, m->gte), live(s_gtc, m->gtc);
  live(s_gpr_s, m->gpr_s), live(s_gte_s, m->gte_s), live(s_gtc_s, m->gtc_s);
  track_registers();
  for (const auto &[i, v] : m->memory) {
    PGXPValue *e = memory_entry(i);
    if (!e) continue;
    // Loading inside an open checkpoint is logged like any other change, so the rollback can undo
    // it.
    log_entry(e);
    *e = v;
    e->gen = s_gen;
    track_mem(e);
  }
  return 1;
}

// ---- diagnostics ----

void pgxp_get_stats(PGXPStats *out) {
  if (out) *out = s_stats;
}

void pgxp_note_triangle(int found) {
  // Counts by the number of vertices found: 3 is precise, 1 or 2 mixed, 0 native.
  if (found >= 3) s_stats.tri_precise++;
  else if (found <= 0) s_stats.tri_native++;
  else s_stats.tri_mixed++;
}

void pgxp_note_triangle_detail(const PgxpTriangleDetail *detail) {
  if (!detail || !s_detail_rings_on) return;
  s_tris.append([&](PgxpTriangleDetail &r, uint64_t n) {
    r = *detail;
    const uint64_t seq = n + 1;  // counted from 1 in the record
    std::memcpy(r.reserved, &seq, sizeof seq);
  });
}

void pgxp_note_rect_bypass(int flag) { (flag ? s_stats.rect_bypass : s_stats.rect_partial)++; }

void pgxp_note_nclip(int disagree, int corrected) {
  if (disagree) s_stats.nclip_disagree++;
  if (corrected) s_stats.nclip_corrected++;
}

void pgxp_detail::note_store(uint32_t word, uint32_t address, uint32_t value, const PGXPValue *dst) {
  if (!s_detail_rings_on) return;
  // The source register sits in bits 16 to 20 of the instruction and the opcode in the top six:
  // 0xAC450000 gives register 5 and opcode 0x2B. Register 0 is recorded as not live whatever its
  // entry holds.
  const uint32_t rt = (word >> 16) & 31;
  const PGXPValue &src = s_gpr[rt];
  s_stores.append([&](PgxpStoreRecord &r, uint64_t seq) {
    r = PgxpStoreRecord{seq, s_trace_frame ? *s_trace_frame : 0, s_trace_pc ? *s_trace_pc : 0, address, value,
                        (uint8_t)(word >> 26),
                        (uint8_t)rt, (uint8_t)(rt != 0 && current(src)), src.flags, dst ? dst->flags : (uint16_t)0,
                        dst ? dst->x : 0, dst ? dst->y : 0};
  });
}

void pgxp_detail::note_miss(uint32_t address, const PGXPValue *e, uint8_t reason) {
  // Unlike the triangle and store rings, this one records without waiting for precise geometry to
  // have been switched on. A null entry leaves its fields 0.
  s_misses.append([&](PgxpMissRecord &r, uint64_t seq) {
    r = PgxpMissRecord{seq, address, gpu_gp0_packet_address(), e ? e->value : 0, e ? e->flags : (uint16_t)0,
                       (uint8_t)(e && current(*e)), reason};
  });
}

uint64_t pgxp_miss_total() { return s_misses.total(); }
int pgxp_miss_get(uint64_t seq, PgxpMissRecord *out) { return s_misses.get(seq, out) ? 1 : 0; }

uint64_t pgxp_store_ring(const PgxpStoreRecord **ring, uint32_t *capacity) {
  if (ring) *ring = s_detail_rings_on ? s_stores.slots : nullptr;
  if (capacity) *capacity = s_detail_rings_on ? kStoreRing : 0;
  return s_stores.total();
}

uint64_t pgxp_tri_ring(const PgxpTriangleDetail **ring, uint32_t *capacity) {
  if (ring) *ring = s_detail_rings_on ? s_tris.slots : nullptr;
  if (capacity) *capacity = s_detail_rings_on ? kTriRing : 0;
  return s_tris.total();
}

int pgxp_debug_shadow(int space, uint32_t key, int *live, uint32_t *value, uint32_t *flags, int32_t *x16,
                      int32_t *y16, uint32_t *z) {
  // Looks without logging and reports stale entries too, so the other outputs mean something only
  // together with live. An unknown space or a key out of range returns 0.
  const PGXPValue *v = space == 0 ? pgxp_ptr(key) : space == 1 ? (key < 34 ? &s_gpr[key] : nullptr)
                                                  : space == 2 ? (key < 32 ? &s_gte[key] : nullptr)
                                                               : nullptr;
  if (!v) return 0;
  if (live) *live = current(*v);
  if (value) *value = v->value;
  if (flags) *flags = v->flags;
  if (x16) *x16 = v->x;
  if (y16) *y16 = v->y;
  if (z) *z = v->z;
  return 1;
}

uint32_t pgxp_test_generation() { return s_gen; }
// Entries keep their stamps, so this can make shadows stale or current. Setting 0xFFFFFFFF makes
// the next invalidation take the wrap-around path.
void pgxp_test_set_generation(uint32_t gen) { s_gen = gen; }
int pgxp_test_suppress_depth() { return s_suppress; }
int pgxp_test_active() { return g_pgxp.active; }

int pgxp_test_gpr_scalar(uint32_t r, double *precise, int32_t *value) {
  if (r >= 34 || !current(s_gpr_s[r])) return 0;
  if (precise) *precise = s_gpr_s[r].precise;
  if (value) *value = s_gpr_s[r].value;
  return 1;
}

void pgxp_test_seed_gte_sxy(int index, uint32_t value, int32_t x16, int32_t y16, uint16_t z, int live) {
  if (index < 0 || index > 3) return;
  // Flags 7 mark x, y and z valid, 3 only x and y, so a depth of 0 is seeded as no depth. A seed
  // that is not live gets generation 0.
  s_gte[12 + index] = PGXPValue{x16, y16, z, (uint16_t)(z ? 7 : 3), value, live ? s_gen : 0, {0, 0, 0, 0}};
}

void pgxp_test_get_gte_sxy(int index, uint32_t *value, int32_t *x16, int32_t *y16, uint16_t *z, int *live) {
  if (index < 0 || index > 3) return;
  const PGXPValue &v = s_gte[12 + index];
  if (value) *value = v.value;
  if (x16) *x16 = v.x;
  if (y16) *y16 = v.y;
  if (z) *z = v.z;
  if (live) *live = current(v) && (v.flags & 3);
}

void pgxp_set_trace_sources(const uint32_t *pc, const uint32_t *frame) {
  // Only the pointers are kept and read anew at each recorded store, so what they point to must
  // outlive the recording.
  s_trace_pc = pc;
  s_trace_frame = frame;
  psx_pgxp_set_report_modes(s_cpu_mode, pc != nullptr);  // the ring then holds every store, quiet ones too
}

// ---- hook records ----

static int gpu_set_enabled(int on) {
  pgxp_set_enabled(on);
  // Returns what was achieved, not what was asked: 0 after a failed allocation, and also while
  // suppression is on.
  return g_pgxp.active;
}

// The GPU model decides whether the engine runs: from both corrections and its own wishes.
static int rederive() {
  gpu_pgxp_rederive_enable();
  return g_pgxp.active;
}

static int project_vertex(const GteRtpVertex *v, int32_t *x16, int32_t *y16) {
  if (!s_preserve_projection || !g_pgxp.active) return 0;
  // Worked out in locals, so a position that fails or is not accepted against the integer vertex
  // leaves the caller's outputs untouched.
  int32_t x = 0, y = 0;
  if (!pgxp_project_precise(v->i, v->h1, v->j, v->shift, v->ir1, v->ir2, v->sz3, v->hs, v->ofx, v->ofy, v->ratio_num,
                            v->ratio_den, &x, &y) ||
      !pgxp_ppp_accept(x, y, v->sxy2))
    return 0;
  *x16 = x, *y16 = y;
  return 1;
}

static int gpu_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t *px, int32_t *py,
                              uint16_t *depth) {
  return pgxp_get_precise_vertex(address, word, x, y, px, py, depth);
}

void pgxp_install() {
  PsxGeometryHooks h = psx_hooks_geometry();  // the widescreen slots stay as they are
  h.pgxp_gte_reg_written = pgxp_gte_reg_written;
  h.pgxp_store_gte_reg = pgxp_store_gte_reg;
  h.pgxp_gte_op_end = pgxp_gte_op_end;
  h.pgxp_gte_mvmva = pgxp_gte_mvmva;
  h.pgxp_invalidate_word = pgxp_invalidate_word;
  h.pgxp_invalidate_all = pgxp_invalidate_all;
  h.pgxp_load = psx_pgxp_load;
  h.pgxp_store = psx_pgxp_store;
  h.pgxp_alu = psx_pgxp_alu;
  h.pgxp_muldiv = psx_pgxp_muldiv;
  h.pgxp_cop2 = psx_pgxp_cop2;
  h.pgxp_gte_push_sxy = pgxp_gte_push_sxy;
  h.pgxp_project_precise = project_vertex;
  h.pgxp_load_precise_word = pgxp_load_precise_word;
  h.pgxp_gte_nclip_precise = pgxp_gte_nclip_precise;
  h.pgxp_culling = pgxp_culling;
  h.pgxp_note_nclip = pgxp_note_nclip;
  h.pgxp_get_gte_sxy_checked = pgxp_get_gte_sxy_checked;
  h.pgxp_suppress_begin = pgxp_suppress_begin;
  h.pgxp_suppress_end = pgxp_suppress_end;
  h.pgxp_checkpoint_begin = pgxp_checkpoint_begin;
  h.pgxp_checkpoint_rollback = pgxp_checkpoint_rollback;
  h.pgxp_projection_tracking = pgxp_projection_tracking;
  h.pgxp_gte_set_projection = pgxp_gte_set_projection;
  h.pgxp_position_fallback = pgxp_position_fallback;
  h.pgxp_rederive = rederive;
  h.ws_note_gte_project = psx_ws_note_gte_project;
  h.ws_present_native_43 = gpu_ws_present_native_43;
  h.ws_precise_nclip = gpu_ws_precise_nclip_enabled;
  psx_hooks_set_geometry(&h);
  // Starts empty, unlike the geometry record above, which starts from the installed one; a slot
  // not set below stays null.
  GpuPgxpHooks g{};
  g.set_enabled = gpu_set_enabled;
  g.set_projection_tracking = pgxp_set_projection_tracking;
  g.projection_tracking = pgxp_projection_tracking;
  g.get_precise_vertex = gpu_precise_vertex;
  g.probe_precise_vertex = pgxp_probe_precise_vertex;
  g.load_projection = pgxp_load_projection;
  g.note_rect_bypass = pgxp_note_rect_bypass;
  g.note_triangle = pgxp_note_triangle;
  g.note_triangle_detail = pgxp_note_triangle_detail;
  gpu_set_pgxp_hooks(&g);
}
