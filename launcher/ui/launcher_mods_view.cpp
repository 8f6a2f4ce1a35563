// The mods screens over the game's mod provider: view 4 with its ROM patch section, the
// package load failures, the Features page (grouped, searchable feature list; detail with
// author, source, channel, Files, validation and options) and the Installed packages page
// (list, detail, versions, removal, package options). The option editors keep only what
// a field being edited needs between frames; everything else is asked of the provider
// each frame.
#include "launcher/ui/launcher_mods_view.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_mods.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/model/launcher_rom_patch.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/ui/launcher_settings.h"
#include "launcher/model/launcher_media.h"

// The view is redrawn from the provider's function table each frame, and an edited widget sends
// its value straight back through that table, then calls launcher_mod_changed. The model carries
// the selection, the search text and the status line from frame to frame, and both pages share the
// last two. File pickers answer later through callbacks, so these hold copies of the ids they need
// and read the provider from the model again. launcher_mod_frame is separate from the views: it
// collects the result of a preparation run and keeps a modal up while one is running.
#define T(text) launcher_i18n_text(text)

namespace {

constexpr const char *kExperimentalText =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
constexpr const char *kDeveloperText =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

// A missing provider, a null pointer and an empty string all end in the default, so callers can
// build labels and the "*.rodado" pattern without tests of their own.
const char *extension_of(const VarnLauncherCModProvider *p) {
  return p && p->package_extension && *p->package_extension ? p->package_extension : ".rodado";
}

const char *package_description_of(const VarnLauncherCModProvider *p) {
  return p && p->package_filter_description && *p->package_filter_description ? p->package_filter_description
                                                                                : "PSXVarn mod package (.rodado)";
}

// Lowers A to Z only. Other bytes, including those of multi-byte UTF-8 characters, pass through,
// so an accented capital matches only itself.
std::string lowered(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

// Adds each part plus a space to one string and looks for the search text in it, ignoring ASCII
// case. An empty search matches everything, and a null part adds just its space. Since the parts
// are joined, "pack blue" matches the neighbouring parts "Big Pack" and "Blue sky".
bool contains_lowered(const char *search, const std::vector<const char *> &parts) {
  if (!search || !*search) return true;
  std::string joined;
  for (const char *p : parts) (joined += p ? p : "") += ' ';
  return lowered(joined).find(lowered(search)) != std::string::npos;
}

void wrapped(const ImVec4 &colour, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  // Text goes through "%s" because provider text may hold percent signs, which would otherwise be
  // read as format codes.
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

const ImVec4 &channel_colour(const LauncherTheme *th, uint32_t channel) {
  return channel == 1 ? th->warn : th->highlight;
}

void install_package(LauncherModel *m) {
  const VarnLauncherCModProvider *p = m->mod_provider;
  if (!p || !p->install) return;
  // The callback can run long after this call returns, so it captures only the model, which must
  // outlive the picker, and looks the provider up again when it runs.
  ui_pick_file(m, T("Install Mod Package"), {std::string("*") + extension_of(p)}, package_description_of(p),
               [m](const char *path) {
                 const VarnLauncherCModProvider *prov = m->mod_provider;
                 if (!path || !prov || !prov->install) return;
                 if (prov->install(prov->user, path)) {
                   lm_copy(m->status_line, "Package installed. Changes apply when you press PLAY.");
                   // Reported only after a successful install; a cancelled picker or a refused
                   // package leaves the installed set as it was.
                   launcher_mod_changed(m);
                 } else {
                   mod_note_error(m);
                 }
               });
}

}  // namespace

// ---- shared pieces

static bool mod_text_matches(const char *search, const VarnLauncherCModPackage *pkg) {
  // With no package there is no text to search, so only an empty search matches.
  if (!pkg) return !search || !*search;
  return contains_lowered(search, {pkg->name, pkg->id, pkg->author, pkg->description});
}

// The list group a feature sorts and is headed under: "" is the general group, which the
// manifest reader names "General" when a feature gives none, so that name counts as it.
static const char *group_key(const VarnLauncherCModFeature &f) { return std::strcmp(f.group, "General") ? f.group : ""; }

// Orders by group, then name, package id and feature id; the first difference decides. The general
// group's empty key sorts ahead of every named group. strcmp goes by byte value, so "Zoom" comes
// before "aim". A full tie returns false, as std::stable_sort needs from its comparison. The two
// index arguments take no part.
bool mod_feature_less(int, const VarnLauncherCModFeature &a, int, const VarnLauncherCModFeature &b) {
  const char *const left[] = {group_key(a), a.name, a.package_id, a.id},
                    *const right[] = {group_key(b), b.name, b.package_id, b.id};
  for (int i = 0; i < 4; i++)
    if (const int c = std::strcmp(left[i], right[i])) return c < 0;
  return false;
}

void launcher_draw_mod_link(const char *label, const char *url, const LauncherTheme *th) {
  // One answer drives the colour, the cursor, the tooltip and the click, so a link that looks
  // active is exactly one that opens. A refused one still shows its address in the tooltip, with
  // the reason under it.
  const bool allowed = launcher_link_url_allowed(url);
  ImGui::TextColored(allowed ? th->highlight : th->text_muted, "%s", label);
  if (ImGui::IsItemHovered()) {
    if (allowed) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (allowed)
      ImGui::SetTooltip("%s", url);
    else
      ImGui::SetTooltip("%s\n%s", url ? url : "", T("Not opened: only web links (http, https) open."));
  }
  // SDL hands the address to the desktop's opener as one argument, never through a shell.
  if (allowed && ImGui::IsItemClicked()) SDL_OpenURL(url);
}

// Draws the author line in pieces, turning each link's name into a link where it occurs. With "Red
// & Blue" and links for both names, the first pass finds Red at 0 and moves p to 3; the second
// finds Blue at 6, draws " & " muted, then the link, and p reaches 10, the end.
static void draw_linkified_mod_author(const char *author, const VarnLauncherCModAuthorLink *links, int count,
                                      const LauncherTheme *th) {
  if (!author || !*author) return;
  ImGui::TextColored(th->text_muted, "%s", T("by: "));
  const std::string text = author;
  size_t p = 0;
  // Bounds the index into links whatever count the provider reports.
  count = std::clamp(count, 0, 8);
  while (p < text.size()) {
    size_t best = std::string::npos;
    int which = -1;
    for (int i = 0; i < count; i++) {
      // An empty name would be found at p with length zero, so p would stop advancing and the loop
      // would never end.
      if (!links[i].name[0] || !links[i].url[0]) continue;
      const size_t q = text.find(links[i].name, p);
      // A miss is npos, the largest size_t, so it can't win. When two names start at the same
      // place, the strict comparison keeps the earlier link.
      if (q < best) best = q, which = i;
    }
    ImGui::SameLine(0, 0);
    if (which < 0) {
      ImGui::TextColored(th->text_muted, "%s", text.substr(p).c_str());
      return;
    }
    if (best > p) {
      ImGui::TextColored(th->text_muted, "%s", text.substr(p, best - p).c_str());
      ImGui::SameLine(0, 0);
    }
    ImGui::PushID(which);
    launcher_draw_mod_link(links[which].name, links[which].url, th);
    ImGui::PopID();
    p = best + std::strlen(links[which].name);
  }
}

// ---- option editors

namespace {
// What one integer field keeps between frames: value is the number being edited, source the
// provider text it was read from. loaded tells a new entry from one whose source really is empty.
struct ModIntegerEditState {
  int64_t value = 0;
  std::string source;
  bool loaded = false;
};
}  // namespace

// Returns true, with the new text in out, only on a frame where a value is committed. State is
// found by ImGui id, which depends on the id stack, so the caller must push the option's id first,
// as option_row does.
bool draw_mod_integer_option(const VarnLauncherCModOption *o, char out[128]) {
  static std::unordered_map<ImGuiID, ModIntegerEditState> s_states = [] {
    std::unordered_map<ImGuiID, ModIntegerEditState> m;
    m.max_load_factor(1.0f);
    return m;
  }();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(o->label);
  ImGui::SameLine(260);
  const ImGuiID id = ImGui::GetID("##integer");
  ModIntegerEditState &st = s_states[id];
  // Reloads only when the provider's text differs from what was last read or sent. While the user
  // types, that text stays the same, so the half-typed number is not overwritten.
  if (!st.loaded || st.source != o->value) {
    st.value = launcher_mod_integer_option_parse(o, o->value);
    st.source = o->value;
    st.loaded = true;
  }
  // A step of zero or less counts as 1, so the buttons always move the value in the direction they
  // show.
  const int64_t step = o->step >= 2 ? o->step : 1;
  const float button = ImGui::GetFrameHeight();
  const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
  // Field, two buttons and two gaps together fill the 230 the other editors use. With a frame
  // height of 20 and a gap of 4, the field gets 230 - 48 = 182.
  ImGui::SetNextItemWidth(230 - 2 * (button + spacing));
  ImGui::InputScalar("##integer", ImGuiDataType_S64, &st.value, nullptr, nullptr, "%lld");
  // Commits when the edit ends, not at each key, so a number is not adjusted while half typed.
  // Both item queries must come directly after InputScalar, because they describe the last item
  // drawn.
  bool commit = ImGui::IsItemDeactivatedAfterEdit();
  const bool typing = ImGui::IsItemActive();
  ImGui::SameLine(0, spacing);
  if (launcher_button("-##integer_down", ImVec2(button, button)) && !typing) {
    // The limit is tested before the subtraction, since signed overflow is undefined. With step 10
    // and a value 4 above INT64_MIN, the test holds and the value stops at INT64_MIN. The plus
    // button mirrors this at INT64_MAX.
    st.value = st.value < INT64_MIN + step ? INT64_MIN : st.value - step;
    commit = true;
  }
  ImGui::SameLine(0, spacing);
  if (launcher_button("+##integer_up", ImVec2(button, button)) && !typing) {
    st.value = st.value > INT64_MAX - step ? INT64_MAX : st.value + step;
    commit = true;
  }
  if (!commit) return false;
  // The field takes the number this call returns, which is also the one sent, so what is shown and
  // what is stored agree.
  st.value = launcher_mod_integer_option_commit(o, st.value);
  std::snprintf(out, 128, "%lld", (long long)st.value);
  // Remembers the text about to be sent. If the provider keeps its old value instead, its text no
  // longer equals source and the next frame reloads the field from it.
  st.source = out;
  return true;
}

static bool draw_mod_text_option(const VarnLauncherCModOption *o, char out[128]) {
  static char s_buffer[128];
  static ImGuiID s_editing = 0;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(o->label);
  ImGui::SameLine(260);
  const ImGuiID id = ImGui::GetID("##text");
  if (s_editing != id) lm_copy(s_buffer, o->value);
  ImGui::SetNextItemWidth(230);
  ImGui::InputText("##text", s_buffer, sizeof s_buffer);
  if (ImGui::IsItemActive()) s_editing = id;
  const bool done = ImGui::IsItemDeactivatedAfterEdit();
  // Leaving the field releases it whether or not the text changed, so from the next frame the
  // provider's value is shown again.
  if (ImGui::IsItemDeactivated() && s_editing == id) s_editing = 0;
  // Leaving without an edit sends nothing to the provider.
  if (!done) return false;
  lm_copy(out, 128, s_buffer);
  return true;
}

// One option row: the editor for its kind, then the value sent through `set` when it changed.
template <typename ChoiceGet, typename Set>
static void option_row(LauncherModel *m, const VarnLauncherCModOption *o, ChoiceGet choice_get, Set set) {
  // The editors use fixed labels such as "##integer" and "##choice"; the option's id on the stack
  // is what keeps the rows apart.
  ImGui::PushID(o->id);
  char value[128];
  lm_copy(value, o->value);
  bool changed = false;
  ImGui::BeginDisabled(o->disabled != 0);
  switch (o->type) {
    case 0: {
      // Booleans travel as text: exactly "true" is on, anything else shows as off.
      bool on = !std::strcmp(o->value, "true");
      if (ImGui::Checkbox(o->label, &on)) lm_copy(value, on ? "true" : "false"), changed = true;
      break;
    }
    case 1: {
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(o->label);
      ImGui::SameLine(260);
      std::vector<VarnLauncherCModChoice> choices;
      for (int i = 0; i < o->choice_count; i++) {
        VarnLauncherCModChoice c{};
        // A choice the provider refuses is left out, so the combo's row numbers count the kept
        // choices and need not equal the provider's indexes.
        if (choice_get(i, &c)) choices.push_back(c);
      }
      // A stored value that matches no choice is shown as it stands, so the user sees what is set
      // rather than a blank.
      const char *preview = o->value;
      for (const VarnLauncherCModChoice &c : choices)
        if (!std::strcmp(c.value, o->value)) preview = c.label[0] ? c.label : c.value;
      ImGui::SetNextItemWidth(230);
      if (ImGui::BeginCombo("##choice", preview)) {
        for (size_t i = 0; i < choices.size(); i++) {
          const bool current = !std::strcmp(choices[i].value, o->value);
          ImGui::PushID((int)i);
          if (ImGui::Selectable(choices[i].label[0] ? choices[i].label : choices[i].value, current))
            lm_copy(value, choices[i].value), changed = true;
          if (current) ImGui::SetItemDefaultFocus();
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      break;
    }
    case 3: changed = draw_mod_text_option(o, value); break;
    // Any type other than 0, 1 and 3 is edited as an integer.
    default: changed = draw_mod_integer_option(o, value); break;
  }
  ImGui::EndDisabled();
  if (!o->disabled && o->description[0] && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(420);
    ImGui::TextUnformatted(o->description);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  if (!o->disabled && changed) {
    // A refused value is noted as an error, and the change is reported either way. The editors
    // read the provider again next frame, so the row returns to whatever it really holds.
    if (!set(value)) mod_note_error(m);
    launcher_mod_changed(m);
  }
  ImGui::PopID();
}

// Calls feature_set_option without a null test; draw_mod_features has checked it before any row is
// drawn. The lambdas may capture by reference because option_row uses them only during this call.
void draw_mod_feature_option(LauncherModel *m, const VarnLauncherCModFeature *f, const VarnLauncherCModOption *o) {
  const VarnLauncherCModProvider *p = m->mod_provider;
  option_row(
      m, o,
      [&](int i, VarnLauncherCModChoice *c) {
        return p->feature_choice_get && p->feature_choice_get(p->user, f->package_id, f->id, o->id, i, c);
      },
      [&](const char *v) { return p->feature_set_option(p->user, f->package_id, f->id, o->id, v) != 0; });
}

// ---- resources

std::vector<std::string> launcher_mod_resource_patterns(const char *text) {
  // Splits at commas and drops empty pieces: "*.png,,*.dds" gives two patterns. The terminating
  // zero is handled like a last comma, so the final piece is kept too. Spaces are not trimmed, and
  // null gives an empty list.
  std::vector<std::string> out;
  std::string piece;
  for (const char *c = text ? text : "";; c++) {
    if (*c == ',' || !*c) {
      if (!piece.empty()) out.push_back(piece);
      piece.clear();
      if (!*c) break;
    } else {
      piece += *c;
    }
  }
  return out;
}

static bool folder_kind(const VarnLauncherCModResource &r) {
  return !std::strcmp(r.format, "folder") || !std::strcmp(r.format, "directory");
}

// Opens the picker that suits the resource, then offers the chosen path to the provider, which
// accepts or refuses it. `done` gets a null path when the user cancelled, otherwise the path and
// whether it was accepted. When the provider has no resource setter or r is null, the function
// returns without calling it.
void pick_mod_feature_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                               const VarnLauncherCModResource *r, std::function<void(const char *, bool)> done) {
  const VarnLauncherCModProvider *p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_resource_set_path || !r) return;
  // Copies, because r and the id strings usually belong to a frame that is over by the time the
  // picker answers.
  const std::string pkg = package_id, feat = feature_id, rid = r->id, label = r->label;
  auto finish = [m, pkg, feat, rid, label, done](const char *picked) {
    const VarnLauncherCModProvider *prov = m->mod_provider;
    bool accepted = false;
    const std::string path = picked ? picked : "";
    if (picked && prov && prov->feature_resource_set_path) {
      accepted = prov->feature_resource_set_path(prov->user, pkg.c_str(), feat.c_str(), rid.c_str(), path.c_str());
      if (accepted) {
        char text[256];
        std::snprintf(text, sizeof text, T("%s verified. Changes apply on PLAY."), label.c_str());
        lm_copy(m->status_line, text);
      } else {
        mod_note_error(m);
      }
      launcher_mod_changed(m);
    }
    // Runs last, after the status line is written, so a follow-up such as the next missing-file
    // prompt can replace the message.
    if (done) done(picked ? path.c_str() : nullptr, accepted);
  };
  if (folder_kind(*r))
    ui_pick_folder(m, r->label, finish);
  else
    ui_pick_file(m, r->label, launcher_mod_resource_patterns(r->file_patterns), r->file_description[0] ? r->file_description : "",
                 finish);
}

// Walks the required files one picker at a time: it opens the first missing one and goes on from
// that picker's callback. With 0 and 2 required and empty and 1 optional, it asks for 0, then
// resumes at 1, skips it and asks for 2. A cancel or a refused file ends the chain.
void prompt_missing_mod_resources(LauncherModel *m, const char *package_id, const char *feature_id, int start) {
  const VarnLauncherCModProvider *p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
  const int n = p->feature_resource_count(p->user, package_id, feature_id);
  for (int i = std::max(start, 0); i < n; i++) {
    VarnLauncherCModResource r{};
    // A resource that already has a path is passed over even if its file is not present; the Files
    // section shows that state instead.
    if (!p->feature_resource_get(p->user, package_id, feature_id, i, &r) || !r.required || r.path[0]) continue;
    const std::string pkg = package_id, feat = feature_id, label = r.label;
    pick_mod_feature_resource(m, package_id, feature_id, &r, [m, pkg, feat, label, i](const char *path, bool ok) {
      if (!path) {
        char text[256];
        std::snprintf(text, sizeof text, T("%s not selected. Select it under Files before PLAY."), label.c_str());
        lm_copy(m->status_line, text);
      } else if (ok) {
        prompt_missing_mod_resources(m, pkg.c_str(), feat.c_str(), i + 1);
      }
    });
    // The loop must stop here, or a picker would be requested for every missing file at once.
    return;
  }
}

static void draw_feature_files(LauncherModel *m, const LauncherTheme *th, const VarnLauncherCModFeature &f) {
  const VarnLauncherCModProvider *p = m->mod_provider;
  // The whole section depends on these three calls, so the rows below use them without testing
  // again.
  if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
  const int n = p->feature_resource_count(p->user, f.package_id, f.id);
  if (n < 1) return;
  ImGui::Separator();
  ImGui::TextColored(th->accent, "%s", T("Files"));
  for (int i = 0; i < n; i++) {
    VarnLauncherCModResource r{};
    if (!p->feature_resource_get(p->user, f.package_id, f.id, i, &r)) continue;
    ImGui::PushID(r.id);
    if (r.required)
      ImGui::TextUnformatted(r.label);
    else
      ImGui::Text("%s %s", r.label, T("(optional)"));
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    // Present is highlighted. Something that is required, or chosen but not present, is a warning;
    // an optional resource nobody chose stays muted.
    const ImVec4 &c = r.present ? th->highlight : (r.required || r.path[0]) ? th->warn : th->text_muted;
    ImGui::TextColored(c, "%s", r.state[0] ? r.state : T("Not selected"));
    const bool folder = folder_kind(r);
    if (r.path[0]) {
      // A folder is shown whole: it is where the user puts the files (a texture pack's
      // images), so its name alone would not say which one the package reads.
      const char *slash = std::max(std::strrchr(r.path, '/'), std::strrchr(r.path, '\\'));
      // A file shows only its last part, so "/games/data/disc.bin" reads "disc.bin"; the tooltip
      // has the full path.
      ImGui::TextColored(th->text_muted, "%s", folder || !slash ? r.path : slash + 1);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    if (launcher_button(T(folder ? (r.path[0] ? "Change folder" : "Select folder")
                               : (r.path[0] ? "Change file" : "Select file"))))
      pick_mod_feature_resource(m, f.package_id, f.id, &r, nullptr);
    // Only an optional resource can be cleared; a required one can only be changed.
    if (!r.required && r.path[0]) {
      ImGui::SameLine();
      if (launcher_button(T("Clear selection"))) {
        char text[256];
        // An empty path stands for no selection.
        if (p->feature_resource_set_path(p->user, f.package_id, f.id, r.id, "")) {
          std::snprintf(text, sizeof text, T("%s selection cleared. Changes apply on PLAY."), r.label);
          lm_copy(m->status_line, text);
        } else {
          mod_note_error(m);
        }
        launcher_mod_changed(m);
      }
    }
    if (folder && r.path[0]) {
      ImGui::SameLine();
      if (launcher_button(T("Open folder"))) {
        std::string url, error;
        char text[512];
        // The system opener is tried only once the path has become a URL, so a filled error string
        // means the conversion failed and an empty one points to SDL.
        if (launcher_directory_url(r.path, url, error) && SDL_OpenURL(url.c_str()) == 0) {
          std::snprintf(text, sizeof text, T("%s opened."), r.label);
        } else {
          // Takes the first reason that exists: the conversion's error, then SDL's, then a fixed
          // sentence, so the message never ends after the colon.
          const char *sdl = SDL_GetError();
          std::snprintf(text, sizeof text, T("Could not open folder: %s"),
                        !error.empty() ? error.c_str() : sdl && *sdl ? sdl : T("The system folder opener failed."));
        }
        lm_copy(m->status_line, text);
      }
    }
    ImGui::PopID();
  }
}

// ---- features page

static void draw_mod_feature_diagnostics(const VarnLauncherCModProvider *p, const LauncherTheme *th,
                                         const VarnLauncherCModFeature &f) {
  if (f.diagnostic[0]) wrapped(f.has_diagnostic ? th->warn : th->text_muted, f.diagnostic);
  // Validation details are optional in a provider; without them only the feature's own diagnostic
  // line appears.
  if (!p->diagnostic_count || !p->diagnostic_get) return;
  const int n = p->diagnostic_count(p->user, f.package_id, f.id);
  if (n < 1) return;
  ImGui::TextColored(th->accent, "%s", T("Validation"));
  ImGui::Separator();
  for (int i = 0; i < n; i++) {
    VarnLauncherCModDiagnostic d{};
    if (!p->diagnostic_get(p->user, f.package_id, f.id, i, &d)) continue;
    wrapped(d.severity == 2 ? th->warn : th->text_muted, d.message);
    if (d.code[0]) ImGui::TextColored(th->text_muted, T("Resource: %s"), d.code);
    // Reads "package / feature" when the package is known and just the feature id when it is not.
    if (d.related_feature_id[0])
      ImGui::TextColored(th->text_muted, T("Also involved: %s%s%s"), d.related_package_id,
                         d.related_package_id[0] ? " / " : "", d.related_feature_id);
  }
}

static void draw_feature_detail(LauncherModel *m, const LauncherTheme *th, int selected, bool any) {
  const VarnLauncherCModProvider *p = m->mod_provider;
  VarnLauncherCModFeature f{};
  // The index is checked afresh because it may point at nothing: with no features it is still 0.
  // The feature is also fetched again here, so a toggle made in the list this frame already shows.
  if (!any || !p->feature_get(p->user, selected, &f) || !launcher_mod_feature_listed(p, &f)) {
    ImGui::TextColored(th->text_muted, "%s", T("Install or select a feature to configure it."));
    return;
  }
  ImGui::TextColored(th->highlight, "%s", f.name);
  if (f.channel == 1 || f.channel == 2) {
    ImGui::SameLine();
    ImGui::TextColored(channel_colour(th, f.channel), "%s", f.channel == 1 ? "EXPERIMENTAL" : "DEVELOPER");
  }
  if (f.group[0]) {
    ImGui::SameLine();
    ImGui::TextColored(th->text_muted, "%s", f.group);
  }
  ImGui::TextColored(th->text_muted, "%s %s%s%s", T("From"), f.package_name[0] ? f.package_name : f.package_id,
                     f.version[0] ? " " : "", f.version);
  draw_linkified_mod_author(f.author, f.links, f.link_count, th);
  if (f.source_url[0]) {
    ImGui::TextColored(th->text_muted, "%s", T("Source: "));
    ImGui::SameLine(0, 0);
    launcher_draw_mod_link(f.source_name[0] ? f.source_name : T("Project page"), f.source_url, th);
  }
  if (f.channel == 1 || f.channel == 2) wrapped(channel_colour(th, f.channel), T(f.channel == 1 ? kExperimentalText : kDeveloperText));
  if (f.description[0]) ImGui::TextWrapped("%s", f.description);
  draw_feature_files(m, th, f);
  draw_mod_feature_diagnostics(p, th, f);
  if (f.option_count < 1) return;
  ImGui::Separator();
  std::string group;
  for (uint32_t i = 0; i < f.option_count; i++) {
    VarnLauncherCModOption o{};
    if (!p->feature_option_get(p->user, f.package_id, f.id, (int32_t)i, &o)) continue;
    // A heading is drawn whenever the group changes, so the provider must keep a group's options
    // together: A, B, A would give three headings. As group starts empty, leading options without
    // a group get no heading.
    if (group != o.group) {
      group = o.group;
      ImGui::TextColored(th->accent, "%s", group.empty() ? T("Configuration") : group.c_str());
      ImGui::Separator();
    }
    draw_mod_feature_option(m, &f, &o);
  }
}

static void draw_mod_features(LauncherModel *m, const LauncherTheme *th) {
  const VarnLauncherCModProvider *p = m ? m->mod_provider : nullptr;
  // These are the calls the page makes without further tests, so a provider lacking one of them
  // gets no Features page. The choice getter is tested where it is used.
  if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get || !p->feature_enable ||
      !p->feature_set_option)
    return;
  char install[64];
  std::snprintf(install, sizeof install, T("Install %s"), extension_of(p));
  if (p->install && launcher_button(install)) install_package(m);
  ImGui::SameLine();
  if (launcher_button(T("Disable all"))) launcher_mod_disable_all(m);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Disable every installed mod feature"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", T("Search features, groups, packages..."), m->mods_search,
                           sizeof m->mods_search);
  if (m->status_line[0]) wrapped(th->warn, m->status_line);

  const int n = p->feature_count(p->user);
  // The number of features can shrink between frames, for instance after a package is removed.
  // With 5 features a selection of 7 becomes 4.
  m->mods_selected_feature = n < 1 ? 0 : std::clamp(m->mods_selected_feature, 0, n - 1);
  std::vector<std::pair<int, VarnLauncherCModFeature>> rows;
  bool selected_listed = false;
  // Set before the search filter is applied, so it tells "nothing installed" from "nothing
  // matches" further down.
  int first_listed = -1;
  for (int i = 0; i < n; i++) {
    VarnLauncherCModFeature f{};
    if (!p->feature_get(p->user, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
    if (first_listed < 0) first_listed = i;
    if (i == m->mods_selected_feature) selected_listed = true;
    // The channel's word is part of the searched text, so typing "exper" finds the features marked
    // experimental.
    const char *channel = f.channel == 1 ? "EXPERIMENTAL" : f.channel == 2 ? "DEVELOPER" : "";
    if (contains_lowered(m->mods_search, {f.name, f.id, f.group, f.author, f.description, f.package_name,
                                          f.package_id, f.diagnostic, channel}))
      rows.emplace_back(i, f);
  }
  // Each row keeps its provider index beside the feature, so the selection stays a provider index
  // however the rows are ordered.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto &a, const auto &b) { return mod_feature_less(a.first, a.second, b.first, b.second); });
  if (first_listed >= 0) {
    bool visible = false;
    for (const auto &r : rows) visible = visible || r.first == m->mods_selected_feature;
    // Moves the selection when the search hides it or the feature is no longer listed: to the top
    // row shown, or with no match to the first listed feature, so the detail pane still has
    // something to draw.
    if (!selected_listed || !visible) m->mods_selected_feature = rows.empty() ? first_listed : rows.front().first;
  }

  ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
  const bool searching = m->mods_search[0] != 0;
  // Each pass draws one run of rows with the same group. Sorting has put equal groups side by
  // side, so each group gets one header. The run includes at least the row at `at`, so the loop
  // always moves forward.
  for (size_t at = 0; at < rows.size();) {
    const char *group = group_key(rows[at].second);
    size_t end = at;
    while (end < rows.size() && !std::strcmp(group_key(rows[end].second), group)) end++;
    // Collapsed groups are forced open during a search, or they would hide their matches.
    if (searching) ImGui::SetNextItemOpen(true);
    // The suffix is not displayed but counts in ImGui's id, so a group that happens to be named
    // like the translated "General" keeps its own open state.
    const std::string header = group[0] ? std::string(group) : std::string(T("General")) + "##general";
    if (ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
      for (size_t k = at; k < end; k++) {
        const int index = rows[k].first;
        const VarnLauncherCModFeature &f = rows[k].second;
        // Both ids are pushed because every row uses the label "##enabled" and two packages may
        // use the same feature id.
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        bool on = f.enabled != 0;
        if (ImGui::Checkbox("##enabled", &on)) {
          if (!p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
            mod_note_error(m);
          } else {
            // Clears the old message before prompting, since the prompts write messages of their
            // own.
            m->status_line[0] = 0;
            if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
          }
          // Reported after a refusal too, as in option_row. The box is drawn from the provider's
          // state next frame, so a refused tick goes away by itself.
          launcher_mod_changed(m);
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s %s", T(f.enabled ? "Disable" : "Enable"), f.name);
        if (f.has_diagnostic) {
          ImGui::SameLine();
          ImGui::TextColored(th->warn, "!");
          if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
        }
        if (f.channel == 1 || f.channel == 2) {
          ImGui::SameLine();
          ImGui::TextColored(channel_colour(th, f.channel), "%s", f.channel == 1 ? "EXP" : "DEV");
          if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s\n%s", f.channel == 1 ? "EXPERIMENTAL" : "DEVELOPER",
                              T(f.channel == 1 ? kExperimentalText : kDeveloperText));
        }
        ImGui::SameLine();
        char label[320];
        // Two lines in one selectable: the name, then the package and version, such as
        // "Widescreen" above "Display Pack  1.2". The package id stands in for a missing package
        // name.
        std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, f.package_name[0] ? f.package_name : f.package_id,
                      f.version[0] ? "  " : "", f.version);
        if (ImGui::Selectable(label, index == m->mods_selected_feature, 0, ImVec2(0, 44)))
          m->mods_selected_feature = index;
        // Noted under the plain name, so a script does not need the two-line label. It must follow
        // the Selectable directly, because it records the last item.
        launcher_debug_note_item(f.name);
        ImGui::PopID();
        ImGui::PopID();
      }
    }
    at = end;
  }
  if (rows.empty())
    ImGui::TextColored(th->text_muted, "%s", T(first_listed >= 0 ? "No matching features." : "No mod features installed."));
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
  // Drawn after the list, so a click on a row changes the detail pane in the same frame.
  draw_feature_detail(m, th, m->mods_selected_feature, first_listed >= 0);
  ImGui::EndChild();
}

// ---- installed packages page

static void draw_package_detail(LauncherModel *m, const LauncherTheme *th, const VarnLauncherCModPackage &pkg,
                                bool by_features) {
  const VarnLauncherCModProvider *p = m->mod_provider;
  ImGui::TextColored(th->highlight, "%s", pkg.name);
  ImGui::SameLine();
  ImGui::TextColored(th->text_muted, "%s", pkg.version);
  draw_linkified_mod_author(pkg.author, pkg.links, pkg.link_count, th);
  if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
  if (pkg.source_url[0]) {
    ImGui::TextColored(th->text_muted, "%s", T("Source: "));
    ImGui::SameLine(0, 0);
    launcher_draw_mod_link(pkg.source_name[0] ? pkg.source_name : T("Project page"), pkg.source_url, th);
  }
  if (pkg.license[0]) ImGui::Text(T("License: %s"), pkg.license);
  // When the provider works by features, switching on and off belongs to the Features page, so the
  // package checkbox appears only without it; the options at the end follow the same rule.
  if (!by_features && p->enable) {
    bool on = pkg.has_enabled_feature != 0;
    if (ImGui::Checkbox(T("Enabled"), &on)) {
      if (!p->enable(p->user, pkg.id, on ? 1 : 0)) mod_note_error(m);
      launcher_mod_changed(m);
    }
  }
  // A single installed version leaves nothing to choose, so the combo needs at least two.
  if (p->version_count && p->version_get && p->select && p->version_count(p->user, pkg.id) >= 2) {
    ImGui::SetNextItemWidth(170);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
      const int n = p->version_count(p->user, pkg.id);
      for (int i = 0; i < n; i++) {
        VarnLauncherCModVersion v{};
        if (!p->version_get(p->user, pkg.id, i, &v)) continue;
        ImGui::PushID(i);
        const bool current = !std::strcmp(v.version, pkg.version);
        // Picking the version already in use does nothing, which avoids reporting a change that
        // did not happen.
        if (ImGui::Selectable(v.version, current) && !current) {
          if (!p->select(p->user, pkg.id, v.version)) mod_note_error(m);
          launcher_mod_changed(m);
        }
        if (current) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Select an installed version (rollback)"));
  }
  if (pkg.removable && p->remove) {
    // The popup's name is left untranslated because it is also its id: it must be the same text
    // here and in BeginPopupModal, at the same level of the id stack.
    if (launcher_button(T("Remove"))) ImGui::OpenPopup("Remove mod package?");
    if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::Text(T("Remove %s %s from this installation?"), pkg.name, pkg.version);
      if (launcher_button(T("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
      ImGui::SameLine();
      if (launcher_button(T("Remove"), ImVec2(110, 0))) {
        if (p->remove(p->user, pkg.id, pkg.version)) {
          // Steps back to the package before the removed one: removing index 3 selects 2, and
          // index 0 stays. draw_packages corrects the index next frame if it no longer fits.
          if (m->mods_selected_package > 0) m->mods_selected_package--;
        } else {
          mod_note_error(m);
        }
        launcher_mod_changed(m);
        // Closes after a failure as well; the reason is left to mod_note_error.
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
  }
  if (by_features || pkg.option_count < 1 || !p->option_get) return;
  ImGui::Separator();
  std::string group;
  // Makes the first option shown get a heading even when its group is empty and so equal to the
  // initial value; it then reads "General".
  bool first = true;
  for (int i = 0; i < pkg.option_count; i++) {
    VarnLauncherCModOption o{};
    if (!p->option_get(p->user, pkg.id, i, &o)) continue;
    if (m->mods_search[0]) {
      // Reuses the package search on a copy whose name is the option's label and whose description
      // is the option's description and group. The id and author are still the package's, so a
      // search that matches either of them keeps all its options.
      VarnLauncherCModPackage copy = pkg;
      lm_copy(copy.name, o.label);
      lm_copy(copy.description, (std::string(o.description) + " " + o.group).c_str());
      if (!mod_text_matches(m->mods_search, &copy)) continue;
    }
    if (first || group != o.group) {
      first = false;
      group = o.group;
      ImGui::TextColored(th->accent, "%s", group.empty() ? T("General") : group.c_str());
      ImGui::Separator();
    }
    const std::string pid = pkg.id;
    option_row(
        m, &o,
        [&](int k, VarnLauncherCModChoice *c) {
          // Without a choice getter the combo stays empty and shows the raw value; without a
          // setter an edit counts as refused.
          return p->choice_get && p->choice_get(p->user, pid.c_str(), o.id, k, c);
        },
        [&](const char *v) { return p->set_option && p->set_option(p->user, pid.c_str(), o.id, v) != 0; });
  }
}

static void draw_packages(LauncherModel *m, const LauncherTheme *th, bool by_features) {
  const VarnLauncherCModProvider *p = m->mod_provider;
  if (!p->package_count || !p->package_get) return;
  char install[64];
  std::snprintf(install, sizeof install, T("Install %s"), extension_of(p));
  if (p->install && launcher_button(install)) install_package(m);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", T("Search mods and options..."), m->mods_search, sizeof m->mods_search);
  if (m->status_line[0]) {
    ImGui::SameLine();
    ImGui::TextColored(th->warn, "%s", m->status_line);
  }
  const int n = p->package_count(p->user);
  // A negative count is taken as zero, because converted to size_t it would ask for an enormous
  // vector.
  std::vector<VarnLauncherCModPackage> pkgs((size_t)std::max(n, 0));
  std::vector<bool> listed(pkgs.size());
  int first_listed = -1;
  for (int i = 0; i < n; i++) {
    // A package that is refused or unlisted keeps its place in both vectors, so positions here
    // stay equal to the provider's indexes.
    listed[(size_t)i] = p->package_get(p->user, i, &pkgs[(size_t)i]) && launcher_mod_package_listed(p, pkgs[(size_t)i].id);
    if (listed[(size_t)i] && first_listed < 0) first_listed = i;
  }
  const int sel = m->mods_selected_package;
  // The range tests come first, so listed is read only with a valid index. With nothing listed the
  // selection is left alone and the detail pane checks it again.
  if ((sel < 0 || sel >= n || !listed[(size_t)sel]) && first_listed >= 0) m->mods_selected_package = first_listed;
  ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
  bool drawn = false;
  for (int i = 0; i < n; i++) {
    const VarnLauncherCModPackage &pkg = pkgs[(size_t)i];
    if (!listed[(size_t)i] || !mod_text_matches(m->mods_search, &pkg)) continue;
    drawn = true;
    char label[256];
    std::snprintf(label, sizeof label, "%s\n%s%s", pkg.name, pkg.version,
                  by_features ? "" : pkg.has_enabled_feature ? "  [enabled]" : "  [disabled]");
    // The index in the id keeps apart two packages whose name, version and state give the same
    // label.
    ImGui::PushID(i);
    if (ImGui::Selectable(label, i == m->mods_selected_package, 0, ImVec2(0, 52))) m->mods_selected_package = i;
    ImGui::PopID();
  }
  if (!drawn) ImGui::TextColored(th->text_muted, "%s", T("No matching packages."));
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
  const int s = m->mods_selected_package;
  if (s >= 0 && s < n && listed[(size_t)s])
    draw_package_detail(m, th, pkgs[(size_t)s], by_features);
  else
    ImGui::TextColored(th->text_muted, "%s", T("Install or select a package to configure it."));
  ImGui::EndChild();
}

// ---- view 4

static void draw_rom_patch_section(LauncherModel *m, const LauncherTheme *th) {
  ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
  eyebrow_tracked("ROM PATCH");
  bool on = m->settings.rom_patch_enabled != 0;
  // The local copy only drives the widget. The model flips its own setting, which the next frame
  // reads back.
  if (ImGui::Checkbox(T("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
  // Sets the two buttons against the right edge: 95 for Browse, 70 for Clear and 8 between them.
  // With the content ending at 600, Browse starts at 427.
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 95 - 70 - 8);
  if (launcher_button(T("Browse..."), ImVec2(95, 28)))
    ui_pick_file(m, T("Select ROM patch"), {"*.ips", "*.ips32", "*.bps"}, T("ROM patches"), [m](const char *path) {
      // A null path means the picker was cancelled, and the current patch stays.
      if (path) launcher_model_set_rom_patch(m, path);
    });
  ImGui::SameLine();
  ImGui::BeginDisabled(!m->settings.rom_patch_path[0]);
  if (launcher_button(T("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
  ImGui::EndDisabled();
  if (m->settings.rom_patch_path[0]) {
    char shown[384];
    ImGui::TextColored(th->text_muted, "%s",
                       elide_left(m->settings.rom_patch_path, ImGui::GetContentRegionAvail().x, shown, sizeof shown));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->settings.rom_patch_path);
  } else {
    ImGui::TextColored(th->text_muted, "%s", T("No patch selected"));
  }
  if (m->patch_status[0]) ImGui::TextWrapped("%s", m->patch_status);
  ImGui::EndChild();
}

// The patch section needs no mod provider, so it is drawn even without one; everything below it
// does need one.
void launcher_draw_mods_view(LauncherModel *m, const LauncherTheme *th) {
  const VarnLauncherCModProvider *p = m->mod_provider;
  if (!m->rom_patch_offered && !p) return;
  if (m->rom_patch_offered) {
    draw_rom_patch_section(m, th);
    if (!p) return;
    ImGui::Dummy(ImVec2(0, 8));
  }
  if (p->load_error_count && p->load_error_get) {
    const int n = p->load_error_count(p->user);
    if (n > 0) {
      char title[96];
      // Two whole sentences rather than an added "s", so each can be translated on its own. Both
      // must keep the single %d.
      std::snprintf(title, sizeof title,
                    T(n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"), n);
      const bool open = ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen);
      // Has to come before anything else is drawn, since it records the header as the last item.
      launcher_debug_note_item(title);
      if (open) {
        ImGui::TextColored(th->text_muted, "%s",
                           T("These are not installed. Fix the manifest and restart, or run: rodado validate <path>"));
        for (int i = 0; i < n; i++) {
          VarnLauncherCModDiagnostic d{};
          if (!p->load_error_get(p->user, i, &d)) continue;
          ImGui::TextColored(th->warn, "%s", d.code);
          ImGui::TextWrapped("%s", d.message);
        }
      }
      ImGui::Separator();
    }
  }
  // All six calls are needed for the Features page. A provider with only some of them is handled
  // by packages, where its options are then shown.
  const bool by_features = p->feature_count && p->feature_get && p->feature_option_get && p->feature_choice_get &&
                           p->feature_enable && p->feature_set_option;
  if (by_features) {
    ImGui::RadioButton(T("Features"), &m->mods_page, 0);
    ImGui::SameLine();
    ImGui::RadioButton(T("Installed packages"), &m->mods_page, 1);
    if (m->mods_page == 0) return draw_mod_features(m, th);
  } else {
    // There are no page buttons in this case, so the page is set here in case the model still
    // holds 0.
    m->mods_page = 1;
  }
  draw_packages(m, th, by_features);
}

// ---- preparation in the frame

bool launcher_mod_frame(LauncherModel *m, const LauncherTheme *th) {
  LauncherModPreparation &prep = launcher_mod_preparation();
  prep.start();
  // A finished run is dealt with before a new one is considered, and that ends the frame's work
  // here.
  if (prep.collect()) {
    // A close asked for during the run outranks its outcome: success or failure is not looked at,
    // no status is written, and only the action is set.
    if (prep.close_requested) {
      m->action = m->in_game ? 1 : 2;
    } else if (prep.succeeded) {
      m->status_line[0] = 0;
      // A run that was not for a launch ends here with just a cleared status line. For a launch
      // the ROM patch is prepared next, and the action is set only if that succeeds.
      if (prep.for_launch && launcher_model_prepare_rom_patch(m)) m->action = 1;
    } else {
      std::fprintf(stderr, "[launcher] mods: preparation failed: %s\n", prep.error_text);
      lm_copy(m->status_line, prep.error_text);
      // View 4 is the mods view, whose pages show the status line, so the user lands where the
      // error can be read.
      launcher_model_set_view(m, 4);
    }
    return false;
  }
  if (!prep.running) {
    // The view and job tests come first, so prepare_if_changed is called only on view 0 with no
    // other job running. A result of 3 means prepare_error holds the reason, shown the same way as
    // a failed run.
    if (m->view == 0 && !m->job_running &&
        prep.prepare_if_changed(m->mod_provider, m->in_game != 0, launcher_model_effective_rom_path(m)) == 3) {
      lm_copy(m->status_line, prep.prepare_error);
      launcher_model_set_view(m, 4);
    }
    // Read a second time because the call above may have started a run, in which case the modal
    // opens in this same frame.
    if (!prep.running) return false;
  }
  // Opened only when it is not open already, as this code is reached on every frame of the run.
  if (!ImGui::IsPopupOpen("##mod_preparation")) ImGui::OpenPopup("##mod_preparation");
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (ImGui::BeginPopupModal("##mod_preparation", nullptr,
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
    ImGui::TextColored(th->highlight, "%s", T("Preparing your game..."));
    if (prep.close_requested) ImGui::TextColored(th->text_muted, "%s", T("Closing when preparation finishes."));
    ImGui::EndPopup();
  }
  return true;
}
