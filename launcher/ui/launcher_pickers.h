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

// One request for a file, a file to write or a folder.
struct PickRequest {
  enum Kind { FILE_OPEN, FILE_SAVE, FOLDER } kind = FILE_OPEN;
  std::string title;
  std::vector<std::string> patterns;
  std::string description;
  // Called once with the chosen path, or null when cancelled.
  std::function<void(const char *path)> done;
};

// The built-in browser's state while a pick is open.
struct BuiltinPicker {
  bool open = false, refresh = false, confirm_overwrite = false, embedded = false;
  PickRequest::Kind kind = PickRequest::FILE_OPEN;
  std::string title = "Select file";
  std::string dir, name, message;
  std::vector<std::string> patterns;
  std::vector<std::string> folders, files;  // the listing of dir
  std::function<void(const char *path)> done;
};
extern BuiltinPicker g_picker;

// Asks through a native dialog when one is available (the answer arrives at once),
// else opens the built-in browser (the answer arrives when the user ends the pick).
void ui_pick(PickRequest request);
// Ends the built-in pick: the state closes, then the completion runs with `path`.
void builtin_picker_finish(const char *path);
// Draws the browser's body; `modal`: it also closes the popup it is drawn in.
struct LauncherModel;
struct LauncherTheme;
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme *theme, bool modal);
