/* A tile-map cloud layer across the top of the sky, drawn as a 2D engine draws its
   scrolling backgrounds: the layer's 16-pixel tile columns are streamed from its map
   into a ring in RAM as its camera moves, and the columns a 320-pixel screen shows are
   drawn from the ring. The engine's column arithmetic (tiles.S) runs from RAM, where
   widescreen widens it through the sites game.toml's [widescreen.bg2d] names. */
#ifndef TILES_H
#define TILES_H

#include <stdint.h>

/* Where the column arithmetic runs from (see tiles.S), and the ring base and column
   budget after it (tiles_budget.S: the base at +0, the budget test at +0x10). */
#define TILES_CODE_ADDRESS 0x8013F600u
#define TILES_BUDGET_ADDRESS 0x8013F640u
/* The layer record (84 bytes: x at +10, y at +14, first and last 256-pixel map page at
   +77 and +78, flags at +82 with bit 7 the layer's active bit and no parent). */
#define TILES_LAYER 0x8013B000u
/* The map's width in cells (a byte) and each layer's offset into the map (halfwords). */
#define TILES_MAP_SIZE 0x8013B060u
#define TILES_MAP_STRIDE 0x8013B064u
/* The layer camera's scroll bounds (halfwords: the least and the greatest x) and its
   active byte (1 while the layer scrolls), for a view that follows it. */
#define TILES_VIEW_MIN 0x8013B080u
#define TILES_VIEW_MAX 0x8013B082u
#define TILES_VIEW_ACTIVE 0x8013B084u
/* The ring: 32 rows of 64 column cells (halfwords, a cell's colour, 0 empty). */
#define TILES_RING 0x8013B100u
#define TILES_RING_COLS 64
/* The map (a tile index per 16x16 cell, 64 x 18 cells: four pages, the top two rows
   clouds) and the tiles (512 bytes each: 16 rows of 16 halfwords). */
#define TILES_MAP 0x8013C200u
#define TILES_PIXELS 0x8013C800u
/* The layer spans its four map pages: 1024 pixels. */
#define TILES_LAYER_WIDTH 1024
#define TILES_ROWS 2

/* Streams the layer's columns for its camera, which follows the hills', and draws the
   columns shown. */
void tiles_draw(void);

#endif
