/* Pellacort, the project's sample game: at start it reads its texture and sine table
   from its disc, looks at memory card 1 for its saves and sounds a short chime, then
   every frame draws a gradient sky, a distant wall, the ground, a row of lamp posts as
   far as its draw distance reaches, a textured cube turned by the GTE, two beacons just
   beyond the 4:3 screen's edges (its screen test drops them), a line of greeting text in
   its own font, its HUD (score and lives), the notice board's line when a record is on
   it and, while pad 1's right stick is off centre, a pointer where it points, into an
   ordering table, sends it to the GPU, waits for the vertical blank through a BIOS event
   and shows the frame it drew. Start on pad 1 pauses the cube's turning and resumes it
   (and scores); Select reads the panel overlay from the disc (once) and from then on a
   shaded grid it computes is drawn each frame; while Triangle is held a kite circles
   fast over the field. Square switches the two-view mode: the world for two players
   side by side, split by a black divider, with the match timer they share across it.
   Should a data file be missing, the screen turns red and the TTY
   says which. */
#include "assets.h"
#include "board.h"
#include "card.h"
#include "display.h"
#include "font.h"
#include "geometry.h"
#include "hud.h"
#include "kite.h"
#include "lamps.h"
#include "pad.h"
#include "panel.h"
#include "pointer.h"
#include "psx_bios.h"
#include "psx_hw.h"
#include "sound.h"
#include "split.h"

#define GP0_GOURAUD_QUAD 0x38000000u
#define GP0_FLAT_QUAD 0x28000000u
#define TEXT_Y 218

/* The greeting, in Shift-JIS as the game keeps its text: "yokoso perakoto he",
   "welcome to Pellacort". */
static const char kGreeting[] = "\x82\xe6\x82\xa4\x82\xb1\x82\xbb\x83\x79\x83\x89\x83\x52\x81\x5b\x83\x67\x82\xd6";

static void gradient(uint32_t top_colour, uint32_t bottom_colour, int32_t y0, int32_t y1, int32_t depth) {
  uint32_t *p = display_packet(8, depth);
  if (!p) return;
  p[0] = GP0_GOURAUD_QUAD | top_colour;
  p[1] = XY(0, y0);
  p[2] = top_colour;
  p[3] = XY(SCREEN_W, y0);
  p[4] = bottom_colour;
  p[5] = XY(0, y1);
  p[6] = bottom_colour;
  p[7] = XY(SCREEN_W, y1);
}

static void draw_backdrop(int ready) {
  if (!ready) {
    uint32_t *p = display_packet(5, OT_LENGTH - 2);
    if (!p) return;
    p[0] = GP0_FLAT_QUAD | RGB(160, 0, 0);
    p[1] = XY(0, 0);
    p[2] = XY(SCREEN_W, 0);
    p[3] = XY(0, SCREEN_H);
    p[4] = XY(SCREEN_W, SCREEN_H);
    return;
  }
  gradient(RGB(20, 30, 90), RGB(110, 60, 130), 0, 170, OT_LENGTH - 2);
  gradient(RGB(40, 110, 60), RGB(10, 50, 20), 170, SCREEN_H, OT_LENGTH - 2);
}

/* What each view shows of the world: the sky and the ground, the distant wall, the lamp
   row, the beacons and the cube. */
static void draw_world(int ready, uint32_t spin, int kite, uint32_t frame) {
  draw_backdrop(ready);
  if (!ready) return;
  /* The beacons first: the cube's transform is the one the GTE keeps. */
  backdrop_draw_wall();
  lamps_draw();
  if (kite) kite_draw(frame);
  geometry_draw_beacons();
  geometry_draw_cube(spin, 0);
}

#define PAD_START 0x0008u
#define PAD_SELECT 0x0001u
#define PAD_TRIANGLE 0x1000u
#define PAD_SQUARE 0x8000u
#define PANEL_X 8
#define PANEL_Y 8
#define PANEL_CELL 6

