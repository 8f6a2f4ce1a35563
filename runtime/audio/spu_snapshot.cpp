// SPU snapshot images: the SPU state (registers, the 24 guest voices, latches, noise,
// reverb sequencing, main volume envelopes, the mod layer's 24 private voices when it is
// on, and the mix phase), 3,316 or 6,460 bytes, with the older 3,312- and 6,456-byte
// forms without the mix phase read too; and the CD-audio ring image. Sound RAM travels
// apart (spu_get_ram_ptr). Images are decoded into copies and checked whole before they
// become live.
#include <cstring>
#include <initializer_list>
#include <memory>

#include "runtime/audio/spu_state.h"
#include "runtime/core/timing.h"
#include "runtime/support/log.h"
#include "runtime/support/snap_io.h"

// Converts the live SPU state to and from byte images through a single field list, spu_snap_emit,
// which runs over a SnapCursor to write and a SnapReader to read, so both directions share one
// field order. An image carries no version mark: its size alone selects the layout. Loading
// decodes into separate structures, checks them and only then copies into g_spu, so a refused
// image leaves the live state as it was. The CD ring has its own pair of functions, storing a
// frame count followed by the queued frames.
static constexpr uint32_t kGuestBytes = 3316, kPrivateBytes = 6460;
static constexpr uint32_t kOldGuestBytes = 3312, kOldPrivateBytes = 6456;

// What the image holds beyond g_spu: the private voices' registers and modes (the mod
// layer's) and the mix phase.
struct SpuSnapExtras {
  uint16_t private_regs[SPU_GUEST_VOICES][8] = {};
  uint8_t private_modes[SPU_GUEST_VOICES] = {};
  // Stays 0 when an older image without this field is decoded, so that load resumes exactly on a
  // sample boundary.
  uint32_t mix_phase = 0;
};

// One voice record with its volume envelopes (114 bytes).
template <class Io, class V, class E>
static void spu_snap_voice(Io &io, V &v, E (&env)[2]) {
  io.field(v.active);
  io.field(v.cur_addr);
  io.field(v.loop_addr);
  io.field(v.bank);
  io.field(v.next_bank);
  // The image order differs from the array order, so replacing these two loops with one pass over
  // samples would change the format.
  for (int i = 3; i < 31; i++) io.field(v.samples[i]);  // the current block
  for (int i = 0; i < 3; i++) io.field(v.samples[i]);   // the previous block's tail
  io.field(v.sample_index);
  io.field(v.pitch_counter);
  io.field(v.hist1);
  io.field(v.hist2);
  io.field(v.block_flags);
  io.field(v.env_level);
  io.field(v.env_counter);
  io.field(v.env_phase);
  for (auto &e : env) {
    io.field(e.level);
    io.field(e.counter);
  }
}

// The whole image: `private_voices` with the 24 private blocks, `phase` with the mix phase.
template <class Io, class S, class X>
static void spu_snap_emit(Io &io, S &s, X &x, bool private_voices, bool phase) {
  // The order and width of these fields are the format, and the size constants depend on them: 512
  // register bytes, 24 x 114 for voices, 52 for the single fields and 12 for the main envelopes
  // make 3,312. Private voices add 24 x (16 + 1 + 114) = 3,144.
  io.array(s.regs);
  for (int r = 0; r < SPU_GUEST_VOICES; r++) spu_snap_voice(io, s.voices[r], s.voice_env[r]);
  io.field(s.transfer_addr);
  io.field(s.key_on_count);
  io.field(s.endx_latch);
  io.field(s.kon_latch);
  io.field(s.koff_latch);
  io.field(s.irq_flag);
  io.field(s.noise_lfsr);
  io.field(s.noise_timer);
  io.field(s.rev_cur);
  io.field(s.rev_phase);
  io.field(s.rev_in_hold_l);
  io.field(s.rev_in_hold_r);
  io.field(s.rev_out_l);
  io.field(s.rev_out_r);
  io.field(s.capture_pos);
  for (auto &e : s.main_env) {
    io.field(e.level);
    io.field(e.counter);
  }
  if (private_voices) {
    for (int p = 0; p < SPU_GUEST_VOICES; p++) {
      io.array(x.private_regs[p]);
      io.field(x.private_modes[p]);
      spu_snap_voice(io, s.voices[SPU_GUEST_VOICES + p], s.voice_env[SPU_GUEST_VOICES + p]);
    }
  }
  // Being last, the phase leaves each older form a plain prefix of the newer one, so one field
  // list reads both.
  if (phase) io.field(x.mix_phase);
}

