// The precise-geometry inspection commands: the geometry- and texture-correction state
// with the PGXP engine's statistics, the PGXP settings (switched and read back), the
// engine's triangle, store and miss rings and its shadow values of memory words and
// registers, and the GTE's precise-NCLIP counters and tables.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/gte_precision.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/gl_commands.h"
#include "runtime/debug/handle_gpu_state.h"
#include "runtime/debug/reply_text.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/widescreen/pgxp.h"
#include "runtime/widescreen/widescreen.h"

// Turns debug commands into JSON replies: a handler reads its arguments from the raw request line,
// queries the PGXP engine, the GTE or the GPU, and sends the text under the request's id. The
// triangle and store listings share one shape: clamp the count, walk back from the newest record,
// keep pointers to the matches, then print them in reverse. Both replies that embed the settings
// get them from add_pgxp_settings, which writes no comma at either end. handle_pgxp and
// handle_nclip_stats also change state, the first before its reply is built and the second after
// its reply is sent.
static void add_pgxp_settings(PsxJsonWriter &w) {
  w.add("\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,\"preserve_projection\":%d,"
        "\"culling\":%d",
        pgxp_enabled(), pgxp_cpu_mode(), (double)pgxp_tolerance(), pgxp_position_fallback(),
        pgxp_preserve_projection(), pgxp_culling());
}

// Gathers three separate sets of counters into one reply. They are read one after another, not as
// a single snapshot, so totals from different sets need not agree exactly while the game runs.
void handle_geom_correction(int id, const char *) {
  uint64_t calls = 0, set = 0, off = 0, no_address = 0, missing = 0;
  gpu_texture_correction_stats(&calls, &set, &off, &no_address, &missing);
  PGXPStats st{};
  pgxp_get_stats(&st);
  uint32_t lookups = 0, hits = 0, stale = 0, ambiguous = 0;
  // The reply uses other names for these: hits goes out as geometry_vertex_hits, stale as
  // miss_unrecorded and ambiguous as miss_ambiguous.
  gte_geometry_correction_stats(&lookups, &hits, &stale, &ambiguous);
  DebugReplyText t(4096);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,\"geometry_vertex_hits\":%llu,"
          "\"perspective_triangles\":%llu,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,"
          "\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%llu,\"miss_unrecorded\":%llu,\"miss_ambiguous\":%llu,"
          "\"pgxp\":{",
          id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), (unsigned long long)hits,
          (unsigned long long)gpu_texture_correction_hits(), (unsigned long long)calls, (unsigned long long)set,
          (unsigned long long)off, (unsigned long long)no_address, (unsigned long long)missing,
          (unsigned long long)lookups, (unsigned long long)stale, (unsigned long long)ambiguous);
  // The settings must come first inside the pgxp object. They start without a comma, while every
  // counter written after them brings its own.
  add_pgxp_settings(t.w);
  // Values and names are paired by position alone, 21 of each in the same order. A new counter has
  // to be inserted at the same place in both arrays, or every later value goes out under the wrong
  // name.
  const uint64_t counters[] = {st.lookups,      st.dataflow_hit,  st.fallback_hit,   st.native,
                               st.value_mismatch, st.trunc_reject, st.tolerance_reject, st.depth_only,
                               st.w_valid,      st.produced,      st.swc2_stores,    st.ppp_produced,
                               st.ppp_window_fallback, st.tri_precise, st.tri_mixed, st.tri_native,
                               st.rect_bypass,  st.rect_partial,  st.nclip_precise,  st.nclip_disagree,
                               st.nclip_corrected};
  static const char *const kNames[] = {"lookups",      "dataflow_hit",  "fallback_hit",  "native",
                                       "value_mismatch", "trunc_reject", "tolerance_reject", "depth_only",
                                       "w_valid",      "produced",      "swc2_stores",   "ppp_produced",
                                       "ppp_window_fallback", "tri_precise", "tri_mixed", "tri_native",
                                       "rect_bypass",  "rect_partial",  "nclip_precise", "nclip_disagree",
                                       "nclip_corrected"};
  // The bound comes from counters, so kNames must be at least as long.
  for (size_t i = 0; i < sizeof counters / sizeof counters[0]; i++)
    t.w.add(",\"%s\":%llu", kNames[i], (unsigned long long)counters[i]);
  // The three closing braces end the word object, the pgxp object and the reply.
  t.w.add(",\"word\":{\"lookups\":%llu,\"hit\":%llu,\"untracked\":%llu,\"mismatch\":%llu,\"partial\":%llu,\"no_z\":%llu}}}",
          (unsigned long long)st.word_lookups, (unsigned long long)st.word_hit, (unsigned long long)st.word_untracked,
          (unsigned long long)st.word_mismatch, (unsigned long long)st.word_partial, (unsigned long long)st.word_no_z);
  t.send();
}

