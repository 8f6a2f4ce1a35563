// The standard catalogue of common settings and actions: one bit each, placed in the
// catalogue's order (not the bit order), then the host's own items. The catalogue fixes
// identifiers, sections, texts, kinds and ranges; the host's callbacks give them meaning.
#include <cstdlib>
#include <cstring>

#include "runtime/runtime_ui/runtime_ui.h"

namespace {

// The catalogue gives the length of each list as a separate number, so adding a name here also
// means raising the count and the maximum in its entry.
const char *const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char *const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char *const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Says which part of a catalogue item depends on the host's description. The three scale and slot
// limits replace the item's maximum, kViewModes supplies the choice list, and kFixed leaves the
// item as written.
enum Limit { kFixed, kWindowScale, kResolutionScale, kStateSlot, kViewModes };

// One row of the catalogue: a template that is copied into the new menu and adjusted there, so the
// table itself stays constant.
struct Entry {
  // Position in std_flags, not a mask. Two entries may share a bit, as the two with 19 do.
  int bit;
  VarnRuntimeUiItem item;
  Limit max_from;
  // Text that asks for a second press, or null for items without one.
  const char *prompt;
};

constexpr uint32_t T = VARN_RUI_KIND_TOGGLE, R = VARN_RUI_KIND_RANGE, C = VARN_RUI_KIND_CHOICE,
                   A = VARN_RUI_KIND_ACTION;

// Table order is the order of the items in the menu. The initialisers are positional, so they must
// follow the field order of VarnRuntimeUiItem. Bit 19 switches on two entries, which the slot
// count below allows for by hand; another shared bit needs the same, or the item array is overrun.
// Likewise a prompt on an entry other than bits 17 and 18 needs the prompt array to be allocated
// for its flag too.
const Entry kCatalogue[] = {
    {0, {"display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", C, 0, 2, 1,
         kFullscreenChoices, 3, nullptr}, kFixed, nullptr},
    {1, {"display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", R, 1, 8, 1,
         nullptr, 0, nullptr}, kWindowScale, nullptr},
    {2, {"display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", C, 0, 2, 1,
         nullptr, 0, nullptr}, kViewModes, nullptr},
    {3, {"display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", T, 0, 1, 1,
         nullptr, 0, nullptr}, kFixed, nullptr},
    {19, {"display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.", R, 0, 100, 10,
          nullptr, 0, nullptr}, kFixed, nullptr},
    {19, {"display.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.", R, 0, 100, 10,
          nullptr, 0, nullptr}, kFixed, nullptr},
    {4, {"graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.", T,
         0, 1, 1, nullptr, 0, nullptr}, kFixed, nullptr},
    {5, {"graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", T, 0, 1, 1, nullptr,
         0, nullptr}, kFixed, nullptr},
    {6, {"graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", C, 0, 1, 1,
         kTextureFilterChoices, 2, nullptr}, kFixed, nullptr},
    {16, {"graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.", C, 0, 3,
          1, kFmvFilterChoices, 4, nullptr}, kFixed, nullptr},
    {7, {"graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", R, 1,
         8, 1, nullptr, 0, nullptr}, kResolutionScale, nullptr},
    {8, {"graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.",
         T, 0, 1, 1, nullptr, 0, nullptr}, kFixed, nullptr},
    {9, {"graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", T, 0, 1, 1,
         nullptr, 0, nullptr}, kFixed, nullptr},
    {10, {"audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", T, 0, 1, 1, nullptr, 0, nullptr},
     kFixed, nullptr},
    {11, {"audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", R, 0, 100, 5, nullptr, 0, nullptr},
     kFixed, nullptr},
    {12, {"system.resume", "System", "Resume game", "Close settings and return to the game.", A, 0, 0, 0, nullptr, 0,
          nullptr}, kFixed, nullptr},
    {21, {"system.state_slot", "System", "State slot", "The slot Save state and Load state use.", R, 1, 10, 1,
          nullptr, 0, nullptr}, kStateSlot, nullptr},
    {13, {"system.save_state", "System", "Save state", "Save the current state.", A, 0, 0, 0, nullptr, 0, nullptr},
     kFixed, nullptr},
    {14, {"system.load_state", "System", "Load state", "Load the current state slot.", A, 0, 0, 0, nullptr, 0,
          nullptr}, kFixed, nullptr},
    {20, {"system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.", T, 0, 1, 1,
          nullptr, 0, nullptr}, kFixed, nullptr},
    {15, {"system.reset", "System", "Reset game", "Reset the emulated machine.", A, 0, 0, 0, nullptr, 0, nullptr},
     kFixed, nullptr},
    {17, {"system.return_to_launcher", "System", "Return to launcher",
          "Close the game, open the launcher. Press twice.", A, 0, 0, 0, nullptr, 0, nullptr}, kFixed,
     "Press again for the launcher"},
    {18, {"system.quit", "System", "Quit game", "Close the game. Press twice.", A, 0, 0, 0, nullptr, 0, nullptr},
     kFixed, "Press again to quit"},
};

// Each step clears the lowest set bit, so the loop runs once per set bit: 1011 becomes 1010, 1000,
// 0 and gives 3.
int popcount64(uint64_t v) {
  int n = 0;
  for (; v; v &= v - 1) n++;
  return n;
}

}  // namespace

