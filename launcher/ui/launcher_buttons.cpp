// The launcher's plain button and checkbox, each noted under its label through the one
// item-note hook: the scripted driver of the window layer registers it, so a script
// presses a button by its label wherever the layout puts it.
#include <imgui.h>

#include "launcher/ui/launcher_frame.h"

static void (*s_note_item)(const char *label);

void launcher_set_item_note_hook(void (*hook)(const char *label)) { s_note_item = hook; }

void launcher_debug_note_item(const char *label) {
  if (s_note_item) s_note_item(label);
}

bool launcher_button(const char *label, const ImVec2 &size) {
  const bool pressed = ImGui::Button(label, size);
  launcher_debug_note_item(label);
  return pressed;
}

bool launcher_checkbox(const char *label, bool *value) {
  const bool changed = ImGui::Checkbox(label, value);
  launcher_debug_note_item(label);
  return changed;
}
