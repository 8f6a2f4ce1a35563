// The launcher's pickers over the platform's dialog programs and the one routing of a
// screen's pick request: the native dialog when one runs, else the built-in browser
// (launcher_browser.cpp), opened at the request's start, the chosen media, the AppImage's
// folder, home or the working folder. The browser's state lives in g_picker.
#include "launcher/ui/launcher_pickers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/model/launcher_media.h"
#include "runtime/platform/plat_dialog.h"
#include "runtime/platform/plat_files.h"

namespace fs = std::filesystem;

// Picks come in two layers. The launcher_try_ functions turn a platform dialog's answer into 1, 0
// or -1, and the launcher_pick_ ones reduce that to yes or no. Screens instead build a PickRequest
// that ends in ui_pick, which either runs a dialog and calls the request's done before returning,
// or hands the request to open_builtin_picker, which fills g_picker and returns with the pick
// still open. A caller must therefore be ready for done to run at once or later, and for a null
// path when a dialog is cancelled.
BuiltinPicker g_picker;
bool launcher_picker_open() { return g_picker.open; }
bool g_native_picker_failed;

// Refusal text for launcher_try_pick_file, shown when the chosen name matches none of the
// patterns.
static const char kRefused[] =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

// Joins the patterns into a single filter: "*.cue" and "*.bin" become "*.cue;*.bin" under one
// label. Null and empty patterns are skipped, and if none remain the list comes back empty rather
// than holding a filter without patterns.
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

