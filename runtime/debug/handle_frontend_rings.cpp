// The frontend ring commands (see handle_frontend_rings.h). Owns the registered readers.
#include "runtime/debug/handle_frontend_rings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/debug/debug_command.h"

// Three commands print records held by the frontend, reached through the reader functions kept in
// s_rings. handle_frontend_rings_set replaces the whole struct, and null leaves every slot empty.
// The handlers check the slots they use before calling them and send the unavailable reply when
// one is missing. Both ring commands read the total first, then ask for the newest records by
// sequence number, oldest first, and skip those the reader cannot return.
static DebugFrontendRings s_rings;

void handle_frontend_rings_set(const DebugFrontendRings *rings) { s_rings = rings ? *rings : DebugFrontendRings{}; }

// A size of zero or below is turned away before the cast, since a negative int would become a huge
// size_t.
int handle_frontend_rings_stack_profile_fragment(char *buf, int size) {
  return s_rings.stack_profile_json && size > 0 ? s_rings.stack_profile_json(buf, (size_t)size) : 0;
}

static void send_unregistered(int id, const char *command) {
  send_unavailable(id, command, "the frontend registered no ring readers");
}

void handle_stack_profile(int id, const char *) {
  if (!s_rings.stack_profile_json) return send_unregistered(id, "stack_profile");
  enum { LIMIT = 24576 };
  std::string sp(LIMIT, '\0');
  // The result is the formatted length. Only 1 to 24575 is accepted below, so 24576 already counts
  // as cut.
  const int n = s_rings.stack_profile_json(sp.data(), sp.size());
  // A profile cut at the limit would not be JSON: an empty object instead.
  sp.resize(n > 0 && n < LIMIT ? (size_t)n : 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, sp.empty() ? "{}" : sp.c_str());
}

static const char *present_path_name(uint8_t path) {
  static const char *const names[] = {"blank", "native43", "wide", "canonical"};
  return path < 4 ? names[path] : "?";
}

void handle_present_ring(int id, const char *line) {
  if (!s_rings.present_total || !s_rings.present_get) return send_unregistered(id, "present_ring");
  const uint64_t n = (uint64_t)std::clamp(json_int_or(line, "n", 300), 1L, 4096L);
  // For n 300 the buffer has 38496 bytes and the loop stops at 38368 used, so a record starts only
  // with more than 128 bytes left.
  const size_t size = n * 128 + 96, stop = n * 128 - 32;
  char *buf = (char *)std::malloc(size);
  if (!buf) return send_error(id, "alloc failed");
  const uint64_t total = s_rings.present_total();
  size_t used = (size_t)std::snprintf(buf, size, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id,
                                      (unsigned long long)total);
  bool first = true;
  // The test keeps the unsigned subtraction from wrapping: with n 300, a total of 1000 starts at
  // 700 and a total of 200 at 0.
  for (uint64_t seq = total > n ? total - n : 0; seq < total && used < stop; seq++) {
    DebugPresentEntry e;
    if (!s_rings.present_get(seq, &e)) continue;
    const int w = std::snprintf(buf + used, size - used, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,0,%d,%u,%u,%u,%u]",
                                first ? "" : ",", (unsigned long long)seq, e.frame, present_path_name(e.path),
                                e.presented_w, e.display_w, e.display_h, e.game_mode, e.native_43, e.since_tag,
                                e.nw_extra, e.gte_verts, e.ovh_prims, e.backdrop);
    // A record that does not fit leaves used unchanged, so the closing text overwrites the cut
    // piece.
    if (w < 0 || (size_t)w >= size - used) break;
    used += (size_t)w;
    first = false;
  }
  std::snprintf(buf + used, size - used, "]}");
  debug_server_send_line(buf);
  std::free(buf);
}

void handle_load_transitions(int id, const char *line) {
  if (!s_rings.load_total || !s_rings.load_get) return send_unregistered(id, "load_transitions");
  const uint64_t count = (uint64_t)std::clamp(json_int_or(line, "count", 128), 1L, 512L);
  const uint64_t total = s_rings.load_total();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, (unsigned long long)total);
  bool first = true;
  // A total of 500 with count 128 covers sequences 372 to 499.
  for (uint64_t seq = total > count ? total - count : 0; seq < total; seq++) {
    DebugLoadEdge e;
    if (!s_rings.load_get(seq, &e)) continue;
    debug_server_send_fmt(
        "%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
        first ? "" : ",", (unsigned long long)seq, e.frame, e.host_ms, e.read, e.load, e.turbo, e.load_run);
    first = false;
  }
  debug_server_send_line("]}");
}
