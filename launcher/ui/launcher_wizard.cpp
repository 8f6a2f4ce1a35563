// The first-run setup wizard: a modal over the main frame that asks the model every
// question (which heading, whether BIOS and disc pass, whether setup can finish) and makes
// every change through one model call or a pick request drawn inline. It keeps nothing
// across frames but the popup; while the model's job runs the progress modal stands in.
#include "launcher/ui/launcher_wizard.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_bios_status.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_settings.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/model/launcher_discs.h"

// Draws the whole setup anew each frame from the model's state, so a step's change shows in the
// others by the next frame at the latest. draw_setup_wizard_modal is the entry: it polls the job,
// hands over to the progress modal while one runs, and otherwise fills one popup with an embedded
// file browser, the toolchain step, or the BIOS, disc and generate steps. Those steps draw top to
// bottom, and bottom_row ends them with the buttons that finish, rebuild or quit. Starting a job
// closes the popup; once the job is over, the entry function opens it again if the setup is still
// active.
#define T(text) launcher_i18n_text(text)

// Both the window title and the popup's id, so the open test, OpenPopup and BeginPopupModal must
// all use this same string.
static const char kPopup[] = "First-run setup";

// Whether `hay` holds `needle`, letters compared without case.
static bool contains_ci(const char *hay, const char *needle) {
  // A null hay holds nothing, so callers can pass an unset model string as it is.
  if (!hay) return false;
  const size_t n = std::strlen(needle);
  for (; *hay; hay++) {
    // Compares from each position of hay and stops at its end, so i reaches n only on a full
    // match: "PLAYSTATION" is found in "Sony PlayStation" at offset 5. The casts to unsigned char
    // are needed because tolower is undefined for negative values.
    size_t i = 0;
    while (i < n && hay[i] && std::tolower((unsigned char)hay[i]) == std::tolower((unsigned char)needle[i])) i++;
    if (i == n) return true;
  }
  return false;
}

// Decides by a substring of the system name which texts and file types the steps offer; a name
// that is not set gives false.
static bool is_playstation(const LauncherModel *m) {
  return contains_ci(m->system_name, "PLAYSTATION") || contains_ci(m->system_name, "PSX") ||
         contains_ci(m->system_name, "PS1");
}
// Never returns null or an empty string, so the result can go straight into a "%s"; noun_of below
// gives the same guarantee.
static const char *game_title(const LauncherModel *m) { return m->title && *m->title ? m->title : "this game"; }
static const char *noun_of(const LauncherModel *m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }
// Media of this kind gets the verdict block in disc_step and a stricter status cell. Without a
// profile the answer is false.
static bool verdict_kind(const LauncherModel *m) { return m->profile && m->profile->media_kind == 1; }

// The text goes through "%s", so a percent sign in a message or path is not read as a format. The
// colour is pushed because TextWrapped takes none.
static void muted_wrapped(const LauncherTheme *th, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, th->text_muted);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}
static void coloured_wrapped(const ImVec4 &c, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, c);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// Plain text made to act as a link: the hover and click tests refer to the label just drawn, so no
// other item may come between them. The tooltip shows the address before the browser opens it.
static void setup_url_link(const LauncherTheme *th, const char *label, const char *address) {
  ImGui::TextColored(th->highlight, "%s", label);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", address);
  }
  if (ImGui::IsItemClicked()) SDL_OpenURL(address);
}

// Leaves the cursor on the same line at x = 84, so the path behind it starts in the same column
// whether the cell reads OK or Needed.
static void status_cell(const LauncherTheme *th, bool ok) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(ok ? th->ok : th->warn, "%s", T(ok ? "OK" : "Needed"));
  ImGui::SameLine(84);
}

// Shortens a long path from the left, so the file name stays visible. The text for no path is
// translated here; callers pass it untranslated.
static void path_cell(const LauncherTheme *th, const char *path, float width, const char *none) {
  char shown[220];
  if (path && *path) {
    elide_left(path, width, shown, sizeof shown);
    ImGui::TextColored(th->text, "%s", shown);
  } else {
    ImGui::TextColored(th->text_muted, "%s", T(none));
  }
}

