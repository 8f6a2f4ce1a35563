// SPU diagnostics: owns the SPU event ring (a million events, written with a masked index
// and no checks) and builds the register and voice views from the SPU's state.
#include "runtime/audio/spu_diag.h"

#include <cstring>

#include "runtime/audio/spu_state.h"
#include "runtime/core/machine.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/ring.h"

// Events from the sound processor go into a fixed ring, stamped with a sequence number and the
// machine frame, and the view functions copy registers and live state into caller-owned structs.
// The views read g_spu without calling spu_catch_up, so they show the state as of the last mix and
// do not move it. Logging depends on diagnostics being armed, but the views work either way.
static PsxRing<SpuEvent, SPU_EVENT_RING_ENTRIES> s_events;

// The size sets the memory cost of the whole ring, so one more field is paid for about a million
// times.
static_assert(sizeof(SpuEvent) == 32, "an SPU event is 32 bytes");

void spu_event_log(uint8_t kind, uint8_t voice, uint16_t pitch, uint32_t address, uint16_t adsr_lo,
                   uint16_t adsr_hi, uint16_t vol_l, uint16_t vol_r) {
  // Nothing is stored and no sequence number is taken while diagnostics are off, so a gap in time
  // leaves no gap in the numbering.
  if (!diag_armed()) return;
  uint64_t seq;
  SpuEvent &e = s_events.push(&seq);
  // The values are matched to SpuEvent's members by position, so reordering the struct means
  // reordering this list.
  e = {seq, psx_machine_frame(), kind, voice, pitch, address, adsr_lo, adsr_hi, vol_l, vol_r};
}

uint64_t spu_event_total() { return s_events.total(); }

uint32_t spu_event_get(SpuEvent *out, uint32_t n) {
  // A null buffer or a zero count returns 0 without touching the ring.
  if (!out || !n) return 0;
  return (uint32_t)s_events.copy_newest(out, n);
}

// The ring is 32 MiB: its count goes back to 0 and the old entries are no longer seen.
void spu_event_reset() { s_events.forget(); }

static uint32_t active_guest_voices() {
  uint32_t mask = 0;
  for (int v = 0; v < SPU_GUEST_VOICES; v++)
    if (g_spu.voices[v].active) mask |= 1u << v;
  return mask;
}

void spu_debug_info(SpuDebugInfo *out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  out->control = g_spu.regs[SPU_R_CTRL];
  out->active_mask = active_guest_voices();
  // Fixed volumes are held doubled by write_volume, and halving returns them to register scale:
  // 0x7FFE shows as 0x3FFF.
  out->main_vol_l = (int16_t)(spu_current_volume(g_spu.regs[SPU_R_MAIN_VOL_L], g_spu.main_env[0]) / 2);
  out->main_vol_r = (int16_t)(spu_current_volume(g_spu.regs[SPU_R_MAIN_VOL_R], g_spu.main_env[1]) / 2);
  out->cd_vol_l = g_spu.regs[SPU_R_CD_VOL_L];
  out->cd_vol_r = g_spu.regs[SPU_R_CD_VOL_R];
  out->key_on_count = g_spu.key_on_count;
  out->render_frames = g_spu.render_frames;
  out->nonzero_frames = g_spu.nonzero_frames;
  out->last_peak = g_spu.last_peak;
  out->peak = g_spu.peak;
  out->cd_frames_held = g_spu_cd.frame_count;
  out->cd_push_frames = g_spu_cd.push_frames;
  out->cd_overflow_frames = g_spu_cd.overflow_frames;
  out->cd_underflow_frames = g_spu_cd.underflow_frames;
}

