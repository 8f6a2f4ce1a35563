// The serial-port and memory-card commands: the port's registers and protocol counters,
// its pacing state and audits, the byte trace and the interrupt ring with their windows,
// and the two card slots with their images, transactions, read summary, data-write watch
// and pad/card hand-off ring. Commands whose recorder this build does not keep answer
// their empty form. They only read, except the two card recorder resets.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/debug/card_trace.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/reply_text.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_debug.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/support/json_writer.h"

// ---- serial port ---------------------------------------------------------------------

void handle_sio_state(int id, const char *) {
  // The counts are cast to unsigned long long to match %llu whatever width their getters return;
  // without the cast the variadic arguments after a narrower one could be read wrongly. Arguments
  // must stay in the order of the format's fields.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
      "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%llu,\"mc_acks\":%llu,\"mc_cmds\":%llu,\"mc_reads\":%llu,"
      "\"mc_read_done\":%llu,\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%llu,\"mc_abort_state\":%u,"
      "\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%u,\"tx_writes\":%llu,\"tx_gated\":%llu,"
      "\"last_ctrl_on_tx\":\"0x%04X\",\"pad_analog\":%d}",
      id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons(),
      (unsigned long long)sio_get_mc_probe_count(), (unsigned long long)sio_get_mc_ack_count(),
      (unsigned long long)sio_get_mc_cmd_count(), (unsigned long long)sio_get_mc_read_count(),
      (unsigned long long)sio_get_mc_read_done(), sio_get_mc_last_caller(),
      (unsigned long long)sio_get_mc_abort_count(), sio_get_mc_abort_state(), sio_get_mc_abort_ctrl(),
      sio_get_mc_max_state(), (unsigned long long)sio_get_tx_writes(), (unsigned long long)sio_get_tx_gated(),
      sio_get_last_ctrl_on_tx(), sio_get_pad_analog(0));
}

// The reply goes out in pieces: the opening leaves by_device unclosed, the loop adds one object
// per device and the last send closes both braces.
void handle_sio_arm_audit(int id, const char *) {
  SioCardArmAudit audit[3];
  sio_get_card_arm_audit(audit);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                        sio_get_card_arm_countdown_after());
  // These labels go by position, so audit[0] is reported as card, audit[1] as pad and audit[2] as
  // none. The bus owner in handle_pace_state uses another order (none, card, pad), so the two
  // tables can't be shared.
  static const char *const names[3] = {"card", "pad", "none"};
  for (int d = 0; d < 3; d++) {
    const SioCardArmAudit &a = audit[d];
    debug_server_send_fmt("%s\"%s\":{\"tx_total\":%llu,\"armed\":%llu,\"no_ack\":%llu,\"no_ackirqen\":%llu,"
                          "\"ctrl_last\":\"0x%04X\",\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                          d ? "," : "", names[d], (unsigned long long)a.delivered, (unsigned long long)a.with_irq,
                          (unsigned long long)a.without_ack, (unsigned long long)a.acked_irq_disabled, a.last_ctrl,
                          a.last_stat_before, a.last_stat_after);
  }
  debug_server_send_line("}}");
}

// A client that reads the full set of fields still finds them here, with zero counts and "n/a" as
// the break reason.
void handle_sio_burst_stats(int id, const char *) {
  // The port model paces each byte on its own and keeps no burst statistics.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":0,\"iters_total\":0,\"iter_max\":0,\"break_idle\":0,"
                        "\"break_mode_clear\":0,\"break_capped\":0,\"fires_in_burst\":0,\"last_iters\":0,"
                        "\"last_break_reason\":\"n/a\"}",
                        id);
}

