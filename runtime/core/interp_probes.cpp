// Diagnostics at the interpreted/native boundary. Owns the crossing probe's watch list,
// thresholds, running frame summary and its detail and summary rings, the three site
// counters, and the trace-range parser.
#include "runtime/core/interp_probes.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/core/interp_calls.h"
#include "runtime/core/machine.h"
#include "runtime/core/timing.h"
#include "runtime/support/fatal.h"
#include "runtime/support/json_writer.h"
#include "runtime/support/psx_switch.h"

// kWatchMax bounds the watch list, and parsing stops once it is full. kA954 is a full KSEG0
// address and is compared unmasked, unlike the watch list. kOpNote indexes op_name's table, so the
// two must stay in step.
enum : uint32_t { kWatchMax = 32, kA954 = 0x8001A954, kOpNote = 6 };

// One recorded crossing. ds holds a0 or v0 depending on the call's kind, depth saturates at 65535,
// and site is the kind plus 20.
struct XprobeDetail {
  uint32_t frame;
  uint64_t cycle;
  uint32_t src, tgt, ds, sp, ra, stk_kb, istat, imask;
  uint16_t depth;
  uint8_t op, site;
};
// One frame's totals. cycles runs from the frame's first watched crossing until the summary is
// pushed, so it is not the frame's length.
struct XprobeSummary {
  uint32_t frame, crossings, a954, depth_max, stk_max_kb;
  uint64_t cycles;
};

static uint32_t s_xprobe_watch[kWatchMax];
static int s_xprobe_watch_n = 0;
// Set once the list is settled, by an explicit set or by the first query; from then on the switch
// is not read.
static int s_xprobe_watch_env_done = 0;
static int g_xprobe_frame_trip = 0, g_xprobe_stk_kb = 0, g_xprobe_warmup = 0;
static int g_xprobe_env_done = 0;
// Latches the trip so that the halt is requested once until the probe is armed again or reset.
static uint8_t s_xprobe_tripped = 0;
// The running frame's summary.
static int64_t s_xf_frame = -1;
static uint32_t s_xf_crossings = 0, s_xf_a954 = 0, s_xf_depth_max = 0, s_xf_stk_max_kb = 0;
static uint64_t s_xf_cyc_start = 0;
// The first crossing seen with a positive depth; -1 until then, and kept across frames until the
// reset.
static int64_t s_xf_first_depth_frame = -1;
static uint64_t s_xf_first_depth_cycle = 0;
static PsxRing<XprobeDetail, 16384> g_xdet;
static PsxRing<XprobeSummary, 512> g_xsum;

PsxSiteCounters g_sites;

static uint32_t current_frame() { return psx_machine_frame(); }

// ---- watch list -------------------------------------------------------------------------------

static bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }

// Entries are stored as physical addresses, so 0x8001A954 becomes 0x0001A954 and matches through
// every segment. Duplicates are kept and each takes a slot.
static void parse_watch(const char *text) {
  s_xprobe_watch_n = 0;
  for (const char *p = text; p && *p && s_xprobe_watch_n < (int)kWatchMax;) {
    // strtoull skips white space but not commas or semicolons; without this step the first comma
    // would end the parse.
    if (is_separator(*p)) {
      p++;
      continue;
    }
    char *end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 0);
    // Nothing was consumed, so going on would loop forever at the same character.
    if (end == p) break;
    s_xprobe_watch[s_xprobe_watch_n++] = (uint32_t)v & 0x1FFFFFFF;
    p = end;
  }
}

void interp_probes_xprobe_watch_set(const char *text) {
  // Marked even for a null or empty text, so that an emptied list stays empty instead of being
  // refilled from the switch.
  s_xprobe_watch_env_done = 1;
  parse_watch(text);
}

int interp_probes_xprobe_watch_get(int i, uint32_t *addr) {
  if (i < 0 || i >= s_xprobe_watch_n) return 0;
  if (addr) *addr = s_xprobe_watch[i];
  return 1;
}

// Does not read the switch: before the first query or set the count is 0.
int interp_probes_xprobe_watch_count() { return s_xprobe_watch_n; }

int interp_probes_xprobe_watch(uint32_t addr) {
  if (!s_xprobe_watch_env_done) {
    // Set before parsing, so an absent switch is also looked up only once.
    s_xprobe_watch_env_done = 1;
    parse_watch(psx_switch_given(PSX_SW_XPROBE_WATCH));
  }
  const uint32_t p = addr & 0x1FFFFFFF;
  for (int i = 0; i < s_xprobe_watch_n; i++)
    if (s_xprobe_watch[i] == p) return 1;
  return 0;
}

// ---- crossings --------------------------------------------------------------------------------