// Builds the item array and its side arrays, then creates the menu over them. It returns null,
// with everything allocated here released, when there is nothing to show, memory runs out or the
// creation fails.
VarnRuntimeUi *varn_runtime_ui_create_standard(const VarnRuntimeUiStandardDesc *d) {
  if (!d) return nullptr;
  const uint64_t flags = d->std_flags;
  // A count without a list, or a list without a count, means no host items.
  const size_t extra = d->extra_items && d->extra_count ? d->extra_count : 0;
  // An upper bound on the items: bits 0 and 19 with two host items give 2 + 1 + 2 = 5. A flag bit
  // that no entry uses only leaves a zeroed slot unused at the end.
  const size_t slots = (size_t)popcount64(flags) + ((flags >> 19) & 1) + extra;
  if (slots == 0) return nullptr;

  VarnRuntimeUiItem *items = static_cast<VarnRuntimeUiItem *>(std::calloc(slots, sizeof(VarnRuntimeUiItem)));
  const char **prompts = nullptr;
  const char **view_labels = nullptr;
  int32_t *view_values = nullptr;
  // Each later allocation is tried only while this holds. All pointers start as null, so the
  // single exit below can free them whichever step failed.
  bool ok = items != nullptr;
  if (ok && (flags & (VARN_RUI_STD_RETURN_TO_LAUNCHER | VARN_RUI_STD_QUIT))) {
    // Runs parallel to the items, one pointer per slot at the same index. Zeroed memory means no
    // prompt, which is what the host's items keep.
    prompts = static_cast<const char **>(std::calloc(slots, sizeof(const char *)));
    ok = prompts != nullptr;
  }
  size_t view_count = 0;
  if (ok && (flags & VARN_RUI_STD_VIEW_MODE)) {
    // Native is there in any case; bits 1 and 2 add the other two. Flags of 4 give two choices,
    // Native and Adaptive, with the values 0 and 2, so a choice's position is not its value and
    // the second array is needed.
    view_count = 1 + ((d->view_mode_flags >> 1) & 1) + ((d->view_mode_flags >> 2) & 1);
    view_labels = static_cast<const char **>(std::calloc(view_count, sizeof(const char *)));
    view_values = static_cast<int32_t *>(std::calloc(view_count, sizeof(int32_t)));
    ok = view_labels && view_values;
    if (ok) {
      size_t n = 0;
      // Labels are kept as pointers, the host's text or the built-in one; no text is copied at
      // this point.
      view_labels[n] = d->view_label_native ? d->view_label_native : "Native";
      view_values[n++] = 0;
      if (d->view_mode_flags & 2) {
        view_labels[n] = d->view_label_fixed ? d->view_label_fixed : "16:9 fixed";
        view_values[n++] = 1;
      }
      if (d->view_mode_flags & 4) {
        view_labels[n] = d->view_label_adaptive ? d->view_label_adaptive : "Adaptive";
        view_values[n++] = 2;
      }
    }
  }
  VarnRuntimeUi *ui = nullptr;
  if (ok) {
    size_t n = 0;
    for (const Entry &e : kCatalogue) {
      if (!(flags >> e.bit & 1)) continue;
      VarnRuntimeUiItem it = e.item;
      switch (e.max_from) {
        // A host limit below 1 counts as not given and falls back to the default: 0 gives 8, while
        // 5 stays 5. The next two cases work alike.
        case kWindowScale: it.max = d->window_scale_max < 1 ? 8 : d->window_scale_max; break;
        case kResolutionScale: it.max = d->resolution_scale_max < 1 ? 8 : d->resolution_scale_max; break;
        case kStateSlot: it.max = d->state_slot_max < 1 ? 10 : d->state_slot_max; break;
        case kViewModes:
          it.choices = view_labels;
          it.choice_values = view_values;
          it.choice_count = view_count;
          break;
        case kFixed: break;
      }
      // The index must be taken before n moves on, so that prompt and item share it.
      if (e.prompt) prompts[n] = e.prompt;
      items[n++] = it;
    }
    for (size_t i = 0; i < extra; i++) items[n++] = d->extra_items[i];
    // Works on a copy, so the host's description stays untouched; any items it names in base are
    // replaced by the list built here.
    VarnRuntimeUiDesc base = d->base;
    base.items = items;
    base.item_count = n;
    ui = varn_runtime_ui_create(&base);
  }
  // No menu took the arrays over, so they are still this function's to free. Freeing a null
  // pointer does nothing.
  if (!ui) {
    std::free(items);
    std::free(prompts);
    std::free(view_labels);
    std::free(view_values);
    return nullptr;
  }
  // Hands the arrays to the menu record, which holds the only pointers to them once this function
  // returns. They must outlive the items in use, since the view mode item points into two of them.
  ui->std_items = items;
  ui->std_view_labels = view_labels;
  ui->std_view_values = view_values;
  ui->std_confirm_prompts = prompts;
  return ui;
}
