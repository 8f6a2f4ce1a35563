// Memory-card traces: own the read summary (32 records and a sequence counter) and the
// data-write watch (armed byte with its card state, and a ring of 4,096 logged stores).
#include "runtime/debug/card_trace.h"

#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/debug/debug_install.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/ring.h"

// Keeps two independent traces. Reads fill s_reads from the front and stop when it is full, so the
// earliest ones survive until a reset. The write watch is a one-shot: arming stores a byte with
// its card context, each checked store is compared with it, and a match joins both into one ring
// entry and disarms. Every change to s_armed is followed by debug_store_watch_refresh.
static CardReadSummary s_reads[kCardReadSummaryMax];
static uint32_t s_read_count = 0;
static uint64_t s_read_seq = 0;

struct ArmedByte {
  bool armed;
  uint8_t value, data_index, slot;
  uint16_t state;
};
static ArmedByte s_armed;
static PsxRing<CardDataWrite, kCardDataWriteRingSize> s_writes;

void card_read_summary_record(uint8_t slot, uint8_t command, uint16_t sector, uint8_t checksum, uint8_t data_index,
                              const uint8_t *data) {
  if (s_read_count >= kCardReadSummaryMax) return;
  CardReadSummary &r = s_reads[s_read_count++];
  // The sequence and the count advance and reset together, so a record's seq equals its index.
  r = CardReadSummary{s_read_seq++,
                      diag_guest_cycle(),
                      memory_current_function(),
                      g_debug_last_store_pc,
                      sector,
                      slot,
                      command,
                      checksum,
                      data_index,
                      0,
                      {}};
  // Copies 16 bytes, so a non-null data must hold that many; null leaves the zeros set above.
  if (data) std::memcpy(r.data, data, sizeof r.data);
}

uint32_t card_read_summary_get(const CardReadSummary **ring) {
  if (ring) *ring = s_reads;
  return s_read_count;
}

void card_read_summary_reset() {
  std::memset(s_reads, 0, sizeof s_reads);
  s_read_count = 0;
  s_read_seq = 0;
}

void card_data_writes_arm(uint8_t value, int state, uint8_t data_index, uint8_t slot) {
  // Arming again replaces a byte still waiting, which then goes unlogged.
  s_armed = ArmedByte{true, value, data_index, slot, (uint16_t)state};
  debug_store_watch_refresh();
}

int card_data_writes_armed() { return s_armed.armed; }

int card_data_writes_check(uint32_t address, uint32_t value, uint8_t size) {
  // Only the low byte is compared: with 0x34 armed, a store of 0x1234 matches, and the entry keeps
  // the whole 0x1234.
  if (!s_armed.armed || (uint8_t)value != s_armed.value) return 0;
  uint64_t seq;
  CardDataWrite &w = s_writes.push(&seq);
  w = CardDataWrite{seq,           diag_guest_cycle(), address, g_debug_last_store_pc, memory_current_function(), value,
                    s_armed.state, s_armed.data_index, size,    s_armed.slot};
  s_armed.armed = false;
  debug_store_watch_refresh();
  return 1;
}

uint32_t card_data_writes_get(const CardDataWrite **ring, uint64_t *count, int *head) {
  if (ring) *ring = s_writes.slots;
  if (count) *count = s_writes.total();
  if (head) *head = (int)PsxRing<CardDataWrite, kCardDataWriteRingSize>::slot_of(s_writes.total());
  return (uint32_t)s_writes.kept();
}

void card_data_writes_reset() {
  s_writes.clear();
  s_armed = ArmedByte{};
  debug_store_watch_refresh();
}
