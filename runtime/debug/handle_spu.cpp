// The sound processor and audio commands: the SPU's global registers, mixer counters and
// 24 guest voices, raw sound RAM, the SPU event ring, the audio trace's taps and events,
// and the host output's statistics. They only read, except spu_events_reset; audio_wav
// keeps its request form, but the audio trace keeps no samples to write.
#include <algorithm>
#include <memory>
#include <new>

#include "runtime/audio/audio_trace.h"
#include "runtime/audio/host_audio.h"
#include "runtime/audio/spu.h"
#include "runtime/audio/spu_diag.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/reply_text.h"

// Shared by the commands here that check their buffers, so a failed allocation gives the client a
// reply with "err":"alloc" instead of silence.
static void send_alloc_error(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"alloc\"}", id); }

void handle_spu_status(int id, const char *) {
  // The reply merges two snapshots: d supplies the control word, volumes, active mask and frame
  // counters, and g the other voice masks, interrupt, reverb, capture, noise and sweep state. They
  // are taken by separate calls, one after the other.
  SpuGlobalState g;
  spu_get_global_state(&g);
  SpuDebugInfo d;
  spu_debug_info(&d);
  // kMask keeps 24 bits, one per voice, and kAddr keeps 20 bits, so the values fit the six and
  // five hex digits of their fields.
  constexpr uint32_t kMask = 0xFFFFFF, kAddr = 0xFFFFF;
  // The CD volumes are cast to int16_t so that they print as signed numbers: 0xFFFF appears as -1
  // and not as 65535.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,"
      "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,"
      "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
      "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,"
      "\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
      "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\","
      "\"sweep_main\":%u}",
      id, d.control, d.active_mask & kMask, d.main_vol_l, d.main_vol_r, (int16_t)d.cd_vol_l, (int16_t)d.cd_vol_r,
      d.key_on_count, (unsigned long long)d.render_frames, (unsigned long long)d.nonzero_frames, d.last_peak, d.peak,
      d.cd_frames_held, (unsigned long long)d.cd_push_frames, (unsigned long long)d.cd_overflow_frames,
      (unsigned long long)d.cd_underflow_frames, g.pmod_enable & kMask, g.noise_enable & kMask,
      g.reverb_enable & kMask, g.endx_latch & kMask, g.irq_flag, g.irq_address & kAddr, g.reverb_on,
      g.reverb_base & kAddr, g.reverb_position & kAddr, g.capture_position & 0xFFF, g.noise_value,
      g.sweep_left_mask & kMask, g.sweep_right_mask & kMask, g.main_sweep);
}

void handle_spu_voices(int id, const char *) {
  SpuGlobalState g;
  spu_get_global_state(&g);
  // For 24 voices this allows about 680 characters each, the opening included. Longer voice
  // records need a larger buffer.
  DebugReplyText t(16384);
  if (!t.ok()) return send_alloc_error(id);
  constexpr uint32_t kMask = 0xFFFFFF, kAddr = 0xFFFFF;
  t.w.add("{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
          "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
          "\"active_mask\":\"0x%06X\",\"voices\":[",
          id, g.control, g.main_vol_l, g.main_vol_r, g.kon_latch & kMask, g.koff_latch & kMask, g.pmod_enable & kMask,
          g.noise_enable & kMask, g.reverb_enable & kMask, g.endx_latch & kMask, g.active_mask & kMask);
  for (int v = 0; v < 24; v++) {
    SpuVoiceState s;
    spu_get_voice_state(v, &s);
    // start and repeat are in units of 8 bytes and are scaled to byte addresses, so 0x0200 prints
    // as 0x01000; cur_addr and loop_addr are printed unscaled. The envelope level is cast to 16
    // bits so that a negative value would not fill eight digits.
    t.w.add("%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\","
            "\"start\":\"0x%05X\",\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
            "\"cur_addr\":\"0x%05X\",\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%u,"
            "\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%u,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
            v ? "," : "", v, s.active, s.vol_l, s.vol_r, s.pitch, ((uint32_t)s.start * 8) & kAddr,
            ((uint32_t)s.repeat * 8) & kAddr, s.adsr_lo, s.adsr_hi, s.cur_addr & kAddr, s.loop_addr & kAddr,
            s.block_flags, s.sample_index, s.pitch_counter, (uint16_t)s.env_level, s.env_phase, s.cur_vol_l,
            s.cur_vol_r);
  }
  t.w.add("]}");
  t.send();
}