// Matches by extension, ignoring case: "*.cue" accepts "/games/Disc.CUE". An empty path, or a list
// with no usable pattern, is refused, so callers without a filter must skip this check.
bool launcher_pick_name_allowed(const char *path, const char *const *patterns, int count) {
  if (!path || !*path) return false;
  // Cutting off the folders first keeps a dot in a folder name, as in "/my.games/disc", from being
  // taken for the start of an extension.
  const char *slash = std::max(std::strrchr(path, '/'), std::strrchr(path, '\\'));
  const char *name = slash ? slash + 1 : path;
  const char *dot = std::strrchr(name, '.');
  for (int i = 0; patterns && i < count; i++) {
    const char *p = patterns[i];
    if (!p || !*p) continue;
    // The catch-all patterns are tested before the dot is needed, so they also accept names
    // without an extension.
    if (!std::strcmp(p, "*") || !std::strcmp(p, "*.*")) return true;
    if (!dot || p[0] != '*' || p[1] != '.' || !p[2]) continue;
    // Both pointers start at a dot, and both must reach their end together, so "*.bin" refuses
    // "a.bin2". The name side starts at its last dot, so a pattern with two dots such as
    // "*.tar.gz" matches nothing.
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

// Returns 1 with the path in out, 0 with out empty, or -1 when there is no buffer to write to. An
// empty title or description gets a default.
int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                           char *out, size_t size) {
  if (!out || !size) return -1;
  out[0] = 0;
  const std::string t = title && *title ? title : "Select file";
  std::string chosen;
  if (!answer(plat_dialog_open_file(t, filters_of(patterns, count, description), &chosen, nullptr), chosen, out,
              size))
    return 0;
  // A dialog's filter may not bind the user, so the name is checked again here. A refusal warns,
  // clears out and returns 0, which callers see as a cancel.
  if (count > 0 && patterns && !launcher_pick_name_allowed(out, patterns, count)) {
    plat_dialog_warning(t, kRefused);
    out[0] = 0;
    return 0;
  }
  return 1;
}

// Same results as the open variant, but the name is not checked against the patterns afterwards.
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

// For callers that need only yes or no: a cancel and a missing buffer both give 0.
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

// Returns 0 without doing anything unless the variable is set to something other than empty, "0"
// or "false"; otherwise it runs a real pick, prints the result and returns 1.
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

// The error_code overload makes a path that can't be examined count as "no" instead of throwing.
static bool is_file(const std::string &p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}
static bool is_folder(const std::string &p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// Takes the request by value because its patterns and done must outlive the caller once the
// built-in browser holds them.
void ui_pick(PickRequest r, const LauncherModel *model) {
  if (launcher_native_file_picker_available()) {
    // These pointers borrow from r.patterns, so r must stay unmoved until the dialog has returned.
    std::vector<const char *> pats;
    for (const auto &p : r.patterns) pats.push_back(p.c_str());
    const char *title = r.title.empty() ? nullptr : r.title.c_str();
    const char *const *list = pats.empty() ? nullptr : pats.data();
    const char *desc = r.description.empty() ? nullptr : r.description.c_str();
    // Static and reused by every pick: done must copy the path if it keeps it, since the next pick
    // overwrites it.
    static char s_pick_buf[512];
    int got = -1;
    switch (r.kind) {
      case PickRequest::FOLDER: got = launcher_try_pick_folder(title, s_pick_buf, sizeof s_pick_buf); break;
      case PickRequest::FILE_SAVE:
        got = launcher_try_pick_save_file(title, list, (int)pats.size(), desc, s_pick_buf, sizeof s_pick_buf);
        break;
      case PickRequest::FILE_OPEN:
        got = launcher_try_pick_file(title, list, (int)pats.size(), desc, s_pick_buf, sizeof s_pick_buf);
        break;
    }
    if (got == 1 || got == 0) {
      // done gets null on a cancel, so it has to test the path before using it.
      if (r.done) r.done(got == 1 ? s_pick_buf : nullptr);
      return;
    }
    g_native_picker_failed = true;
  }
  open_builtin_picker(std::move(r), model);
}

// Sets neither a kind nor a start path, so the built-in browser falls back to its own choice of
// starting folder.
void ui_pick_file(const LauncherModel *model, const char *title, std::vector<std::string> patterns,
                  const char *description, std::function<void(const char *path)> done) {
  PickRequest r;
  r.title = title ? title : "";
  r.patterns = std::move(patterns);
  r.description = description ? description : "";
  r.done = std::move(done);
  ui_pick(std::move(r), model);
}

void ui_pick_folder(const LauncherModel *model, const char *title, std::function<void(const char *path)> done) {
  PickRequest r;
  r.kind = PickRequest::FOLDER;
  r.title = title ? title : "";
  r.done = std::move(done);
  ui_pick(std::move(r), model);
}

// Resets the whole state first, so nothing from an earlier pick leaks in; a pick still open is
// replaced without its done being called.
void open_builtin_picker(PickRequest r, const LauncherModel *m) {
  g_picker = BuiltinPicker{};
  g_picker.open = g_picker.focus_name = true;
  g_picker.kind = r.kind;
  g_picker.embedded = r.embedded;
  g_picker.patterns = std::move(r.patterns);
  g_picker.description = std::move(r.description);
  g_picker.done = std::move(r.done);
  g_picker.title = !r.title.empty()                      ? r.title
                   : r.kind == PickRequest::FOLDER    ? "Select folder"
                   : r.kind == PickRequest::FILE_SAVE ? "Save file"
                                                      : "Select file";
  // Where to start: the request's own path, the chosen media, the AppImage's folder, home,
  // else the working folder.
  std::string p;
  const char *appimage = std::getenv("VARN_APPIMAGE_PATH");
  const char *home = std::getenv("HOME");
  std::error_code ec;
  if (is_file(r.start_path) || is_folder(r.start_path))
    p = r.start_path;
  else if (m && is_file(m->media_path))
    p = m->media_path;
  else if (appimage && *appimage && is_folder(fs::path(appimage).parent_path().string()))
    p = fs::path(appimage).parent_path().string();
  else if (home && *home)
    p = home;
  else
    p = fs::current_path(ec).string();
  if (is_file(p)) {
    // The name field gets the full path, not just the file name; a folder pick leaves it empty.
    if (r.kind != PickRequest::FOLDER) g_picker.name = p.substr(0, 1023);
    p = fs::path(p).parent_path().string();
  }
  // Catches a HOME that is not a folder, and a bare "disc.cue", whose parent path is empty.
  if (!is_folder(p)) p = fs::current_path(ec).string();
  g_picker.dir = p.substr(0, 1023);
}

// Builds the request without a done, which the caller must add before passing it on. Only the
// built-in browser uses the start path set here.
PickRequest rom_pick_request(const LauncherModel *m, const char *title, const char *const *patterns, int count,
                             const char *description, bool embedded) {
  PickRequest r;
  r.title = title && *title ? title : "Select game file";
  for (int i = 0; patterns && i < count; i++)
    if (patterns[i]) r.patterns.push_back(patterns[i]);
  r.description = description ? description : "";
  r.embedded = embedded;
  // The hint counts only while the model's media path is not an existing file.
  const char *hint = std::getenv("VARN_DISC_HINT");
  if (m && is_file(m->media_path))
    r.start_path = m->media_path;
  else if (hint && is_file(hint))
    r.start_path = hint;
  return r;
}

void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int count,
                        const char *description, bool embedded) {
  PickRequest r = rom_pick_request(m, title, patterns, count, description, embedded);
  // Captures the bare model pointer, so the model must outlive a pick left open in the built-in
  // browser. A cancel leaves the current game unchanged.
  r.done = [m](const char *path) {
    if (path) launcher_model_set_rom(m, path);
  };
  ui_pick(std::move(r), m);
}

void request_bios_picker(LauncherModel *m, const char *title, bool embedded) {
  if (!m) return;
  PickRequest r;
  r.title = title && *title ? title : "Select BIOS file";
  // The model's own patterns replace the defaults entirely; the two lists are never merged.
  if (m->bios_picker_patterns && m->bios_picker_pattern_count > 0) {
    for (int i = 0; i < m->bios_picker_pattern_count; i++)
      if (m->bios_picker_patterns[i]) r.patterns.push_back(m->bios_picker_patterns[i]);
    r.description = m->bios_picker_description ? m->bios_picker_description : "BIOS image";
  } else {
    r.patterns = {"*.bin", "*.rom"};
    r.description = "BIOS image (.bin .rom)";
  }
  r.embedded = embedded;
  // The chosen BIOS, else the "bios" folder beside the program, where BIOS files go.
  const std::string beside = plat_exe_dir() + "/bios";
  if (is_file(m->settings.bios_path))
    r.start_path = m->settings.bios_path;
  else if (is_folder(beside))
    r.start_path = beside;
  r.done = [m](const char *path) {
    if (path) launcher_model_request_bios_path(m, path);
  };
  ui_pick(std::move(r), m);
}