void handle_pace_state(int id, const char *) {
  // sio_get_pace_state fills the values by position, and the reply relies on that order: v[0]
  // picks the model's name, v[7] is an index into owners, and v[9] to v[15] are printed as
  // unsigned counters. A value inserted in the middle shifts the fields after it.
  int64_t v[16];
  sio_get_pace_state(v);
  // The owner index is checked before the lookup, so 2 gives "pad" while 3 or -1 gives "unknown"
  // and never reads past the table.
  static const char *const owners[3] = {"none", "card", "pad"};
  // timing_active comes from its own call and sits between v[1] and v[2], so from there on a
  // field's place in the format is one ahead of its index in v.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%lld,\"timing_active\":%d,"
      "\"shift_active\":%lld,\"shift_remaining\":%lld,\"tx_buffered\":%lld,\"ack_active\":%lld,"
      "\"ack_remaining\":%lld,\"bus_owner\":\"%s\",\"bus_byte_index\":%lld,\"tx_writes_buffered\":%llu,"
      "\"tx_writes_dropped_busy\":%llu,\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,"
      "\"tx_buffer_promoted_during_card\":%llu,\"pad_byte_processed_in_card_data\":%llu,"
      "\"cross_device_pad_during_card\":%llu}",
      id, v[0] ? "cycle_paced" : "access_legacy", (long long)v[1], sio_timing_active(), (long long)v[2],
      (long long)v[3], (long long)v[4], (long long)v[5], (long long)v[6],
      v[7] >= 0 && v[7] < 3 ? owners[v[7]] : "unknown", (long long)v[8], (unsigned long long)v[9],
      (unsigned long long)v[10], (unsigned long long)v[11], (unsigned long long)v[12], (unsigned long long)v[13],
      (unsigned long long)v[14], (unsigned long long)v[15]);
}

// Writes one record for both the trace and its window, so the two replies share a shape. It sends
// no separator; the caller puts the comma between records.
static void send_byte_record(const SioTraceEntry &e) {
  debug_server_send_fmt("{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%u,\"mc_post\":%u,\"dev_pre\":%u,"
                        "\"dev_post\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%u,\"irq_cd\":%u,"
                        "\"in_exc\":%u,\"ctr\":%u,\"sr\":\"0x%08X\",\"slot0\":%u,\"slot1\":%u}",
                        e.seq, e.tx, e.rx, e.card_state_before, e.card_state_after, e.device_before, e.device_after,
                        e.ctrl, e.func, e.aborted, e.countdown, e.in_exception, e.ram_7514, e.sr, e.park_slot0,
                        e.park_slot1);
}

void handle_sio_trace(int id, const char *line) {
  // The ring size is passed as the limit because the index arithmetic below holds only while n is
  // no larger than the ring.
  const long count = debug_count_arg(line, "count", 64, SIO_TRACE_ENTRIES);
  const SioTraceEntry *ring = nullptr;
  uint32_t head = 0;
  const uint32_t total = sio_get_trace(&ring, &head);
  // total also counts records since overwritten, so n is the smaller of total and the request. A
  // null ring gives n = 0, which leaves the list empty and keeps the loop from touching the
  // pointer.
  const uint32_t n = ring ? std::min<uint32_t>(total, (uint32_t)count) : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id, total, n);
  for (uint32_t i = 0; i < n; i++) {
    if (i) debug_server_send_line(",");
    // head is taken as the slot after the newest record, so this walks from the oldest of the n to
    // the newest. With head = 1 and n = 3 it reads the last two slots and then slot 0. The ring
    // size is added before n is subtracted so that the unsigned sum cannot drop below zero.
    send_byte_record(ring[(head + SIO_TRACE_ENTRIES - n + i) % SIO_TRACE_ENTRIES]);
  }
  debug_server_send_line("]}");
}

// Picks records by sequence number where handle_sio_trace takes the newest ones. The window is cut
// to what the ring still holds, so a seq long overwritten gives an empty list and not an error;
// the reply's oldest and total tell the client why.
void handle_sio_trace_window(int id, const char *line) {
  long seq = -1;
  if (!json_get_int(line, "seq", &seq) || seq < 0) return send_error(id, "missing seq");
  // Negative distances are raised to 0, so the window always reaches from at or before seq to at
  // or after it.
  const long before = std::max(json_int_or(line, "before", 8), 0L);
  const long after = std::max(json_int_or(line, "after", 16), 0L);
  const SioTraceEntry *ring = nullptr;
  uint32_t head = 0;
  const uint32_t total = sio_get_trace(&ring, &head);
  // Sequence numbers start at 0, so the newest is total - 1 and the ring holds the last
  // SIO_TRACE_ENTRIES of them. A total ten above the ring size makes 10 the oldest one left.
  const uint64_t oldest = total >= SIO_TRACE_ENTRIES ? total - SIO_TRACE_ENTRIES : 0;
  // A before larger than seq would give a negative start, so 0 is used. For seq 5 with before 8
  // and after 16, the window runs from 0 to 21, or to total - 1 if that comes first.
  const int64_t lo = std::max<int64_t>((int64_t)oldest, before > seq ? 0 : seq - before);
  // With nothing recorded total - 1 is -1, which is below lo, so the loop does not run. The signed
  // 64-bit type is what makes that comparison work.
  const int64_t hi = std::min<int64_t>(seq + after, (int64_t)total - 1);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%llu,\"seq\":%ld,\"entries\":[", id, total,
                        (unsigned long long)oldest, seq);
  int emitted = 0;
  for (int64_t i = lo; ring && i <= hi; i++) {
    // The record numbered i is looked up at slot i modulo the ring size, without using head.
    const SioTraceEntry &e = ring[(uint64_t)i % SIO_TRACE_ENTRIES];
    // A slot that holds a different sequence number than the one asked for is skipped, so a record
    // never appears under a wrong place in the window.
    if (e.seq != (uint32_t)i) continue;
    // The comma depends on the records sent and not on i, because skipped slots would otherwise
    // leave a leading or doubled comma.
    if (emitted++) debug_server_send_line(",");
    send_byte_record(e);
  }
  // The number of records sent is known only after the loop, so it follows the list.
  debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

