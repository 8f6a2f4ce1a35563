// Sound processor state shared by the SPU's own files (registers and transfers, voice
// rendering, mixing, reverb). Nothing outside runtime/audio/spu*.cpp includes this.
#pragma once
#include <cstdint>

#include "runtime/audio/spu.h"

#define SPU_GUEST_VOICES 24
#define SPU_VOICE_RECORDS 48
#define SPU_BATCH_FRAMES 2048
// Samples the voices are rendered over before the rest of the mix follows (cache sized).
#define SPU_MIX_STRETCH 256

// Halfword indices into the register file (byte offset from 0x1F801C00, halved).
enum SpuReg : unsigned {
  SPU_R_MAIN_VOL_L = 0x180 / 2,
  SPU_R_MAIN_VOL_R = 0x182 / 2,
  SPU_R_REV_VOL_L = 0x184 / 2,
  SPU_R_REV_VOL_R = 0x186 / 2,
  SPU_R_KON_LO = 0x188 / 2,
  SPU_R_KON_HI = 0x18A / 2,
  SPU_R_KOFF_LO = 0x18C / 2,
  SPU_R_KOFF_HI = 0x18E / 2,
  SPU_R_NOISE_LO = 0x194 / 2,
  SPU_R_NOISE_HI = 0x196 / 2,
  SPU_R_REVERB_LO = 0x198 / 2,
  SPU_R_REVERB_HI = 0x19A / 2,
  SPU_R_ENDX_LO = 0x19C / 2,
  SPU_R_ENDX_HI = 0x19E / 2,
  SPU_R_REV_BASE = 0x1A2 / 2,
  SPU_R_IRQ_ADDR = 0x1A4 / 2,
  SPU_R_TRANSFER_ADDR = 0x1A6 / 2,
  SPU_R_TRANSFER_FIFO = 0x1A8 / 2,
  SPU_R_CTRL = 0x1AA / 2,
  SPU_R_STATUS = 0x1AE / 2,
  SPU_R_CD_VOL_L = 0x1B0 / 2,
  SPU_R_CD_VOL_R = 0x1B2 / 2,
  SPU_R_CUR_MAIN_VOL_L = 0x1B8 / 2,
  SPU_R_CUR_MAIN_VOL_R = 0x1BA / 2,
  SPU_R_REVERB_CONFIG = 0x1C0 / 2,  // 32 registers up to 0x1FE
};

// Halfword index of a register inside a voice's eight-register block.
enum SpuVoiceReg : unsigned {
  SPU_VR_VOL_L, SPU_VR_VOL_R, SPU_VR_PITCH, SPU_VR_START,
  SPU_VR_ADSR_LO, SPU_VR_ADSR_HI, SPU_VR_LEVEL, SPU_VR_REPEAT
};

// Control register bits the model acts on.
#define SPU_CTRL_CD_ENABLE 0x0001u
#define SPU_CTRL_CD_REVERB 0x0004u
#define SPU_CTRL_IRQ_ENABLE 0x0040u
#define SPU_CTRL_REVERB_ENABLE 0x0080u
#define SPU_CTRL_ENABLE 0x8000u

enum SpuEnvPhase : uint8_t { SPU_ENV_ATTACK, SPU_ENV_DECAY, SPU_ENV_SUSTAIN, SPU_ENV_RELEASE };

struct SpuVolumeEnvelope {
  int16_t level;
  int32_t counter;
};

// One voice; everything from next_bank to the end is cleared by a key-on.
struct SpuVoice {
  int32_t active;
  int32_t cur_addr;      // byte address of the next block to fetch
  uint32_t loop_addr;    // byte address to continue from after an end flag
  uint32_t bank;         // 0 = sound RAM, 1..31 = a mod sample bank
  uint32_t next_bank;    // bank for the next key-on
  // samples[0..2]: samples 25..27 of the previous block (the tail kept for interpolation);
  // samples[3..30]: the current block's 28 decoded samples. Sample k of the block is
  // samples[3 + k], so the four interpolation inputs around index n are contiguous.
  int16_t samples[31];
  int32_t sample_index;  // 0..28; 28 = fetch before the next sample
  uint32_t pitch_counter;
  int16_t hist1, hist2;
  uint8_t block_flags;
  int16_t env_level;
  int32_t env_counter;
  uint8_t env_phase;
};

struct SpuState {
  uint8_t ram[SPU_RAM_BYTES];
  uint16_t regs[256];
  SpuVoice voices[SPU_VOICE_RECORDS];
  SpuVolumeEnvelope voice_env[SPU_VOICE_RECORDS][2];
  SpuVolumeEnvelope main_env[2];
  uint32_t transfer_addr;
  uint32_t endx_latch;
  uint32_t kon_latch, koff_latch;
  uint8_t irq_flag;
  uint32_t key_on_count;
  uint16_t noise_lfsr;
  int32_t noise_timer;
  uint32_t capture_pos;
  // Reverb: work-area position, half-rate sequencing and last outputs.
  uint32_t rev_cur;
  uint8_t rev_phase;
  int32_t rev_in_hold_l, rev_in_hold_r;
  int32_t rev_out_l, rev_out_r;
  // Render statistics.
  uint64_t render_frames;
  uint64_t nonzero_frames;
  int32_t last_peak, peak;
};

extern SpuState g_spu;

