// Sound processor: owns sound RAM, the register file, the voice records and latches, the
// register read/write semantics, key-on/off, the IRQ address rule and the transfers into
// and out of sound RAM (data FIFO and DMA channel 4). Mixing is in spu_mix.cpp, voice
// rendering in spu_voice.cpp, reverb in spu_reverb.cpp.
#include <cstddef>
#include <cstring>

#include "runtime/audio/spu_shadow.h"
#include "runtime/audio/spu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu_diag.h"

// Register writes land in one flat halfword array inside g_spu, and those with a side effect then
// act on voices, volume envelopes, latches or sound RAM. Register and DMA accesses call
// spu_catch_up before touching state, so samples already due are mixed with the old values. The
// data FIFO and both DMA directions share one transfer address, which each access advances. Guest
// voices and the mod layer's private voices go through the same key-on and key-off code; private
// records follow the guest ones, and their registers come from the installed bank hooks.
SpuState g_spu;

#define SPU_REG_BASE 0x1F801C00u
#define SPU_REG_END 0x1F801DFFu
#define SPU_CURVOL_BASE 0x1F801E00u
#define SPU_CURVOL_END 0x1F801E5Fu
#define SPU_RAM_MASK (SPU_RAM_BYTES - 1)

static SpuBankHooks s_banks = {};

// The table is copied, so the caller's struct need not outlive the call; null removes all hooks.
void spu_set_bank_hooks(const SpuBankHooks *hooks) { s_banks = hooks ? *hooks : SpuBankHooks{}; }

const uint8_t *spu_mod_bank_data(uint32_t bank, uint32_t *length) {
  *length = 0;
  return s_banks.bank_data ? s_banks.bank_data(bank, length) : nullptr;
}

int spu_mod_private_layer_on() { return s_banks.private_layer_on ? s_banks.private_layer_on() : 0; }

uint8_t spu_mod_private_voice_mode(int voice) {
  return s_banks.private_voice_mode ? s_banks.private_voice_mode(voice) : 0;
}

int spu_mod_private_layer_restorable() { return s_banks.restore_private_layer != nullptr; }

void spu_mod_private_layer_restore(bool on, const uint16_t (*regs)[8], const uint8_t *modes) {
  if (s_banks.restore_private_layer) s_banks.restore_private_layer(on, regs, modes);
}

void spu_init() {
  // The hook runs before g_spu is cleared, so whatever it changes in the voice records is wiped as
  // well. The hooks themselves stay installed, because s_banks lies outside g_spu.
  if (s_banks.reset) s_banks.reset();
  spu_event_reset();
  std::memset(&g_spu, 0, sizeof g_spu);
  spu_cd_audio_reset();
  spu_shadow_reset();
  spu_mix_reset();
}

const uint16_t *spu_voice_regs(int record) {
  static const uint16_t no_regs[8] = {};
  if (record < SPU_GUEST_VOICES) return &g_spu.regs[record * 8];
  // Without the hook, a private record reads as eight zero registers, so callers get a valid
  // pointer in that case too.
  return s_banks.private_voice_regs ? s_banks.private_voice_regs(record - SPU_GUEST_VOICES) : no_regs;
}

void spu_irq_match(uint32_t first, uint32_t last) {
  const uint32_t target = g_spu.regs[SPU_R_IRQ_ADDR];
  // The IRQ register counts 8-byte blocks while first and last are inclusive byte addresses: bytes
  // 0x1000 to 0x1003 fall in block 0x200 and match a register value of 0x200. The test covers the
  // address alone, not the enable bit.
  if (target < (first >> 3) || target > (last >> 3)) return;
  // The matching block is the first one of the range equal to the IRQ address.
  g_spu.irq_flag = 1;
  interrupts_irq_raise(PSX_IRQ_SPU, target * 8);
  spu_event_log(SPU_EVENT_IRQ, 0xFF, 0, target * 8, 0, 0, 0, 0);
}

// Logs a key event with the voice's registers and the given address.
static void log_key_event(uint8_t kind, int record, const uint16_t *r, uint32_t address) {
  spu_event_log(kind, (uint8_t)record, r[SPU_VR_PITCH], address, r[SPU_VR_ADSR_LO], r[SPU_VR_ADSR_HI],
                r[SPU_VR_VOL_L], r[SPU_VR_VOL_R]);
}