void handle_spu_ram(int id, const char *line) {
  // The address stays 0 when the request names none, so a bare command shows the start of sound
  // RAM.
  uint32_t addr = 0;
  long value = 0;
  if (json_get_int(line, "addr", &value)) addr = (uint32_t)value;
  long len = json_int_or(line, "len", 16);
  // Keeps the length within 1 to 4096, the size of the buffer below: 0 and negative values become
  // 1, and 5000 becomes 4096.
  len = len < 2 ? 1 : std::min(len, 4096L);
  uint8_t bytes[4096];
  // 0x7FFFF is the last byte of the 512 KiB sound RAM. A higher address reads nothing and answers
  // with len 0 and empty hex, not an error. A negative addr lands here too, since -1 has become
  // 0xFFFFFFFF.
  const uint32_t copied = addr > 0x7FFFF ? 0 : spu_ram_peek(addr, bytes, (uint32_t)len);
  char hex[2 * 4096 + 1];
  // The size of 3 covers two digits and a terminator, which the next byte's digits overwrite.
  for (uint32_t i = 0; i < copied; i++) std::snprintf(hex + 2 * i, 3, "%02X", bytes[i]);
  // Needed when nothing was copied: the loop then writes no terminator and hex would be
  // uninitialised.
  hex[2 * copied] = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"%s\"}", id, addr, copied, hex);
}

static const char *spu_event_kind(uint8_t kind) {
  // Entry 0 fills the unused code, so kinds 1 to 5 index directly and others show as "?".
  static const char *const names[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
  return kind >= 1 && kind <= 5 ? names[kind] : "?";
}

void handle_spu_events(int id, const char *line) {
  const long count = debug_count_arg(line, "count", 256, 4096);
  // The nothrow form returns null when memory runs out, which lets the next line answer the
  // client; plain new would throw.
  std::unique_ptr<SpuEvent[]> events(new (std::nothrow) SpuEvent[(size_t)count]);
  if (!events) return send_alloc_error(id);
  const uint32_t n = spu_event_get(events.get(), (uint32_t)count);
  // Sized from the events actually returned, at 256 characters each; 4096 events need 1048832. A
  // change that lengthens the record must keep it within that share.
  DebugReplyText t((size_t)n * 256 + 256);
  if (!t.ok()) return send_alloc_error(id);
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, (unsigned long long)spu_event_total(), n);
  for (uint32_t i = 0; i < n; i++) {
    const SpuEvent &e = events[i];
    t.w.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%u,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
            "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
            i ? "," : "", (unsigned long long)e.seq, e.frame, spu_event_kind(e.kind), e.voice, e.pitch,
            e.address & 0xFFFFF, e.adsr_lo, e.adsr_hi, e.vol_l, e.vol_r);
  }
  t.w.add("]}");
  t.send();
}

void handle_spu_events_reset(int id, const char *) {
  // Clears the recorder behind handle_spu_events, so a client can start a fresh capture before the
  // action it wants to observe.
  spu_event_reset();
  send_ok(id);
}

