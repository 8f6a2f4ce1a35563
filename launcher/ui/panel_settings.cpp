// The panels of the settings view that the panel registry names: video (the display
// card), audio, input (multitap and stylus), system (the BIOS choice), the solar sensor of
// the Game Boy Advance profile, and the host hotkeys laid out in columns.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_controller_sources.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_saves.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/ui/launcher_settings.h"
#include "runtime/support/copy_text.h"

// Strings handed on without this wrapper skip the translation lookup here.
#define T(text) launcher_i18n_text(text)

// Ends with SameLine, so whatever the caller submits next lands to the right of the text with a
// space_md gap. The frame-padding alignment lowers the text to the baseline of a button or input
// that follows. Pass translate as false for text that must be shown as given.
static void label(const LauncherTheme &th, const char *text, bool translate = true) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th.text_muted, "%s", translate ? T(text) : text);
  ImGui::SameLine(0, th.space_md);
}
// Pushes the cursor right by the space left over after w. With 300 px remaining and w = 120 it
// moves 180 px. w must cover everything still to come on the line, gaps included. When w is wider
// than the remaining space the shift is 0, so the widget never moves back over the text before it.
static void right_aligned(float w) {
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - w));
}
// Refers to the last submitted item, so call it right after its widget; an EndDisabled in between
// is fine because that submits no item. The flag lets greyed-out buttons show the tooltip too,
// which is where the reason for being disabled is given.
static void tip(const char *text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Repeats the three availability tests of the table in panel_input_draw. A row added there needs
// its test here too, or this stays false when that row is the only one on offer.
bool avail_input(const LauncherModel *m) {
  return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
         launcher_model_virtual_stylus_available(m);
}
// Also with the built-in BIOS when the game offers its profile-guided rebuild here.
bool avail_system(const LauncherModel *m) {
  return launcher_model_bios_applies(m) || (m && (m->pgo_optimize || m->fmv_timing_optimize));
}
bool avail_solar(const LauncherModel *m) { return m && m->solar_sensor_offered; }

// The card's height follows its content. (The fixed form that fills a given height needs
// the row the main frame gives the pair; this view gives each column its own height.)
static void card_of(const char *id, LauncherModel *m, const LauncherTheme &th,
                    void (*draw)(LauncherModel *, const LauncherTheme &)) {
  launcher_settings_card_begin(id, 0);
  draw(m, th);
  launcher_settings_card_end();
}

void panel_video_draw(LauncherModel *m, const LauncherTheme *th) {
  // Scope guard: the member initializer installs the display card's control width and keeps the
  // previous one, and the destructor puts that back. It has to be declared before card_of so the
  // width is in force while the card draws, and it keeps the change from leaking into panels drawn
  // later.
  struct Swap {
    float old = launcher_settings_ctrl_width_exchange(launcher_settings_display_ctrl_width());
    ~Swap() { launcher_settings_ctrl_width_exchange(old); }
  } swap;
  card_of("disp", m, *th, draw_display_controls);
}

void panel_audio_draw(LauncherModel *m, const LauncherTheme *th) {
  card_of("audio", m, *th, draw_audio_controls);
}

void panel_input_draw(LauncherModel *m, const LauncherTheme *th) {
  launcher_settings_card_begin("input", 0);
  eyebrow_tracked("INPUT");
  // One checkbox per entry. The label doubles as the ImGui id, so labels must differ within the
  // card; a null tip means no tooltip.
  struct Row {
    const char *label;
    bool (*available)(const LauncherModel *);
    bool (*enabled)(const LauncherModel *);
    void (*toggle)(LauncherModel *);
    const char *tip;
  };
  static const Row kRows[] = {
      {"Multitap", launcher_model_multitap_available, launcher_model_multitap_enabled, launcher_model_toggle_multitap,
       "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. Netplay "
       "lobbies with 3 or more players always use multitap."},
      {"Multitap analog (hack)", launcher_model_multitap_analog_available, launcher_model_multitap_analog_enabled,
       launcher_model_toggle_multitap_analog,
       "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). "
       "Saved to game.toml / settings. Netplay hosts can enforce this for the lobby."},
      {"Virtual Stylus", launcher_model_virtual_stylus_available, launcher_model_virtual_stylus_enabled,
       launcher_model_toggle_virtual_stylus, nullptr},
  };
  bool first = true;
  for (const Row &r : kRows) {
    if (!r.available(m)) continue;
    // The gap goes before every visible row but the first, so skipped rows leave no hole: with
    // only the first and third available, one gap is drawn.
    if (!first) ImGui::Dummy(ImVec2(0, th->space_sm));
    first = false;
    // The checkbox edits a local copy, since the model offers a toggle and not a setter. Comparing
    // with the model again before toggling avoids flipping a value that already matches what the
    // user asked for.
    bool on = r.enabled(m);
    if (ImGui::Checkbox(r.label, &on) && on != r.enabled(m)) r.toggle(m);
    if (r.tip && ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      // These texts are long, and a tooltip without a wrap position grows as wide as its longest
      // line; tip() does no wrapping.
      ImGui::PushTextWrapPos(320.0f);
      ImGui::TextUnformatted(r.tip);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  launcher_settings_card_end();
}

// Returns a static buffer that the next call overwrites, so the pointer is good for immediate use
// only. Titles longer than 159 bytes are cut.
static const char *named_bios_picker_title(const char *name) {
  static char title[160];
  std::snprintf(title, sizeof title, "%s %s", T("Select"), name);
  return title;
}

// The rebuild that regenerates the game with the FMV timing of game.toml, when the game
// offers it (its confirmation is the main frame's "Apply FMV Timing Opt?").
static void fmv_timing_row(LauncherModel *m, bool no_disc) {
  // Leaves before BeginDisabled, so the begin and end calls stay paired on both paths.
  if (!m->fmv_timing_optimize) return;
  ImGui::BeginDisabled(no_disc || m->job_running);
  if (launcher_button("Apply FMV Timing Opt", ImVec2(0, 34))) launcher_model_request_fmv_timing_optimize(m);
  ImGui::EndDisabled();
  // A running job is named before a missing disc, so when both hold the tooltip speaks of the job.
  tip(m->job_running ? "A build job is already running."
      : no_disc      ? "Select a disc image first."
                     : "Regenerate game C with game.toml's FMV timing, then rebuild.");
}

// The profile-guided rebuild, when the game offers it.
static void pgo_row(LauncherModel *m, const LauncherTheme &th) {
  // The two rebuilds are offered independently: without the profile-guided one, the timing button
  // still gets its turn, with the same disc test as below.
  if (!m->pgo_optimize) {
    fmv_timing_row(m, m->media_loaded != 1 || !m->media_path[0] || !std::strcmp(m->size_text, "--"));
    return;
  }
  ImGui::Dummy(ImVec2(0, 14));
  ImGui::PushStyleColor(ImGuiCol_Text, th.text_muted);
  ImGui::TextWrapped("Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                     "rollback netplay \xE2\x80\x94 each peer may optimize independently.");
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 8));
  // A disc counts as present only if media_loaded is exactly 1, the path is not empty and the size
  // text is something other than "--". strcmp gives 0 on a match, hence the negation.
  const bool no_disc = m->media_loaded != 1 || !m->media_path[0] || !std::strcmp(m->size_text, "--");
  ImGui::BeginDisabled(no_disc || m->job_running);
  if (launcher_button("Optimize FMV Playback", ImVec2(0, 34))) launcher_model_request_pgo_optimize(m);
  ImGui::EndDisabled();
  tip(m->job_running ? "A build job is already running."
      : no_disc      ? "Select a disc image first."
                     : "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing "
                       "generated C (no setup wizard).");
  ImGui::SameLine();
  fmv_timing_row(m, no_disc);
}

// Expects a non-empty bios_name, which panel_system_draw checks before choosing this variant.
static void system_named(LauncherModel *m, const LauncherTheme &th) {
  const bool set = m->settings.bios_path[0] != 0;
  label(th, "BIOS");
  char shown[192];
  // A chosen path is shown even while bios_ok is false; the status line below then tells the
  // state. The two fallback texts appear only when no path is stored.
  const char *value = set ? m->settings.bios_path : m->bios_ok ? T("Found automatically") : T("Not selected");
  // Leaves room for the 120 px button and one gap. With 400 px remaining and space_sm at 8 the
  // path gets 272 px; with 150 px remaining the sum gives 22, which is raised to 50.
  elide_left(value, std::max(50.0f, ImGui::GetContentRegionAvail().x - 120.0f - th.space_sm), shown, sizeof shown);
  ImGui::TextColored(set ? th.text : th.text_muted, "%s", shown);
  ImGui::SameLine();
  right_aligned(120.0f);
  if (launcher_button(T("Select BIOS..."), ImVec2(120, 34))) request_bios_picker(m, named_bios_picker_title(m->bios_name), false);
  // The ok colour needs both bios_ok and no rejection; a missing BIOS and a rejected one both show
  // as a warning.
  const ImVec4 colour = m->bios_ok ? (m->bios_rejected ? th.warn : th.ok) : th.warn;
  char status[320];
  // A message from the model takes precedence. Otherwise the line is built from the name, followed
  // by "OK" or the translated "required".
  if (m->bios_message[0])
    psx_copy_text(status, sizeof status, m->bios_message);
  else
    std::snprintf(status, sizeof status, "%s %s", m->bios_name, m->bios_ok ? "OK" : T("required"));
  // TextWrapped takes no colour argument, so the colour goes through the style stack and must be
  // popped again.
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextWrapped("%s", status);
  ImGui::PopStyleColor();
  if (set) {
    if (launcher_button(T("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    if (ImGui::IsItemHovered()) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "Forget this file and look for %s automatically (beside the game, then in bios/).", m->bios_name);
      ImGui::SetTooltip("%s", text);
    }
  }
  // A game that names its BIOS rebuilds the same way: the optimisation is offered here too.
  pgo_row(m, th);
}

// Used when the game names no BIOS. The profile id picks between gba, psx and the rest; a missing
// profile or id counts as the rest.
static void system_plain(LauncherModel *m, const LauncherTheme &th) {
  const bool set = m->settings.bios_path[0] != 0;
  const bool gba = m->profile && m->profile->id && !std::strcmp(m->profile->id, "gba");
  const bool psx = m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx");
  label(th, "BIOS");
  char shown[192];
  const char *value = set ? m->settings.bios_path : gba ? T("Retail GBA BIOS required") : "OpenBIOS";
  elide_left(value, std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - th.space_sm), shown, sizeof shown);
  ImGui::TextColored(set ? th.text : th.text_muted, "%s", shown);
  ImGui::SameLine();
  right_aligned(96.0f);
  if (launcher_button(T("Browse"), ImVec2(96, 34)))
    request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
  // With nothing chosen there is nothing to clear, so the second row is dropped. psx goes on
  // regardless, because its row also carries the rebuild buttons.
  if (!set && !psx) return;
  // Indents by the width of "BIOS" plus the gap label() leaves, to start the button under the
  // value instead of under the label.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize("BIOS").x + th.space_md);
  if (psx) {
    ImGui::BeginDisabled(!set);
    if (launcher_button("Use OpenBIOS", ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    tip(set ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
    pgo_row(m, th);
  } else {
    if (launcher_button(T("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    tip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
            : "Stop using this BIOS and go back to the one included with this build.");
  }
}

void panel_system_draw(LauncherModel *m, const LauncherTheme *th) {
  launcher_settings_card_begin("system", 0);
  eyebrow_tracked("SYSTEM");
  // Covers both variants, including the text alignment in label(), which follows the frame
  // padding. The pop must come after whichever variant ran.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
  if (m->bios_name && *m->bios_name)
    system_named(m, *th);
  else
    system_plain(m, *th);
  ImGui::PopStyleVar();
  launcher_settings_card_end();
}

// Editor state lives here because the panel is rebuilt each frame and the row function keeps
// nothing itself. The buffers hold unsaved text, at most 15 bytes for the postal code and 7 for
// the country, plus the terminator.
static bool s_zip_editing, s_cc_editing;
static char s_zip_buf[16], s_cc_buf[8];

// One stored text with its Edit / Save / Cancel editor.
static void solar_text_row(LauncherModel *m, const LauncherTheme &th, const char *row, const char *field,
                           const char *suffix, bool *editing, char *buf, size_t size, const char *stored,
                           const char *empty, float min_w, void (*store)(LauncherModel *, const char *)) {
  // ImGui hides everything from "##" on but still counts it in the id. The country row passes
  // "##cc", so its "Save##cc" reads as Save without clashing with the postal code row's button.
  // Each buffer must hold the translated word and the suffix.
  char id[32], save[32], cancel[32], edit[32];
  std::snprintf(id, sizeof id, "##%s", field);
  std::snprintf(save, sizeof save, "%s%s", T("Save"), suffix);
  std::snprintf(cancel, sizeof cancel, "%s%s", T("Cancel"), suffix);
  std::snprintf(edit, sizeof edit, "%s%s", T("Edit"), suffix);
  label(th, row);
  if (*editing) {
    // 156 is the two 78 px buttons, and two gaps separate them from the field. With 300 px
    // remaining and space_sm at 8 the field gets 128 px; min_w is the floor.
    ImGui::SetNextItemWidth(std::max(min_w, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * th.space_sm));
    const bool enter = ImGui::InputText(id, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0, th.space_sm);
    // The button stands left of the || so that it is drawn on the frame Enter is pressed as well;
    // the other order would skip it.
    if (launcher_button(save, ImVec2(78, 28)) || enter) {
      store(m, buf);
      *editing = false;
    }
    ImGui::SameLine(0, th.space_sm);
    // Cancel only closes the editor. The abandoned text stays in buf, harmlessly, since Edit
    // refills it from the stored value.
    if (launcher_button(cancel, ImVec2(78, 28))) *editing = false;
  } else {
    if (*stored)
      ImGui::TextUnformatted(stored);
    else
      ImGui::TextColored(th.text_muted, "%s", empty);
    ImGui::SameLine(0, th.space_sm);
    right_aligned(78.0f);
    if (launcher_button(edit, ImVec2(78, 28))) {
      psx_copy_text(buf, size, stored);
      *editing = true;
    }
  }
}

void panel_solar_draw(LauncherModel *m, const LauncherTheme *th) {
  VarnLauncherCSettings &s = m->settings;
  launcher_settings_card_begin("solar", 0);
  eyebrow_tracked("SOLAR SENSOR");
  label(*th, "Light source");
  // Two 96 px buttons and the gap between them.
  right_aligned(192.0f + th->space_sm);
  if (launcher_button(s.solar_source == 0 ? "Live \xE2\x9C\x93" : "Live", ImVec2(96, 28)))
    launcher_model_set_solar_source(m, 0);
  tip("Read the current sunlight where you are.");
  ImGui::SameLine(0, th->space_sm);
  if (launcher_button(s.solar_source != 0 ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96, 28)))
    launcher_model_set_solar_source(m, 1);
  tip("Hold a chosen level. Makes no network request.");
  ImGui::Dummy(ImVec2(0, 4));
  // s refers to the model's own settings, so this test sees whatever the setters above have
  // already written. Any non-zero source is treated as fixed.
  if (s.solar_source != 0) {
    label(*th, "Level");
    right_aligned(200.0f);
    ImGui::SetNextItemWidth(200.0f);
    int step = s.solar_manual_step;
    if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, step);
  } else {
    solar_text_row(m, *th, "Postal code", "solarzip", "", &s_zip_editing, s_zip_buf, sizeof s_zip_buf, s.solar_zip,
                   "(not set \xE2\x80\x94 sensor stays dark)", 80.0f, launcher_model_set_solar_zip);
    ImGui::Dummy(ImVec2(0, 4));
    solar_text_row(m, *th, "Country", "solarcc", "##cc", &s_cc_editing, s_cc_buf, sizeof s_cc_buf, s.solar_country,
                   "us", 60.0f, launcher_model_set_solar_country);
    ImGui::Dummy(ImVec2(0, 4));
    label(*th, "Full sun");
    right_aligned(200.0f);
    ImGui::SetNextItemWidth(200.0f);
    // Zero or less counts as unset and shows as 900. That default is not written to the model
    // unless the slider is moved.
    int full = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
    if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, full);
    tip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
  }
  launcher_settings_card_end();
}

// Bounds both loops below, so mask bits 0 to 17 matter and higher ones are ignored. Every index
// under it must be valid for hotkey_label and launcher_hotkey_name.
static constexpr int kHotkeyCount = 18;

// Bit i stands for hotkey i. Without a profile the base is 0x7FF, bits 0 to 10; the solar sensor
// adds bits 11 to 13, giving 0x3FFF, and hotkey_extra adds bit 16.
unsigned panel_hotkeys_offered_mask(const LauncherModel *m) {
  unsigned mask = m && m->profile ? m->profile->hotkey_mask : 0x7FFu;
  if (m && m->solar_sensor_offered) mask |= 1u << 11 | 1u << 12 | 1u << 13;
  if (m && m->hotkey_extra) mask |= 1u << 16;
  return mask;
}

// One column per full 280 px, from 1 to 3: 200 gives 1, 700 gives 2 (2.5 cut down), 1000 gives 3.
// The lower limit matters because ImGui tables need at least one column.
int panel_hotkeys_column_count(float width) { return (int)std::clamp(width / 280.0f, 1.0f, 3.0f); }

void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme *th) {
  launcher_settings_card_begin("hotkeys", 0);
  eyebrow_tracked("HOTKEYS");
  const unsigned mask = panel_hotkeys_offered_mask(m);
  // Measured in a pass of its own, as the button offset in each row depends on the longest
  // translated name among all offered hotkeys, including those drawn later.
  float widest = 0;
  for (int i = 0; i < kHotkeyCount; i++)
    if (mask >> i & 1) widest = std::max(widest, ImGui::CalcTextSize(T(launcher_hotkey_name(i))).x);
  const int columns = panel_hotkeys_column_count(ImGui::GetContentRegionAvail().x);
  if (ImGui::BeginTable("hk", columns)) {
    for (int i = 0; i < kHotkeyCount; i++) {
      // Skips before taking a cell, so hotkeys that are not offered leave no empty place in the
      // table.
      if (!(mask >> i & 1)) continue;
      ImGui::TableNextColumn();
      // Several buttons can carry the same text, such as "(unbound)"; the index keeps their ids
      // apart.
      ImGui::PushID(i);
      const float x = ImGui::GetCursorPosX();
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(th->text_muted, "%s", T(launcher_hotkey_name(i)));
      ImGui::SameLine(x + widest + 16.0f);
      // Kept in a local because the click below may start a capture between the push and the pop;
      // testing the model again there could unbalance the colour stack. The active flag is tested
      // too, so an index left from an earlier capture highlights nothing.
      const bool capturing = m->hotkey_capture_active && m->hotkey_capture_index == i;
      if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, th->accent);
      const char *text = capturing ? T("[ press... ]") : m->hotkey_label[i][0] ? m->hotkey_label[i] : T("(unbound)");
      if (launcher_button(text, ImVec2(130, 0))) launcher_model_begin_hk_capture(m, i);
      if (capturing) ImGui::PopStyleColor();
      ImGui::PopID();
    }
    // EndTable may be called only when BeginTable returned true, so it stays inside the if.
    ImGui::EndTable();
  }
  launcher_settings_card_end();
}
