// Two pieces of the setup wizard: the progress modal that stands in for it while the
// model's one background job runs (no way to close or cancel it; the message fitted into
// two lines so the bar below never moves), and the disc roster frame of a multi-disc game
// with a row, a state and a Browse button per disc and the search for the other discs.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_settings.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/ui/launcher_wizard.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_discs.h"

// Everything is redrawn from the model, with no state kept here between calls. The progress modal
// reads the job fields, passes the message through the two-line fitter and then places the bar at
// a computed height. The disc frame asks the model about each slot, and Browse hands ui_pick a
// completion that writes the chosen path back to that slot. The search reports through
// job_message, the field the modal also shows.
#define T(text) launcher_i18n_text(text)

static const char kEllipsis[] = "\xE2\x80\xA6";

// Searches by byte length for how much of the message's head fits two wrapped lines with the
// ellipsis added. A message that already fits is copied without one; a null or zero-size `out` is
// left alone.
void launcher_setup_fit_two_lines(const char *message, float width, char *out, unsigned size) {
  if (!out || !size) return;
  char whole[260];
  lm_copy(whole, message);
  lm_copy(out, size, whole);
  // The extra pixel absorbs a small excess in the measured height; a real third line adds a whole
  // line height and still fails.
  const float limit = 2 * ImGui::GetTextLineHeight() + 1;
  if (ImGui::CalcTextSize(whole, nullptr, false, width).y <= limit) return;
  const size_t len = std::strlen(whole);
  // `lo` is a length accepted so far (0 is taken without a test), `hi` the largest not yet ruled
  // out.
  size_t lo = 0, hi = len;
  while (lo < hi) {
    // Rounding up keeps the loop moving: with lo 4 and hi 5, mid is 5, while rounding down would
    // give 4 again and never end on a fit.
    size_t mid = (lo + hi + 1) / 2;
    while (mid > lo && mid < len && ((unsigned char)whole[mid] & 0xC0) == 0x80) mid--;
    // Stepping back over UTF-8 continuation bytes reached `lo`, so there is no character boundary
    // from there up to the midpoint, and the search settles for `lo`.
    if (mid <= lo) break;
    const std::string cut = std::string(whole, mid) + kEllipsis;
    if (ImGui::CalcTextSize(cut.c_str(), nullptr, false, width).y <= limit)
      lo = mid;
    else
      hi = mid - 1;
  }
  // `lo` is 0 or a tested character boundary, so no character is split; at 0 only the ellipsis is
  // left.
  lm_copy(out, size, (std::string(whole, lo) + kEllipsis).c_str());
}

void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme *th) {
  static const char kPopup[] = "Setup progress";
  if (!ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Height 0 lets the window follow its content while the width stays 480.
  ImGui::SetNextWindowSize(ImVec2(480, 0));
  if (!ImGui::BeginPopupModal(kPopup, nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse))
    return;
  const char *heading = m->job_title[0]                            ? m->job_title
                        : m->generate_label && *m->generate_label ? m->generate_label
                                                                  : "Setup";
  ImGui::TextColored(th->accent, "%s", T(heading));
  char text[256];
  // The translated text is itself the format string, so a translation has to keep exactly one %s.
  std::snprintf(text, sizeof text, T("Please wait — %s is working. Do not close this window."),
                m->title && *m->title ? m->title : "this game");
  ImGui::PushStyleColor(ImGuiCol_Text, th->text_muted);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
  const char *message = m->job_message[0] ? m->job_message : T("Working…");
  // Judged on the full message, before fitting, so a phrase lost to the ellipsis still gives the
  // warning colour. The match is case-sensitive, and "WARNING" counts only at the start.
  const bool warning = !std::strncmp(message, "WARNING", 7) || std::strstr(message, "Do not close") ||
                       std::strstr(message, "DO NOT");
  char shown[264];
  const float width = ImGui::GetContentRegionAvail().x;
  launcher_setup_fit_two_lines(message, width, shown, sizeof shown);
  const float top = ImGui::GetCursorPosY();
  ImGui::PushStyleColor(ImGuiCol_Text, warning ? th->warn : th->accent);
  // The wrap position is a window coordinate, hence cursor plus width; it has to give the same
  // width the fitter measured with.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(shown);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  // Reserves the fitter's limit whatever was drawn: with a line height of 13 and spacing of 4, the
  // bar starts 31 below `top` for one line or two.
  ImGui::SetCursorPosY(top + 2 * ImGui::GetTextLineHeight() + 1 + ImGui::GetStyle().ItemSpacing.y);
  // A negative job_progress means job_phase is drawn instead; the empty overlay suppresses the
  // percentage text.
  ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : m->job_phase, ImVec2(-1, 14), "");
  if (m->notice[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, th->warn);
    ImGui::TextWrapped("%s", m->notice);
    ImGui::PopStyleColor();
  }
  ImGui::EndPopup();
}