void interp_probes_xprobe_arm(int frame_trip, int stk_kb, int warmup) {
  g_xprobe_frame_trip = frame_trip;
  g_xprobe_stk_kb = stk_kb;
  g_xprobe_warmup = warmup;
  s_xprobe_tripped = 0;
}

// The thresholds the switches set, each only when given.
static void read_thresholds() {
  g_xprobe_env_done = 1;
  const struct {
    PsxSwitch id;
    int *value;
  } vars[] = {{PSX_SW_XPROBE_FRAME_TRIP, &g_xprobe_frame_trip},
              {PSX_SW_XPROBE_STK_KB, &g_xprobe_stk_kb},
              {PSX_SW_XPROBE_WARMUP, &g_xprobe_warmup}};
  for (const auto &v : vars) {
    // A switch that is not set leaves the present threshold alone.
    if (psx_switch_state(v.id) != PSX_SWITCH_SET) continue;
    // The 64-bit value is clamped, not truncated: 3000000000 becomes 2147483647 rather than a
    // negative number, which would turn the trip off.
    const int64_t n = psx_switch_int(v.id);
    *v.value = n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : (int)n;
  }
}

static void push_summary() {
  // No watched crossing has opened a frame yet, so there is nothing to summarise.
  if (s_xf_frame < 0) return;
  g_xsum.push() = XprobeSummary{(uint32_t)s_xf_frame, s_xf_crossings,  s_xf_a954,
                                s_xf_depth_max,       s_xf_stk_max_kb, psx_get_cycle_count() - s_xf_cyc_start};
}

// An unwatched target returns before any state changes. A watched one first closes the previous
// frame if the frame number moved, then updates the running summary, records the detail, and tests
// the thresholds last.
int interp_probes_xprobe_call_note(CPUState *cpu, uint32_t target, uint32_t source, int kind) {
  if (!interp_probes_xprobe_watch(target)) return 0;
  const uint32_t frame = current_frame();
  const uint64_t now = psx_get_cycle_count();
  if (s_xf_frame != (int64_t)frame) {
    // Must come before the assignments below, which overwrite the totals it saves.
    push_summary();
    s_xf_frame = frame;
    s_xf_a954 = s_xf_depth_max = s_xf_stk_max_kb = 0;
    s_xf_cyc_start = now;
    g_mixed_depth = 0;  // a depth left over by an escape does not carry into the frame
    s_xf_crossings = 1;
  } else {
    s_xf_crossings++;
  }
  if (target == kA954) s_xf_a954++;
  // The shared depth is signed; a negative value counts as no nesting.
  const uint32_t depth = g_mixed_depth > 0 ? (uint32_t)g_mixed_depth : 0;
  if (depth > s_xf_depth_max) s_xf_depth_max = depth;
  if (depth > 0 && s_xf_first_depth_frame < 0) {
    s_xf_first_depth_frame = frame;
    s_xf_first_depth_cycle = now;
  }
  const uint32_t stk_kb = (uint32_t)(interp_calls_host_stack_used() >> 10);
  if (stk_kb > s_xf_stk_max_kb) s_xf_stk_max_kb = stk_kb;
  // Pushed before the trip test, so the crossing that trips is already in the ring when the
  // program halts.
  g_xdet.push() = XprobeDetail{frame,
                               now,
                               source,
                               target,
                               kind == 0 ? cpu->gpr[4] : cpu->gpr[2],
                               cpu->gpr[29],
                               cpu->gpr[31],
                               stk_kb,
                               i_stat,
                               i_mask,
                               (uint16_t)(depth > 0xFFFF ? 0xFFFF : depth),
                               kOpNote,
                               (uint8_t)(kind + 20)};
  // Read at the first watched crossing, before the thresholds are first tested.
  if (!g_xprobe_env_done) read_thresholds();
  // The limits are exclusive: with frame_trip 100 the 101st crossing of a frame trips. The tests
  // for a positive limit also make the casts to unsigned valid.
  if (!s_xprobe_tripped && (int64_t)frame >= g_xprobe_warmup &&
      ((g_xprobe_frame_trip > 0 && s_xf_crossings > (uint32_t)g_xprobe_frame_trip) ||
       (g_xprobe_stk_kb > 0 && stk_kb > (uint32_t)g_xprobe_stk_kb))) {
    s_xprobe_tripped = 1;
    psx_fatal_halt(
        "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed threshold "
        "\xE2\x80\x94 see xprobe rings)");
  }
  return 1;
}

static const char *op_name(uint8_t op) {
  static const char *const kOps[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};
  return op < 7 ? kOps[op] : "?";
}