// ---- Writing ----

uint32_t spu_snapshot_bytes() { return spu_mod_private_layer_on() ? kPrivateBytes : kGuestBytes; }

int spu_snapshot_len_ok(uint32_t size) {
  return size == kGuestBytes || size == kPrivateBytes || size == kOldGuestBytes || size == kOldPrivateBytes;
}

void spu_snapshot_write(uint8_t *buffer) {
  if (!buffer) return;
  // Comes before the first read, so that registers, voices and mix phase all describe the same
  // moment.
  spu_catch_up();
  // The buffer must hold what spu_snapshot_bytes() returns for this same layer setting; if the
  // layer came on in between, 6,460 bytes would go into room for 3,316.
  const bool private_voices = spu_mod_private_layer_on();
  auto x = std::make_unique<SpuSnapExtras>();
  if (private_voices)
    for (int p = 0; p < SPU_GUEST_VOICES; p++) {
      // Registers are looked up by voice record (24 + p), the mode below by private voice number
      // (p).
      std::memcpy(x->private_regs[p], spu_voice_regs(SPU_GUEST_VOICES + p), sizeof x->private_regs[p]);
      x->private_modes[p] = spu_mod_private_voice_mode(p);
    }
  x->mix_phase = spu_mix_phase();
  SnapCursor c(buffer, private_voices ? kPrivateBytes : kGuestBytes);
  spu_snap_emit(c, static_cast<const SpuState &>(g_spu), *x, private_voices, true);
}

// ---- Reading ----

// The SPU state without sound RAM: what the image replaces.
struct SpuImageState {
  // The arrays must keep the types and lengths of their SpuState namesakes, because loading copies
  // them with memcpy by the size of the g_spu member.
  uint16_t regs[256];
  SpuVoice voices[SPU_VOICE_RECORDS];
  SpuVolumeEnvelope voice_env[SPU_VOICE_RECORDS][2];
  SpuVolumeEnvelope main_env[2];
  uint32_t transfer_addr, endx_latch, kon_latch, koff_latch;
  uint8_t irq_flag;
  uint32_t key_on_count;
  uint16_t noise_lfsr;
  int32_t noise_timer;
  uint32_t capture_pos, rev_cur;
  uint8_t rev_phase;
  int32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;
};

// The envelope code steps a counter from 0 up to 0x8000, where it ticks and starts again;
// one outside that range would count for ever.
static bool env_counter_ok(int32_t counter) { return counter >= 0 && counter < 0x8000; }

static const char *voice_problem(const SpuVoice &v, const SpuVolumeEnvelope (&env)[2]) {
  // The unsigned cast turns negative values into large ones, so one comparison covers both ends;
  // the sample index check does the same.
  if ((uint32_t)v.active > 1) return "voice active flag other than 0 or 1";
  if (v.bank >= SPU_SAMPLE_BANKS || v.next_bank >= SPU_SAMPLE_BANKS) return "voice sample bank above 31";
  // 28 is valid and means a fetch comes first. The highest index played, 27, reads
  // samples[27..30], the end of the array.
  if ((uint32_t)v.sample_index > 28) return "voice sample index past its block";
  // Rendering multiplies by env_level without clamping and relies on it being 0..0x7FFF. Sweep
  // levels have no such check, since an inverted sweep stores negative ones.
  if (v.env_level < 0 || v.env_phase > SPU_ENV_RELEASE) return "voice envelope beyond its phases and levels";
  // env_steps_to_tick relies on this range: a counter of 0x14000 with an increment of 0x4000 would
  // give -2 steps and move the run backwards.
  if (!env_counter_ok(v.env_counter)) return "voice envelope counter outside 0..0x7FFF";
  for (const SpuVolumeEnvelope &e : env)
    if (!env_counter_ok(e.counter)) return "voice volume sweep counter outside 0..0x7FFF";
  return nullptr;
}

