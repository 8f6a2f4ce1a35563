// Where the diagnostics write: the folder of the reports written at exits, crashes and
// freezes (beside the program unless the entry says otherwise), and the one private
// diagnostics folder that files asked for by debug commands go into, by plain name only,
// together with the debug server's token file.
#pragma once
#include <cstdio>
#include <string>

// The reports' folder: psx_last_run_report.json, the freeze heartbeat and dumps. Set
// before the crash handlers and the watchdog start; empty (or a path of 4096 bytes or
// more): the program's folder.
void diag_set_report_dir(const std::string &dir);
// The folder, as a path ending without a slash. It stays readable until the process's
// last instant (the watchdog and the fault handlers outlive static destructors).
const char *diag_report_dir();

// The debug commands' folder; empty: "diagnostics" in the program's folder. It is opened
// (and created) at the next diag_open_folder or file created in it.
void diag_set_folder(const std::string &dir);
// Opens (creating it private to this user) the commands' folder; 1, or 0 with the reason.
int diag_open_folder(std::string *err);
// The folder's path (as set, or the default).
std::string diag_folder_path();

// Null when `name` is a plain file name the commands may write (1 to 255 bytes, no
// separator, no "..", no drive colon, no control character), else why it is not.
const char *diag_name_refusal(const char *name);
// Creates the new file `name` in the commands' folder for writing (never an existing
// entry, never through a link); null with the reason in *err.
FILE *diag_create(const char *name, std::string *err);
// The same inside the folder `dir_fd` (one diag_open_subfolder gave).
FILE *diag_create_in(int dir_fd, const char *name, std::string *err);
// Opens the folder `name` of the commands' folder for a dump of many files, creating it
// private when missing: `name` a plain name as above, an existing entry only a folder of
// this user, never a link. Its descriptor (the caller closes it), or -1 with the reason.
int diag_open_subfolder(const char *name, std::string *err);
// Writes `text` as the private file `name` of the folder, replacing an old one; 1, or 0
// with the reason.
int diag_write_private(const char *name, const std::string &text, std::string *err);