// request_disc_slot_picker copies these with a literal count of 6, which has to change together
// with the list.
static const char *const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

static void request_disc_slot_picker(LauncherModel *m, int i) {
  PickRequest r;
  char title[96];
  std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", launcher_model_disc_label(m, i));
  r.title = title;
  r.patterns.assign(kDiscPatterns, kDiscPatterns + 6);
  r.description = "Disc image (.cue .bin .img .iso .car .chd)";
  r.embedded = true;
  // With the built-in browser the answer comes after this function has returned, so `m` and `i`
  // are captured by value and the model must outlive the pick. A cancelled pick passes null and
  // leaves the slot as it was.
  r.done = [m, i](const char *path) {
    if (path) launcher_model_set_disc_path(m, i, path);
  };
  ui_pick(std::move(r), m);
}

void draw_setup_disc_frame(LauncherModel *m, const LauncherTheme *th) {
  // Both counts are taken once, so a disc picked during this call changes the heading and the
  // search button only on the next one.
  const int n = launcher_model_disc_count(m), r = launcher_model_discs_ready_count(m);
  char text[300];
  std::snprintf(text, sizeof text, T("%d of %d located"), r, n);
  ImGui::TextColored(r >= n ? th->ok : th->warn, "%s", text);
  ImGui::SameLine();
  ImGui::TextColored(th->text_muted, "%s", T("- all discs are required."));
  ImGui::SameLine();
  ImGui::TextColored(th->text_muted, "(?)");
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(32 * ImGui::GetFontSize());
    ImGui::TextUnformatted(T("This game needs a .cue + .bin dump, a .chd compressed dump, or the official re-release "
                             "image in the .car container, for every disc."));
    ImGui::Spacing();
    ImGui::TextUnformatted(T("A single-track .bin or .iso cannot be converted to multitrack. Redump-style dumps are "
                             "the usual source; you can make them from discs you own with a disc-dumping tool."));
    ImGui::Spacing();
    ImGui::TextUnformatted(T("Always point Generate at the .cue when one exists."));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  const ImGuiStyle &style = ImGui::GetStyle();
  // Sized for one framed row per disc plus the padding above and below, since the child has no
  // scrollbar.
  ImGui::BeginChild("##setup_discs", ImVec2(0, n * ImGui::GetFrameHeightWithSpacing() + 2 * style.WindowPadding.y),
                    true, ImGuiWindowFlags_NoScrollbar);
  for (int i = 0; i < n; i++) {
    // The Browse buttons share one label, so the index is what keeps their ImGui IDs apart.
    ImGui::PushID(i);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(th->text, "%s", launcher_model_disc_label(m, i));
    ImGui::SameLine(72);
    // Leaves 100 pixels for the 88-pixel button and a gap.
    const float column = ImGui::GetContentRegionAvail().x - 100;
    char shown[260];
    if (launcher_model_disc_ready(m, i)) {
      elide_left(launcher_model_disc_path(m, i), column, shown, sizeof shown);
      ImGui::TextColored(th->text, "%s", shown);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_model_disc_path(m, i));
    } else if (const char *name = launcher_model_disc_suggested_name(m, i); name && *name) {
      elide_left(name, column, shown, sizeof shown);
      ImGui::TextColored(th->text_muted, "%s", shown);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip(T("Look for a file named:\n%s"), name);
    } else {
      ImGui::TextColored(th->text_muted, "%s", T("(not selected)"));
    }
    ImGui::SameLine();
    const float left = ImGui::GetContentRegionAvail().x;
    // Right-aligns the button: with 200 pixels left it moves by 112, and with 88 or fewer it stays
    // at the cursor.
    if (left > 88) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + left - 88);
    if (launcher_button(T("Browse"), ImVec2(88, 0))) request_disc_slot_picker(m, i);
    ImGui::PopID();
  }
  ImGui::EndChild();
  // The search needs one located disc to start from and one still missing: of two discs, only a
  // ready count of 1 enables it.
  const bool can = r > 0 && r < n;
  if (!can) ImGui::BeginDisabled();
  const bool pressed = launcher_button(T("Find other discs"), ImVec2(150, 28));
  if (!can) ImGui::EndDisabled();
  if (pressed && can) {
    const int found = launcher_model_autofill_sibling_discs(m);
    // The wizard's status line, under its steps.
    if (found > 0)
      std::snprintf(m->job_message, sizeof m->job_message, T("Located %d more disc image(s)."), found);
    else
      lm_copy(m->job_message, T("No sibling disc images found next to the one you picked -- browse for them."));
  }
  // Still tests the search button, as nothing since has submitted another item. A disabled item
  // reports no hover without the flag, and with no disc located the button is disabled.
  if (r == 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", T("Pick one disc first, then this looks for the rest."));
}
