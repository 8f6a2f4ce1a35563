// Mod sample banks and private voices (not built yet: no banks, the private layer stays off).
#include "runtime/mods/spu_banks.h"

static const uint16_t s_no_regs[8] = {};

void spu_banks_reset() {}

const uint8_t *spu_bank_data(uint32_t bank, uint32_t *length) {
  (void)bank;
  if (length) *length = 0;
  return nullptr;
}

int spu_private_layer_on() { return 0; }

const uint16_t *spu_private_voice_regs(int voice) {
  (void)voice;
  return s_no_regs;
}

uint8_t spu_private_voice_mode(int voice) {
  (void)voice;
  return 0;
}

void spu_banks_install() {
  // No restore of private voices: the layer never turns on, so no state carries them.
  const SpuBankHooks hooks = {spu_banks_reset,        spu_bank_data,          spu_private_layer_on,
                              spu_private_voice_regs, spu_private_voice_mode, nullptr};
  spu_set_bank_hooks(&hooks);
}