// An on/off setting argument: 1 with its value when present and not negative.
static int setting_arg(const char *line, const char *key, int *on) {
  // A missing key and a negative number both end up as "leave the setting alone", and *on is then
  // not written. For example 0 gives off, 5 gives on, and -1 changes nothing.
  long v = -1;
  if (!json_get_int(line, key, &v) || v < 0) return 0;
  *on = v != 0;
  return 1;
}

// Applies whichever settings the line carries, then reports the values read back from the engine,
// so a line without settings is a plain query. The setters run before the reply is built for that
// reason.
void handle_pgxp(int id, const char *line) {
  int on = 0;
  // The result is kept because the texture step below needs to know whether geometry was given,
  // and by then `on` may hold the texture value.
  const bool geometry = setting_arg(line, "geometry", &on);
  if (geometry) gte_geometry_correction_set(on);
  if (setting_arg(line, "texture", &on)) gpu_texture_correction_set(on);
  // Precise geometry follows both corrections: texture correction is set again so the
  // engine's enablement is worked out from the new pair.
  else if (geometry) gpu_texture_correction_set(gpu_texture_correction_enabled());
  if (setting_arg(line, "cpu_mode", &on)) pgxp_set_cpu_mode(on);
  if (setting_arg(line, "position_fallback", &on)) pgxp_set_position_fallback(on);
  if (setting_arg(line, "preserve_projection", &on)) pgxp_set_preserve_projection(on);
  if (setting_arg(line, "culling", &on)) pgxp_set_culling(on);
  // Tolerance is a fraction, so it can't go through setting_arg, which reads integers. The text is
  // searched by hand instead.
  if (const char *at = std::strstr(line, "\"tolerance\"")) {
    // 11 is the length of the key with both its quotes. With "tolerance":0.5 the pointer lands on
    // the colon, the loop skips it, and strtof reads 0.5. Skipping quotes lets the number be given
    // as a string too.
    const char *p = at + 11;
    while (*p == ' ' || *p == ':' || *p == '"' || *p == '\t') p++;
    // Text that can't begin a number, such as null, leaves the tolerance as it was; strtof would
    // have turned it into 0.
    if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-') pgxp_set_tolerance(std::strtof(p, nullptr));
  }
  // Without the frontend's GL hooks the depth buffer reads as off and unused.
  DebugGlPgxpDepth depth{};
  // The hook is optional, so the zeroed record above stands in for its answer when it is absent.
  if (handle_present_gl_hooks().pgxp_depth) handle_present_gl_hooks().pgxp_depth(&depth);
  DebugReplyText t(1024);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,", id);
  add_pgxp_settings(t.w);
  t.w.add(",\"suppress\":%d,\"active\":%d,\"depth_buffer\":%d,\"depth_tris\":%llu,\"depth_clears\":%llu,"
          "\"seam_tris\":%llu,\"depth_clear_reasons\":{\"config\":%llu,\"area\":%llu,\"fill\":%llu,\"threshold\":%llu,"
          "\"present\":%llu}}",
          pgxp_test_suppress_depth(), pgxp_active(), depth.on, (unsigned long long)depth.tris,
          (unsigned long long)depth.clears, (unsigned long long)depth.seams, (unsigned long long)depth.reasons[0],
          (unsigned long long)depth.reasons[1], (unsigned long long)depth.reasons[2],
          (unsigned long long)depth.reasons[3], (unsigned long long)depth.reasons[4]);
  t.send();
}

