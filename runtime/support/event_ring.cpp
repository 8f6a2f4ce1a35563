// Guest event ring: owns the 65,536-entry ring the armed diagnostics use, the 8,192-entry
// one a plain run keeps (so its memory stays flat), their running counts and the listener.
#include "runtime/support/event_ring.h"

#include <cstdio>
#include <cstring>

#include "runtime/support/diag_stamp.h"
#include "runtime/support/ring.h"

// Records guest events with a stamp of the machine's state and reads them back singly or as JSON.
// Writers and readers alike choose the ring through with_ring at the moment of the call, so arming
// in mid-run moves both to the other ring, with its own count and contents. There is no locking,
// so recording, reading and clearing belong on one thread.
static PsxRing<PsxEventEntry, kEventRingSize> s_ring;
static PsxRing<PsxEventEntry, kEventRingRecentSize> s_recent;
static void (*s_listener)(uint16_t kind, uint8_t detail, uint32_t value) = nullptr;

void event_ring_set_listener(void (*listener)(uint16_t, uint8_t, uint32_t)) { s_listener = listener; }

// f(ring, its capacity) on the ring in use.
template <typename F>
static decltype(auto) with_ring(F &&f) {
  // The two rings are different types, so callers pass generic lambdas, and both calls must yield
  // the same result type. decltype(auto) keeps a returned reference a reference, which recording
  // needs to fill the entry in place.
  return diag_armed() ? f(s_ring, kEventRingSize) : f(s_recent, kEventRingRecentSize);
}

void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t value) {
  uint64_t seq;
  // The explicit return type matters: a plain lambda would deduce a value, and the fields below
  // must be written to the ring's own entry.
  PsxEventEntry &e = with_ring([&](auto &ring, uint32_t) -> PsxEventEntry & { return ring.push(&seq); });
  const PsxDiagSources &src = diag_sources();
  e.seq = seq;
  e.cycle = diag_guest_cycle();
  e.pc = *src.store_pc;
  e.func = *src.function;
  // No native overlay loader publishes a load in progress, so an event is never
  // stamped with one (mode 2 stays unused).
  e.ovl = 0;
  e.istat = *src.istat;
  e.imask = *src.imask;
  e.aux = value;
  e.kind = kind;
  e.mode = *src.interpreting ? PSX_EV_MODE_INTERP : PSX_EV_MODE_STATIC;
  e.detail = detail;
  // The listener runs last, inside the recording call, so the entry is already complete if it
  // reads the ring.
  if (s_listener) s_listener(kind, detail, value);
}

void event_ring_record(uint16_t kind, uint8_t detail) { event_ring_record_aux(kind, detail, 0); }

void event_ring_clear() {
  // Both rings are emptied whichever is in use, so a later change of arming cannot bring old
  // events back.
  s_ring.clear();
  s_recent.clear();
}

uint64_t event_ring_total() {
  return with_ring([](auto &ring, uint32_t) { return ring.total(); });
}

int event_ring_get(uint64_t seq, PsxEventEntry *out) {
  return with_ring([&](auto &ring, uint32_t) { return ring.get(seq, out); });
}

const char *event_ring_kind_name(unsigned kind) {
  // Indexed by the kind's number, so the order must match PsxEventKind, with "NONE" holding place
  // 0.
  static const char *const kNames[] = {"NONE",         "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE",
                                       "ISTAT_CHANGE", "DMA_KICK",    "DMA_DONE", "MODE",
                                       "DMA_SCHED",    "ENQ",         "DEQ"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "NONE";
}

const char *event_ring_mode_name(unsigned mode) {
  switch (mode) {
    case PSX_EV_MODE_STATIC: return "STATIC";
    case PSX_EV_MODE_NATIVE_OVERLAY: return "NATIVE_OVERLAY";
    case PSX_EV_MODE_INTERP: return "INTERP";
    default: return "UNKNOWN";
  }
}

// One entry's JSON text, shared by both dumps.
static int entry_text(const PsxEventEntry &e, char *line, size_t size) {
  // The longest possible entry stays well under the callers' 512-byte line, so the returned length
  // is also the number of bytes stored.
  return std::snprintf(
      line, size,
      "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
      "\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"detail\":%u,\"aux\":\"0x%08X\"}",
      (unsigned long long)e.seq, (unsigned long long)e.cycle, event_ring_kind_name(e.kind),
      event_ring_mode_name(e.mode), e.pc, e.func, e.ovl, e.istat, e.imask, (unsigned)e.detail, e.aux);
}

int event_ring_dump_file(const char *path) {
  FILE *f = std::fopen(path ? path : "event_ring.json", "w");
  if (!f) return -1;
  const int written = event_ring_write(f);
  std::fclose(f);
  return written;
}

int event_ring_write(FILE *f) {
  std::fputs("[", f);
  int written = 0;
  char line[512];
  with_ring([&](auto &ring, uint32_t capacity) {
    ring.for_newest(capacity, [&](uint64_t, const PsxEventEntry &e) {
      entry_text(e, line, sizeof line);
      // The separator goes before each entry but the first, which leaves no trailing comma and
      // keeps an empty ring a valid "[]".
      std::fputs(written ? ",\n" : "", f);
      std::fputs(line, f);
      written++;
    });
  });
  std::fputs("]\n", f);
  return written;
}

int event_ring_dump_json(char *buf, int size, int n) {
  if (!buf || size <= 0) return 0;
  if (n <= 0) n = 256;
  int len = std::snprintf(buf, (size_t)size, "{\"total\":%llu,\"events\":[", (unsigned long long)event_ring_total());
  // Room is needed for "]}" and the terminator. With a total of 0 the head is 21 characters, so 24
  // bytes is the smallest size accepted; a smaller buffer returns 0 with a cut head in it.
  if (len < 0 || len + 3 > size) return 0;
  bool first = true;
  char line[512];
  with_ring([&](auto &ring, uint32_t) {
    ring.for_newest((size_t)n, [&](uint64_t, const PsxEventEntry &e) {
      // The reserve covers a comma, a full line and the closing text. This return leaves only the
      // lambda: the walk goes on, but the length no longer grows, so later entries are skipped
      // too. With the 21-character head, a size of 621 or less yields no events.
      if (len >= size - 600) return;
      int l = entry_text(e, line, sizeof line);
      if (l < 0) return;
      if (!first) buf[len++] = ',';
      std::memcpy(buf + len, line, (size_t)l);
      len += l;
      first = false;
    });
  });
  // Three bytes include the terminator, which the returned length leaves out.
  std::memcpy(buf + len, "]}", 3);
  return len + 2;
}
