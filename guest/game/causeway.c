/* The causeway: one long triangle from the middle of the picture to a far corner well
   past the right edge. The GTE clamps that corner's screen x at its limit (1023), which
   moves it across the line of the other two corners: the winding NCLIP reads from the
   clamped points turns negative and the game's facing test drops the triangle, as the
   stock game does. A wide picture shows the causeway running into the right margin, so
   game.toml names the test's branch as an exact-NCLIP site: there the precise winding
   decides. */
#include "causeway.h"

#include "display.h"
#include "gte.h"
#include "psx_bios.h"

#define CAUSEWAY_DEPTH 1500 /* screen x = 160 + X / 5, y = 120 + Y / 5 */
#define GP0_FLAT_TRIANGLE 0x20000000u

extern const uint32_t facing_test_code[], facing_test_code_end[];
typedef int (*facing_test_fn)(void);

void causeway_draw(void) {
  static int installed;
  if (!installed) {
    uint32_t *to = (uint32_t *)FACING_TEST_ADDRESS;
    for (const uint32_t *w = facing_test_code; w != facing_test_code_end; w++) *to++ = *w;
    bios_flush_cache();
    installed = 1;
  }
  gte_ctrl_write(0, gte_pack(0x1000, 0));
  gte_ctrl_write(1, 0);
  gte_ctrl_write(2, gte_pack(0x1000, 0));
  gte_ctrl_write(3, 0);
  gte_ctrl_write(4, 0x1000);
  gte_ctrl_write(5, 0);
  gte_ctrl_write(6, 0);
  gte_ctrl_write(7, CAUSEWAY_DEPTH);
  /* Screen (200, 40), (3000, 500) clamped to (1023, 500), and (360, 100). */
  gte_vertex0(200, -400, 0);
  gte_vertex1(14200, 1900, 0);
  gte_vertex2(1000, -100, 0);
  gte_command(GTE_RTPT);
  if (!((facing_test_fn)FACING_TEST_ADDRESS)()) return;
  uint32_t *p = display_packet(4, OT_LENGTH - 4);
  if (!p) return;
  p[0] = GP0_FLAT_TRIANGLE | RGB(40, 220, 200);
  gte_data_read(12, p[1]);
  gte_data_read(13, p[2]);
  gte_data_read(14, p[3]);
}
