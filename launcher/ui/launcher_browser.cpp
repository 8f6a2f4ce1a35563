// The built-in file browser: one folder at a time, listed afresh every frame (folders
// first, then the files the pick's patterns allow, by name without case), a folder field,
// Up and Home, the name field and the confirm button whose checks keep a pick from ending
// on a missing file, a folder that is not there or an unconfirmed overwrite. Its state is
// g_picker; finishing resets it before the completion runs, so a completion may pick again.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_pickers.h"

namespace fs = std::filesystem;
#define T(text) launcher_i18n_text(text)

static std::string lowered(std::string s) {
  // The cast to unsigned char is required: tolower is undefined for negative values other than
  // EOF, which a char above 127 can become.
  for (char &c : s) c = (char)std::tolower((unsigned char)c);
  return s;
}

// An empty pattern list allows every file. Only a leading star is a wildcard and the rest is
// compared literally, without case: "*.z64" becomes the suffix ".z64" and accepts "Game.Z64",
// while a pattern with no star must equal the whole file name.
bool builtin_picker_matches(const std::string &path) {
  if (g_picker.patterns.empty()) return true;
  const std::string name = lowered(fs::path(path).filename().string());
  for (const std::string &raw : g_picker.patterns) {
    const std::string p = lowered(raw);
    if (p.empty() || p == "*" || p == "*.*") return true;
    if (p[0] == '*') {
      const std::string rest = p.substr(1);
      // The size test comes first, because a name shorter than the suffix would make the unsigned
      // subtraction wrap.
      if (name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0) return true;
    } else if (p == name) {
      return true;
    }
  }
  return false;
}

std::vector<PickerEntry> launcher_builtin_picker_entries(bool *readable) {
  std::vector<PickerEntry> out;
  std::error_code ec;
  fs::directory_iterator it(g_picker.dir, fs::directory_options::skip_permission_denied, ec);
  // The flag reports only whether the folder could be opened. An error later in the walk ends the
  // listing and returns what was gathered so far.
  if (readable) *readable = !ec;
  if (ec) return out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    const fs::file_status st = fs::status(it->path(), type_ec);  // follows links
    // Since links are followed, a link to a folder counts as a folder, and a link whose target is
    // gone is left out.
    if (type_ec || !fs::exists(st)) continue;
    const bool folder = fs::is_directory(st);
    const std::string path = it->path().string();
    // The condition reads as two cases: a folder pick skips everything that is not a folder, and a
    // file pick skips just the files the patterns refuse, so folders stay available for moving
    // around.
    if (g_picker.kind == PickRequest::FOLDER ? !folder : !folder && !builtin_picker_matches(path)) continue;
    out.push_back({path, folder});
  }
  std::sort(out.begin(), out.end(), [](const PickerEntry &a, const PickerEntry &b) {
    if (a.folder != b.folder) return a.folder;
    return lowered(fs::path(a.path).filename().string()) < lowered(fs::path(b.path).filename().string());
  });
  return out;
}

// A null path tells the completion that the pick was cancelled. The path must not point into
// g_picker, because the reset replaces its strings before the completion reads it.
void builtin_picker_finish(const char *path) {
  auto done = std::move(g_picker.done);
  g_picker = BuiltinPicker{};
  if (done) done(path);
}

// After this the pick can still be finished and reset, but nothing is called.
void launcher_browser_drop_completion() { g_picker.done = nullptr; }

