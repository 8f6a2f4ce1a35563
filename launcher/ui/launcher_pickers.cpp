// The launcher's pickers over the platform's dialog programs, and the built-in browser:
// a folder listing filtered by the request's patterns, a name field, and the question
// before a save replaces a file. The browser's state lives in g_picker while a pick is open.
#include "launcher/ui/launcher_pickers.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/launcher_text.h"
#include "launcher/ui/launcher_frame.h"
#include "runtime/platform/dialog.h"

namespace fs = std::filesystem;

BuiltinPicker g_picker;

static const char kRefused[] =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

static std::vector<PlatFileFilter> filters_of(const char *const *patterns, int count, const char *description) {
  std::vector<PlatFileFilter> out;
  if (!patterns || count <= 0) return out;
  PlatFileFilter f;
  f.label = description && *description ? description : "Files";
  for (int i = 0; i < count; i++) {
    if (!patterns[i] || !*patterns[i]) continue;
    if (!f.patterns.empty()) f.patterns += ';';
    f.patterns += patterns[i];
  }
  if (!f.patterns.empty()) out.push_back(f);
  return out;
}

bool launcher_pick_name_allowed(const char *path, const char *const *patterns, int count) {
  if (!path || !*path) return false;
  const char *slash = std::max(std::strrchr(path, '/'), std::strrchr(path, '\\'));
  const char *name = slash ? slash + 1 : path;
  const char *dot = std::strrchr(name, '.');
  for (int i = 0; patterns && i < count; i++) {
    const char *p = patterns[i];
    if (!p || !*p) continue;
    if (!std::strcmp(p, "*") || !std::strcmp(p, "*.*")) return true;
    if (!dot || p[0] != '*' || p[1] != '.' || !p[2]) continue;
    const char *a = p + 1, *b = dot;
    while (*a && *b && std::tolower((unsigned char)*a) == std::tolower((unsigned char)*b)) a++, b++;
    if (!*a && !*b) return true;
  }
  return false;
}

// A dialog's answer into the caller's buffer: 1 chosen, 0 cancelled.
static int answer(int result, const std::string &chosen, char *out, size_t size) {
  if (result != PLAT_DIALOG_CHOSEN || chosen.empty()) return 0;
  lm_copy(out, size, chosen.c_str());
  return 1;
}

int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                           char *out, size_t size) {
  if (!out || !size) return -1;
  out[0] = 0;
  const std::string t = title && *title ? title : "Select file";
  std::string chosen;
  if (!answer(plat_dialog_open_file(t, filters_of(patterns, count, description), &chosen, nullptr), chosen, out,
              size))
    return 0;
  if (count > 0 && patterns && !launcher_pick_name_allowed(out, patterns, count)) {
    plat_dialog_warning(t, kRefused);
    out[0] = 0;
    return 0;
  }
  return 1;
}

int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                                char *out, size_t size) {
  if (!out || !size) return -1;
  out[0] = 0;
  std::string chosen;
  return answer(plat_dialog_save_file(title && *title ? title : "Save file", filters_of(patterns, count, description),
                                      &chosen, nullptr),
                chosen, out, size);
}

int launcher_try_pick_folder(const char *title, char *out, size_t size) {
  if (!out || !size) return -1;
  out[0] = 0;
  std::string chosen;
  return answer(plat_dialog_pick_folder(title && *title ? title : "Select folder", &chosen, nullptr), chosen, out,
                size);
}

int launcher_pick_file(const char *title, const char *const *patterns, int count, const char *description, char *out,
                       size_t size) {
  return launcher_try_pick_file(title, patterns, count, description, out, size) == 1;
}
int launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                            char *out, size_t size) {
  return launcher_try_pick_save_file(title, patterns, count, description, out, size) == 1;
}
int launcher_pick_folder(const char *title, char *out, size_t size) {
  return launcher_try_pick_folder(title, out, size) == 1;
}
int launcher_pick_rom(char *out, size_t size) {
  return launcher_try_pick_file("Select game file", nullptr, 0, nullptr, out, size) == 1;
}

bool launcher_native_file_picker_available() { return plat_dialog_available(); }

int launcher_file_picker_selftest() {
  const char *v = std::getenv("VARN_UI_PICKER_SELFTEST");
  if (!v || !*v || !std::strcmp(v, "0") || !std::strcmp(v, "false")) return 0;
  const bool native = launcher_native_file_picker_available();
  std::printf("[picker-selftest] native_available=%d\n", native ? 1 : 0);
  char path[4096];
  const int got = launcher_try_pick_file("Select game file", nullptr, 0, nullptr, path, sizeof path) == 1;
  std::printf("[picker-selftest] result=%d path=[%s]\n", got, got ? path : "");
  std::printf("[picker-selftest] builtin_fallback=%s\n", native ? "no" : "yes");
  std::fflush(stdout);
  return 1;
}