// Lists recorded triangles, filtered by frame, pass and a box in raw vertex coordinates. A frame
// or pass of -1, the default, matches everything.
void handle_pgxp_tri_ring(int id, const char *line) {
  const long frame = json_int_or(line, "frame", -1), pass = json_int_or(line, "pass", -1);
  // The presence of x0 alone switches the box test on; y0, x1 or y1 without it have no effect.
  // Once it is on, limits left out fall back to -2048 and 2047, and both ends are inclusive.
  const bool boxed = std::strstr(line, "\"x0\"") != nullptr;
  const long x0 = json_int_or(line, "x0", -2048), y0 = json_int_or(line, "y0", -2048);
  const long x1 = json_int_or(line, "x1", 2047), y1 = json_int_or(line, "y1", 2047);
  long count = json_int_or(line, "count", 4096);
  // Both allocations below are sized from count, so it is clamped first. The top value of 16384
  // gives a reply buffer of 6,553,856 bytes.
  count = count < 1 ? 1 : count > 16384 ? 16384 : count;
  const PgxpTriangleDetail *ring = nullptr;
  uint32_t capacity = 0;
  const uint64_t total = pgxp_tri_ring(&ring, &capacity);
  // Newest first, then written oldest first.
  const PgxpTriangleDetail **picked = (const PgxpTriangleDetail **)std::malloc((size_t)count * sizeof *picked);
  DebugReplyText t((size_t)count * 400 + 256);
  if (!picked || !t.ok()) {
    // Either allocation may have failed alone; free accepts null, so one path serves both cases.
    std::free(picked);
    return send_error(id, "oom");
  }
  long n = 0;
  // Until the ring has wrapped, only the first `total` slots hold records. Zero here also keeps
  // the loop from touching a null ring or dividing by a zero capacity.
  const uint64_t held = ring ? (total < capacity ? total : capacity) : 0;
  for (uint64_t k = 0; k < held && n < count; k++) {
    // `total` counts every record ever written, so the newest sits at total - 1 modulo the
    // capacity. With total 10 and capacity 4 the walk visits slots 1, 0, 3 and 2.
    const PgxpTriangleDetail &d = ring[(total - 1 - k) % capacity];
    // Render passes are not told apart here: every triangle is of pass 0.
    if ((frame >= 0 && d.frame != (uint32_t)frame) || (pass >= 0 && (pass & 0xFF) != 0)) continue;
    // One vertex inside the box is enough. A triangle that spans the box with all its corners
    // outside is not listed.
    bool inside = !boxed;
    for (int v = 0; v < 3 && !inside; v++)
      inside = d.raw_x[v] >= x0 && d.raw_x[v] <= x1 && d.raw_y[v] >= y0 && d.raw_y[v] <= y1;
    // Pointers into the ring are kept, not copies, so the records must stay unchanged until the
    // text below is written.
    if (inside) picked[n++] = &d;
  }
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%ld,\"tris\":[", id, (unsigned long long)total, n);
  // Printing from the last match back to the first turns newest first into oldest first. The first
  // one printed is n - 1, which is why that index goes without a comma.
  for (long i = n - 1; i >= 0; i--) {
    const PgxpTriangleDetail &d = *picked[i];
    uint64_t seq = 0;
    // The record carries its sequence number in the bytes of `reserved`; memcpy reads it whatever
    // their alignment.
    std::memcpy(&seq, d.reserved, sizeof seq);
    t.w.add("%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":0,\"v\":[", i == n - 1 ? "" : ",",
            (unsigned long long)seq, d.frame, d.packet_address, d.opcode);
    for (int v = 0; v < 3; v++)
      t.w.add("%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", v ? "," : "", d.word_index[v], d.word[v], d.raw_x[v], d.raw_y[v],
              d.precise_x[v], d.precise_y[v], d.found[v], d.depth[v]);
    t.w.add("]}");
  }
  std::free(picked);
  t.w.add("]}");
  t.send();
}