// Source 1 is shown as card and 2 as pad. The src filter of the two callers compares the raw
// number, so clients pass 1 or 2 and not the name.
static void send_irq_record(const SioIrqEntry &e) {
  const char *src = e.source == 1 ? "card" : e.source == 2 ? "pad" : "unknown";
  debug_server_send_fmt("{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
                        "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
                        "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                        e.seq, src, e.slot, e.delay, e.byte_seq, e.card_state, e.device, e.ctrl, e.func, e.ram_7514,
                        e.istat_before, e.istat_after);
}

// The count limits how many of the newest records are looked at, and the source filter is applied
// to those afterwards. With count 64 and src 1, shown can be 64 while emitted is only the number
// of card records among them.
void handle_sio_irq_dump(int id, const char *line) {
  const long count = debug_count_arg(line, "count", 64, SIO_IRQ_ENTRIES);
  // The default of -1 turns the filter off; 0 is a real filter value and keeps only records with
  // source 0.
  const long src = json_int_or(line, "src", -1);
  const SioIrqEntry *ring = nullptr;
  uint32_t head = 0;
  const uint32_t total = sio_get_irq_ring(&ring, &head);
  const uint32_t n = ring ? std::min<uint32_t>(total, (uint32_t)count) : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%u,\"src_filter\":%ld,\"entries\":[", id,
                        total, n, src);
  uint32_t emitted = 0;
  for (uint32_t i = 0; i < n; i++) {
    // Same walk as in the byte trace, from the oldest of the n records up to the one just before
    // head.
    const SioIrqEntry &e = ring[(head + SIO_IRQ_ENTRIES - n + i) % SIO_IRQ_ENTRIES];
    if (src >= 0 && e.source != src) continue;
    if (emitted++) debug_server_send_line(",");
    send_irq_record(e);
  }
  debug_server_send_fmt("],\"emitted\":%u}", emitted);
}

// Matches on the byte_seq stored in a record, not on the record's own seq. That value gives no
// slot to jump to, so the whole ring is scanned; several records, or none, may fall in the window.
void handle_sio_irq_window(int id, const char *line) {
  long byte_seq = -1;
  if (!json_get_int(line, "byte_seq", &byte_seq) || byte_seq < 0) return send_error(id, "missing byte_seq");
  const long before = std::max(json_int_or(line, "before", 8), 0L);
  const long after = std::max(json_int_or(line, "after", 16), 0L);
  const long src = json_int_or(line, "src", -1);
  const SioIrqEntry *ring = nullptr;
  uint32_t head = 0;
  const uint32_t total = sio_get_irq_ring(&ring, &head);
  // total goes on counting past the ring's size, while available is the number of records that can
  // still be read.
  const uint32_t available = std::min<uint32_t>(total, SIO_IRQ_ENTRIES);
  // The bounds are unsigned 32-bit like the stored byte_seq. If before exceeds byte_seq, lo wraps
  // to a huge number, and the loop's test has to allow for that.
  const uint32_t lo = (uint32_t)(byte_seq - before), hi = (uint32_t)(byte_seq + after);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%ld,\"src_filter\":%ld,"
                        "\"entries\":[",
                        id, total, available, byte_seq, src);
  uint32_t emitted = 0;
  for (uint32_t i = 0; ring && i < available; i++) {
    const SioIrqEntry &e = ring[(head + SIO_IRQ_ENTRIES - available + i) % SIO_IRQ_ENTRIES];
    // The lower bound counts only while before is less than byte_seq. For byte_seq 5 and before 8,
    // lo wraps to 4294967293; without the first test every record up to that number would be
    // dropped, but with it those from 0 up to hi pass.
    if ((before < byte_seq && e.byte_seq < lo) || e.byte_seq > hi || (src >= 0 && e.source != src)) continue;
    if (emitted++) debug_server_send_line(",");
    send_irq_record(e);
  }
  debug_server_send_fmt("],\"emitted\":%u}", emitted);
}

