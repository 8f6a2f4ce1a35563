// The settings view's AUDIO card (sample rate, volume, output device, the high-quality
// sound option, MSU-1 music and the language), the shader-preset row of the display card
// with its scan of "assets/shaders", and the BIOS and folder pickers the cards open.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_saves.h"
#include "launcher/model/launcher_settings_ops.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/ui/launcher_settings.h"

namespace fs = std::filesystem;

#define T(text) launcher_i18n_text(text)

// Holds the result of the latest scan. refresh_shader_presets replaces the whole vector, so a
// reference or pointer to an entry must not be kept across a refresh.
std::vector<ShaderPresetEntry> g_shader_presets;


// ---- shader presets -----------------------------------------------------------------

std::string launcher_shader_preset_name(const std::string &relative) {
  // Builds the display name from the path below the preset folder, so the subfolder becomes part
  // of it: "crt/crt-geom.glslp" loses its extension, then its separators, and ends as "Crt Crt
  // Geom".
  std::string name = relative;
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  // A dot counts as the start of an extension only after the last separator; "v1.2/scan" therefore
  // keeps its folder's dot and becomes "V1.2 Scan".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  for (char &c : name)
    if (c == '\\' || c == '-' || c == '/' || c == '_') c = ' ';
  // Only the first character of a word can be raised. A digit there uses up the chance, so "4xbr"
  // stays as it is. The unsigned char casts matter because the ctype functions are undefined for
  // negative values.
  bool start = true;
  for (char &c : name) {
    if (start && std::isalpha((unsigned char)c)) c = (char)std::toupper((unsigned char)c);
    start = std::isspace((unsigned char)c) != 0;
  }
  return name;
}

