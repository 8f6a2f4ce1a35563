// SPU diagnostics: the SPU's event ring (key-on, key-off, voice ends, interrupts) and
// read-only views of its registers and voices for the debug tools. Recording is
// unconditional and cheap; nothing in the sound path depends on it.
#pragma once
#include <cstdint>

enum SpuEventKind { SPU_EVENT_KEYON = 1, SPU_EVENT_KEYOFF, SPU_EVENT_END_STOP, SPU_EVENT_END_LOOP, SPU_EVENT_IRQ };
constexpr uint32_t SPU_EVENT_RING_ENTRIES = 1048576;

// One event (32 bytes). `voice` is 0..47 (private voices 24..47), 0xFF for IRQ; the
// address is the start (KEYON), current (KEYOFF), loop (END_*) or block byte address
// (IRQ); IRQ events carry zeros in the register fields.
struct SpuEvent {
  uint64_t seq;
  uint32_t frame;
  uint8_t kind, voice;
  uint16_t pitch;
  uint32_t address;
  uint16_t adsr_lo, adsr_hi;
  uint16_t vol_l, vol_r;
};

// Records one event.
void spu_event_log(uint8_t kind, uint8_t voice, uint16_t pitch, uint32_t address, uint16_t adsr_lo,
                   uint16_t adsr_hi, uint16_t vol_l, uint16_t vol_r);
// Events ever logged; the newest min(n, logged, ring size) copied oldest first (the
// count; 0 for null out or n = 0); the ring emptied and its counters zeroed.
uint64_t spu_event_total();
uint32_t spu_event_get(SpuEvent *out, uint32_t n);
void spu_event_reset();

struct SpuDebugInfo {
  uint16_t control;
  uint32_t active_mask;         // guest voices
  int16_t main_vol_l, main_vol_r;  // current main volumes / 2
  uint16_t cd_vol_l, cd_vol_r;  // registers
  uint32_t key_on_count;
  uint64_t render_frames, nonzero_frames;
  int32_t last_peak, peak;
  uint32_t cd_frames_held;
  uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
};

struct SpuVoiceState {
  int32_t active;
  uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, repeat;  // registers
  uint32_t cur_addr, loop_addr;
  uint8_t block_flags, sample_index;
  uint16_t pitch_counter;  // low 16 bits
  int16_t env_level;
  uint8_t env_phase;
  int16_t cur_vol_l, cur_vol_r;
};

struct SpuGlobalState {
  uint16_t control, main_vol_l, main_vol_r;  // registers
  uint32_t kon_latch, koff_latch;            // 24 bits each
  uint32_t pmod_enable, noise_enable, reverb_enable;  // low register in the low half
  uint32_t endx_latch, active_mask;
  uint8_t irq_flag, reverb_on;  // control bit 7
  uint32_t irq_address, reverb_base;  // byte addresses
  uint32_t reverb_position, capture_position;
  uint16_t noise_value, reserved;
  uint32_t sweep_left_mask, sweep_right_mask;  // voices whose volume register is in sweep mode
  uint32_t main_sweep;                         // bit 0 left, bit 1 right
};

// Each fills its record (zeroed first); a null record is left alone. A voice number
// other than a guest voice's (0..23) leaves the voice record zeroed.
void spu_debug_info(SpuDebugInfo *out);
void spu_get_voice_state(int voice, SpuVoiceState *out);
void spu_get_global_state(SpuGlobalState *out);
