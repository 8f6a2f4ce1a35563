// Text translation in neutral form: no translation loaded.
#include "runtime/content/text_xlate.h"

int text_xlate_vram_upload(int x, int y, int w, int h) {
  (void)x, (void)y, (void)w, (void)h;
  return 0;
}
