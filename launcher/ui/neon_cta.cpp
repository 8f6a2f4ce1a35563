// The launcher's call-to-action button: an invisible button under a glow, a two-tone body
// with a gradient, an outline, a focus ring and the centred content, all from the theme.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "launcher/ui/launcher_frame.h"

// Draws one themed button and reports its click in the same call. An invisible ImGui item takes
// the input first, because hover and focus are read back from it, and the draw list then paints
// every visible layer over the same rectangle. The helper with_alpha swaps only the alpha of a
// theme colour, so glow and outline keep one hue at different strengths.
static ImU32 with_alpha(const ImVec4 &c, float a) { return ImGui::GetColorU32(ImVec4(c.x, c.y, c.z, a)); }

bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool arrow) {
  const LauncherTheme *th = launcher_theme_default();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 end(pos.x + size.x, pos.y + size.y);
  const float r = th->radius_lg;
  const ImVec4 accent = th->accent;
  // The lower part of the body: the accent a little deeper.
  const ImVec4 accent2(accent.x * 0.62f, accent.y * 0.62f, accent.z * 0.62f, accent.w);
  const float a = accent.w;
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton(id, size);
  launcher_debug_note_item(label);
  const bool hovered = enabled && ImGui::IsItemHovered();
  if (!enabled) ImGui::EndDisabled();
  const bool focused = ImGui::IsItemFocused();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const float g = hovered ? 0.16f : 0.10f;
  // Largest and faintest first: k = 1 grows by 12 px at a sixth of g, k = 6 by 2 px at full g, so
  // overlapping layers build up towards the edge.
  for (int k = 1; k <= 6; k++) {
    const float grow = 2.0f * (7 - k);
    dl->AddRectFilled(ImVec2(pos.x - grow, pos.y - grow), ImVec2(end.x + grow, end.y + grow),
                      with_alpha(accent, k * g / 6.0f * a), r + grow);
  }
  dl->AddRectFilled(pos, end, ImGui::GetColorU32(accent2), r);
  dl->PushClipRect(pos, end, true);
  dl->AddRectFilledMultiColor(pos, end, ImGui::GetColorU32(accent), ImGui::GetColorU32(accent),
                              ImGui::GetColorU32(accent2), ImGui::GetColorU32(accent2));
  dl->PopClipRect();
  dl->AddRect(pos, end, with_alpha(accent, (hovered ? 0.9f : 0.5f) * a), r, 0, 1.0f);
  if (focused)
    dl->AddRect(ImVec2(pos.x - 2, pos.y - 2), ImVec2(end.x + 2, end.y + 2), ImGui::GetColorU32(th->focus), r + 2.0f, 0,
                2.0f);
  const ImU32 ink = with_alpha(ImVec4(1, 1, 1, 1), enabled ? 1.0f : 0.55f);
  const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
  // Arrow 11 px plus gap 10 px; x advances by the same 21 after the triangle, which keeps the
  // group centred.
  const float group = text.x + (arrow ? 11.0f + 10.0f : 0.0f);
  float x = pos.x + (size.x - group) / 2.0f;
  const float mid = pos.y + size.y / 2.0f;
  if (arrow) {
    dl->AddTriangleFilled(ImVec2(x, mid - 6.05f), ImVec2(x + 11.0f, mid), ImVec2(x, mid + 6.05f), ink);
    x += 21.0f;
  }
  // Stops before any ## suffix, as the measured width did.
  dl->AddText(ImVec2(x, mid - ImGui::GetTextLineHeight() / 2.0f), ink, label, ImGui::FindRenderedTextEnd(label));
  return pressed && enabled;
}
