/* The notice board (see board.h). */
#include "board.h"

#include "font.h"

void board_draw(void) {
  const volatile uint32_t *record = (const volatile uint32_t *)BOARD_ADDRESS;
  if (record[0] != BOARD_MAGIC) return;
  static char text[BOARD_BYTES - 4];
  const volatile char *from = (const volatile char *)(BOARD_ADDRESS + 4);
  uint32_t n = 0;
  /* Stops at the 0x00 or after 59 characters, so the copy always has room for its terminator, even
     when the record has none. */
  for (; n + 1 < sizeof text && from[n]; n++) text[n] = from[n];
  text[n] = 0;
  font_print(text, BOARD_Y);
}