static std::string slashed(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::vector<ShaderPresetEntry> launcher_shader_presets_scan(const std::string &root) {
  std::vector<ShaderPresetEntry> found;
  std::error_code ec;
  // An empty, missing or unreadable root gives an empty list, not an exception.
  if (root.empty() || !fs::exists(root, ec) || ec) return found;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  // increment(ec) is used because ++ would throw on an unreadable folder. An error ends the walk,
  // and the presets found so far are still sorted and returned.
  for (; !ec && it != end; it.increment(ec)) {
    // Errors about a single entry go into their own code, so they skip that entry without ending
    // the loop, which tests ec.
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    std::string ext = it->path().extension().string();
    for (char &c : ext) c = (char)std::tolower((unsigned char)c);
    if (ext != ".glsl" && ext != ".glslp") continue;
    const fs::path rel = fs::relative(it->path(), root, fec);
    if (fec || rel.empty()) continue;
    bool hidden = false;
    // One path component starting with '.' or '_' hides the file, as in
    // "crt/_include/common.glsl". Only the part below root is tested, so a dotted folder above
    // root hides nothing.
    for (const fs::path &part : rel) {
      const std::string p = part.string();
      hidden = hidden || (!p.empty() && (p[0] == '.' || p[0] == '_'));
    }
    if (hidden) continue;
    found.push_back({launcher_shader_preset_name(slashed(rel.string())), slashed(it->path().string())});
  }
  // Directory order is unspecified, hence the sort. Different files can share a name ("crt-a.glsl"
  // and "crt_a.glsl" both give "Crt A"); those keep the order in which the walk met them.
  std::stable_sort(found.begin(), found.end(),
                   [](const ShaderPresetEntry &a, const ShaderPresetEntry &b) { return a.name < b.name; });
  return found;
}

static const std::string &preset_root() {
  static const std::string root = asset("assets/shaders");
  return root;
}

static void refresh_shader_presets() { g_shader_presets = launcher_shader_presets_scan(preset_root()); }

// Asks the file system whether both paths lead to the same file, so relative and absolute
// spellings match. A path that does not exist matches nothing, and neither does a null or empty
// one.
bool shader_path_matches(const std::string &preset, const char *current) {
  if (!current || !*current) return false;
  std::error_code ec;
  if (fs::equivalent(preset, current, ec) && !ec) return true;
  ec.clear();
  // The second attempt resolves the stored path through asset(), for a relative path that does not
  // lead to the file from the working folder.
  return fs::equivalent(preset, asset(current), ec) && !ec;
}

// The path a chosen preset is stored as: relative to the working folder (to the preset
// folder, under "assets/shaders", for the SNES profile), the full path when that fails.
static std::string stored_preset_path(const LauncherModel *m, const std::string &preset) {
  const bool snes = m->system_name && !std::strcmp(m->system_name, "SUPER NINTENDO");
  std::error_code ec;
  const fs::path base = snes ? fs::path(preset_root()) : fs::current_path(ec);
  if (ec) return preset;
  // The result is empty when no relative path exists, for example between two Windows drives; the
  // preset's own path is then stored.
  const fs::path rel = fs::relative(preset, base, ec);
  if (ec || rel.empty()) return preset;
  // With the preset folder at /opt/app/assets/shaders, its file crt/a.glslp is stored for the SNES
  // profile as "assets/shaders/crt/a.glslp". For others, working in /opt, it becomes
  // "app/assets/shaders/crt/a.glslp".
  return slashed((snes ? fs::path("assets/shaders") / rel : rel).string());
}

void draw_shader_row(LauncherModel *m, const LauncherTheme &th) {
  if (!m || !m->shader_offered) return;
  launcher_settings_label(th, "Shader");
  ImGui::SameLine(0, th.space_md);
  refresh_shader_presets();
  const char *current = m->settings.shader_path;
  // Fixed before the widgets run, so a choice made below changes the Clear button and the "Custom"
  // entry from the next draw on.
  const bool stored = current[0] != 0;
  std::string preview = stored ? T("Custom") : T("None");
  bool matched = false;
  for (const ShaderPresetEntry &p : g_shader_presets)
    if (!matched && shader_path_matches(p.path, current)) preview = p.name, matched = true;
  // Leaves room for the Browse, Folder and Clear buttons and three gaps: 500 available with a gap
  // of 8 gives 500 - 214 - 24 = 262. A button width changed below must change here too.
  ImGui::SetNextItemWidth(
      std::max(120.0f, ImGui::GetContentRegionAvail().x - 78.0f - 72.0f - 64.0f - 3.0f * th.space_sm));
  if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
    refresh_shader_presets();
    if (ImGui::Selectable(T("None"), !stored)) launcher_model_clear_shader_path(m);
    for (size_t i = 0; i < g_shader_presets.size(); i++) {
      const ShaderPresetEntry p = g_shader_presets[i];
      // ImGui derives ids from labels, and two presets may have the same name, so the index keeps
      // their entries apart.
      ImGui::PushID((int)i);
      if (ImGui::Selectable(p.name.c_str(), shader_path_matches(p.path, current)))
        launcher_model_set_shader_path(m, stored_preset_path(m, p.path).c_str());
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", p.path.c_str());
      ImGui::PopID();
    }
    // A stored file outside the scanned list is shown as a greyed, selected entry: it tells the
    // state but cannot be picked.
    if (stored && !matched) {
      ImGui::BeginDisabled();
      ImGui::Selectable(T("Custom"), true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  if (stored && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", current);
  ImGui::SameLine(0, th.space_sm);
  ImGui::PushID("shader");
  if (launcher_button(T("Browse"), ImVec2(78, 30))) {
    PickRequest r;
    r.title = "Select GLSL shader";
    r.patterns = {"*.glsl", "*.glslp"};
    r.description = "GLSL shader (.glsl .glslp)";
    // A null path leaves the setting alone. The callback keeps the pointer m, so the model must
    // still exist when the picker calls it.
    r.done = [m](const char *path) {
      if (path) launcher_model_set_shader_path(m, path);
    };
    ui_pick(std::move(r));
  }
  ImGui::SameLine(0, th.space_sm);
  if (launcher_button(T("Folder"), ImVec2(72, 30))) {
    std::error_code ec;
    fs::create_directories(preset_root(), ec);
    // ImGui 1.86 has no open-in-shell hook; SDL's URL opener hands the folder to the
    // system's file browser instead.
    SDL_OpenURL(("file://" + preset_root()).c_str());
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Open assets/shaders to add presets."));
  ImGui::SameLine(0, th.space_sm);
  ImGui::BeginDisabled(!stored);
  if (launcher_button(T("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
  ImGui::EndDisabled();
  ImGui::PopID();
}

// ---- pickers ------------------------------------------------------------------------

void ui_pick_folder(LauncherModel *, const char *title, std::function<void(const char *)> on_done) {
  PickRequest r;
  r.kind = PickRequest::FOLDER;
  // A std::string must not be built from a null pointer, so a null title becomes an empty one.
  r.title = title ? title : "";
  r.done = std::move(on_done);
  ui_pick(std::move(r));
}

// ---- audio card ---------------------------------------------------------------------

void draw_audio_controls(LauncherModel *m, const LauncherTheme &th) {
  if (!m) return;
  VarnLauncherCSettings &s = m->settings;
  eyebrow_tracked("AUDIO");
  if (!(m->profile && m->profile->fixed_audio_rate)) {
    launcher_settings_label(th, "Sample rate");
    launcher_settings_control_at(th, g_settings_ctrl_w);
    ImGui::PushID("freq");
    if (launcher_button(launcher_model_freq_label(m), ImVec2(g_settings_ctrl_w, 30))) launcher_model_cycle_freq(m);
    ImGui::PopID();
  }
  launcher_settings_label(th, "Volume");
  // The two buttons and gaps take 76, and the number gets the rest: a column of 180 gives 104. The
  // slot never drops below 58, which makes the narrowest row 134 wide.
  const float w = g_settings_ctrl_w > 0 ? std::max(58.0f, g_settings_ctrl_w - 76.0f) : 58.0f;
  launcher_settings_control_at(th, 32.0f + 6.0f + w + 6.0f + 32.0f);
  ImGui::PushID("vol");
  const bool down = launcher_button("-", ImVec2(32, 30));
  ImGui::SameLine(0, 6);
  char text[16];
  std::snprintf(text, sizeof text, "%d%s", s.volume, "%");
  const ImVec2 at = ImGui::GetCursorPos();
  const float tw = ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPos(ImVec2(at.x + (w - tw) / 2.0f, at.y + (30.0f - ImGui::GetTextLineHeight()) / 2.0f));
  ImGui::TextUnformatted(text);
  ImGui::SameLine(0, 0);
  // Placed from the saved position and not from the end of the text, so "+" stays put when the
  // number goes from "5%" to "100%".
  ImGui::SetCursorPos(ImVec2(at.x + w + 6.0f, at.y));
  const bool up = launcher_button("+", ImVec2(32, 30));
  ImGui::PopID();
  if (up)
    launcher_model_volume_delta(m, 5);
  else if (down)
    launcher_model_volume_delta(m, -5);
  if (m->audio_device_count > 0 && m->audio_devices) {
    launcher_settings_label(th, "Output device");
    ImGui::SameLine(0, th.space_md);
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) {
      // An empty stored name stands for the system default, and choosing that entry passes null to
      // the model.
      if (ImGui::Selectable(T("(system default)"), s.audio_device[0] == 0)) launcher_model_set_audio_device(m, nullptr);
      for (int i = 0; i < m->audio_device_count; i++) {
        const char *name = m->audio_devices[i];
        if (!name || !*name) continue;
        ImGui::PushID(i);
        // The selection is compared by name, not by position, so it survives a reordered device
        // list. If the stored device is absent, no entry is highlighted.
        if (ImGui::Selectable(name, !std::strcmp(name, s.audio_device))) launcher_model_set_audio_device(m, name);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  if (m->spu_hq_offered) {
    launcher_settings_label(th, "High-quality SPU");
    launcher_settings_control_at(th, ImGui::GetFrameHeight());
    // The checkbox flips only this copy; the stored value changes through the model's toggle.
    bool on = s.spu_hq != 0;
    if (ImGui::Checkbox("##spuhq", &on)) launcher_model_toggle_spu_hq(m);
  }
  if (m->msu1_offered) {
    bool on = s.msu1_enabled != 0;
    if (ImGui::Checkbox(T("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
    if (m->msu1_help && *m->msu1_help) {
      ImGui::SameLine(0, 6);
      ImGui::TextColored(th.accent, "(?)");
      if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360.0f);
        ImGui::TextUnformatted(m->msu1_help);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
      }
    }
    ImGui::SameLine(0, 14);
    launcher_settings_folder_row(m, th, "msu1", s.msu1_dir, "Select MSU-1 music folder",
                        [m](const char *path) { launcher_model_set_msu1_dir(m, path); });
  }
  if (m->language_count > 0) {
    ImGui::Dummy(ImVec2(0, 6));
    eyebrow_tracked("LOCALIZATION");
    launcher_settings_label(th, "Language");
    launcher_settings_control_at(th, g_settings_ctrl_w);
    ImGui::PushID("language");
    if (launcher_button(launcher_model_language_label(m), ImVec2(g_settings_ctrl_w, 30))) launcher_model_cycle_language(m);
    ImGui::PopID();
  }
}
