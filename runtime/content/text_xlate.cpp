// Text translation in neutral form: no translation loaded.
#include "runtime/content/text_xlate.h"

void text_xlate_on_dispatch(CPUState *cpu, uint32_t address) { (void)cpu, (void)address; }

int text_xlate_vram_upload(int x, int y, int w, int h) {
  (void)x, (void)y, (void)w, (void)h;
  return 0;
}