void spu_voice_key_on(int record) {
  SpuVoice &v = g_spu.voices[record];
  const uint16_t *r = spu_voice_regs(record);
  const uint32_t bank = v.next_bank;
  // Clears the record from next_bank to its end, so members declared before next_bank survive a
  // key-on and the order of members in SpuVoice matters. The bank was saved above because this
  // also resets next_bank: a binding lasts for one key-on, and the next one plays from bank 0
  // unless bound again.
  std::memset(reinterpret_cast<uint8_t *>(&v) + offsetof(SpuVoice, next_bank), 0,
              sizeof(SpuVoice) - offsetof(SpuVoice, next_bank));
  v.bank = bank;
  v.active = 1;
  // Dropping the lowest bit aligns the start to a 16-byte ADPCM block: 0x1235 becomes 0x1234 * 8 =
  // 0x91A0.
  v.cur_addr = (int32_t)((r[SPU_VR_START] & 0xFFFEu) * 8u);
  v.loop_addr = (r[SPU_VR_REPEAT] & 0xFFFEu) * 8u;
  // An ADPCM block holds 28 samples, so this index marks the current block as used up before
  // anything has been decoded.
  v.sample_index = 28;
  v.env_phase = SPU_ENV_ATTACK;
  g_spu.key_on_count++;
  // The latch has bits for guest voices only; a private record number could also exceed the width
  // of the shift.
  if (record < SPU_GUEST_VOICES) g_spu.endx_latch &= ~(1u << record);
  log_key_event(SPU_EVENT_KEYON, record, r, (uint32_t)v.cur_addr);
}

void spu_voice_key_off(int record) {
  SpuVoice &v = g_spu.voices[record];
  // A voice that is not playing is neither logged nor moved to release. A playing one stays active
  // here, since key-off merely changes its envelope phase.
  if (!v.active) return;
  log_key_event(SPU_EVENT_KEYOFF, record, spu_voice_regs(record), (uint32_t)v.cur_addr);
  v.env_phase = SPU_ENV_RELEASE;
  v.env_counter = 0;
}

// ---- the mod layer's voices

void spu_voice_bind_next_bank(int voice, uint32_t bank) { g_spu.voices[voice].next_bank = bank; }

void spu_private_voice_key_on(int voice, uint32_t bank) {
  const int record = SPU_GUEST_VOICES + voice;
  // The bank must be bound before the key-on, which consumes it. The volume envelopes are loaded
  // separately afterwards, because private registers do not pass through spu_write.
  g_spu.voices[record].next_bank = bank;
  spu_voice_key_on(record);
  spu_private_voice_volumes_from_regs(voice);
}

void spu_private_voice_stop(uint32_t mask) {
  spu_catch_up();
  for (int p = 0; p < SPU_GUEST_VOICES; p++)
    if (mask & (1u << p)) spu_voice_key_off(SPU_GUEST_VOICES + p);
}

uint32_t spu_private_voice_active() {
  uint32_t mask = 0;
  for (int p = 0; p < SPU_GUEST_VOICES; p++)
    if (g_spu.voices[SPU_GUEST_VOICES + p].active) mask |= 1u << p;
  return mask;
}

uint8_t *spu_get_ram_ptr() { return g_spu.ram; }
uint32_t spu_get_ram_bytes() { return SPU_RAM_BYTES; }

uint32_t spu_ram_peek(uint32_t address, void *destination, uint32_t length) {
  // Checking the address first keeps the subtraction below from wrapping: 64 bytes asked for at
  // 0x7FFF0 are cut to 16. No catch-up happens here, so the bytes are those of the last mix.
  if (address > SPU_RAM_MASK || !destination) return 0;
  if (length > SPU_RAM_BYTES - address) length = SPU_RAM_BYTES - address;
  std::memcpy(destination, g_spu.ram + address, length);
  return length;
}

int spu_dma_ready() { return 1; }

// Volume registers (fixed or sweep) and their envelopes: a write sets a fixed level at
// once and restarts the sweep counter in both modes.
static void write_volume(SpuVolumeEnvelope &env, uint16_t value) {
  // A fixed volume is stored doubled, so 0x3FFF becomes 0x7FFE and 0x4000 becomes -32768. A sweep
  // write leaves the level alone, so the sweep goes on from where the volume stands.
  if (!(value & 0x8000)) env.level = (int16_t)(uint16_t)(value << 1);
  env.counter = 0;
}