void handle_audio_stats(int id, const char *) {
  // Two sources feed the reply: s gives the tap levels, pump counts and mutes, while out gives the
  // host device's state. Both have an underrun count, reported separately at the top level and
  // inside the out object.
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  HostAudioStats out;
  host_audio_stats(&out);
  DebugReplyText t(2048);
  t.w.add("{\"id\":%d,\"ok\":true,\"taps\":[", id);
  // The names go by the tap's index, which also selects the elements in s and the rate, so the
  // order must match the audio trace's own.
  static const char *const taps[3] = {"spu_out", "cd_in", "host"};
  for (int tap = 0; tap < 3; tap++)
    t.w.add("%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}",
            tap ? "," : "", taps[tap], (unsigned long long)s.frames[tap], (unsigned long long)s.nonzero_frames[tap],
            (unsigned long long)s.audible_frames[tap], s.peak[tap], audio_trace_tap_rate(tap));
  t.w.add("],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%u,\"queue_lowater\":%u,"
          "\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,",
          (unsigned long long)s.pump_calls, (unsigned long long)s.pump_skips, (unsigned long long)s.underruns,
          s.queue_high_water, s.queue_low_water, (unsigned long long)s.mutes, (unsigned long long)s.unmutes,
          (unsigned long long)audio_trace_events_total());
  // The underrun count follows the output mode: legacy output has its own counter, the other mode
  // uses the ring's. The fill level, overflow drops and correction are read from the ring in both
  // modes. The closing spu_out object comes from the SPU's output queue.
  t.w.add("\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,"
          "\"underruns\":%llu,\"overflow_drops\":%llu,\"correction\":%.5f},\"spu_out\":{\"queued\":%d,\"drops\":%llu}}",
          out.device != 0 ? 1 : 0, out.legacy ? "legacy-push" : "bridge-pull", out.host_rate, out.ring.last_fill_ms,
          out.target_ms,
          (unsigned long long)(out.legacy ? out.legacy_underruns : out.ring.underruns),
          (unsigned long long)out.ring.overflow_drops, out.ring.last_corr, spu_output_available(),
          (unsigned long long)spu_output_overflow_drops());
  t.send();
}

void handle_audio_wav(int id, const char *line) {
  char path[512];
  // The path is only checked for being present and not empty, which separates a malformed request
  // from the failure below. The cast to void allows the send and the return to share one statement
  // in a void function.
  if (!json_get_str(line, "path", path, sizeof path) || !path[0])
    return (void)debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"missing path\"}", id);
  // The taps keep level statistics only, never the samples: no tap can be written.
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}", id);
}

static const char *audio_event_kind(uint16_t kind) {
  // Kinds 1 to 10 index this table directly; 0 and anything above 10 give "?".
  static const char *const names[] = {"?",      "REG",     "RENDER", "SKIP",    "UNDERRUN", "MUTE",
                                      "UNMUTE", "CD_PUSH", "DMA",    "XA_ZERO", "SINK_DROP"};
  return kind >= 1 && kind <= 10 ? names[kind] : "?";
}

void handle_audio_events(int id, const char *line) {
  const long count = debug_count_arg(line, "count", 256, 8192);
  // Up to 8192 events are held on the heap, and a null result is answered instead of thrown.
  std::unique_ptr<AudioTraceEvent[]> events(new (std::nothrow) AudioTraceEvent[(size_t)count]);
  if (!events) return send_alloc_error(id);
  const uint32_t n = audio_trace_events_get(events.get(), (uint32_t)count);
  // 192 characters per returned event plus 256 for the frame, so 8192 events need 1573120.
  DebugReplyText t((size_t)n * 192 + 256);
  if (!t.ok()) return send_alloc_error(id);
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
          (unsigned long long)audio_trace_events_total(), n);
  for (uint32_t i = 0; i < n; i++) {
    const AudioTraceEvent &e = events[i];
    // a and b are printed as plain hex without padding, so their width varies with the value.
    t.w.add("%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}", i ? "," : "",
            (unsigned long long)e.seq, (unsigned long long)e.spu_frames, e.frame, audio_event_kind(e.kind), e.a, e.b);
  }
  t.w.add("]}");
  t.send();
}
