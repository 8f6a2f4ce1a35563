// The CD-ROM and load-acceleration commands: the drive's registers and read state, the
// last delivered sector, its sector, command and register/event rings, read bursts and
// timing statistics; and three live load-speed settings (the drive's instant-read rate,
// the frontend's load acceleration and its audio sink) a client may change while the game
// runs. The frontend's two switches are reached through the hooks it registers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/audio/host_audio.h"
#include "runtime/core/dispatch_ledger.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/reply_text.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/cdrom_debug.h"

// Answers debug requests about the drive: a command reads its arguments from the JSON line, asks
// the drive's debug functions for data and replies with the request's id. The sector, command and
// trace dumps share one pattern: fetch the ring and its running total, work out the oldest record
// still held, walk by sequence number and skip slots whose own number differs. Sector and command
// dumps go newest first, the trace dump oldest first. The two turbo commands work through
// s_load_speed, and answer "unavailable" while the hook they need is unset.
static DebugLoadSpeedHooks s_load_speed;

// Copies the struct, so the caller's copy may go away, but the variables and functions it points
// to must outlive the registration because the turbo commands use them on later requests. Null
// empties the set again.
void handle_cdrom_set_load_speed_hooks(const DebugLoadSpeedHooks *hooks) {
  s_load_speed = hooks ? *hooks : DebugLoadSpeedHooks{};
}

// All values come from one snapshot taken before formatting. The arguments are matched to the
// format by position alone, so a new member needs its value at the same place in the list; 64-bit
// counters are cast to fit %llu. read_hold_events and int1_pended both print held_data_ready.
void handle_cdrom_state(int id, const char *) {
  CdromDebugSnapshot s;
  cdrom_debug_snapshot(&s);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%u,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
      "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%u,\"response_read\":%u,"
      "\"response_count\":%u,\"sector_available\":%u,\"sector_read_pos\":%u,\"sector_size\":%u,\"reading\":%u,"
      "\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\",\"read_delay\":%u,\"read_hold_cycles\":%u,"
      "\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,\"int1_pending_now\":%u,"
      "\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,"
      "\"ring_dropped\":%llu,\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],"
      "\"pending\":{\"cmd\":\"0x%02X\",\"active\":%u,\"delay\":%u,\"phase\":%u},"
      "\"last_sector\":{\"lba\":%u,\"size\":%u,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
      "\"i_stat\":\"0x%08X\"}",
      id, (unsigned long long)s.trace_seq, s.disc_present, s.index_reg, s.status, s.request_reg, s.irq_enable,
      s.irq_flag, s.mode_reg, s.param_count, s.response_read, s.response_count, s.data_fifo_nonempty,
      s.data_fifo_pos, s.data_fifo_size, s.reading, s.read_minute, s.read_second, s.read_sector, s.read_cmd,
      s.read_delay, s.irq_delay_cycles, (unsigned long long)s.held_data_ready, (unsigned long long)s.held_data_ready,
      (unsigned long long)s.lost_data_ready, s.held_data_ready_flag, (unsigned long long)s.consumer_hold_waits,
      (unsigned long long)s.consumer_hold_cycles, (unsigned long long)s.fifo_starvations,
      (unsigned long long)s.ring_overwrites, s.filter_file, s.filter_channel, s.mute, s.seek_minute, s.seek_second,
      s.seek_sector, s.pending_cmd, s.pending_active, s.pending_second_cycles, s.pending_second, s.last_lba,
      s.last_size, s.last_frame, s.last_mode, s.raw_available, s.istat);
}

void handle_cdrom_sector_dump(int id, const char *line) {
  long offset = json_int_or(line, "offset", 0);
  if (offset < 0) offset = 0;
  // Keeps the request between one byte and 2340: a len of 0 becomes 1 and 5000 becomes 2340.
  const long len = std::clamp(json_int_or(line, "len", 128), 1L, 2340L);
  std::vector<uint8_t> bytes;
  try {
    bytes.resize((size_t)len);
  } catch (const std::bad_alloc &) {
    return send_error(id, "oom");
  }
  CdromLastSectorInfo info{};
  // An offset beyond 32 bits copies nothing, since the cast would wrap it: 0x100000010 would read
  // from 0x10. In that case info keeps its zeros, so the reply shows an empty sector and a len of
  // 0.
  const uint32_t copied = offset > 0xFFFFFFFFL ? 0 : cdrom_debug_copy_last_sector((uint32_t)offset, (uint32_t)len,
                                                                                   bytes.data(), &info);
  // Two hex digits for each copied byte plus 512 for the members around them; a full 2340-byte
  // copy reserves 5192.
  DebugReplyText t((size_t)copied * 2 + 512);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},"
          "\"last\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
          "\"offset\":%ld,\"len\":%u,\"hex\":\"",
          id, info.fifo_size > 0 && info.fifo_pos < info.fifo_size ? 1 : 0, info.fifo_pos, info.fifo_size,
          info.last_lba, info.last_size, info.last_frame, info.last_mode, info.raw_available, offset, copied);
  t.w.add_hex_bytes(bytes.data(), copied);
  t.w.add("\"}");
  t.send();
}

