// Native open-file dialogs: zenity or kdialog run as a child process with an argument
// vector when one is on PATH, else the file browser the launcher registers.
#pragma once
#include <string>
#include <vector>

// One filter of an open-file dialog: a label and its patterns separated by ";"
// ("*.cue;*.bin"). "*.*" means every file.
struct PlatFileFilter {
  std::string label;
  std::string patterns;
};

enum PlatDialogResult { PLAT_DIALOG_UNAVAILABLE = -1, PLAT_DIALOG_CANCELLED = 0, PLAT_DIALOG_CHOSEN = 1 };

// A built-in browser: returns a PlatDialogResult and, when chosen, the file in *out.
using PlatFileBrowser = int (*)(const std::string &title, const std::vector<PlatFileFilter> &filters,
                                std::string *out);

// Registers the launcher's browser, used when no dialog program is on PATH (null removes it).
void plat_dialog_set_browser(PlatFileBrowser browser);

// Asks the user for an existing file. PLAT_DIALOG_CHOSEN with *out set to a regular file;
// PLAT_DIALOG_CANCELLED when the user cancelled; PLAT_DIALOG_UNAVAILABLE with the reason
// in *err when no dialog could be shown ("no dialog available" when there is none at all).
int plat_dialog_open_file(const std::string &title, const std::vector<PlatFileFilter> &filters, std::string *out,
                          std::string *err);
// A file to write (it need not exist yet; the dialog asks before replacing one), and an
// existing folder; the same results as plat_dialog_open_file, with no built-in browser.
int plat_dialog_save_file(const std::string &title, const std::vector<PlatFileFilter> &filters, std::string *out,
                          std::string *err);
int plat_dialog_pick_folder(const std::string &title, std::string *out, std::string *err);
// Whether a dialog program is on PATH.
bool plat_dialog_available();
// A warning box with an OK button (nothing when no dialog program can show it).
void plat_dialog_warning(const std::string &title, const std::string &text);