static bool is_folder(const std::string &p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// A name that stands on its own: a drive letter and a root separator, or two leading slashes
// or backslashes; on this platform also one leading slash.
static bool absolute_name(const std::string &n) {
  // The drive form is tested by hand because std::filesystem does not treat "C:\Games" as absolute
  // on every platform. "C:game" has no separator after the colon, so it fails this test.
  if (n.size() >= 3 && std::isalpha((unsigned char)n[0]) && n[1] == ':' && (n[2] == '/' || n[2] == '\\')) return true;
  if (n.size() >= 2 && (n[0] == '/' || n[0] == '\\') && (n[1] == '/' || n[1] == '\\')) return true;
  return fs::path(n).is_absolute();
}

// The confirm button's checks: the chosen path, or empty with the complaint in the message.
static std::string confirmed_path() {
  std::error_code ec;
  if (g_picker.kind == PickRequest::FOLDER) {
    if (is_folder(g_picker.dir)) return g_picker.dir;
    g_picker.message = "Open an existing folder first.";
    return "";
  }
  if (g_picker.kind == PickRequest::FILE_OPEN) {
    // A bare name is taken in the folder shown.
    const std::string target = g_picker.name.empty() || absolute_name(g_picker.name)
                                   ? g_picker.name
                                   : (fs::path(g_picker.dir) / g_picker.name).string();
    // An empty name leaves an empty target, which fails here. The patterns are checked again
    // because a typed name never went through the filtered list. With "/roms" shown, "a.z64" is
    // tested as "/roms/a.z64".
    if (fs::is_regular_file(target, ec) && builtin_picker_matches(target)) return target;
    char text[256];
    if (!g_picker.description.empty())
      std::snprintf(text, sizeof text, T("Select an existing file matching: %s"), g_picker.description.c_str());
    else
      std::snprintf(text, sizeof text, "%s", T("Select an existing file of the right type."));
    g_picker.message = text;
    return "";
  }
  const fs::path name(g_picker.name);
  // A name ending in a separator, such as "saves/", has an empty file name part and is refused
  // like an empty one.
  if (g_picker.name.empty() || name.filename().empty()) {
    g_picker.message = "Type a file name to save as.";
    return "";
  }
  const fs::path target = absolute_name(g_picker.name) ? name : fs::path(g_picker.dir) / name;
  // A typed name may carry its own subfolder: "sub/a.sav" in "/roms" gives "/roms/sub/a.sav", and
  // then "/roms/sub" is the folder that must exist.
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(g_picker.dir);
  if (!is_folder(parent.string())) {
    g_picker.message = "That folder does not exist.";
    return "";
  }
  // Overwriting takes two presses. The first finds the file, sets the flag and returns empty; the
  // second sees the flag and returns the path.
  if (!fs::exists(target, ec) || g_picker.confirm_overwrite) return target.string();
  g_picker.confirm_overwrite = true;
  g_picker.message = "That file already exists. Press Overwrite to replace it.";
  return "";
}

// Edits a std::string through a fixed buffer of `size` bytes; true when it changed (or
// Enter was pressed, with `flags` asking for that).
static bool edit_text(const char *id, std::string *value, size_t size, ImGuiInputTextFlags flags = 0) {
  std::vector<char> buf(size, 0);
  // At most size - 1 bytes are copied into the zeroed buffer, so a terminator always remains. A
  // longer value is cut in the buffer, but the string itself changes only when InputText reports
  // an edit.
  value->copy(buf.data(), size - 1);
  if (!ImGui::InputText(id, buf.data(), size, flags)) return false;
  *value = buf.data();
  return true;
}

void draw_builtin_rom_picker_contents(LauncherModel *, const LauncherTheme *th, bool modal) {
  if (!g_picker.open) return;
  const LauncherTheme *theme = th ? th : launcher_theme_default();
  ImGui::TextColored(theme->accent, "%s", g_picker.title.c_str());
  ImGui::TextColored(theme->text_muted, "%s", T("Built-in browser (no desktop file-picker service required)"));
  if (!g_picker.description.empty()) ImGui::TextColored(theme->text_muted, T("Showing: %s"), g_picker.description.c_str());

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(T("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500.0f);
  // The folder is taken over on Enter alone, so a half-typed path is not listed on every frame.
  if (edit_text("##builtin_picker_directory", &g_picker.dir, 1024, ImGuiInputTextFlags_EnterReturnsTrue))
    g_picker.message = is_folder(g_picker.dir) ? "" : "That folder does not exist or cannot be opened.";
  if (launcher_button(T("Up"), ImVec2(82, 30))) {
    // The parent of a bare relative name such as "roms" is empty, and Up then changes nothing. The
    // parent of a root is the root itself.
    const std::string parent = fs::path(g_picker.dir).parent_path().string();
    if (!parent.empty()) {
      g_picker.dir = parent;
      g_picker.name.clear();
      g_picker.message.clear();
    }
  }
  ImGui::SameLine();
  if (launcher_button(T("Home"), ImVec2(82, 30))) {
    if (const char *home = std::getenv("HOME")) {
      g_picker.dir = home;
      g_picker.name.clear();
      g_picker.message.clear();
    }
  }

  bool readable = true;
  // Listing after the folder field and the buttons lets their change of folder show in the same
  // frame. The entries are a separate copy, so a click below can change g_picker.dir while the
  // loop runs.
  const std::vector<PickerEntry> entries = launcher_builtin_picker_entries(&readable);
  // A message that is already set is kept, as it may be a more exact complaint.
  if (!readable && g_picker.message.empty()) g_picker.message = "Unable to open this folder.";
  ImGui::BeginChild("##launcher_builtin_picker_entries", ImVec2(0, 300), true);
  for (const PickerEntry &e : entries) {
    const std::string file = fs::path(e.path).filename().string();
    // ImGui displays only the text before "##" but derives the row's id from the whole label, so
    // the path keeps the ids apart.
    const std::string label = (e.folder ? "[Folder] " + file : file) + "##" + e.path;
    const bool selected = !e.folder && e.path == g_picker.name;
    const bool clicked = ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick);
    launcher_debug_note_item(file.c_str());
    if (clicked) {
      if (e.folder) {
        g_picker.dir = e.path;
        g_picker.name.clear();
      } else {
        g_picker.name = e.path;
      }
      g_picker.message.clear();
    }
  }
  ImGui::EndChild();

  if (g_picker.kind != PickRequest::FOLDER) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(T(g_picker.kind == PickRequest::FILE_SAVE ? "Save as" : "File"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    // The focus request applies to the next widget, so it has to come before the name field. It is
    // cleared at once, or the field would take the focus back on every frame.
    if (g_picker.focus_name) {
      ImGui::SetKeyboardFocusHere();
      g_picker.focus_name = false;
    }
    // An edited name may mean another file, so an earlier overwrite confirmation no longer counts.
    if (edit_text("##builtin_picker_selected", &g_picker.name, 1024)) g_picker.confirm_overwrite = false;
  }
  if (!g_picker.message.empty()) ImGui::TextColored(theme->warn, "%s", T(g_picker.message.c_str()));

  const char *confirm = g_picker.kind == PickRequest::FOLDER      ? "Use this folder"
                        : g_picker.kind == PickRequest::FILE_SAVE ? (g_picker.confirm_overwrite ? "Overwrite" : "Save here")
                                                                  : "Use selected file";
  if (launcher_button(T(confirm), ImVec2(180, 34))) {
    const std::string chosen = confirmed_path();
    // An empty result keeps the browser open, and the complaint appears on the next frame because
    // the message was drawn above. On success the popup is closed before the completion runs, and
    // the return stops drawing from a picker that has been reset or opened again.
    if (!chosen.empty()) {
      if (modal) ImGui::CloseCurrentPopup();
      builtin_picker_finish(chosen.c_str());
      return;
    }
  }
  ImGui::SameLine();
  if (launcher_button(T("Cancel"), ImVec2(110, 34))) {
    if (modal) ImGui::CloseCurrentPopup();
    builtin_picker_finish(nullptr);
  }
}
