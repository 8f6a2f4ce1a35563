// Resident pack reports: the status of every pack prepared so far, and the ring of the
// newest 8,192 read events that clients record while serving reads from packs, both as
// JSON for the debug tools. A report that does not fit its buffer leaves it unwritten.
#include <cstdio>
#include <cstring>

#include "runtime/disc/resident_internal.h"
#include "runtime/support/json_writer.h"
#include "runtime/support/ring.h"

constexpr uint32_t kEventCapacity = 8192;

struct ResidentEvent {
  uint64_t seq, frame, cycle;
  const char *op;  // the caller's text, not copied
  int32_t file;
  uint32_t lba, bytes, served;
};

static PsxRing<ResidentEvent, kEventCapacity> s_events;

// A JSON string of the text.
static void json_string(std::string &out, const std::string &text) { out += '"' + psx_json_escaped(text) + '"'; }

// Copies a finished report with its terminator when it fits.
static int deliver(const std::string &report, char *buf, int size) {
  if (!buf || size < 0 || report.size() + 1 > (size_t)size) return 0;
  std::memcpy(buf, report.c_str(), report.size() + 1);
  return 1;
}

extern "C" {

int psx_resident_record(const char *op, int file, uint32_t lba, uint32_t bytes, int served) {
  const PsxResidentHooks &h = resident_hooks();
  uint64_t seq;
  ResidentEvent &e = s_events.push(&seq);
  e = {seq,  h.frame ? h.frame() : 0, h.guest_cycle ? h.guest_cycle() : 0, op && *op ? op : "?", file, lba, bytes,
       served ? 1u : 0u};
  return served ? 1 : 0;
}

int psx_resident_status_json(char *buf, int size) {
  std::string out = "[";
  bool first = true;
  for (const auto &r : resident_records()) {
    if (!first) out += ',';
    first = false;
    out += "{\"title\":";
    json_string(out, r->title);
    out += ",\"format\":";
    json_string(out, r->format);
    out += ",\"state\":";
    json_string(out, r->state);
    out += ",\"error\":";
    json_string(out, r->error);
    out += ",\"path\":";
    json_string(out, r->path);
    const PSXResidentPack *p = r->pack.get();
    char tail[256];
    std::snprintf(tail, sizeof tail, ",\"files\":%u,\"modified\":%u,\"derived\":%u,\"blobs\":%u,\"bytes\":%llu,\"ms\":%.1f}",
                  p ? (unsigned)p->files.size() : 0u, p ? p->modified : 0u, p ? (unsigned)p->derived.size() : 0u,
                  p ? (unsigned)p->blobs.size() : 0u, p ? (unsigned long long)p->store.size() : 0ull, r->ms);
    out += tail;
  }
  out += ']';
  return deliver(out, buf, size);
}

int psx_resident_events_json(char *buf, int size, uint64_t first_frame, uint64_t last_frame, uint32_t max_entries) {
  const uint64_t total = s_events.total();
  char head[96];
  std::snprintf(head, sizeof head, "{\"total\":%llu,\"capacity\":%u,\"entries\":[", (unsigned long long)total,
                kEventCapacity);
  std::string out = head;
  // Newest first while selecting, written oldest first.
  std::vector<const ResidentEvent *> kept;
  for (uint64_t seq = total; seq > 0 && s_events.holds(seq - 1) && kept.size() < max_entries; --seq) {
    const ResidentEvent &e = s_events.at(seq - 1);
    if (e.frame >= first_frame && e.frame <= last_frame) kept.push_back(&e);
  }
  for (size_t i = kept.size(); i > 0; --i) {
    const ResidentEvent &e = *kept[i - 1];
    char line[160];
    std::snprintf(line, sizeof line, "{\"seq\":%llu,\"frame\":%llu,\"cycle\":%llu,\"op\":", (unsigned long long)e.seq,
                  (unsigned long long)e.frame, (unsigned long long)e.cycle);
    out += line;
    json_string(out, e.op);
    std::snprintf(line, sizeof line, ",\"file\":%d,\"lba\":%u,\"bytes\":%u,\"served\":%u}%s", e.file, e.lba, e.bytes,
                  e.served, i > 1 ? "," : "");
    out += line;
  }
  out += "]}";
  return deliver(out, buf, size);
}

}  // extern "C"