// Both bounds of a frame filter, each ignored while negative.
static bool frame_outside(uint32_t frame, long lo, long hi) {
  // Both ends belong to the range: with lo 10 and hi 20, frames 10 and 20 pass while 9 and 21 are
  // outside. The sign test comes before each cast, as a negative bound would turn into a huge
  // unsigned number.
  return (lo >= 0 && frame < (uint64_t)lo) || (hi >= 0 && frame > (uint64_t)hi);
}

void handle_cdrom_sector_history(int id, const char *line) {
  const long count = debug_count_arg(line, "count", 64, CDROM_SECTOR_RECORDS);
  uint32_t lba = 0;
  // An lba of 0x80000000 or more switches the filter off instead of matching nothing, so the reply
  // then holds sectors of any address. Records store a signed lba, so the filter can't select a
  // negative one.
  const bool filter = json_get_hex(line, "lba", &lba) && lba < 0x80000000u;
  const CdromSectorRecord *ring = nullptr;
  const uint64_t total = cdrom_debug_get_sector_history(&ring);
  const uint64_t oldest = debug_ring_span(total, CDROM_SECTOR_RECORDS, 0).oldest;
  // Budget of 760 bytes per record plus 256 for the head. The loop stops once fewer than 760 bytes
  // are left, so a record that gains members or captured bytes needs a larger figure here and in
  // the loop test.
  const size_t size = (size_t)count * 760 + 256;
  DebugReplyText t(size);
  if (!t.ok()) return send_error(id, "oom");
  debug_ring_head(t.w, id, total, oldest);
  long emitted = 0;
  // The decrement follows the comparison, so the body sees total - 1 down to oldest: a total of
  // 100 with oldest 36 visits 99 to 36. An empty ring with both at 0 fails the comparison and
  // never reaches the body. A null ring ends the loop before anything is read.
  for (uint64_t seq = total; ring && seq-- > oldest && emitted < count && t.len() <= size - 760;) {
    const CdromSectorRecord &r = ring[seq % CDROM_SECTOR_RECORDS];
    // A slot whose number differs doesn't hold the record being looked for. Skipped records don't
    // count as emitted, so a filtered request keeps searching back until it has count matches or
    // reaches the oldest.
    if (r.seq != seq || (filter && (uint32_t)r.lba != lba)) continue;
    // The record's own captured length is capped at CDROM_SECTOR_CAPTURE before it bounds the read
    // of data; bytes_len reports this capped figure.
    const uint32_t kept = std::min<uint32_t>(r.captured, CDROM_SECTOR_CAPTURE);
    t.w.add("%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
            "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
            "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
            "\"bytes_len\":%u,\"hex\":\"",
            emitted ? "," : "", (unsigned long long)r.seq, r.lba, r.size, r.frame, r.mode, r.raw_available,
            r.raw_mode, r.xa_file, r.xa_channel, r.xa_submode, r.xa_coding, r.delivered, r.xa_decoded,
            r.realtime_audio, kept);
    t.w.add_hex_bytes(r.data, kept);
    t.w.add("\"}");
    emitted++;
  }
  t.w.add("],\"emitted\":%ld}", emitted);
  t.send();
}

void handle_cdrom_sector_history_clear(int id, const char *) {
  cdrom_debug_clear_sector_history();
  send_ok(id);
}

static const char *command_kind(uint8_t kind) {
  return kind == 'C' ? "exec" : kind == 'Q' ? "queued" : "unknown";
}

// Writes a JSON array of hex strings, such as ["0x01","0x02"], and stops at 16 values whatever n
// says. A param_count of 20 is still reported as 20 beside a list of 16.
static void add_bytes(PsxJsonWriter &w, const uint8_t *bytes, uint32_t n) {
  w.add("[");
  for (uint32_t i = 0; i < n && i < 16; i++) w.add("%s\"0x%02X\"", i ? "," : "", bytes[i]);
  w.add("]");
}

