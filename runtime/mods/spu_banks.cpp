// Mod sample banks and private voices: owns the 31 banks (copies of the mods' bytes), the
// private voices' registers and modes and the private layer's switch, which the SPU reads
// through its bank hooks. Banks live until the SPU is reset (spu_init) and are in no
// snapshot; the private registers and modes are, through the hooks' restore.
#include "runtime/mods/spu_banks.h"

#include <cstring>
#include <memory>
#include <new>

constexpr uint32_t kVoices = 24;
constexpr uint32_t kMaxBankBytes = 0x80000;

struct SampleBank {
  std::unique_ptr<uint8_t[]> data;
  uint32_t length = 0;
};

static SampleBank s_banks[SPU_SAMPLE_BANKS];  // index 0 unused: bank 0 is sound RAM
static uint16_t s_private_regs[kVoices][8];
static uint8_t s_private_modes[kVoices];
static int s_private_enabled;

static void banks_reset() {
  for (SampleBank &b : s_banks) b = {};
  std::memset(s_private_regs, 0, sizeof s_private_regs);
  std::memset(s_private_modes, 0, sizeof s_private_modes);
  s_private_enabled = 0;
}

static const uint8_t *bank_data(uint32_t bank, uint32_t *length) {
  const bool held = bank >= 1 && bank < SPU_SAMPLE_BANKS && s_banks[bank].data;
  *length = held ? s_banks[bank].length : 0;
  return held ? s_banks[bank].data.get() : nullptr;
}

static bool bank_holds_data(uint32_t bank) {
  uint32_t length;
  return bank_data(bank, &length) != nullptr;
}

static int private_layer_on() { return s_private_enabled; }
static const uint16_t *private_voice_regs(int voice) { return s_private_regs[voice]; }
static uint8_t private_voice_mode(int voice) { return s_private_modes[voice]; }

static void restore_private_layer(int on, const uint16_t (*regs)[8], const uint8_t *modes) {
  s_private_enabled = on ? 1 : 0;
  if (on) {
    std::memcpy(s_private_regs, regs, sizeof s_private_regs);
    std::memcpy(s_private_modes, modes, sizeof s_private_modes);
  } else {
    std::memset(s_private_regs, 0, sizeof s_private_regs);
    std::memset(s_private_modes, 0, sizeof s_private_modes);
  }
}

void spu_banks_install() {
  const SpuBankHooks hooks = {banks_reset,        bank_data,          private_layer_on,
                              private_voice_regs, private_voice_mode, restore_private_layer};
  spu_set_bank_hooks(&hooks);
}

int spu_register_sample_bank(uint32_t bank, const uint8_t *data, uint32_t length) {
  if (bank < 1 || bank >= SPU_SAMPLE_BANKS || !data || !length || length > kMaxBankBytes || length % 16) return 0;
  SampleBank &b = s_banks[bank];
  // Voices may be playing a bank: it is never replaced by other sound data.
  if (b.data) return b.length == length && !std::memcmp(b.data.get(), data, length);
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length]);
  if (!copy) return 0;
  std::memcpy(copy.get(), data, length);
  b.data = std::move(copy);
  b.length = length;
  return 1;
}

int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank) {
  if (voice >= kVoices || bank >= SPU_SAMPLE_BANKS || (bank && !bank_holds_data(bank))) return 0;
  spu_voice_bind_next_bank((int)voice, bank);
  return 1;
}

int spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t *registers, uint32_t mode) {
  if (voice >= kVoices || bank < 1 || !bank_holds_data(bank) || mode > 3 || !registers) return 0;
  spu_catch_up();
  s_private_enabled = 1;
  s_private_modes[voice] = (uint8_t)mode;
  std::memcpy(s_private_regs[voice], registers, sizeof s_private_regs[voice]);
  spu_private_voice_key_on((int)voice, bank);
  return 1;
}

int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right) {
  if (voice >= kVoices) return 0;
  spu_catch_up();
  s_private_regs[voice][0] = left;
  s_private_regs[voice][1] = right;
  spu_private_voice_volumes_from_regs((int)voice);
  return 1;
}