static void json_detail(PsxJsonWriter &j, const XprobeDetail &d, bool first, bool irq) {
  j.add(
      "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
      "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u",
      first ? "" : ",", d.frame, (unsigned long long)d.cycle, op_name(d.op), d.site, d.src, d.tgt, d.ds, d.sp, d.ra,
      d.depth, d.stk_kb);
  if (irq) j.add(",\"ist\":\"0x%X\",\"imk\":\"0x%X\"", d.istat, d.imask);
  j.add("}");
}

int interp_probes_xprobe_json(char *buf, int size) {
  // Puts the running frame into the summary ring without ending it, so a frame can appear there
  // more than once, with growing totals.
  push_summary();
  PsxJsonWriter j(buf, size > 0 ? (size_t)size : 0);
  j.add(
      "{\"tripped\":%u,\"trip_frame\":%lld,\"mixed_depth_now\":%d,\"first_depth_frame\":%lld,"
      "\"first_depth_cycle\":%llu,\"frame_trip\":%d,\"stk_kb_trip\":%d,\"warmup\":%d,\"watched\":[",
      s_xprobe_tripped, (long long)s_xf_frame, g_mixed_depth, (long long)s_xf_first_depth_frame,
      (unsigned long long)s_xf_first_depth_cycle, g_xprobe_frame_trip, g_xprobe_stk_kb, g_xprobe_warmup);
  bool first = true;
  g_xdet.for_newest(g_xdet.kCapacity, [&](uint64_t, const XprobeDetail &d) {
    // Records are skipped once room runs short, which leaves space for the closing brackets. A
    // kOpNote record is listed even if its target has since left the watch list.
    if (j.room() < 240 || (d.op != kOpNote && !interp_probes_xprobe_watch(d.tgt))) return;
    json_detail(j, d, first, false);
    first = false;
  });
  j.add("],\"summary\":[");
  first = true;
  g_xsum.for_newest(g_xsum.kCapacity, [&](uint64_t, const XprobeSummary &s) {
    if (j.room() < 160) return;
    j.add("%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%u,\"stk\":%u,\"cyc\":%llu}", first ? "" : ",", s.frame,
          s.crossings, s.a954, s.depth_max, s.stk_max_kb, (unsigned long long)s.cycles);
    first = false;
  });
  // The detail around the running frame: from 24 records before its first one.
  uint64_t from = g_xdet.count > 24 ? g_xdet.count - 24 : 0;
  const uint64_t oldest = g_xdet.first_of_newest(g_xdet.kCapacity);
  // Looks for the oldest kept record of the running frame. If there is none, the start stays at
  // the last 24 records.
  for (uint64_t s = oldest; s < g_xdet.count; s++)
    if ((int64_t)g_xdet.at(s).frame == s_xf_frame) {
      // Never starts before the oldest kept record: with oldest 100, a match at 130 starts at 106
      // and a match at 110 starts at 100.
      from = s >= oldest + 24 ? s - 24 : oldest;
      break;
    }
  j.add("],\"detail\":[");
  // Goes from old to new, so a small buffer loses the newest records.
  for (uint64_t s = from; s < g_xdet.count && j.room() >= 240; s++) json_detail(j, g_xdet.at(s), s == from, true);
  j.add("]}");
  return j.written();
}

// ---- site counters ------------------------------------------------------------------------------

void interp_probes_site_count(PsxSiteCounter *c) {
  const uint32_t frame = current_frame();
  if (frame == c->cur_frame) {
    c->cur_count++;
    return;
  }
  if (c->cur_frame != 0xFFFFFFFFu) {
    // A frame is closed by the first entry in a different frame, so the cycle stored is that
    // entry's time, and frames without entries leave no record.
    c->history.push() = PsxSiteFrame{c->cur_frame, c->cur_count, psx_get_cycle_count()};
    // Only closed frames count towards the maximum; the running frame's count is not in it yet.
    if (c->cur_count > c->max_per_frame) c->max_per_frame = c->cur_count;
  }
  c->cur_frame = frame;
  c->cur_count = 1;
}

void interp_probes_count_dispatch(uint32_t address) {
  // The whole address is compared, so the same code reached through another segment is not
  // counted. interp_probes_is_dispatch_site must name the same addresses.
  if (address == 0x80046264u) interp_probes_site_count(&g_sites.dd264);
  if (address == 0x8001A954u) interp_probes_site_count(&g_sites.dd954);
}

bool interp_probes_is_dispatch_site(uint32_t address) { return address == 0x80046264u || address == 0x8001A954u; }

static void site_fields(PsxJsonWriter &j, const char *name, const PsxSiteCounter *c) {
  // The cast prints the "none yet" frame 0xFFFFFFFF as -1.
  j.add("\"%s\":{\"max_per_frame\":%u,\"cur_frame\":%d,\"cur_count\":%u,\"history\":[", name, c->max_per_frame,
        (int)c->cur_frame, c->cur_count);
  bool first = true;
  c->history.for_newest(32, [&](uint64_t, const PsxSiteFrame &h) {
    if (j.room() < 96) return;
    j.add("%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", first ? "" : ",", h.frame, h.count, (unsigned long long)h.cycle);
    first = false;
  });
  j.add("]}");
}