void spu_get_voice_state(int voice, SpuVoiceState *out) {
  if (!out) return;
  // Cleared before the range check, so an invalid voice number yields an all-zero record rather
  // than stale data.
  std::memset(out, 0, sizeof *out);
  if (voice < 0 || voice >= SPU_GUEST_VOICES) return;
  const uint16_t *r = &g_spu.regs[voice * 8];
  const SpuVoice &v = g_spu.voices[voice];
  out->active = v.active;
  out->vol_l = r[SPU_VR_VOL_L];
  out->vol_r = r[SPU_VR_VOL_R];
  out->pitch = r[SPU_VR_PITCH];
  out->start = r[SPU_VR_START];
  out->adsr_lo = r[SPU_VR_ADSR_LO];
  out->adsr_hi = r[SPU_VR_ADSR_HI];
  out->repeat = r[SPU_VR_REPEAT];
  out->cur_addr = (uint32_t)v.cur_addr;
  out->loop_addr = v.loop_addr;
  out->block_flags = v.block_flags;
  out->sample_index = (uint8_t)v.sample_index;
  out->pitch_counter = (uint16_t)v.pitch_counter;
  out->env_level = v.env_level;
  out->env_phase = v.env_phase;
  // These are the live levels at full scale, not halved as the main volumes are in spu_debug_info;
  // vol_l and vol_r above hold the raw registers.
  out->cur_vol_l = spu_current_volume(r[SPU_VR_VOL_L], g_spu.voice_env[voice][0]);
  out->cur_vol_r = spu_current_volume(r[SPU_VR_VOL_R], g_spu.voice_env[voice][1]);
}

// A register pair (low register in the low half) as 32 bits.
static uint32_t reg_pair(unsigned lo_index) { return g_spu.regs[lo_index] | (uint32_t)g_spu.regs[lo_index + 1] << 16; }

void spu_get_global_state(SpuGlobalState *out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  const uint16_t ctrl = g_spu.regs[SPU_R_CTRL];
  out->control = ctrl;
  out->main_vol_l = g_spu.regs[SPU_R_MAIN_VOL_L];
  out->main_vol_r = g_spu.regs[SPU_R_MAIN_VOL_R];
  out->kon_latch = g_spu.kon_latch;
  out->koff_latch = g_spu.koff_latch;
  // Register offsets are in bytes and the array holds halfwords, hence the division: 0x190 is
  // index 0xC8, with the high half at 0xC9.
  out->pmod_enable = reg_pair(0x190 / 2);
  out->noise_enable = reg_pair(SPU_R_NOISE_LO);
  out->reverb_enable = reg_pair(SPU_R_REVERB_LO);
  out->endx_latch = g_spu.endx_latch;
  out->active_mask = active_guest_voices();
  out->irq_flag = g_spu.irq_flag;
  out->reverb_on = (ctrl & SPU_CTRL_REVERB_ENABLE) ? 1 : 0;
  // Address registers count 8-byte units, so 0x200 is shown as byte address 0x1000.
  out->irq_address = g_spu.regs[SPU_R_IRQ_ADDR] * 8u;
  out->reverb_base = g_spu.regs[SPU_R_REV_BASE] * 8u;
  // The running position, which a write to the base register sets back to the base.
  out->reverb_position = g_spu.rev_cur;
  out->capture_position = g_spu.capture_pos;
  out->noise_value = g_spu.noise_lfsr;
  for (int v = 0; v < SPU_GUEST_VOICES; v++) {
    // Bit 15 of a volume register selects sweep mode, so these masks show which voices have a
    // moving volume on each side.
    if (g_spu.regs[v * 8 + SPU_VR_VOL_L] & 0x8000) out->sweep_left_mask |= 1u << v;
    if (g_spu.regs[v * 8 + SPU_VR_VOL_R] & 0x8000) out->sweep_right_mask |= 1u << v;
  }
  // Bit 0 is the left side and bit 1 the right, so 3 means both sweep.
  out->main_sweep = ((g_spu.regs[SPU_R_MAIN_VOL_L] >> 15) & 1) | ((g_spu.regs[SPU_R_MAIN_VOL_R] >> 15) & 1) << 1;
}
