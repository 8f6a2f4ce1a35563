// File pickers: the system's dialogs (zenity or kdialog, run with an argument vector
// when one is on PATH) copied into caller buffers, the check of a chosen file against
// the picker's patterns, the picker self-test, and the built-in file browser the
// launcher shows instead when no dialog program is there. A screen asks for a file only
// through ui_pick.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// 1 chosen (and accepted), 0 cancelled or refused, -1 a null buffer or size 0.
int launcher_try_pick_file(const char *title, const char *const *patterns, int pattern_count,
                           const char *description, char *out, size_t size);
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                                const char *description, char *out, size_t size);
int launcher_try_pick_folder(const char *title, char *out, size_t size);
// The same answering 1 chosen, else 0.
int launcher_pick_file(const char *title, const char *const *patterns, int pattern_count, const char *description,
                       char *out, size_t size);
int launcher_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                            const char *description, char *out, size_t size);
int launcher_pick_folder(const char *title, char *out, size_t size);
int launcher_pick_rom(char *out, size_t size);
// Whether a dialog program is on PATH (else the screens use the built-in browser).
bool launcher_native_file_picker_available();
// Whether a file name passes the patterns ("*", "*.*" or "*.ext", the extension
// compared without case).
bool launcher_pick_name_allowed(const char *path, const char *const *patterns, int pattern_count);
// "VARN_UI_PICKER_SELFTEST": opens one dialog and prints what came back; 1 when it ran.
int launcher_file_picker_selftest();

struct LauncherModel;
struct LauncherTheme;

// One request for a file, a file to write or a folder.
struct PickRequest {
  enum Kind { FILE_OPEN, FILE_SAVE, FOLDER } kind = FILE_OPEN;
  std::string title;  // empty: the dialog's own
  std::vector<std::string> patterns;
  std::string description;
  std::string start_path;  // where the built-in browser starts; may be empty
  bool embedded = false;   // the built-in browser is drawn inside the setup wizard
  // Called once with the chosen path, or null when cancelled.
  std::function<void(const char *path)> done;
};

// The built-in browser's state while a pick is open (closed, titled "Select file", when not).
struct BuiltinPicker {
  bool open = false, embedded = false, focus_name = false, confirm_overwrite = false;
  PickRequest::Kind kind = PickRequest::FILE_OPEN;
  std::string title = "Select file";
  std::string dir, name, message;
  std::vector<std::string> patterns;
  std::string description;
  std::function<void(const char *path)> done;
};
extern BuiltinPicker g_picker;
// The built-in browser is open.
bool launcher_picker_open();
// Set once a desktop dialog could not run; the game panel then offers the built-in browser.
extern bool g_native_picker_failed;

// Asks through a native dialog when one is available (the answer arrives at once),
// else opens the built-in browser (the answer arrives when the user ends the pick).
// `model` gives the browser its fallback start (the chosen media).
void ui_pick(PickRequest request, const LauncherModel *model = nullptr);
void ui_pick_file(const LauncherModel *model, const char *title, std::vector<std::string> patterns,
                  const char *description, std::function<void(const char *path)> done);
void ui_pick_folder(const LauncherModel *model, const char *title, std::function<void(const char *path)> done);
// Opens the built-in browser for the request, bypassing the native dialog.
void open_builtin_picker(PickRequest request, const LauncherModel *model = nullptr);
// The request for the game's media: the given title or "Select game file", the patterns
// (null entries skipped), and the chosen media or VARN_DISC_HINT as the start.
PickRequest rom_pick_request(const LauncherModel *model, const char *title, const char *const *patterns, int count,
                             const char *description, bool embedded);
// The same handed to ui_pick, its answer becoming the model's media.
void request_rom_picker(LauncherModel *model, const char *title, const char *const *patterns, int count,
                        const char *description, bool embedded);
// An open-file request for a BIOS image (the game's BIOS patterns) whose answer is chosen as the BIOS.
void request_bios_picker(LauncherModel *model, const char *title, bool embedded);

// The built-in browser (launcher_browser.cpp). One listed entry of the open folder.
struct PickerEntry {
  std::string path;
  bool folder;
};
// Whether a file name matches one of the open pick's patterns ("*.cue" matches disc.CUE).
bool builtin_picker_matches(const std::string &path);
// The open folder's entries the pick shows: folders first, then by name without case.
std::vector<PickerEntry> launcher_builtin_picker_entries(bool *readable = nullptr);
// Ends the built-in pick: the state closes, then the completion runs with `path`.
void builtin_picker_finish(const char *path);
// Drops the completion of a pick the window leaves open as it ends: it acts on the
// visit's model, which ends with the window. The pick itself stays as it was asked.
void launcher_browser_drop_completion();
// Draws the browser's body; `modal`: it also closes the popup it is drawn in.
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme *theme, bool modal);