// The commands whose recorders this build does not keep: their empty answers.
void handle_chain_trace(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}
// This and the next command forward to handle_chain_trace, so a change to that reply changes all
// three.
void handle_sio_pc_trace(int id, const char *line) { handle_chain_trace(id, line); }
void handle_sio_ctrl_reg_trace(int id, const char *line) { handle_chain_trace(id, line); }

// The argument is still checked and echoed, so a request without byte_seq fails with the same
// message as in handle_sio_irq_window.
void handle_sio_pc_window(int id, const char *line) {
  long byte_seq = -1;
  if (!json_get_int(line, "byte_seq", &byte_seq) || byte_seq < 0) return send_error(id, "missing byte_seq");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%ld,\"entries\":[],"
                        "\"emitted\":0}",
                        id, byte_seq);
}
void handle_sio_ctrl_reg_window(int id, const char *line) { handle_sio_pc_window(id, line); }
// There is nothing to clear, so the request simply succeeds.
void handle_sio_ctrl_reg_clear(int id, const char *) { send_ok(id); }

// ---- memory cards --------------------------------------------------------------------

static void send_slot_status(int slot) {
  // The starting values stand for an absent card, and memcard_debug_info gets pointers to all
  // four.
  const char *path = nullptr;
  uint8_t magic[2] = {0, 0};
  int present = 0, dirty = 0;
  memcard_debug_info(slot, &path, magic, &present, &dirty);
  char escaped[1024];
  PsxJsonWriter text(escaped, sizeof escaped);
  // The path is escaped because a quote or backslash in it would end or corrupt the JSON string.
  debug_add_escaped(text, path, 1023);
  // Bytes outside printable ASCII become a question mark, so 0x4D shows as M and 0x00 as "?". The
  // exact bytes remain readable in magic_hex.
  auto shown = [](uint8_t b) { return b >= 32 && b <= 126 ? (char)b : '?'; };
  char magic_text[3] = {shown(magic[0]), shown(magic[1]), 0};
  char magic_json[16];
  // The printable range still contains the quote and the backslash, so the two characters need
  // escaping as well.
  psx_json_escape(magic_json, sizeof magic_json, magic_text, false);
  // The comma is tied to the slot number and not to what was sent before, so slot 0 has to go
  // first.
  debug_server_send_fmt("%s\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s\","
                        "\"magic_hex\":\"%02X%02X\",\"flush_result\":%d}",
                        slot ? "," : "", slot, present ? "true" : "false", dirty ? "true" : "false", escaped,
                        magic_json, magic[0], magic[1], memcard_last_flush_result(slot));
}

void handle_mc_status(int id, const char *) {
  // The opening ends in a comma and relies on at least one slot object following it.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,", id);
  send_slot_status(0);
  send_slot_status(1);
  debug_server_send_line("}");
}

void handle_card_buffer_dump(int id, const char *line) {
  // 131072 is 128 * 1024 bytes, the size of a whole card image, and bounds both offset and len.
  constexpr long kImage = 131072;
  const long slot = json_int_or(line, "slot", 0);
  if (slot != 0 && slot != 1) return send_error(id, "bad slot");
  const long offset = json_int_or(line, "offset", 0);
  if (offset < 0 || offset > kImage) return send_error(id, "bad offset");
  long len = json_int_or(line, "len", 256);
  if (len <= 0) return send_error(id, "bad len");
  // Cuts the length to what lies behind the offset: offset 131000 with len 256 leaves 72. An
  // offset equal to the image size passes the check above but leaves 0, which ends in the read
  // error below.
  len = std::min(std::min(len, kImage), kImage - offset);
  std::vector<uint8_t> bytes;
  try {
    // At least one byte is allocated even when len is 0. Running out of memory is caught here and
    // turned into an error reply.
    bytes.resize((size_t)std::max(len, 1L));
  } catch (const std::bad_alloc &) {
    return send_error(id, "alloc failed");
  }
  // A zero length skips the read, so an empty range, an absent card and a failed read all arrive
  // as copied = 0 and share one answer.
  const uint32_t copied = len > 0 ? memcard_debug_read_buffer((int)slot, (uint32_t)offset, (uint32_t)len, bytes.data()) : 0;
  if (copied == 0) return send_error(id, "slot empty or read failed");
  // Two hex digits per byte plus 256 for the fields around them; a full image needs 262400
  // characters.
  DebugReplyText t((size_t)copied * 2 + 256);
  if (!t.ok()) return send_error(id, "alloc failed");
  t.w.add("{\"id\":%d,\"ok\":true,\"slot\":%ld,\"offset\":%ld,\"len\":%u,\"hex\":\"", id, slot, offset, copied);
  t.w.add_hex_bytes(bytes.data(), copied);
  t.w.add("\"}");
  t.send();
}