void handle_cdrom_command_history(int id, const char *line) {
  const long count = debug_count_arg(line, "count", 128, CDROM_COMMAND_RECORDS);
  const long frame_lo = json_int_or(line, "frame_lo", -1), frame_hi = json_int_or(line, "frame_hi", -1);
  const CdromCommandRecord *ring = nullptr;
  const uint64_t total = cdrom_debug_get_command_history(&ring);
  const uint64_t oldest = debug_ring_span(total, CDROM_COMMAND_RECORDS, 0).oldest;
  const size_t size = (size_t)count * 800 + 256;
  DebugReplyText t(size);
  if (!t.ok()) return send_error(id, "oom");
  debug_ring_head(t.w, id, total, oldest);
  long emitted = 0;
  // Same backward walk as the sector history, with 800 bytes kept free per record. The frame
  // bounds are tested on each record, so count limits the matches and not the records looked at.
  for (uint64_t seq = total; ring && seq-- > oldest && emitted < count && t.len() <= size - 800;) {
    const CdromCommandRecord &r = ring[seq % CDROM_COMMAND_RECORDS];
    if (r.seq != seq || frame_outside(r.frame, frame_lo, frame_hi)) continue;
    t.w.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,"
            "\"params\":",
            emitted ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.frame, command_kind(r.kind),
            r.cmd, r.param_count);
    if (t.len() < size - 96) add_bytes(t.w, r.params, r.param_count);
    else t.w.add("[]");
    t.w.add(",\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
            "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\","
            "\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,"
            "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":",
            r.status, r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg, r.seek_minute, r.seek_second,
            r.seek_sector, r.read_minute, r.read_second, r.read_sector, r.read_cmd, r.reading, r.pending_cmd,
            r.pending_active, r.queued_cmd, r.queued_valid, r.func, r.store_pc, r.istat);
    if (t.len() < size - 16) add_bytes(t.w, r.response, r.response_count);
    else t.w.add("[]");
    t.w.add("}");
    emitted++;
  }
  t.w.add("],\"emitted\":%ld}", emitted);
  t.send();
}

void handle_cdrom_command_history_clear(int id, const char *) {
  cdrom_debug_clear_command_history();
  send_ok(id);
}

// Case matters: 'D' is a DMA record and 'd' a CD audio sector, and the same holds for A/a, F/f and
// S/s. A letter without a case here is still dumped, as "unknown".
static const char *trace_kind(uint8_t kind) {
  switch (kind) {
    case 'A': return "xa_audio";
    case 'C': return "cmd";
    case 'D': return "dma";
    case 'F': return "fire_irq";
    case 'I': return "set_irq";
    case 'N': return "init";
    case 'O': return "overwrite";
    case 'P': return "int1_lost";
    case 'R': return "read";
    case 'S': return "sector";
    case 'W': return "write";
    case 'X': return "xa_unsupported";
    case 'a': return "xa_skip";
    case 'd': return "cdda_sector";
    case 'f': return "irq_masked";
    case 's': return "sector_skip";
    default: return "unknown";
  }
}

void handle_cdrom_trace_dump(int id, const char *line) {
  const long count = debug_count_arg(line, "count", 256, CDROM_TRACE_RECORDS);
  const long frame_lo = json_int_or(line, "frame_lo", -1), frame_hi = json_int_or(line, "frame_hi", -1);
  const CdromTraceRecord *ring = nullptr;
  const uint64_t total = cdrom_debug_get_trace(&ring);
  // Here the span also gets count and returns where to start. The loop below has no test on
  // emitted, so this start is what limits the records, and the frame filter only thins out that
  // window: older matches are not searched for, unlike in the command history.
  const auto [oldest, start] = debug_ring_span(total, CDROM_TRACE_RECORDS, (uint64_t)count);
  // stop lies 640 bytes, one record's budget, below size: for 256 records size is 164096 and stop
  // 163456. count must be at least 1, because the subtraction is unsigned and would wrap at 0.
  const size_t size = (size_t)count * 640 + 256, stop = (size_t)count * 640 - 384;
  DebugReplyText t(size);
  if (!t.ok()) return send_error(id, "oom");
  debug_ring_head(t.w, id, total, oldest);
  long emitted = 0;
  for (uint64_t seq = start; ring && seq < total && t.len() <= stop; seq++) {
    const CdromTraceRecord &r = ring[seq % CDROM_TRACE_RECORDS];
    if (r.seq != seq || frame_outside(r.frame, frame_lo, frame_hi)) continue;
    t.w.add("%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
            "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\","
            "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
            "\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,"
            "\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
            "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
            emitted ? "," : "", (unsigned long long)r.seq, trace_kind(r.kind), (uint32_t)r.value, (uint32_t)r.val,
            r.width, r.func, r.store_pc, r.frame, r.istat, r.index_reg, r.status, r.request_reg, r.irq_enable,
            r.irq_flag, r.mode_reg, r.param_count, r.response_read, r.response_count, r.fifo_nonempty, r.fifo_pos,
            r.fifo_size, r.pending_cmd, r.pending_active, r.pending_second_cycles, r.reading, r.read_cmd,
            r.read_delay);
    emitted++;
  }
  t.w.add("],\"emitted\":%ld}", emitted);
  t.send();
}

