// Ping, quit, the event ring commands and the text translation's report. The event
// ring's file goes into the diagnostics folder under a plain name, created afresh.
#include "runtime/debug/handle_server.h"

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/content/text_xlate.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/machine.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/debug_recorders.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diag_files.h"
#include "runtime/support/event_ring.h"
#include "runtime/support/json_writer.h"

void handle_ping(int id, const char *) {
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%d,"
      "\"segment_miss_total\":%llu}",
      id, (unsigned long long)psx_machine_frame(), (unsigned long long)debug_crash_trace_unknown_seq_get(),
      (int)debug_unknown_unique_count(), (unsigned long long)psx_segment_miss_total());
}

void handle_quit(int id, const char *) {
  send_ok(id);
  debug_server_quit_after_reply();
}

void handle_event_ring_dump(int id, const char *line) {
  // As long as the request can carry, so that a name is never cut to fit (a name that is
  // too long is refused whole).
  char name[kDebugRequestMax + 1];
  if (!json_get_str(line, "path", name, sizeof name)) std::snprintf(name, sizeof name, "event_ring.json");
  std::string err;
  FILE *f = diag_create(name, &err);
  if (!f) return send_error(id, ("event_ring file open failed: " + err).c_str());
  const int entries = event_ring_write(f);
  if (std::fclose(f) != 0) return send_error(id, "event_ring file write failed");
  char escaped[600];
  psx_json_escape(escaped, sizeof escaped, name, true);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, escaped, entries);
}

void handle_event_ring_tail(int id, const char *line) {
  long n = json_int_or(line, "n", 64);
  n = n < 1 ? 1 : n > 4000 ? 4000 : n;
  std::string text;
  text.resize((size_t)n * 256 + 512);
  const int head = std::snprintf(text.data(), text.size(), "{\"id\":%d,\"ok\":true,\"ring\":", id);
  const int body = event_ring_dump_json(text.data() + head, (int)(text.size() - (size_t)head - 2), (int)n);
  text.resize((size_t)(head + body));
  text += "}";
  debug_server_send_line(text.c_str());
}

void handle_event_ring_clear(int id, const char *) {
  event_ring_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}

// The translation's JSON for the request's "sub" ("stats" when absent), cut to 1 MiB.
void handle_xlate(int id, const char *line) {
  char sub[64];
  if (!json_get_str(line, "sub", sub, sizeof sub)) std::snprintf(sub, sizeof sub, "stats");
  std::vector<char> text(1u << 20);
  text_xlate_debug_json(sub, text.data(), (int)text.size());
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, text.data());
}
