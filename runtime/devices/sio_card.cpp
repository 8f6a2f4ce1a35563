// Memory-card protocol: sector read ('R'), sector write ('W') and identification ('S'),
// byte by byte, with the card's FLAG, the fixed marker bytes, the XOR checksum and the
// end status. Sector data comes from the card images; an accepted write reaches the
// card file before the guest sees its end status.
#include <algorithm>

#include "runtime/core/hooks.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio_internal.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxDebugHooks &s_debug_hooks = psx_hooks_debug();

static const uint8_t MC_END_GOOD = 0x47;  // 'G'
static const uint8_t MC_END_BAD = 0x4E;   // 'N'
static const uint16_t MC_LAST_SECTOR = 0x3FF;

static uint8_t mc_compute_checksum(const McTxn &t) {
  uint8_t x = t.sector_msb ^ t.sector_lsb;
  for (uint8_t d : t.data) x ^= d;
  return x;
}

static int mc_next(int state, uint8_t rx) {
  sio_st.mc.state = state;
  return sio_device_answer(rx, 1);
}

static int mc_end(uint8_t rx) {
  sio_diag_txn_end(sio_st.mc.state);
  sio_st.mc.state = 0;
  return sio_device_answer(rx, 0);
}

static void mc_prepare_read() {
  McTxn &t = sio_st.mc;
  if (t.sector > MC_LAST_SECTOR) {
    std::fill(t.data, t.data + MEMCARD_SECTOR_BYTES, 0xFF);
  } else {
    // A card that vanished meanwhile leaves the buffer as it was.
    memcard_read_sector(sio_st.mc_slot, t.sector, t.data);
  }
  t.checksum = mc_compute_checksum(t);
  t.data_idx = 0;
}

// Decides the write's end status once its checksum byte arrived.
static uint8_t mc_finish_write(uint8_t received) {
  McTxn &t = sio_st.mc;
  if (t.sector > MC_LAST_SECTOR) return 0xFF;
  if (received != mc_compute_checksum(t)) return MC_END_BAD;
  if (memcard_write_sector(sio_st.mc_slot, t.sector, t.data) != 0) return MC_END_BAD;
  memcard_flush(sio_st.mc_slot);
  return memcard_last_flush_result(sio_st.mc_slot) == 0 ? MC_END_GOOD : MC_END_BAD;
}

int sio_card_process_byte(uint8_t b) {
  SioState &s = sio_st;
  McTxn &t = s.mc;
  switch (t.state) {
    case 0: {
      const int present = memcard_is_present(s.selected_slot);
      sio_diag_mc_address(present);
      if (!present) return sio_device_answer(0xFF, 0);
      s.mc_slot = s.selected_slot;
      sio_diag_txn_open();
      return mc_next(1, 0xFF);
    }
    case 1: {
      const int known = b == 'R' || b == 'W' || b == 'S';
      sio_diag_mc_command(b, known);
      if (!known) return mc_end(0xFF);
      t.cmd = b;
      return mc_next(2, t.flag);
    }
    case 2:
      return mc_next(3, 0x5A);
    case 3:
      return mc_next(t.cmd == 'S' ? 19 : 4, 0x5D);
    case 4:
      t.sector_msb = b;
      return mc_next(5, 0x00);
    case 5:
      t.sector_lsb = b;
      t.sector = (uint16_t)(t.sector_msb << 8 | b);
      sio_diag_mc_sector(t.sector);
      if (t.cmd == 'W') return mc_next(13, t.sector_msb);
      mc_prepare_read();
      return mc_next(6, 0x00);
    case 6:
      return mc_next(7, 0x5C);
    case 7:
      return mc_next(8, 0x5D);
    case 8:
      return mc_next(9, t.sector_msb);
    case 9:
      t.data_idx = 0;
      return mc_next(10, t.sector_lsb);
    case 10: {
      uint8_t d = t.data[t.data_idx++];
      return mc_next(t.data_idx >= (int32_t)MEMCARD_SECTOR_BYTES ? 11 : 10, d);
    }
    case 11:
      return mc_next(12, t.checksum);
    case 12:
      if (s_debug_hooks.card_read_summary_record)
        s_debug_hooks.card_read_summary_record((uint8_t)s.mc_slot, t.cmd, t.sector, t.checksum, (uint8_t)t.data_idx,
                                                   t.data);
      return mc_end(t.sector > MC_LAST_SECTOR ? 0xFF : MC_END_GOOD);
    case 13:
      t.data[0] = b;
      t.data_idx = 1;
      return mc_next(14, t.sector_lsb);
    case 14:
      t.data[t.data_idx++] = b;
      return mc_next(t.data_idx >= (int32_t)MEMCARD_SECTOR_BYTES ? 15 : 14, 0x00);
    case 15:
      t.checksum = mc_finish_write(b);
      return mc_next(16, 0x00);
    case 16:
      return mc_next(17, 0x5C);
    case 17:
      return mc_next(18, 0x5D);
    case 18:
      t.flag = 0x00;
      return mc_end(t.checksum);
    case 19:
      return mc_next(20, 0x04);
    case 20:
      return mc_next(21, 0x00);
    case 21:
      return mc_next(22, 0x00);
    case 22:
      return mc_end(0x80);
    default:
      return mc_end(0xFF);
  }
}
