// The plugin interface's widescreen entry points: the scene predicates, the native-wide
// NCLIP sites, the adaptive backdrop margin and the packet tags a plugin sets through
// the mod runtime's guest services. Emulation thread only.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_internal.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_cull.h"
#include "runtime/widescreen/ws_cull_internal.h"
#include "runtime/widescreen/ws_tags.h"

// Fetched once: the setters run at start-up and from plugins, the tables never move.
static WsCullTables &s_cull = ws_cull_tables();

// Null removes the predicate. It is asked in mode 2 after the game-mode test has passed, and a
// nonzero answer then chooses the wide picture before the backdrop verdict is looked at.
void psx_mod_set_world_scene_predicate(int (*predicate)()) { widescreen_state().world_scene = predicate; }
void psx_mod_set_retained_scene_predicate(int (*predicate)()) {
  WsState &ws = widescreen_state();
  ws.retained_scene = predicate;
  // Drops the decision held under the former predicate, so the next retained scene takes a new
  // one.
  ws.hold_valid = false;
}

// Checks the whole list before storing any of it; a bad word or too many sites ends the program. A
// missing or zero word is accepted unchecked and stored as 0. A null list or negative count
// empties the table.
void psx_mod_set_native_wide_nclip_sites(const uint32_t *addresses, const uint32_t *words, int n) {
  WsCullTables &t = s_cull;
  if (!addresses || n < 0) n = 0;
  bool valid = n <= kTableCap;
  for (int i = 0; i < n && valid; i++) valid = !words || !words[i] || ws_is_nclip_branch(words[i]);
  if (!valid) {
    std::fprintf(stderr, "psxvarn: invalid native-wide NCLIP site configuration (%d sites)\n", n);
    std::abort();
  }
  t.nclip_n = n;
  for (int i = 0; i < n; i++) t.nclip[i] = {addresses[i] & 0x1FFFFFFF, words ? words[i] : 0};
  // The flags go by index into the list just replaced, so they are cleared with it. Previous sites
  // must therefore be marked after this call.
  std::fill(t.nclip_previous, t.nclip_previous + kTableCap, 0);
  t.nclip_rescues = 0;
  ws_cull_rearm();
}

// Ignores the address's segment bits but needs the exact stored word, so a site configured without
// one matches word 0 only. The result points at the flags of the whole table, not at the matched
// entry's flag. An unknown site ends the program.
const uint8_t *psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word) {
  WsCullTables &t = s_cull;
  for (int i = 0; i < t.nclip_n; i++)
    if (t.nclip[i].address == (address & 0x1FFFFFFF) && t.nclip[i].expected == word) {
      t.nclip_previous[i] = 1;
      return t.nclip_previous;
    }
  std::fprintf(stderr, "psxvarn: native-wide NCLIP previous site 0x%08X (0x%08X) is not configured\n", address, word);
  std::abort();
}

void psx_mod_set_adaptive_backdrop_preload(int preload) {
  if (preload)
    ws_backdrop_set_adaptive_preload();
  else
    ws_backdrop_set_margin(0);
}

// Goes to ws_tag_hud_primitive, whereas psx_mod_anchor_hud_primitive goes to ws_tag_hud_prim; the
// two names are easily confused.
void psx_mod_tag_hud_primitive(uint32_t a, int side) { ws_tag_hud_primitive(a, side); }
void psx_mod_anchor_hud_primitive(uint32_t a, int side) { ws_tag_hud_prim(a, side); }
void psx_mod_tag_screen_mask_quad(uint32_t a) { ws_tag_screen_mask_quad(a); }
void psx_mod_tag_radial_screen_mask_quad(uint32_t a, float p) { ws_tag_radial_screen_mask_quad(a, p); }
void psx_mod_tag_world_primitive(uint32_t a, int flag) { ws_tag_world_primitive(a, flag); }
void psx_mod_tag_feedback_rect(uint32_t a) { ws_tag_feedback_rect(a); }
