// Files and folders: atomic replacement, the program's own folders, safe reads.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Writes `size` bytes to `path` so that a crash at any moment leaves either the old
// file or the whole new one: temp file in the same folder, fsync, rename, fsync of
// the folder. A path that is a symbolic link is written through to its target (the link
// stays); a replaced file keeps its permission bits. Temporary files an earlier write of
// the same file left when it was killed go first (plat_remove_stale_temps). Returns 1 on
// success; on failure returns 0 with a reason in *err.
int plat_write_file_atomic(const std::string &path, const void *data, size_t size, std::string *err);
int plat_write_file_atomic(const std::string &path, const std::string &text, std::string *err);
// The same for a file made of several buffers written one after another, so that a
// large file is not copied into one buffer first.
struct PlatWritePart {
  const void *data;
  size_t size;
};
int plat_write_file_atomic_parts(const std::string &path, const PlatWritePart *parts, size_t count, std::string *err);

// Writes `size` bytes to `path` in place (created with mode 0644, truncated, never through
// a link) with plain system calls only, so a signal handler may call it. 1 on success.
int plat_write_file_direct(const char *path, const void *data, size_t size);

// Removes the temporary files ("<name>.tmpXXXXXX" beside the file `path` names, its link
// followed) that a writer killed part-way left behind; those of a writer still at work
// are kept. Returns how many went. Every atomic write calls it; readers of such files
// call it too when they load one.
int plat_remove_stale_temps(const std::string &path);
// The same for every file of the folder `dir` whose name ends in `suffix`, for writers
// that publish many files into one folder (a dump); how many went.
int plat_remove_stale_temps_in(const std::string &dir, const std::string &suffix);

// A work entry that a writer fills before it publishes it (an install's staging folder,
// a temporary output): made new at `path` (a private folder when `folder`, else a file
// open for writing) and locked for as long as the returned descriptor stays open. The
// lock goes with the process, so plat_remove_stale_work tells what a writer killed
// part-way left from what one still at work holds. -1 with the reason in *err (errno
// EEXIST when something already has the name).
int plat_work_create(const std::string &path, bool folder, std::string *err);
// Removes the entries of the folder `dir` that `ours` claims (by name, and whether the
// entry is a folder) and no writer holds. Returns how many went.
int plat_remove_stale_work(const std::string &dir, const std::function<bool(const std::string &, bool)> &ours);

// Writes a new file `name` inside the folder `dir`, never anywhere else and never over
// anything: the name must be a bare file name (no '/' or '\\', not "." or "..", no NUL),
// the data goes to a temporary file in the folder, and it takes the name only if nothing
// (a file, a folder, a symbolic link) has it yet. 1 on success; 0 with the reason.
int plat_write_file_new(const std::string &dir, const std::string &name, const void *data, size_t size,
                        std::string *err);
// Whether `name` is a bare file name as plat_write_file_new takes it.
bool plat_is_bare_file_name(const std::string &name);

// Reads a whole regular file. Folders and other non-regular files are refused, and a
// file larger than max_size is refused before anything is allocated.
int plat_read_file(const std::string &path, std::vector<uint8_t> *out, std::string *err,
                   uint64_t max_size = UINT64_MAX);

// Read-only random access to a regular file (disc images, hashed files). Folders,
// devices and FIFOs are refused before anything is read; the size comes with the handle.
struct PlatFile;
PlatFile *plat_file_open_read(const std::string &path, uint64_t *size, std::string *err);
// Reads up to n bytes at offset: the count read (short at the end of the file), -1 on error.
int64_t plat_file_read_at(PlatFile *f, uint64_t offset, void *buf, size_t n);
// The file's modification time in seconds since the epoch (0 when unknown).
int64_t plat_file_mtime(PlatFile *f);
void plat_file_close(PlatFile *f);

// 1 when `path` names an existing regular file (not a folder or device).
int plat_is_regular_file(const std::string &path);

// Folder of the running executable (from the procfs exe link), without a trailing slash.
std::string plat_exe_dir();

// The per-user data folder: $XDG_DATA_HOME, else ~/.local/share. Not created here.
std::string plat_data_dir();

// Creates a fresh private (0700) folder "<parent>/<prefix>XXXXXX", the parent being the
// system's temporary folder when empty; empty on failure.
std::string plat_make_temp_dir(const std::string &prefix, const std::string &parent = std::string());
