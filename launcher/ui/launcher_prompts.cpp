// The main frame's modal prompts, each open while the model's flag for it is set and
// closed in the frame after the flag is cleared: the BIOS switch and the BIOS that keeps
// Play from starting (both offer the rebuild that adds a retail BIOS), the two optimising
// rebuilds, skipping the launcher on later starts and restoring the defaults. Every answer
// goes to the model through its operations.
#include "launcher/ui/launcher_prompts.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_bios_status.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings_ops.h"
#include "launcher/ui/launcher_frame.h"

// Each prompt pairs a flag in the model with the model operations its buttons call through
// function pointers. prompt_begin turns the flag into an open or a closing popup, and bios_prompt
// and confirm_prompt draw a body only when it returns true, then end the popup. The buttons do not
// close anything themselves: a prompt stays up until its flag is cleared. The two public functions
// supply texts, sizes and operations, and have to be called on every frame, also with the flags at
// 0, because such a call is what closes a popup.
#define T(text) launcher_i18n_text(text)

namespace {

// Opens the popup while `flag` is set; true while it is drawn (EndPopup follows).
bool prompt_begin(const char *id, int32_t flag) {
  // `id` is both the popup's identity and its visible title and is not translated, so each prompt
  // needs a different one.
  if (flag && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
  if (flag) return true;
  // The popup is still open but its flag is gone. CloseCurrentPopup works only inside a begun
  // popup, so it is begun once more, closed and ended here; the caller gets false and must not
  // call EndPopup.
  ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return false;
}

// `width` counts from the cursor, and as the prompts size themselves to their content it also sets
// how wide they become. The text is not used as a format, so a % in a path prints as it stands.
void wrapped(const ImVec4 &colour, const char *text, float width) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

// The result is masked with `enabled`, so a disabled button never answers true whatever
// launcher_button returns.
bool button_enabled(const char *label, ImVec2 size, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool pressed = launcher_button(label, size);
  ImGui::EndDisabled();
  return pressed && enabled;
}

// Only the value 1 counts as loaded; any other non-zero value is treated as no disc.
bool has_disc(const LauncherModel *m) { return m->media_loaded == 1 && m->media_path[0]; }

// Why the rebuild that adds a retail BIOS cannot start now, or null when it can.
const char *rebuild_blocker(const LauncherModel *m) {
  // When the model reports the preparation as available, neither the steps nor the disc are looked
  // at.
  if (launcher_model_bios_prepare_available(m)) return nullptr;
  // With neither step set, choosing a disc would not help, so that reason is given ahead of the
  // missing disc. The reasons are returned untranslated; bios_prompt translates them for the
  // tooltip.
  const bool step = m->prepare_generate || m->prepare_disc;
  if (!step)
    return "Generate is unavailable (project/SDK not found).\nStart the game from its project folder, where the "
           "SDK and generated sources live.";
  if (!has_disc(m)) return "Select a disc image first";
  return nullptr;
}

// The two BIOS prompts share their shape: the explanation, the selection, the status and
// the rebuild / OpenBIOS / Cancel row.
struct BiosPrompt {
  // The strings are borrowed for the one call. `id` is used as it is, while `default_text` and
  // `selected_label` are translated when drawn; `selected` may be null or empty, and is then shown
  // as OpenBIOS.
  const char *id, *default_text, *selected_label, *selected;
  float width;
  // All three have the same type and are filled in by position, so swapping two of them in an
  // initializer still compiles.
  void (*accept)(LauncherModel *), (*openbios)(LauncherModel *), (*cancel)(LauncherModel *);
};

void bios_prompt(LauncherModel *m, const LauncherTheme *th, const BiosPrompt &p, int32_t flag) {
  if (!prompt_begin(p.id, flag)) return;
  // Decides both the explanation and the caption of the rebuild button: the model's own wording
  // when the preparation is available, else the fixed texts.
  const bool prepare = launcher_model_bios_prepare_available(m);
  wrapped(th->text, prepare ? launcher_model_bios_prepare_note(m) : T(p.default_text), p.width);
  ImGui::Spacing();
  if (p.selected && *p.selected) {
    ImGui::TextColored(th->text_muted, "%s", T(p.selected_label));
    wrapped(th->text, p.selected, p.width);
  } else {
    char text[96];
    std::snprintf(text, sizeof text, "%s OpenBIOS", T(p.selected_label));
    ImGui::TextColored(th->text_muted, "%s", text);
  }
  if (m->bios_message[0]) wrapped(th->warn, m->bios_message, p.width);
  ImGui::Spacing();
  // rebuild_blocker repeats the availability check, so the fixed caption is the one that can
  // appear on a disabled button, with the reason as its tooltip.
  const char *blocker = rebuild_blocker(m);
  const char *caption = prepare ? launcher_model_bios_prepare_button(m) : "Generate & rebuild\xE2\x80\xA6";
  // The operation runs in the middle of drawing: the rest of the row and EndPopup still follow,
  // and a cleared flag takes effect at the next prompt_begin.
  if (button_enabled(T(caption), ImVec2(200, 32), !blocker)) p.accept(m);
  // Refers to the rebuild button, so it has to stay ahead of the next button in the row.
  if (blocker && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(blocker));
  ImGui::SameLine();
  if (launcher_button(T("Use OpenBIOS"), ImVec2(130, 32))) p.openbios(m);
  ImGui::SameLine();
  if (launcher_button(T("Cancel"), ImVec2(100, 32))) p.cancel(m);
  ImGui::EndPopup();
}

// The pending switch is dropped before the new request is made; in the other order the cancel
// could undo the request.
void switch_to_openbios(LauncherModel *m) {
  launcher_model_bios_confirm_cancel(m);
  launcher_model_request_bios_path(m, "");
}

// A confirmation with its text lines and two buttons.
void confirm_prompt(const char *id, int32_t flag, const LauncherTheme *th, const char *text, const char *warn,
                    const char *muted, float width, const char *cancel, float cancel_w, const char *accept,
                    ImVec2 accept_size, bool accept_first, LauncherModel *m, void (*on_cancel)(LauncherModel *),
                    void (*on_accept)(LauncherModel *)) {
  // `text` is required, while a null `warn` or `muted` leaves that paragraph out.
  if (!prompt_begin(id, flag)) return;
  wrapped(th->text, T(text), width);
  if (warn) wrapped(th->warn, T(warn), width);
  if (muted) wrapped(th->text_muted, T(muted), width);
  ImGui::Spacing();
  // Changes only which button stands on the left. The cancel button's height is fixed at 32, and
  // the accept button brings its own size.
  if (accept_first) {
    if (launcher_button(T(accept), accept_size)) on_accept(m);
    ImGui::SameLine();
    if (launcher_button(T(cancel), ImVec2(cancel_w, 32))) on_cancel(m);
  } else {
    if (launcher_button(T(cancel), ImVec2(cancel_w, 32))) on_cancel(m);
    ImGui::SameLine();
    if (launcher_button(T(accept), accept_size)) on_accept(m);
  }
  ImGui::EndPopup();
}

}  // namespace

void launcher_draw_bios_prompts(LauncherModel *m, const LauncherTheme *th) {
  // Shows pending_bios_path, the BIOS being switched to, rather than the one in the settings.
  bios_prompt(m, th,
              {"Switch BIOS?",
               "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C "
               "and rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this "
               "\xE2\x80\x94 use Use OpenBIOS instead.",
               "Selected:", m->pending_bios_path, 420.0f, launcher_model_bios_confirm_accept, switch_to_openbios,
               launcher_model_bios_confirm_cancel},
              m->bios_confirm_prompt);
  // Here the path comes from the settings, the selection that keeps Play from starting. Its
  // OpenBIOS answer is a model operation of its own, not switch_to_openbios.
  bios_prompt(m, th,
              {"BIOS not ready to Play",
               "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
               "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.",
               "Current selection:", m->settings.bios_path, 440.0f, launcher_model_bios_play_generate,
               launcher_model_bios_play_use_openbios, launcher_model_bios_play_cancel},
              m->bios_play_prompt);
  // The last two arguments are cancel, then accept, although the accept button is drawn first
  // here. Both have the same type, so a swap would compile and reverse the answers.
  confirm_prompt("Optimize FMV Playback?", m->pgo_prompt, th,
                 "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
                 "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
                 "generated C is reused; the setup wizard is not run.",
                 "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
                 "relaunches.",
                 "Each peer may run this independently for rollback netplay. Digests must still match.", 460.0f,
                 "Cancel", 100.0f, "Start training", ImVec2(160, 32), true, m, launcher_model_pgo_confirm_cancel,
                 launcher_model_pgo_confirm_accept);
  // Independent of the training prompt above, with a flag and a pair of operations of its own.
  confirm_prompt("Apply FMV Timing Opt?", m->fmv_timing_prompt, th,
                 "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. "
                 "It does not disable load-delay and does not run PGO training.",
                 "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
                 "Both peers need the same load_charge_batch setting for matching rollback digests.", 460.0f,
                 "Cancel", 100.0f, "Generate & rebuild", ImVec2(180, 32), true, m,
                 launcher_model_fmv_timing_confirm_cancel, launcher_model_fmv_timing_confirm_accept);
}

// Both prompts pass null for the warning and muted paragraphs and false for `accept_first`, which
// puts Cancel on the left, unlike the two rebuild confirmations.
void launcher_draw_settings_prompts(LauncherModel *m, const LauncherTheme *th) {
  confirm_prompt("Skip the launcher on boot?", m->skip_prompt, th,
                 "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
                 "\"SkipLauncher = 0\" in config.ini to bring it back.",
                 nullptr, nullptr, 420.0f, "Cancel", 120.0f, "Skip on Boot", ImVec2(140, 32), false, m,
                 launcher_model_skip_cancel, launcher_model_skip_confirm);
  confirm_prompt("Restore default settings?", m->restore_prompt, th,
                 "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
                 "states are not changed.",
                 nullptr, nullptr, 420.0f, "Cancel", 120.0f, "Restore Defaults", ImVec2(150, 32), false, m,
                 launcher_model_cancel_restore_defaults, launcher_model_restore_defaults);
}
