/* The HUD's primitive submission, apart from the rest of the HUD as a game's library
   keeps its add-primitive call: widescreen tags each packet at this function's entry
   with the anchor word's x (game.toml's [widescreen] sprite_tag_funcs). Linked after the
   rest of the HUD and before what came later (the hills), so it keeps its address. */
#include "hud.h"

#include "display.h"

void hud_add_prim(uint32_t *header, uint32_t words) { display_link(header, words, 0); }