static const char *txn_end_name(uint8_t reason) {
  // The order is that of the stored reason codes, 0 to 6; a larger code gives "unknown".
  static const char *const names[] = {"open",       "success",       "abort_reselect", "abort_reset",
                                      "abort_slot", "abort_bad_cmd", "abort_other"};
  return reason < 7 ? names[reason] : "unknown";
}

// One transaction object, in pieces.
static void send_card_txn(const SioCardTxn &t, bool live) {
  // A live transaction is always reported as "open", whatever its end_reason holds. The cast keeps
  // sector to its low 16 bits so that it prints as four digits.
  debug_server_send_fmt("{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
                        "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
                        "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
                        t.seq, t.slot, t.cmd, (uint16_t)t.sector, t.bytes, t.acked, t.start_byte_seq, t.last_byte_seq,
                        t.func_start, t.func_end, txn_end_name(live ? 0 : t.end_reason), t.end_state,
                        live ? "true" : "false");
  // The bytes field above gives the full count, while the two lists stop at 256 entries.
  const uint32_t n = std::min<uint32_t>(t.bytes, 256);
  // The first pass sends the tx list and opens rx; the second sends rx and closes the object. The
  // two must run in this order.
  for (int half = 0; half < 2; half++) {
    const uint8_t *bytes = half ? t.answered : t.sent;
    std::string list;
    // An element takes six characters with its quotes plus a comma, hence seven per byte, and the
    // extra eight hold the closing text.
    list.reserve(n * 7 + 8);
    char piece[8];
    for (uint32_t i = 0; i < n; i++) {
      std::snprintf(piece, sizeof piece, "%s\"0x%02X\"", i ? "," : "", bytes[i]);
      list += piece;
    }
    list += half ? "]}" : "],\"rx\":[";
    debug_server_send_line(list.c_str());
  }
}

// Closed transactions come first, oldest to newest, and the open one last. The slot filter works
// on the newest count records, so fewer may be sent. The open one is not part of count, so emitted
// can exceed it by one.
void handle_card_txn_dump(int id, const char *line) {
  const long count = debug_count_arg(line, "count", 16, SIO_TXN_ENTRIES);
  const long slot = json_int_or(line, "slot", -1);
  const SioCardTxn *ring = nullptr;
  uint32_t head = 0;
  int open = 0;
  const uint32_t closed = sio_get_card_txns(&ring, &head, &open);
  const uint32_t n = ring ? std::min<uint32_t>(closed, (uint32_t)count) : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%ld,\"count\":%u,"
                        "\"entries\":[",
                        id, closed, open ? "true" : "false", slot, n);
  uint32_t emitted = 0;
  for (uint32_t i = 0; i < n; i++) {
    const SioCardTxn &t = ring[(head + SIO_TXN_ENTRIES - n + i) % SIO_TXN_ENTRIES];
    if (slot >= 0 && t.slot != slot) continue;
    if (emitted++) debug_server_send_line(",");
    send_card_txn(t, false);
  }
  // The live record is asked for only while one is open, and the pointer is checked again before
  // use.
  const SioCardTxn *live = open ? sio_get_card_txn_live() : nullptr;
  if (live && (slot < 0 || live->slot == slot)) {
    if (emitted++) debug_server_send_line(",");
    send_card_txn(*live, true);
  }
  debug_server_send_fmt("],\"emitted\":%u}", emitted);
}