void spu_private_voice_volumes_from_regs(int voice) {
  const int record = SPU_GUEST_VOICES + voice;
  const uint16_t *r = spu_voice_regs(record);
  write_volume(g_spu.voice_env[record][0], r[SPU_VR_VOL_L]);
  write_volume(g_spu.voice_env[record][1], r[SPU_VR_VOL_R]);
}

// What a volume register reads back: the live level in sweep mode, else the register.
static uint16_t read_volume(uint16_t reg, const SpuVolumeEnvelope &env) {
  return (reg & 0x8000) ? (uint16_t)env.level : reg;
}

uint32_t spu_read(uint32_t address) {
  spu_catch_up();
  if (address >= SPU_CURVOL_BASE && address <= SPU_CURVOL_END) {
    // Each voice has four bytes, left then right: offset 6 is voice 1, right side.
    const uint32_t off = address - SPU_CURVOL_BASE;
    const int voice = (int)(off / 4);
    const int side = (off & 2) ? 1 : 0;
    return (uint16_t)spu_current_volume(g_spu.regs[voice * 8 + side], g_spu.voice_env[voice][side]);
  }
  if (address < SPU_REG_BASE || address > SPU_REG_END) return 0;
  const uint32_t index = (address - SPU_REG_BASE) >> 1;
  const uint16_t stored = g_spu.regs[index];
  if (index < SPU_GUEST_VOICES * 8) {
    const int voice = (int)(index / 8);
    switch (index & 7) {
      case SPU_VR_VOL_L:
      case SPU_VR_VOL_R: return read_volume(stored, g_spu.voice_env[voice][index & 1]);
      case SPU_VR_LEVEL: return (uint16_t)g_spu.voices[voice].env_level;
      default: return stored;
    }
  }
  const uint16_t ctrl = g_spu.regs[SPU_R_CTRL];
  switch (index) {
    case SPU_R_MAIN_VOL_L:
    case SPU_R_MAIN_VOL_R: return read_volume(stored, g_spu.main_env[index - SPU_R_MAIN_VOL_L]);
    case SPU_R_CUR_MAIN_VOL_L:
    case SPU_R_CUR_MAIN_VOL_R: {
      const unsigned side = index - SPU_R_CUR_MAIN_VOL_L;
      return (uint16_t)spu_current_volume(g_spu.regs[SPU_R_MAIN_VOL_L + side], g_spu.main_env[side]);
    }
    case SPU_R_ENDX_LO: return g_spu.endx_latch & 0xFFFF;
    case SPU_R_ENDX_HI: return g_spu.endx_latch >> 16;
    case SPU_R_STATUS:
      // The low six bits mirror the control register and bit 7 repeats its bit 5, so control
      // 0x0020 reads as 0x00A0 while no IRQ is flagged and capture_pos is below 512. Bit 11 tells
      // which half of the capture buffer is in use.
      return (ctrl & 0x3Fu) | ((uint32_t)g_spu.irq_flag << 6) | (((ctrl >> 5) & 1u) << 7) |
             (((g_spu.capture_pos >> 9) & 1u) << 11);
    default: return stored;
  }
}

// A key-on or key-off register half: voices 0-15 from the low register, 16-23 from bits
// 0-7 of the high one. The latch keeps the write; each voice whose bit is set is keyed.
static void key_write(uint32_t &latch, unsigned index, unsigned lo_index, uint16_t value, void (*key)(int)) {
  const bool lo = index == lo_index;
  // Voices are keyed from this write's bits, not from the merged latch, or writing one half would
  // key the other half's voices again. A high-half value of 1 gives mask 0x10000, voice 16.
  const uint32_t mask = lo ? value : (uint32_t)(value & 0xFF) << 16;
  latch = (latch & (lo ? 0xFFFF0000u : 0x0000FFFFu)) | mask;
  for (int voice = 0; voice < SPU_GUEST_VOICES; voice++)
    if (mask & (1u << voice)) key(voice);
}