// CD-audio input ring that the CD-ROM model fills and the mixer drains.
struct SpuCdRing {
  int16_t frames[SPU_CD_RING_FRAMES][2];
  uint32_t read_pos, write_pos;
  uint32_t frame_count;
  uint64_t push_frames;       // frames ever pushed
  uint64_t overflow_frames;   // frames lost to a full ring
  uint64_t underflow_frames;  // samples mixed with CD audio on, the ring empty, after a push
};

extern SpuCdRing g_spu_cd;

static inline int32_t spu_clamp16(int32_t v) { return v < -0x8000 ? -0x8000 : (v > 0x7FFF ? 0x7FFF : v); }

// Product of two 16-bit quantities scaled back by 2^15 (arithmetic shift).
static inline int32_t spu_mul15(int32_t a, int32_t b) { return (int32_t)(((int64_t)a * b) >> 15); }

// The volume a register stands for now: the envelope in sweep mode, else the register x 2.
static inline int16_t spu_current_volume(uint16_t reg, const SpuVolumeEnvelope &env) {
  return (reg & 0x8000) ? env.level : (int16_t)(uint16_t)(reg << 1);
}

// The eight registers of voice record r (guest voices: the register file; private voices:
// the mod layer's block).
const uint16_t *spu_voice_regs(int record);
// The mod banks' answers (spu_set_bank_hooks), neutral when none are installed: no data
// (length 0), the private layer off, mode 0.
const uint8_t *spu_mod_bank_data(uint32_t bank, uint32_t *length);
int spu_mod_private_layer_on();
uint8_t spu_mod_private_voice_mode(int voice);
// A state load's private voices: whether the mod layer can take them, and handing them
// over (on with these registers and modes, or off with every private voice cleared).
int spu_mod_private_layer_restorable();
void spu_mod_private_layer_restore(bool on, const uint16_t (*regs)[8], const uint8_t *modes);

// Raises the SPU interrupt when IRQs are enabled, none is pending and one of the 8-byte
// blocks first >> 3 .. last >> 3 is the IRQ address. Every sound RAM access goes through
// it, so the common case (nothing can be raised) is decided inline.
void spu_irq_match(uint32_t first, uint32_t last);
static inline void spu_irq_check(uint32_t first, uint32_t last) {
  if ((g_spu.regs[SPU_R_CTRL] & SPU_CTRL_IRQ_ENABLE) && !g_spu.irq_flag) spu_irq_match(first, last);
}

// Key-on of voice record r from its registers; key-off (only when active).
void spu_voice_key_on(int record);
void spu_voice_key_off(int record);

// What one mixing batch needs to know about the voice records, fixed for the batch.
struct SpuBatchVoices {
  int records;      // 24, or 48 while the private-voice layer is on
  bool voice_path;  // some voice active (or the shadow mixer's taps on)
  uint64_t noise_mask;
  uint64_t reverb_mask;
  const uint16_t *regs[SPU_VOICE_RECORDS];
};
void spu_batch_voices(SpuBatchVoices &b);

// Per-sample sums of one mixing batch, left and right: the voices that feed reverb, the
// others, the outputs of voices 1 and 3 before volume (for the capture buffers), and the
// noise generator's output that noise voices play.
struct SpuBatchSums {
  int32_t reverb[SPU_BATCH_FRAMES][2], dry[SPU_BATCH_FRAMES][2];
  int32_t capture1[SPU_BATCH_FRAMES], capture3[SPU_BATCH_FRAMES];
  int16_t noise[SPU_BATCH_FRAMES];
};
// Starts a batch: every voice record is rendered from the batch's first sample.
void spu_voices_begin();
// Renders each voice (volume sweeps included) into the sums as far as it can: up to
// sample `end` (at most SPU_MIX_STRETCH past `mixed`), or up to a sound RAM block fetch that the capture or reverb writes of
// samples `mixed` and later could still change. Returns the first sample some voice has
// not rendered; the caller mixes up to there and calls again.
int spu_voices_render(const SpuBatchVoices &b, SpuBatchSums &s, int end, int mixed);
// The volume a register stands for at each of n samples (before that sample's step),
// stepping its envelope n times (sweep mode only).
void spu_sweep_levels(SpuVolumeEnvelope *env, uint16_t reg, int32_t *out, int n);
// Steps the envelope n times where no sample needs its levels.
void spu_sweep_skip(SpuVolumeEnvelope *env, uint16_t reg, int n);
// The noise generator's output at each of n samples (to out, unless it is null), stepping
// it after each under the control register.
void spu_noise_run(uint16_t ctrl, int16_t *out, int n);
// One reverb step at half rate; inputs already clamped.
void spu_reverb_step(int32_t left, int32_t right, int enabled);
// Whether reverb steps would be silent under the current registers (nothing stored, no
// IRQ to check, both outputs scaled by 0): such a step only moves the position and
// leaves silent outputs, which spu_reverb_skip does for n steps at once.
bool spu_reverb_silent();
void spu_reverb_skip(uint32_t n);

// Resets the mixing clock and the output ring (spu_init).
void spu_mix_reset();
// Guest cycles since the last mixed sample boundary (the snapshot's mix phase), and a
// restore that puts that boundary `phase` cycles back from now with the output ring empty.
uint32_t spu_mix_phase();
void spu_mix_restore_phase(uint32_t phase);