// Applies to the item drawn last, so it must directly follow its button. The flag is needed
// because ImGui reports a disabled item as not hovered. Null or empty text shows nothing, which
// callers use when they have no reason to give.
static void disabled_tooltip(const char *text) {
  if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Returns true only for an enabled button, and leaves the button as the last item, so
// disabled_tooltip can follow it.
static bool button(const char *label, ImVec2 size, bool enabled) {
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = launcher_button(label, size);
  if (!enabled) ImGui::EndDisabled();
  return pressed && enabled;
}

static void status_lines(const LauncherModel *m, const LauncherTheme *th) {
  if (m->job_message[0]) coloured_wrapped(th->ok, m->job_message);
  if (m->notice[0]) coloured_wrapped(th->warn, m->notice);
}

static void quit_button(LauncherModel *m) {
  // A nonzero action ends the launcher's frame loop; the setup itself stays unfinished.
  if (launcher_button(T("Quit"), ImVec2(100, 34))) m->action = 2;
}

// The portable toolchain step, in place of the BIOS and disc steps.
static void toolchain_step(LauncherModel *m, const LauncherTheme *th) {
  // An update is offered only over a working install and only until it is skipped. In every other
  // case the step reads as a first install.
  const bool update = m->toolchain_ready && m->toolchain_update_pending && !m->toolchain_update_skipped;
  char text[512];
  ImGui::TextColored(th->accent, "%s", T(update ? "Toolchain update" : "Build tools"));
  // The translated text is used as the format, so each translation must keep exactly one "%s" for
  // the game's title.
  std::snprintf(text, sizeof text,
                T(update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                           "install for this session, or install from an offline zip."
                         : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                           "(cmake-clang-v1), or provide a matching zip for offline setup."),
                game_title(m));
  muted_wrapped(th, text);
  ImGui::Spacing();
  ImGui::TextUnformatted(T("1. Portable toolchain"));
  muted_wrapped(th, T("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across "
                      "titles (no per-game version pin). Uncheck to browse a local zip instead (for offline "
                      "machines, grab a release asset from the repo below)."));
  // A version not known yet shows as a dash; with neither known and no update, the line is left
  // out.
  if (update || m->toolchain_installed_version[0] || m->toolchain_latest_version[0]) {
    static const char kDash[] = "\xE2\x80\x94";
    std::snprintf(text, 160, T("Installed: %s   Latest: %s"),
                  m->toolchain_installed_version[0] ? m->toolchain_installed_version : kDash,
                  m->toolchain_latest_version[0] ? m->toolchain_latest_version : kDash);
    ImGui::TextColored(update ? th->warn : th->ok, "%s", text);
  }
  ImGui::TextColored(th->text_muted, "%s", T("Source / manual download:"));
  ImGui::SameLine();
  setup_url_link(th, "Ostrandel/kestrom-toolchains", "https://github.com/Ostrandel/kestrom-toolchains");
  bool automatic = m->toolchain_auto_download != 0;
  // ImGui hides what follows "##" and uses it only for the id, so a translation of this caption
  // has to keep that part.
  if (ImGui::Checkbox(T(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
                      &automatic)) {
    m->toolchain_auto_download = automatic;
    // Going back to the automatic download also removes the notice, so a message about the earlier
    // choice does not linger.
    if (automatic) m->notice[0] = 0;
  }
  if (!automatic) {
    ImGui::TextUnformatted(T("Toolchain zip"));
    muted_wrapped(th, T("Select a cmake-clang-v1-*.zip from Ostrandel/kestrom-toolchains releases."));
    setup_url_link(th, T("Open kestrom-toolchains releases"),
                   "https://github.com/Ostrandel/kestrom-toolchains/releases");
    // OK here means only that a zip has been chosen; its contents are not looked at in this step.
    status_cell(th, m->toolchain_zip_path[0] != 0);
    path_cell(th, m->toolchain_zip_path, 320, "(none selected)");
    ImGui::SameLine();
    if (launcher_button(T("Browse zip…##tc"), ImVec2(128, 32))) {
      PickRequest r;
      r.title = "Select cmake-clang-v1 toolchain zip";
      r.patterns = {"*.zip"};
      r.description = "Toolchain zip archives";
      r.start_path = m->toolchain_zip_path;
      // An embedded pick is drawn inside the wizard's own popup: draw_setup_wizard_modal sees it
      // open and shows the browser in place of the steps.
      r.embedded = true;
      r.done = [m](const char *path) {
        // Cancelling keeps the zip chosen before, along with any notice.
        if (!path) return;
        lm_copy(m->toolchain_zip_path, path);
        m->notice[0] = 0;
      };
      ui_pick(std::move(r), m);
    }
  }
  status_lines(m, th);
  const bool can = launcher_model_can_advance_toolchain(m);
  if (button(T(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34), can)) {
    launcher_model_start_ensure_toolchain(m);
    // The call can end in two ways. If a job is running, the popup closes and the progress modal
    // takes over from the next frame. If the toolchain turns out ready without a job, the wizard
    // moves on to the BIOS and disc steps. If neither holds, this step stays, and status_lines
    // shows any notice in the next frame.
    if (m->job_running) {
      ImGui::CloseCurrentPopup();
      return;
    }
    if (m->toolchain_ready) m->setup_step = 1;
  }
  // Has to come before the Skip button, or the tooltip would belong to that one.
  if (!can) disabled_tooltip(T("Enable automatic download or select a toolchain zip"));
  if (update) {
    ImGui::SameLine();
    if (launcher_button(T("Skip for now##tc_skip"), ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Keep the installed toolchain for this session."));
  }
  ImGui::SameLine();
  quit_button(m);
}

// Picks one of three headings, in this order: a BIOS that needs a rebuild, a finished build whose
// picks only need confirming, and the full setup. A pending rebuild therefore hides the confirm
// text.
static void heading_block(LauncherModel *m, const LauncherTheme *th, bool confirm_only, bool regen) {
  const bool psx = is_playstation(m);
  char text[512];
  if (regen) {
    // Where the model can prepare this BIOS itself, it supplies its own title and note; otherwise
    // the general rebuild text is shown.
    if (launcher_model_bios_prepare_available(m)) {
      ImGui::TextColored(th->accent, "%s", T(launcher_model_bios_prepare_title(m)));
      muted_wrapped(th, T(launcher_model_bios_prepare_note(m)));
    } else {
      ImGui::TextColored(th->accent, "%s", T("Rebuild required for this BIOS"));
      std::snprintf(text, sizeof text,
                    T("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                      "rebuild to compile this one in (you need a disc image for that), or switch back to OpenBIOS "
                      "to play now."),
                    game_title(m));
      muted_wrapped(th, text);
    }
  } else if (confirm_only) {
    // Both formats take one noun, so a single call serves them: "ROM" gives "Confirm BIOS and ROM"
    // or "Confirm ROM".
    std::snprintf(text, sizeof text, T(m->uses_bios ? "Confirm BIOS and %s" : "Confirm %s"), noun_of(m));
    ImGui::TextColored(th->accent, "%s", text);
    if (psx && m->uses_bios)
      std::snprintf(text, sizeof text,
                    T("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                      "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                      "were cleared from settings."),
                    game_title(m));
    else if (m->uses_bios)
      std::snprintf(text, sizeof text,
                    T("This build is already ready. Confirm a BIOS image and a playable %s below — previous picks "
                      "were cleared from settings."),
                    noun_of(m));
    else
      std::snprintf(text, sizeof text,
                    T("This build is already ready. Confirm a playable %s below — the previous pick was cleared "
                      "from settings."),
                    noun_of(m));
    muted_wrapped(th, text);
  } else {
    ImGui::TextColored(th->accent, "%s", T("Setup required"));
    // Each of the three formats takes the title first and the noun second, and their translations
    // must keep both in that order. With neither set, the last one begins "this game needs a
    // playable ROM".
    const char *f = psx && m->uses_bios ? "%s needs a %s to launch. You must legally own the dumps."
                    : m->uses_bios      ? "%s needs a BIOS image and a playable %s before you can launch. Pick both "
                                          "below (you must legally own these dumps)."
                                        : "%s needs a playable %s before you can launch. Pick your file below (you "
                                          "must legally own this dump).";
    std::snprintf(text, sizeof text, T(f), game_title(m), noun_of(m));
    muted_wrapped(th, text);
  }
  ImGui::Spacing();
}

// For PlayStation an empty path is a valid choice and shows as OpenBIOS. For other systems it
// means that nothing has been selected.
static void bios_step(LauncherModel *m, const LauncherTheme *th) {
  const bool psx = is_playstation(m);
  ImGui::TextColored(th->accent, "%s", T(psx ? "1. PlayStation BIOS (optional)" : "1. BIOS"));
  muted_wrapped(th, T(psx ? "Optional — OpenBIOS is used unless you browse for a retail dump (exactly 512 KB)."
                          : "Browse for a BIOS image required by this console."));
  // The cell follows the model's check and not the path, so a chosen file can still read Needed.
  status_cell(th, m->bios_ok != 0);
  path_cell(th, m->settings.bios_path, 280, psx ? "OpenBIOS" : "(none selected)");
  ImGui::SameLine();
  if (launcher_button(T("Browse BIOS##setup"), ImVec2(120, 32)))
    request_bios_picker(m, psx ? "Select PlayStation BIOS (SCPH1001.BIN)" : "Select BIOS file", true);
  if (psx) {
    ImGui::SameLine();
    const bool chosen = m->settings.bios_path[0] != 0;
    // Asking for an empty path selects the bundled BIOS. The button is enabled only while another
    // one is chosen, so it cannot repeat a selection already made.
    if (button(T("Use OpenBIOS##setup"), ImVec2(128, 32), chosen)) launcher_model_request_bios_path(m, "");
    disabled_tooltip(T(chosen ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."));
  }
  // A refused BIOS, or one that needs preparing, turns the message to the warning colour;
  // otherwise it is muted information.
  if (m->bios_message[0])
    coloured_wrapped(m->bios_rejected || m->bios_needs_prepare ? th->warn : th->text_muted, m->bios_message);
  ImGui::Spacing();
}

static bool media_identified(const LauncherModel *m) {
  // Loaded media with a path still counts as unidentified while its size text is "--".
  return m->media_loaded && m->media_path[0] && std::strcmp(m->size_text, "--") != 0;
}

static void disc_step(LauncherModel *m, const LauncherTheme *th) {
  const bool psx = is_playstation(m);
  // bios_step is left out for games without a BIOS, so the numbering moves up by one;
  // generate_step does the same with 3 and 2.
  const char *step = m->uses_bios ? "2" : "1";
  char text[256];
  const int discs = launcher_model_disc_count(m);
  // Several discs get a frame of their own from draw_setup_disc_frame. A count of 0 or 1 takes the
  // single row with its Browse button.
  if (discs > 1) {
    std::snprintf(text, sizeof text, T("%s. Disc images (%d)"), step, discs);
    ImGui::TextColored(th->accent, "%s", text);
    draw_setup_disc_frame(m, th);
  } else {
    std::snprintf(text, sizeof text, T("%s. %s image"), step, noun_of(m));
    ImGui::TextColored(th->accent, "%s", text);
    if (psx) {
      muted_wrapped(th, T("This game requires a .cue + .bin dump, a .chd compressed dump, or the official re-release "
                          "image in the .car container. Note the number of tracks required by this project; "
                          "multitrack discs are often Redump-formatted dumps. You can make one from a disc you own "
                          "with a disc-dumping tool such as redumper. You cannot convert a single-track .bin or .iso "
                          "to multitrack."));
      setup_url_link(th, T("Open redumper"), "https://github.com/superg/redumper");
    } else {
      muted_wrapped(th, T("Select your game ROM file."));
    }
    bool ok = media_identified(m);
    // Where a verdict is given, statuses 0 and 3 keep the cell at Needed even for an identified
    // file. This affects only the cell; whether setup can finish is asked of the model in
    // bottom_row.
    if (ok && verdict_kind(m)) ok = m->disc_identity.status != 0 && m->disc_identity.status != 3;
    status_cell(th, ok);
    path_cell(th, m->media_loaded ? m->media_path : "", 360, "(none selected)");
    ImGui::SameLine();
    char label[64];
    // The noun becomes part of the caption, so "ROM" gives "Browse ROM" with the hidden id suffix
    // "setup".
    std::snprintf(label, sizeof label, "%s %s##setup", T("Browse"), T(noun_of(m)));
    if (launcher_button(label, ImVec2(128, 32))) {
      char title[96];
      if (psx)
        std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", noun_of(m));
      else
        std::snprintf(title, sizeof title, "Select %s", noun_of(m));
      // The game's own file patterns win over those of the system profile. Patterns, count and
      // description are all chosen by this one test, so they come from the same source and fit
      // each other. With neither source, the picker gets null and a count of 0.
      const bool own = m->picker_patterns && m->picker_pattern_count > 0;
      const LauncherSystemProfile *pr = m->profile;
      request_rom_picker(m, title, own ? m->picker_patterns : pr ? pr->picker_patterns : nullptr,
                         own ? m->picker_pattern_count : pr ? pr->picker_pattern_count : 0,
                         own ? m->picker_description : pr ? pr->picker_description : nullptr, true);
    }
  }
  if (verdict_kind(m)) {
    ImGui::Spacing();
    draw_verdict_block(m, th, ImGui::GetContentRegionAvail().x);
  }
  // Looks at the last dot only: "game (Track 1).bin" brings the warning, "game.cue" does not, and
  // a name without a dot is skipped. The warning is advice and blocks nothing.
  const char *dot = m->media_loaded ? std::strrchr(m->media_path, '.') : nullptr;
  if (psx && dot && (lps_streq_ci(dot, ".bin") || lps_streq_ci(dot, ".img"))) {
    std::snprintf(text, sizeof text,
                  T("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs "
                    "are handled correctly."),
                  dot);
    coloured_wrapped(th->warn, text);
  }
  ImGui::Spacing();
}

// The generate step; true when it started a job (the popup is then closed).
static bool generate_step(LauncherModel *m, const LauncherTheme *th) {
  const bool psx = is_playstation(m);
  const char *step = m->uses_bios ? "3" : "2";
  char text[160];
  std::snprintf(text, sizeof text, "%s. %s", step, T(psx ? "Generate from disc" : "Convert raw dump (optional)"));
  ImGui::TextColored(th->accent, "%s", text);
  // A game can replace the standard explanation with its own note, which is shown as it is,
  // without translation.
  muted_wrapped(th, m->prepare_disc_note && *m->prepare_disc_note
                        ? m->prepare_disc_note
                        : T(psx ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
                                  "with the local SDK, then verifies digests against the game identity. Always point "
                                  "Generate at the .cue when one exists."
                                : "If your disc image is a raw dump that this game cannot boot directly, convert it "
                                  "here. Output is written next to the game."));
  // A game whose generator reads the chosen disc prepares it; otherwise the step picks a dump.
  const bool uses_selected = m->generate_offered && m->prepare_generate;
  // A label from the game comes first. Next is "Generate & rebuild…", which needs both the wish to
  // rebuild afterwards and a way to do it, and last the general wording for the system.
  const char *custom = uses_selected ? m->generate_label : m->prepare_disc_label;
  const char *label = custom && *custom                          ? custom
                      : m->rebuild_after_prepare && m->rebuild ? "Generate & rebuild…"
                      : psx                                    ? "Prepare disc…"
                                                               : "Convert raw dump…";
  // The step's button is as wide as its caption needs ("Generate BIOS + game C & rebuild").
  const float width = std::max(240.0f, ImGui::CalcTextSize(T(label)).x + 2 * ImGui::GetStyle().FramePadding.x);
  if (uses_selected) {
    // The same three conditions as media_identified: generating from the chosen disc needs a file
    // that was recognised, not just a path.
    const bool can = m->media_loaded && m->media_path[0] && std::strcmp(m->size_text, "--") != 0;
    if (button(T(label), ImVec2(width, 32), can)) {
      char media[512];
      // Passes a copy, so the path being read does not change if starting the job rewrites the
      // model's own path field.
      lm_copy(media, m->media_path);
      launcher_model_start_prepare_disc(m, media);
    }
    if (!can) {
      std::snprintf(text, sizeof text, T("Select a verified %s first"), noun_of(m));
      disabled_tooltip(text);
    }
  } else if (launcher_button(T(label), ImVec2(width, 32))) {
    PickRequest r;
    if (psx) {
      r.title = "Select disc (.cue/.bin/.car)";
      r.patterns = {"*.cue", "*.bin", "*.car"};
      r.description = "PlayStation disc (.cue/.bin/.car)";
    } else {
      r.title = "Select raw disc dump to convert";
      r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
      r.description = "Disc dump";
    }
    r.embedded = true;
    // The job starts from this callback once a path is chosen. If that happens in a later frame,
    // draw_setup_wizard_modal notices the running job itself and closes nothing here.
    r.done = [m](const char *path) {
      if (path) launcher_model_start_prepare_disc(m, path);
    };
    ui_pick(std::move(r), m);
  }
  ImGui::Spacing();
  // Reports the model's flag and not the button press, so a start that failed leaves the wizard
  // open, where status_lines can show the reason.
  return m->job_running != 0;
}

static void finish(LauncherModel *m) {
  launcher_model_finish_setup(m);
  // The model may refuse to finish. The setup is then still active, and the popup stays open
  // without the log line.
  if (m->setup_active) return;
  std::fprintf(stderr, "[launcher] setup: finished (BIOS %s, %s %s)\n",
               m->settings.bios_path[0] ? m->settings.bios_path : "OpenBIOS", noun_of(m), m->media_path);
  // Works only between BeginPopupModal and EndPopup, where bottom_row calls this function.
  ImGui::CloseCurrentPopup();
}

// Between an optional Back and the final Quit it draws one of three things: the rebuild pair,
// nothing at all for a required build, or the button that finishes the setup.
static void bottom_row(LauncherModel *m, bool confirm_only, bool regen, bool generate_shown) {
  bool first = true;
  // Call this before the first button of each group: the first call leaves the cursor at the start
  // of the row, and later ones stay on the line. Without it, a hidden Back would join the next
  // button to whatever was drawn above.
  auto same_line = [&first] {
    if (!first) ImGui::SameLine();
    first = false;
  };
  if (m->toolchain_offered) {
    same_line();
    if (launcher_button(T("Back"), ImVec2(100, 34))) {
      m->setup_step = 0;
      // Clearing the skip lets a pending update be offered again, and the messages go because they
      // belong to the step being left.
      m->toolchain_update_skipped = 0;
      m->job_message[0] = m->notice[0] = 0;
    }
  }
  // When the generate step is on screen it already has the rebuild button, so this pair is left
  // out and the branches below decide.
  if (regen && !generate_shown) {
    same_line();
    // Null means the rebuild can start; otherwise the returned text both disables the button and
    // explains why in its tooltip.
    const char *blocker = launcher_model_setup_bios_regen_blocker(m);
    const char *label = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m)
                                                                 : "Generate & rebuild";
    if (button(T(label), ImVec2(220, 34), !blocker)) launcher_model_setup_start_bios_regen(m);
    disabled_tooltip(blocker ? T(blocker) : nullptr);
    ImGui::SameLine();
    if (launcher_button(T("Use OpenBIOS"), ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Play now with the bundled OpenBIOS (no rebuild)."));
  } else if (m->build_required) {
    // A required build has no button to confirm with, so the setup finishes by itself in the first
    // frame in which the model allows it. Action 3, play after relaunch, is already a way out, and
    // finishing is not tried again then.
    if (launcher_model_can_finish_setup(m) && m->action != 3) finish(m);
  } else {
    same_line();
    char label[64];
    if (confirm_only)
      std::snprintf(label, sizeof label, T(m->uses_bios ? "Confirm BIOS and %s" : "Confirm %s"), noun_of(m));
    else
      std::snprintf(label, sizeof label, "%s", T("Continue to launcher"));
    const bool can = launcher_model_can_finish_setup(m);
    if (button(label, ImVec2(220, 34), can)) finish(m);
    if (!can) {
      // The first matching reason wins, so a BIOS that needs a rebuild is named before a failed
      // BIOS check. If none matches, the tip stays empty and no tooltip appears.
      char tip[96] = {};
      if (m->media_loaded && m->media_path[0]) {
        if (m->job_running)
          lm_copy(tip, T("Wait for the current job to finish"));
        else if (m->uses_bios && launcher_model_setup_needs_bios_regen(m))
          lm_copy(tip, T(launcher_model_bios_prepare_available(m) ? "Prepare this BIOS first, or switch to OpenBIOS"
                                                                  : "Generate & rebuild with this BIOS first, or "
                                                                    "switch to OpenBIOS"));
        else if (m->uses_bios && !m->bios_ok)
          lm_copy(tip, T("BIOS check required"));
        else if (m->netplay_enabled && verdict_kind(m) && !m->disc_identity.tracks_ok)
          lm_copy(tip, T("Disc mount / track layout not accepted"));
      } else {
        // With no media loaded this comes before any BIOS reason, for example "Select a ROM
        // first".
        std::snprintf(tip, sizeof tip, T("Select a %s first"), noun_of(m));
      }
      disabled_tooltip(tip);
    }
  }
  same_line();
  quit_button(m);
}

// Call once per frame. It returns without drawing when there is no model, or when the setup is
// closed and no job has to be shown.
void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme *th) {
  if (!m) return;
  // Polled before the tests below, so a job that has just ended is taken into account in this same
  // frame and the steps can return at once.
  if (m->job_running) launcher_model_poll_prepare_disc(m);
  // Without a setup host the model opens the setup only on a first run; no job runs then.
  if (!m->setup_active && !(m->setup_host_present && m->job_running)) return;
  if (m->job_running) return draw_setup_progress_modal(m, th);
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  // Opens the popup whenever it is not open, which also brings it back after a job closed it. The
  // log line is written once per opening.
  if (!ImGui::IsPopupOpen(kPopup)) {
    ImGui::OpenPopup(kPopup);
    std::fprintf(stderr, "[launcher] setup: wizard open\n");
  }
  const bool inline_browser = g_picker.open && g_picker.embedded;
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // The height of 0 lets the window fit its contents while the width stays fixed; the browser gets
  // 80 pixels more than the steps.
  ImGui::SetNextWindowSize(ImVec2(inline_browser ? 720.0f : 640.0f, 0.0f));
  // Long steps stop growing at 92 percent of the viewport, 920 pixels out of 1000, and scroll from
  // there.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
  // When this returns false there is no popup to end, so EndPopup must not be called.
  if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) return;
  if (inline_browser) {
    // The steps are not drawn while the browser is up, and they come back in the frame after the
    // pick has closed.
    draw_builtin_rom_picker_contents(m, th, false);
    ImGui::EndPopup();
    return;
  }
  if (m->toolchain_offered && m->setup_step == 0) {
    toolchain_step(m, th);
  } else {
    // Both answers are taken once and passed on, so heading and buttons agree within the frame
    // even if a press in bios_step changes the model in between.
    const bool confirm_only = launcher_model_setup_media_confirm_only(m);
    const bool regen = launcher_model_setup_needs_bios_regen(m);
    heading_block(m, th, confirm_only, regen);
    if (m->uses_bios) bios_step(m, th);
    disc_step(m, th);
    // A build that only needs confirming has nothing left to generate, and otherwise the step
    // needs at least one of the two ways to prepare a disc.
    const bool generate_shown = !confirm_only && (m->prepare_disc || m->prepare_generate);
    if (generate_shown && generate_step(m, th)) {
      // The popup must be closed and ended before the progress modal is drawn, or that modal would
      // be nested inside it. Drawing it right away avoids a frame with neither window.
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
      return draw_setup_progress_modal(m, th);
    }
    status_lines(m, th);
    ImGui::Spacing();
    bottom_row(m, confirm_only, regen, generate_shown);
  }
  ImGui::EndPopup();
}