static const char *spu_state_problem(const SpuImageState &s, const SpuSnapExtras &x, bool private_voices) {
  const int records = private_voices ? SPU_VOICE_RECORDS : SPU_GUEST_VOICES;
  for (int r = 0; r < records; r++)
    if (const char *why = voice_problem(s.voices[r], s.voice_env[r])) return why;
  for (const SpuVolumeEnvelope &e : s.main_env)
    if (!env_counter_ok(e.counter)) return "main volume sweep counter outside 0..0x7FFF";
  if (private_voices)
    for (uint8_t mode : x.private_modes)
      if (mode > 3) return "private voice mode above 3";
  if (s.irq_flag > 1 || s.rev_phase > 1) return "flag other than 0 or 1";
  // The reverb position addresses halfwords, so it must be even, and 0x7FFFE is the last one in
  // 512 KiB.
  if (s.transfer_addr >= SPU_RAM_BYTES || s.capture_pos > 0x3FF || s.rev_cur > 0x7FFFE || (s.rev_cur & 1))
    return "sound RAM position outside sound RAM";
  // The noise generator reloads with at most 0x20000, so these limits leave twice that on either
  // side.
  if (s.noise_timer < -0x40000 || s.noise_timer > 0x40000) return "noise timer beyond its period";
  // For scale, 48 voices at 0x8000 each add up to 0x180000, well inside this limit.
  for (int32_t v : {s.rev_in_hold_l, s.rev_in_hold_r})
    if (v < -0x1000000 || v > 0x1000000) return "reverb input beyond any voice sum";
  for (int32_t v : {s.rev_out_l, s.rev_out_r})
    if (v < -0x8000 || v > 0x7FFF) return "reverb output beyond 16 bits";
  return nullptr;
}

// Decodes an image into `s` and `x`; 1 when it is one the SPU can run with, else 0 with
// the reason.
static int spu_snapshot_decode(const uint8_t *data, uint32_t size, SpuImageState *s, SpuSnapExtras *x,
                               const char **why) {
  *why = nullptr;
  if (!data || !spu_snapshot_len_ok(size)) {
    *why = data ? "unknown image size" : "no image";
    return 0;
  }
  const bool private_voices = size == kPrivateBytes || size == kOldPrivateBytes;
  // This depends on the current mod layer as well as the image, so the same bytes can be accepted
  // at one time and refused at another.
  if (private_voices && !spu_mod_private_layer_restorable()) {
    *why = "private voices, and no mod layer to give them to";
    return 0;
  }
  SnapReader r(data, size);
  spu_snap_emit(r, *s, *x, private_voices, size == kGuestBytes || size == kPrivateBytes);
  *why = r.short_read ? "image ends inside a field" : spu_state_problem(*s, *x, private_voices);
  if (*why) return 0;
  // Loading copies all 48 records, so the private ones are cleared here to leave them inactive
  // after a guest-only image.
  if (!private_voices) {
    for (int r2 = SPU_GUEST_VOICES; r2 < SPU_VOICE_RECORDS; r2++) {
      s->voices[r2] = {};
      s->voice_env[r2][0] = s->voice_env[r2][1] = {};
    }
  }
  // An oversized phase is wrapped, not refused: SPU_CYCLES_PER_SAMPLE itself becomes 0.
  x->mix_phase %= SPU_CYCLES_PER_SAMPLE;
  return 1;
}

int spu_snapshot_validate(const uint8_t *data, uint32_t size) {
  auto s = std::make_unique<SpuImageState>();
  auto x = std::make_unique<SpuSnapExtras>();
  const char *why;
  // Runs the same decode as a real load and drops the result, so g_spu is not touched.
  return spu_snapshot_decode(data, size, s.get(), x.get(), &why);
}

