// The diagnostics' folders: the reports' folder (a path) and the commands' private folder
// (an open descriptor kept for the run, so a folder swapped for a link later is not
// followed).
#include "runtime/debug/diag_files.h"

#include <unistd.h>

#include <cstring>

#include "runtime/platform/plat_files.h"
#include "runtime/platform/plat_private_files.h"

// A plain array, never destroyed: the exit, the watchdog thread and a fault handler may
// still write reports while the static destructors run.
static char s_report_dir[4096];
// Empty stands for the default folder, which diag_folder_path works out again on each call.
static std::string s_folder;
// -1 while no folder is open; the functions below that need the folder open it on demand then.
static int s_folder_fd = -1;

void diag_set_report_dir(const std::string &dir) {
  // Emptied first, so a path that does not fit leaves no part of an older one: 4095 bytes fit with
  // the terminator, 4096 do not.
  s_report_dir[0] = 0;
  if (dir.size() < sizeof s_report_dir) std::memcpy(s_report_dir, dir.c_str(), dir.size() + 1);
}

const char *diag_report_dir() {
  // The first call with nothing set stores the program's folder, so later calls only read the
  // array.
  if (!s_report_dir[0]) diag_set_report_dir(plat_exe_dir());
  return s_report_dir;
}

void diag_set_folder(const std::string &dir) {
  s_folder = dir;
  // The descriptor still refers to the old folder; without dropping it new files would go on
  // landing there.
  if (s_folder_fd >= 0) ::close(s_folder_fd);
  s_folder_fd = -1;
}

std::string diag_folder_path() { return s_folder.empty() ? plat_exe_dir() + "/diagnostics" : s_folder; }

int diag_open_folder(std::string *err) {
  // The new folder is opened before the old descriptor is closed, so a failure leaves the one in
  // use as it was.
  int fd = plat_private_dir_open(diag_folder_path(), err);
  if (fd < 0) return 0;
  if (s_folder_fd >= 0) ::close(s_folder_fd);
  s_folder_fd = fd;
  return 1;
}

const char *diag_name_refusal(const char *name) {
  if (!name || !name[0]) return "a file name is needed";
  const size_t n = std::strlen(name);
  if (n > 255) return "the file name is longer than 255 bytes";
  // Two dots are refused anywhere in the name, so "a..b" fails as well.
  if (std::strstr(name, "..")) return "the file name may not contain \"..\"";
  for (size_t i = 0; i < n; i++) {
    // Taken as unsigned, or bytes from 0x80 up could be negative and count as control characters.
    const unsigned char c = (unsigned char)name[i];
    if (c == '/' || c == '\\') return "the file name may not contain a folder separator";
    if (c == ':') return "the file name may not contain a colon";
    if (c < 0x20 || c == 0x7F) return "the file name may not contain control characters";
  }
  return nullptr;
}

FILE *diag_create_in(int dir_fd, const char *name, std::string *err) {
  if (const char *why = diag_name_refusal(name)) {
    *err = why;
    return nullptr;
  }
  int fd = plat_private_create(dir_fd, name, err);
  if (fd < 0) return nullptr;
  // On success the stream owns the descriptor and fclose closes both; on failure it is still ours
  // to close.
  FILE *f = ::fdopen(fd, "w");
  if (!f) {
    ::close(fd);
    *err = "cannot open a stream";
  }
  return f;
}

FILE *diag_create(const char *name, std::string *err) {
  // Checked before the folder is opened, so a refused name does not create the folder as a side
  // effect.
  if (const char *why = diag_name_refusal(name)) {
    *err = why;
    return nullptr;
  }
  if (s_folder_fd < 0 && !diag_open_folder(err)) return nullptr;
  return diag_create_in(s_folder_fd, name, err);
}

int diag_open_subfolder(const char *name, std::string *err) {
  if (const char *why = diag_name_refusal(name)) {
    *err = why;
    return -1;
  }
  if (s_folder_fd < 0 && !diag_open_folder(err)) return -1;
  return plat_private_subdir_open(s_folder_fd, name, err);
}

int diag_write_private(const char *name, const std::string &text, std::string *err) {
  if (s_folder_fd < 0 && !diag_open_folder(err)) return 0;
  return plat_private_replace(s_folder_fd, name, text.data(), text.size(), err);
}