void spu_write(uint32_t address, uint32_t value) {
  spu_catch_up();
  if (address < SPU_REG_BASE || address > SPU_REG_END) return;
  audio_trace_event(AUDIO_TRACE_REG, address, value);
  const uint32_t index = (address - SPU_REG_BASE) >> 1;
  const uint16_t v = (uint16_t)value;
  // Stored before the side effects run, because they read the array again: key-on takes its
  // addresses from it, and spu_irq_match its target.
  g_spu.regs[index] = v;
  if (index < SPU_GUEST_VOICES * 8) {
    const int voice = (int)(index / 8);
    switch (index & 7) {
      case SPU_VR_VOL_L:
      case SPU_VR_VOL_R: write_volume(g_spu.voice_env[voice][index & 1], v); break;
      // A repeat write changes the loop address of a playing voice at once, whereas a start write
      // waits for the next key-on. The mask aligns to 16 bytes, so 0x1235 gives 0x91A0.
      case SPU_VR_REPEAT: g_spu.voices[voice].loop_addr = ((uint32_t)v * 8u) & 0x7FFF0u; break;
      default: break;
    }
    return;
  }
  switch (index) {
    case SPU_R_MAIN_VOL_L:
    case SPU_R_MAIN_VOL_R: write_volume(g_spu.main_env[index - SPU_R_MAIN_VOL_L], v); break;
    case SPU_R_KON_LO:
    case SPU_R_KON_HI: key_write(g_spu.kon_latch, index, SPU_R_KON_LO, v, spu_voice_key_on); break;
    case SPU_R_KOFF_LO:
    case SPU_R_KOFF_HI: key_write(g_spu.koff_latch, index, SPU_R_KOFF_LO, v, spu_voice_key_off); break;
    case SPU_R_REV_BASE: g_spu.rev_cur = (uint32_t)v * 8u; break;
    // Moving the IRQ address can make it match the transfer address already set, so the check runs
    // here too.
    case SPU_R_IRQ_ADDR: spu_irq_check(g_spu.transfer_addr, g_spu.transfer_addr + 1); break;
    case SPU_R_TRANSFER_ADDR:
      g_spu.transfer_addr = (uint32_t)v * 8u;
      if (v == g_spu.regs[SPU_R_IRQ_ADDR]) spu_irq_check(g_spu.transfer_addr, g_spu.transfer_addr);
      break;
    case SPU_R_TRANSFER_FIFO: {
      const uint32_t a = g_spu.transfer_addr;
      spu_irq_check(a, a + 1);
      if (a + 1 <= SPU_RAM_MASK) {
        g_spu.ram[a] = (uint8_t)v;
        g_spu.ram[a + 1] = (uint8_t)(v >> 8);
      }
      // The address advances even when nothing was stored, and wraps from 0x7FFFE to 0.
      g_spu.transfer_addr = (a + 2) & SPU_RAM_MASK;
      break;
    }
    case SPU_R_CTRL:
      if (v & SPU_CTRL_IRQ_ENABLE)
        spu_irq_check(g_spu.transfer_addr, g_spu.transfer_addr + 1);
      else
        g_spu.irq_flag = 0;
      break;
    default: break;
  }
}

uint32_t spu_dma_write(uint32_t word) {
  spu_catch_up();
  const uint32_t a = g_spu.transfer_addr;
  spu_irq_check(a, a + 3);
  // Bytes go in little-endian order. A word that would cross the end of sound RAM is not stored,
  // yet the address still moves on by four and wraps.
  if (a + 3 <= SPU_RAM_MASK) {
    g_spu.ram[a] = (uint8_t)word;
    g_spu.ram[a + 1] = (uint8_t)(word >> 8);
    g_spu.ram[a + 2] = (uint8_t)(word >> 16);
    g_spu.ram[a + 3] = (uint8_t)(word >> 24);
  }
  g_spu.transfer_addr = (a + 4) & SPU_RAM_MASK;
  return g_spu.transfer_addr;
}

uint32_t spu_dma_read() {
  spu_catch_up();
  const uint32_t a = g_spu.transfer_addr;
  spu_irq_check(a, a + 3);
  uint32_t word = 0;
  if (a + 3 <= SPU_RAM_MASK)
    word = g_spu.ram[a] | (uint32_t)g_spu.ram[a + 1] << 8 | (uint32_t)g_spu.ram[a + 2] << 16 |
           (uint32_t)g_spu.ram[a + 3] << 24;
  g_spu.transfer_addr = (a + 4) & SPU_RAM_MASK;
  return word;
}