int spu_snapshot_read(const uint8_t *data, uint32_t size) {
  auto s = std::make_unique<SpuImageState>();
  auto x = std::make_unique<SpuSnapExtras>();
  const char *why;
  if (!spu_snapshot_decode(data, size, s.get(), x.get(), &why)) {
    psx_log_err("SPU state refused (%u bytes): %s\n", size, why);
    return 0;
  }
  const bool private_voices = size == kPrivateBytes || size == kOldPrivateBytes;
  // Nothing from here on can refuse the image. Sound RAM and the render statistics in g_spu keep
  // their values.
  std::memcpy(g_spu.regs, s->regs, sizeof g_spu.regs);
  std::memcpy(g_spu.voices, s->voices, sizeof g_spu.voices);
  std::memcpy(g_spu.voice_env, s->voice_env, sizeof g_spu.voice_env);
  std::memcpy(g_spu.main_env, s->main_env, sizeof g_spu.main_env);
  g_spu.transfer_addr = s->transfer_addr;
  g_spu.endx_latch = s->endx_latch;
  g_spu.kon_latch = s->kon_latch;
  g_spu.koff_latch = s->koff_latch;
  g_spu.irq_flag = s->irq_flag;
  g_spu.key_on_count = s->key_on_count;
  g_spu.noise_lfsr = s->noise_lfsr;
  g_spu.noise_timer = s->noise_timer;
  g_spu.capture_pos = s->capture_pos;
  g_spu.rev_cur = s->rev_cur;
  g_spu.rev_phase = s->rev_phase;
  g_spu.rev_in_hold_l = s->rev_in_hold_l;
  g_spu.rev_in_hold_r = s->rev_in_hold_r;
  g_spu.rev_out_l = s->rev_out_l;
  g_spu.rev_out_r = s->rev_out_r;
  // Follows the voice copy, because turning the layer off also clears the private voices.
  spu_mod_private_layer_restore(private_voices, x->private_regs, x->private_modes);
  spu_mix_restore_phase(x->mix_phase);
  return 1;
}

// ---- CD-audio ring ----

uint32_t spu_cd_snapshot_bytes() { return 4 + 4 * g_spu_cd.frame_count; }

void spu_cd_snapshot_write(uint8_t *buffer) {
  if (!buffer) return;
  const SpuCdRing &cd = g_spu_cd;
  snap_put_le32(buffer, cd.frame_count);
  uint8_t *p = buffer + 4;
  // Writes oldest frame first, starting at read_pos and wrapping: with read_pos on the last slot
  // and two frames queued, the last slot goes out, then slot 0.
  for (uint32_t i = 0, k = cd.read_pos; i < cd.frame_count; i++, k = k + 1 == SPU_CD_RING_FRAMES ? 0 : k + 1) {
    for (int ch = 0; ch < 2; ch++) {
      *p++ = (uint8_t)cd.frames[k][ch];
      *p++ = (uint8_t)((uint16_t)cd.frames[k][ch] >> 8);
    }
  }
}

int spu_cd_snapshot_validate(const uint8_t *data, uint32_t size) {
  if (!data || size < 4) return 0;
  const uint32_t count = snap_le32(data);
  // The count is bounded before the multiplication matters: 0x40000000 would wrap 4 + 4 * count
  // round to 4 and match a four-byte image.
  return count <= SPU_CD_RING_FRAMES && size == 4 + 4 * count;
}

int spu_cd_snapshot_read(const uint8_t *data, uint32_t size) {
  if (!spu_cd_snapshot_validate(data, size)) return 0;
  SpuCdRing &cd = g_spu_cd;
  const uint32_t count = snap_le32(data);
  const uint8_t *p = data + 4;
  for (uint32_t i = 0; i < count; i++, p += 4) {
    cd.frames[i][0] = (int16_t)(uint16_t)(p[0] | p[1] << 8);
    cd.frames[i][1] = (int16_t)(uint16_t)(p[2] | p[3] << 8);
  }
  // The frames were stored from slot 0, so reading restarts there wherever the ring stood when it
  // was saved.
  cd.read_pos = 0;
  // A full ring wraps write_pos to 0, equal to read_pos just as in an empty one; frame_count tells
  // the two apart.
  cd.write_pos = count == SPU_CD_RING_FRAMES ? 0 : count;
  cd.frame_count = count;
  return 1;
}
