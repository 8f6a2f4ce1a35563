// Memory-card traces: the summary of the first 32 sector reads with their first data
// bytes, and the data-write watch that catches the first guest store of a byte just
// read from a card (who copied the card's data where). Emulation thread only.
#pragma once
#include <cstdint>

constexpr uint32_t kCardReadSummaryMax = 32;
constexpr uint32_t kCardDataWriteRingSize = 4096;

struct CardReadSummary {
  uint64_t seq, cycle;
  uint32_t func, store_pc;
  uint16_t sector;
  uint8_t slot, command, checksum, data_index;
  uint32_t destination;  // always 0: the protocol does not know where the data goes
  uint8_t data[16];
};

struct CardDataWrite {
  uint64_t seq, cycle;
  uint32_t address, store_pc, func, value;
  uint16_t state;
  uint8_t data_index, size, slot;
};

// A completed read (PsxDebugHooks::card_read_summary_record); ignored once 32 are kept.
void card_read_summary_record(uint8_t slot, uint8_t command, uint16_t sector, uint8_t checksum, uint8_t data_index,
                              const uint8_t *data);
// The records kept (*ring points at them) and their number.
uint32_t card_read_summary_get(const CardReadSummary **ring);
void card_read_summary_reset();

// The byte the guest just read from the card, with the card's state
// (PsxDebugHooks::card_data_writes_arm): the next store of that byte is logged.
void card_data_writes_arm(uint8_t value, int state, uint8_t data_index, uint8_t slot);
int card_data_writes_armed();
// A guest store of `size` bytes (PsxDebugHooks::card_data_writes_check): 1 when it was
// the armed byte and was logged (the watch then disarms).
int card_data_writes_check(uint32_t address, uint32_t value, uint8_t size);
// The ring (*ring), its running count and the next slot; min(count, 4,096).
uint32_t card_data_writes_get(const CardDataWrite **ring, uint64_t *count, int *head);
void card_data_writes_reset();