/* The overlay's grid as flat squares in front of the sky, shaded by escape count. */
static void draw_panel(const uint8_t *shade) {
  for (int i = 0; i < PANEL_COLS * PANEL_ROWS; i++) {
    uint32_t *p = display_packet(5, 1);
    if (!p) return;
    const int32_t x = PANEL_X + (i % PANEL_COLS) * PANEL_CELL, y = PANEL_Y + (i / PANEL_COLS) * PANEL_CELL;
    const uint32_t n = shade[i], level = n * 255 / PANEL_DEPTH;
    p[0] = GP0_FLAT_QUAD | RGB(level, (n * 37) & 255, 255 - level);
    p[1] = XY(x, y);
    p[2] = XY(x + PANEL_CELL, y);
    p[3] = XY(x, y + PANEL_CELL);
    p[4] = XY(x + PANEL_CELL, y + PANEL_CELL);
  }
}

int main(void) {
  display_init();
  const char *failed = 0;
  int ready = assets_load(&failed);
  if (ready) {
    geometry_init();
    bios_printf("pellacort: data loaded from the disc (texture %ux%u)\n", assets_texture_size(),
                assets_texture_size());
  } else {
    bios_printf("pellacort: cannot read %s from the disc\n", failed);
  }

  bios_enter_critical_section();
  uint32_t vsync = bios_open_event(EVCLASS_VBLANK, EVSPEC_INTERRUPT, EVMODE_MARK, 0);
  bios_enable_event(vsync);
  bios_exit_critical_section();

  sound_start();
  bios_wait_event(vsync);
  uint32_t spin = 0;
  int paused = 0;
  uint32_t score = 0;
  uint16_t held = 0xFFFF;
  int panel = 0; /* 1 loaded, -1 missing from the disc */
  uint32_t match_frames = 0; /* the two-view timer */
  split_set_views(1);
  static uint8_t shade[PANEL_COLS * PANEL_ROWS];
  /* The font goes up in the frame the first picture is drawn in, which has room to spare. */
  font_init();
  for (uint32_t frame = 0;; frame++) {
    uint8_t stick_x, stick_y;
    const uint16_t buttons = pad_poll(&stick_x, &stick_y);
    if ((held & PAD_START) && !(buttons & PAD_START)) {
      paused = !paused;
      score += 100; /* the game's only feat: every turn of Start scores */
      bios_printf("pellacort: %s\n", paused ? "paused" : "resumed");
    }
    if (ready && !panel && (held & PAD_SELECT) && !(buttons & PAD_SELECT)) {
      panel = assets_load_panel() ? 1 : -1;
      bios_printf("pellacort: %s\n", panel > 0 ? "panel overlay loaded" : "cannot read DATA\\VISTA.OVL");
    }
    if ((held & PAD_SQUARE) && !(buttons & PAD_SQUARE)) {
      split_set_views(split_views() == 2 ? 1 : 2);
      match_frames = 0;
      bios_printf("pellacort: %s\n", split_views() == 2 ? "two views" : "one view");
    }
    held = buttons;
    /* Once the first frame is up, a look for saves; it takes less than a frame. */
    if (frame == 2) {
      const int card = card_probe();
      bios_printf("pellacort: %s\n", card > 0 ? "memory card 1 is ready for saves"
                                     : card == 0 ? "memory card 1 is not formatted"
                                                 : "no memory card in slot 1");
    }
    sound_tick(frame);
    int buffer = frame & 1;
    const int two_views = split_views() == 2;
    /* Two views: one ordering table per half first; the last table is then what both
       players share, drawn over the whole screen. */
    for (int view = 0; two_views && view < 2; view++) {
      display_begin(buffer);
      draw_world(ready, spin, !(buttons & PAD_TRIANGLE), frame);
      split_end_view(view);
    }
    display_begin(buffer);
    if (!two_views) draw_world(ready, spin, !(buttons & PAD_TRIANGLE), frame);
    if (ready) {
      font_print(kGreeting, TEXT_Y);
      hud_draw(score);
      board_draw();
      pointer_draw(stick_x, stick_y);
      if (panel > 0) {
        ((panel_fn)PANEL_ADDRESS)(shade, frame);
        draw_panel(shade);
      }
    }
    if (two_views) split_draw_shared(match_frames++ / 60);
    if (!paused) spin++;
    display_end();
    bios_wait_event(vsync);
    display_show(buffer);
  }
}