// Lists recorded stores, filtered by frame, address range and program counter. It selects and
// prints in the same two passes as handle_pgxp_tri_ring, but a ring that was never allocated is an
// error here, not an empty list.
void handle_pgxp_store_ring(int id, const char *line) {
  const PgxpStoreRecord *ring = nullptr;
  uint32_t capacity = 0;
  const uint64_t total = pgxp_store_ring(&ring, &capacity);
  if (!ring) return send_error(id, "pgxp store ring not allocated (engine never armed)");
  // The range takes in lo and leaves out hi: 0x1000 to 0x1010 matches the words at 0x1000 through
  // 0x100C.
  uint32_t lo = 0, hi = 0xFFFFFFFFu, pc = 0;
  json_get_hex(line, "addr_lo", &lo);
  json_get_hex(line, "addr_hi", &hi);
  // Presence is kept apart from the value, so that a pc of 0 can be asked for and isn't taken as
  // "no filter".
  const bool by_pc = json_get_hex(line, "pc", &pc) != 0;
  const long frame = json_int_or(line, "frame", -1);
  long count = json_int_or(line, "count", 1024);
  count = count < 1 ? 1 : count > 65536 ? 65536 : count;
  const PgxpStoreRecord **picked = (const PgxpStoreRecord **)std::malloc((size_t)count * sizeof *picked);
  DebugReplyText t((size_t)count * 200 + 256);
  if (!picked || !t.ok()) {
    std::free(picked);
    return send_error(id, "oom");
  }
  long n = 0;
  const uint64_t held = total < capacity ? total : capacity;
  for (uint64_t k = 0; k < held && n < count; k++) {
    const PgxpStoreRecord &r = ring[(total - 1 - k) % capacity];
    if ((frame >= 0 && r.frame != (uint32_t)frame) || r.address < lo || r.address >= hi || (by_pc && r.pc != pc))
      continue;
    picked[n++] = &r;
  }
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%ld,\"stores\":[", id, (unsigned long long)total, n);
  for (long i = n - 1; i >= 0; i--) {
    const PgxpStoreRecord &r = *picked[i];
    t.w.add("%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\",\"reg\":%u,"
            "\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
            i == n - 1 ? "" : ",", (unsigned long long)r.seq, r.frame, r.pc, r.address, r.value, r.op, r.reg,
            r.src_live, r.src_flags, r.dst_flags, r.x16, r.y16);
  }
  std::free(picked);
  t.w.add("]}");
  t.send();
}

// Lists the latest misses by sequence number. The engine hands out copies one at a time, so no
// pointer array is needed, and a count of 0 returns just the total.
void handle_pgxp_miss_ring(int id, const char *line) {
  long count = json_int_or(line, "count", 256);
  if (count < 0) count = 0;
  const uint64_t total = pgxp_miss_total();
  const uint64_t held = total < kPgxpMissRing ? total : kPgxpMissRing;
  // The count is limited by what the ring holds, which also bounds the buffer. With a total of
  // 1000 and 256 records taken, the loop runs from 744 to 999, already oldest first.
  const uint64_t n = (uint64_t)count < held ? (uint64_t)count : held;
  DebugReplyText t((size_t)n * 160 + 256);
  if (!t.ok()) return send_error(id, "oom");
  static const char *const kReasons[] = {"?", "untracked", "mismatch", "partial", "no_z"};
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  bool first = true;
  for (uint64_t seq = total - n; seq < total; seq++) {
    PgxpMissRecord r;
    // A refused record is skipped, so the comma depends on `first` and not on the loop position.
    if (!pgxp_miss_get(seq, &r)) continue;
    t.w.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,\"live\":%u,"
            "\"reason\":\"%s\"}",
            first ? "" : ",", (unsigned long long)r.seq, r.address, r.packet, r.shadow, r.flags, r.live,
            kReasons[r.reason <= 4 ? r.reason : 0]);
    first = false;
  }
  t.w.add("]}");
  t.send();
}