// Writes a named member without enclosing braces; the caller supplies the object around it.
int interp_probes_site_json(char *buf, int size, const char *name, const PsxSiteCounter *c) {
  PsxJsonWriter j(buf, size > 0 ? (size_t)size : 0);
  site_fields(j, name, c);
  return j.written();
}

int interp_probes_re954_json(char *buf, int size) {
  PsxJsonWriter j(buf, size > 0 ? (size_t)size : 0);
  site_fields(j, "reentry_interp_8001A954", &g_sites.interp);
  j.add(",");
  site_fields(j, "dispatch_8001A954", &g_sites.dd954);
  j.add(",");
  site_fields(j, "dispatch_80046264", &g_sites.dd264);
  return j.written();
}

// ---- trace ranges -------------------------------------------------------------------------------

static const char *skip_space(const char *p) {
  while (std::isspace((unsigned char)*p)) p++;
  return p;
}

// A number in C notation at *p (after white space): false for a sign, no digits or an
// overflow.
static bool parse_number(const char **p, uint32_t *out, const char **why) {
  const char *s = skip_space(*p);
  // strtoull would accept a sign itself and wrap a negative number into a large one.
  if (*s == '-' || *s == '+') return *why = "a sign before a number", false;
  if (!std::isdigit((unsigned char)*s)) return *why = "a number is missing", false;
  char *end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // refuse a good number.
  errno = 0;
  const unsigned long long v = std::strtoull(s, &end, 0);
  if (errno == ERANGE || v > 0xFFFFFFFFull) return *why = "a number does not fit 32 bits", false;
  *out = (uint32_t)v;
  *p = end;
  return true;
}

// Ranges stored before a refusal remain in items. `why` receives null for a blank text and is left
// untouched when ranges are returned.
int interp_probes_parse_trace_ranges(const char *text, PsxTraceRange *items, int max, const char **why) {
  const char *reason = nullptr;
  int n = -1;
  if (!text || !items || max < 0) {
    reason = "no text, no room or a negative count";
  } else if (!*skip_space(text)) {
    n = 0;
  } else {
    const char *p = text;
    for (n = 0;; n++) {
      uint32_t lo = 0, hi = 0;
      if (!parse_number(&p, &lo, &reason)) break;
      p = skip_space(p);
      if (*p != ',') {
        reason = "a comma must separate lo and hi";
        break;
      }
      p++;
      if (!parse_number(&p, &hi, &reason)) break;
      // Masked before the comparison, so the bounds may use different segments:
      // 0x80010000,0xA0020000 gives 0x00010000 to 0x00020000. A hi of 0x20000000 becomes 0 and is
      // refused.
      lo &= 0x1FFFFFFF;
      hi &= 0x1FFFFFFF;
      if (lo >= hi) {
        reason = "lo must lie below hi";
        break;
      }
      // Tested after the range itself has been checked, so a malformed extra range gives -1, not
      // -2.
      if (n >= max) {
        reason = "more ranges than there is room for";
        n = -2;
        break;
      }
      items[n] = PsxTraceRange{lo, hi};
      p = skip_space(p);
      if (!*p) return n + 1;
      if (*p != ';') {
        reason = "a semicolon must separate ranges";
        break;
      }
      // Another range must follow; at the end of the text parse_number fails, which is how a
      // trailing semicolon is refused.
      p++;
    }
    // After any other break n still holds the number of ranges stored, which must not be returned
    // as a success.
    if (n != -2) n = -1;
  }
  if (why) *why = reason;
  return n;
}

// ---- reset ------------------------------------------------------------------------------------

void interp_probes_reset() {
  s_xprobe_watch_n = 0;
  // Clearing these flags makes the next query and the next watched crossing read the switches
  // again.
  s_xprobe_watch_env_done = g_xprobe_env_done = 0;
  g_xprobe_frame_trip = g_xprobe_stk_kb = g_xprobe_warmup = 0;
  s_xprobe_tripped = 0;
  // With no frame open, the next watched crossing starts one without pushing a summary.
  s_xf_frame = s_xf_first_depth_frame = -1;
  s_xf_crossings = s_xf_a954 = s_xf_depth_max = s_xf_stk_max_kb = 0;
  s_xf_cyc_start = s_xf_first_depth_cycle = 0;
  g_xdet.clear();
  g_xsum.clear();
  for (PsxSiteCounter *c : {&g_sites.interp, &g_sites.dd954, &g_sites.dd264}) c->reset();
}
