/* The HUD's primitive submission, apart from the rest of the HUD as a game's library
   keeps its add-primitive call: widescreen tags each packet at this function's entry
   with the anchor word's x (game.toml's [widescreen] sprite_tag_funcs). Linked last, so
   the code before it keeps its addresses. */
#include "hud.h"

#include "display.h"

void hud_add_prim(uint32_t *header, uint32_t words) { display_link(header, words, 0); }