void handle_card_read_summary(int id, const char *) {
  const CardReadSummary *records = nullptr;
  const uint32_t n = card_read_summary_get(&records);
  DebugReplyText t(16384);
  t.w.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%u,\"entries\":[", id, n, kCardReadSummaryMax);
  // Stops while more than 512 of the 16384 characters are left, to keep room for one more entry
  // and the closing brackets. count still gives the number held, so it can exceed the entries
  // listed.
  for (uint32_t i = 0; records && i < n && t.len() <= 15871; i++) {
    const CardReadSummary &r = records[i];
    t.w.add("%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
            "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
            "\"data_peek\":\"",
            i ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.slot, r.command, r.sector,
            r.checksum, r.data_index, r.func, r.store_pc, r.destination);
    // Sixteen data bytes go out as 32 digits without separators.
    for (int b = 0; b < 16; b++) t.w.add("%02X", r.data[b]);
    t.w.add("\"}");
  }
  t.w.add("]}");
  t.send();
}

void handle_card_read_summary_reset(int id, const char *) {
  card_read_summary_reset();
  send_ok(id);
}

void handle_card_data_writes(int id, const char *line) {
  const long count = debug_count_arg(line, "count", 256, kCardDataWriteRingSize);
  const CardDataWrite *ring = nullptr;
  uint64_t total = 0;
  int head = 0;
  const uint32_t avail = card_data_writes_get(&ring, &total, &head);
  const uint32_t n = ring ? std::min<uint32_t>((uint32_t)count, avail) : 0;
  DebugReplyText t(65536);
  t.w.add("{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%u,\"entries\":[", id,
          (unsigned long long)total, avail, n);
  // The same 512-character reserve, here against 65536. Entries run oldest first, so a reply that
  // reaches the limit ends before the newest ones.
  for (uint32_t i = 0; i < n && t.len() < 65024; i++) {
    // head is a signed int here and is cast first, so the sum and the modulo stay unsigned.
    const CardDataWrite &r = ring[((uint32_t)head + kCardDataWriteRingSize - n + i) % kCardDataWriteRingSize];
    t.w.add("%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
            "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
            i ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.address, r.value, r.size, r.state,
            r.data_index, r.slot, r.store_pc, r.func);
  }
  t.w.add("]}");
  t.send();
}

void handle_card_data_writes_reset(int id, const char *) {
  card_data_writes_reset();
  send_ok(id);
}

void handle_card_handoff(int id, const char *line) {
  // Read without a limit, so zero or a negative count can come through. Then n is not above 0: the
  // reply shows 0 and the loop does not run.
  const long count = json_int_or(line, "count", 64);
  uint32_t head = 0;
  uint64_t total = 0;
  const SioCardHandoff *ring = sio_get_card_handoff(&head, &total);
  const uint32_t cap = sio_card_handoff_cap();
  // The test of cap also protects the modulo in the loop, since a capacity of 0 makes n = 0 and
  // the division is never reached.
  const long n = ring && cap ? std::min<long>(count, (long)std::min<uint64_t>(total, cap)) : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu,\"count\":%ld,\"entries\":[", id,
                        sio_card_handoff_armed(), (unsigned long long)total, n > 0 ? n : 0);
  // Codes start at 1, so entry 0 is only a filler, and codes above 5 show as "?".
  static const char *const kinds[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
  for (long i = 0; i < n; i++) {
    // With cap 8, head 2 and n 4 the slots read are 6, 7, 0 and 1, oldest first.
    const SioCardHandoff &r = ring[(cap + head - (uint32_t)n + (uint32_t)i) % cap];
    if (i) debug_server_send_line(",");
    debug_server_send_fmt("{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\","
                          "\"func\":\"0x%08X\",\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
                          r.kind >= 1 && r.kind <= 5 ? kinds[r.kind] : "?", r.byte, r.imask, r.store_pc, r.func,
                          r.ctrl, r.stat, r.card_state, (unsigned long long)r.cycle);
  }
  debug_server_send_line("]}");
}

void handle_card_trace_dump(int id, const char *line) {
  // The count is only echoed back, cut to 65536 at most; the list is empty whatever it says.
  const long count = std::min(json_int_or(line, "count", 200), 65536L);
  char bound[64];
  // Only the presence of either bound matters. Its text is never used, which is why both lookups
  // can share one buffer.
  const bool filtered = json_get_str(line, "addr_lo", bound, sizeof bound) || json_get_str(line, "addr_hi", bound, sizeof bound);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%ld,\"filtered\":%d,\"entries\":[]}", id, count,
                        filtered ? 1 : 0);
}