// Dumps consecutive shadow slots from one of three spaces: general registers, GTE registers, or
// memory when the space is missing or unknown.
void handle_pgxp_shadow(int id, const char *line) {
  char space_text[16] = {};
  json_get_str(line, "space", space_text, sizeof space_text);
  const int space = std::strcmp(space_text, "gpr") == 0 ? 1 : std::strcmp(space_text, "gte") == 0 ? 2 : 0;
  uint32_t key = 0;
  // Registers are picked by an integer index, memory by a hexadecimal address.
  if (space) key = (uint32_t)json_int_or(line, "index", 0);
  else json_get_hex(line, "addr", &key);
  long count = json_int_or(line, "count", 1);
  count = count < 1 ? 1 : count > 256 ? 256 : count;
  // Being static, the buffer stays off the stack but is shared by all calls, so two of them must
  // not overlap.
  static char text[28800];
  PsxJsonWriter w(text, sizeof text);
  w.add("{\"id\":%d,\"ok\":true,\"slots\":[", id);
  // Stopping at 28671 leaves 129 bytes for a last entry and the closing brackets, since 256
  // entries of full width would not fit. The key moves by 1 for registers and by 4 for memory
  // words.
  for (long i = 0; i < count && w.len <= 28671; i++, key += space ? 1 : 4) {
    int live = 0;
    uint32_t value = 0, flags = 0, z = 0;
    int32_t x16 = 0, y16 = 0;
    // The first key the engine refuses ends the list, so the reply may hold fewer slots than were
    // asked for.
    if (!pgxp_debug_shadow(space, key, &live, &value, &flags, &x16, &y16, &z)) break;
    w.add("%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,\"x16\":%d,\"y16\":%d,\"z\":%u}",
          i ? "," : "", key, live, value, flags, x16, y16, z);
  }
  w.add("]}");
  debug_server_send_line(text);
}

// Writes one named array of rows in the order key, count, disagreements, third, last frame. The
// leading comma means that another member must already stand before it.
static void add_nclip_table(PsxJsonWriter &w, const char *name, const GteNclipStat *items, int n) {
  w.add(",\"%s\":[", name);
  for (int i = 0; i < n; i++)
    w.add("%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", items[i].key, items[i].count, items[i].disagreements,
          items[i].third, items[i].last_frame);
  w.add("]");
}

// The reply shows the state before `reset` and `exact` take effect.
void handle_nclip_stats(int id, const char *line) {
  constexpr int kCap = 256;
  // One block serves both tables: functions fill the first 256 items, sites the second 256.
  GteNclipStat *items = (GteNclipStat *)std::malloc(2 * kCap * sizeof *items);
  DebugReplyText t((size_t)2 * kCap * 72 + 256);
  if (!items || !t.ok()) {
    std::free(items);
    return send_error(id, "alloc failed");
  }
  uint64_t hits = 0, fallbacks = 0, disagreements = 0;
  gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
  const int funcs = gte_nclip_func_stats(items, kCap), sites = gte_nclip_site_stats(items + kCap, kCap);
  t.w.add("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,"
          "\"disagreements\":%llu",
          id, gpu_ws_precise_nclip_enabled(), gte_nclip_exact_enabled(), (unsigned long long)hits,
          (unsigned long long)fallbacks, (unsigned long long)disagreements);
  add_nclip_table(t.w, "funcs", items, funcs);
  add_nclip_table(t.w, "sites", items + kCap, sites);
  t.w.add("}");
  std::free(items);
  t.send();
  if (json_int_or(line, "reset", 0) != 0) gte_nclip_stats_reset();
  // A missing or negative value leaves exact mode alone, 0 turns it off and any positive number
  // turns it on.
  const long exact = json_int_or(line, "exact", -1);
  if (exact >= 0) gte_nclip_exact_set_enabled(exact != 0);
}