// The browser's listing of g_picker.dir: folders, then the files the patterns allow.
static void read_folder() {
  g_picker.folders.clear();
  g_picker.files.clear();
  std::vector<const char *> pats;
  for (const auto &p : g_picker.patterns) pats.push_back(p.c_str());
  std::error_code ec;
  for (fs::directory_iterator it(g_picker.dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code ec2;
    if (it->is_directory(ec2)) {
      g_picker.folders.push_back(name);
    } else if (g_picker.kind != PickRequest::FOLDER &&
               (pats.empty() || launcher_pick_name_allowed(name.c_str(), pats.data(), (int)pats.size()))) {
      g_picker.files.push_back(name);
    }
  }
  if (ec) g_picker.message = "Cannot read this folder.";
  std::sort(g_picker.folders.begin(), g_picker.folders.end());
  std::sort(g_picker.files.begin(), g_picker.files.end());
  g_picker.refresh = false;
}

void ui_pick(PickRequest r) {
  if (launcher_native_file_picker_available()) {
    std::vector<const char *> pats;
    for (const auto &p : r.patterns) pats.push_back(p.c_str());
    char out[512];
    int got = 0;
    if (r.kind == PickRequest::FILE_OPEN)
      got = launcher_try_pick_file(r.title.c_str(), pats.data(), (int)pats.size(), r.description.c_str(), out,
                                   sizeof out);
    else if (r.kind == PickRequest::FILE_SAVE)
      got = launcher_try_pick_save_file(r.title.c_str(), pats.data(), (int)pats.size(), r.description.c_str(), out,
                                        sizeof out);
    else
      got = launcher_try_pick_folder(r.title.c_str(), out, sizeof out);
    if (r.done) r.done(got == 1 ? out : nullptr);
    return;
  }
  g_picker = BuiltinPicker{};
  g_picker.open = g_picker.refresh = true;
  g_picker.kind = r.kind;
  g_picker.title = r.title.empty() ? "Select file" : r.title;
  std::error_code ec;
  g_picker.dir = fs::current_path(ec).string();
  g_picker.patterns = r.patterns;
  g_picker.done = std::move(r.done);
}

void builtin_picker_finish(const char *path) {
  auto done = std::move(g_picker.done);
  g_picker = BuiltinPicker{};
  if (done) done(path);
}

void draw_builtin_rom_picker_contents(LauncherModel *, const LauncherTheme *theme, bool modal) {
  if (!g_picker.open) return;
  if (g_picker.refresh) read_folder();
  ImGui::TextUnformatted(g_picker.title.c_str());
  ImGui::Separator();
  char dir[1024];
  lm_copy(dir, g_picker.dir.c_str());
  ImGui::SetNextItemWidth(-1.0f);
  if (ImGui::InputText("##picker_dir", dir, sizeof dir, ImGuiInputTextFlags_EnterReturnsTrue)) {
    g_picker.dir = dir;
    g_picker.refresh = true;
  }
  bool finish = false, cancel = false;
  std::string chosen;
  if (ImGui::BeginChild("##picker_list", ImVec2(0, 320), true)) {
    if (ImGui::Selectable("../")) {
      g_picker.dir = fs::path(g_picker.dir).parent_path().string();
      g_picker.refresh = true;
    }
    for (const auto &f : g_picker.folders)
      if (ImGui::Selectable((f + "/").c_str())) {
        g_picker.dir = (fs::path(g_picker.dir) / f).string();
        g_picker.refresh = true;
      }
    for (const auto &f : g_picker.files)
      if (ImGui::Selectable(f.c_str(), f == g_picker.name, ImGuiSelectableFlags_AllowDoubleClick)) {
        g_picker.name = f;
        g_picker.confirm_overwrite = false;
        if (ImGui::IsMouseDoubleClicked(0)) finish = true;
      }
  }
  ImGui::EndChild();
  char name[256];
  lm_copy(name, g_picker.name.c_str());
  if (g_picker.kind != PickRequest::FOLDER) {
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::InputTextWithHint("##picker_name", "File name", name, sizeof name)) {
      g_picker.name = name;
      g_picker.confirm_overwrite = false;
    }
  }
  if (!g_picker.message.empty())
    ImGui::TextColored(theme ? theme->warn : ImVec4(1, 0.8f, 0.3f, 1), "%s", g_picker.message.c_str());
  const char *ok = g_picker.kind == PickRequest::FILE_SAVE ? "Save" : g_picker.kind == PickRequest::FOLDER ? "Select"
                                                                                                            : "Open";
  if (ImGui::Button(ok, ImVec2(120, 32))) finish = true;
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(120, 32))) cancel = true;
  if (g_picker.confirm_overwrite) ImGui::TextUnformatted("The file exists. Press Save again to replace it.");
  if (finish) {
    std::error_code ec;
    const fs::path target = g_picker.kind == PickRequest::FOLDER ? fs::path(g_picker.dir)
                                                                 : fs::path(g_picker.dir) / g_picker.name;
    if (g_picker.kind != PickRequest::FOLDER && g_picker.name.empty()) {
      g_picker.message = "Choose a file.";
    } else if (g_picker.kind == PickRequest::FILE_OPEN && !fs::is_regular_file(target, ec)) {
      g_picker.message = "That file does not exist.";
    } else if (g_picker.kind == PickRequest::FILE_SAVE && fs::exists(target, ec) && !g_picker.confirm_overwrite) {
      g_picker.confirm_overwrite = true;
    } else {
      chosen = target.string();
    }
  }
  if (!chosen.empty() || cancel) {
    builtin_picker_finish(cancel ? nullptr : chosen.c_str());
    if (modal) ImGui::CloseCurrentPopup();
  }
}