void handle_cdrom_trace_clear(int id, const char *) {
  cdrom_debug_clear_trace();
  send_ok(id);
}

void handle_cdrom_instant_rate(int id, const char *line) {
  long n = 0;
  // A missing, zero or negative n changes nothing and makes the command a query. The cap of 4096
  // is applied before the value is narrowed to int, and the reply reads the rate back from the
  // drive.
  if (json_get_int(line, "n", &n) && n > 0) cdrom_set_instant_rate((int)std::min(n, 4096L));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}", id, cdrom_get_instant_rate());
}

void handle_cd_overwrite(int id, const char *) {
  // Nothing records interrupt overwrites: the counters keep their request form at zero.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
                        "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}",
                        id);
}

void handle_cdrom_bursts(int id, const char *line) {
  const long count = debug_count_arg(line, "count", 32, CDROM_BURST_RECORDS);
  // Sized for the whole burst ring, which is also the limit given for count, so the copy can't
  // outgrow it.
  CdromReadBurst bursts[CDROM_BURST_RECORDS];
  const uint32_t n = cdrom_get_bursts(bursts, (uint32_t)count);
  // This reply goes out in pieces: the head, one send per burst and the closing brackets. No other
  // reply, not even an error, may be sent in between or the JSON breaks.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                        (unsigned long long)cdrom_get_burst_total(), cdrom_get_instant_rate());
  for (uint32_t i = 0; i < n; i++) {
    const CdromReadBurst &b = bursts[i];
    // The frame count includes both ends: a burst from frame 10 to frame 12 counts 3.
    debug_server_send_fmt("%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,"
                          "\"rate\":%u,\"divisor\":%d}",
                          i ? "," : "", b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
                          (unsigned long long)(b.last_tick - b.first_tick), b.sectors, b.rate, b.divisor);
  }
  debug_server_send_line("]}");
}

void handle_cdrom_timing(int id, const char *line) {
  // The reset runs before the statistics are read, so the reply shows the state after it. Only the
  // value 1 resets.
  if (json_int_or(line, "reset", 0) == 1) cdrom_timing_reset();
  char members[4096];
  cdrom_timing_stats_json(members, sizeof members);
  // The fragment must come without a leading comma, as one is added here when it isn't empty. With
  // no members and id 7 the reply is {"id":7,"ok":true}.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
}

void handle_turbo_loads(int id, const char *line) {
  if (!s_load_speed.turbo_loads_enabled) return send_unavailable(id, "turbo_loads", "the frontend offers no load acceleration");
  long n = -1;
  // Writes straight into the frontend's variable, and only for 0 or 1; another value or none
  // leaves it alone. The reply reads the same variable afterwards, so it shows the setting in
  // force. The frame counter is an optional hook and prints as 0 without it.
  if (json_get_int(line, "n", &n) && (n == 0 || n == 1)) *s_load_speed.turbo_loads_enabled = (int32_t)n;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,"
                        "\"turbo_frames\":%llu}",
                        id, *s_load_speed.turbo_loads_enabled, cdrom_load_in_progress(), fntrace_is_game_started(),
                        (unsigned long long)(s_load_speed.turbo_loads_frames ? *s_load_speed.turbo_loads_frames : 0));
}

void handle_turbo_audio_sink(int id, const char *line) {
  if (!s_load_speed.turbo_audio_sink_enabled)
    return send_unavailable(id, "turbo_audio_sink", "the frontend offers no load acceleration");
  long n = -1;
  if (json_get_int(line, "n", &n) && (n == 0 || n == 1)) *s_load_speed.turbo_audio_sink_enabled = (int32_t)n;
  HostAudioStats audio{};
  host_audio_stats(&audio);
  // enabled is the setting and active what the frontend's callback says at this moment; without
  // that callback active is 0.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}", id,
                        *s_load_speed.turbo_audio_sink_enabled,
                        s_load_speed.turbo_audio_sink_active ? s_load_speed.turbo_audio_sink_active() : 0,
                        (unsigned long long)audio.sink_frames);
}
