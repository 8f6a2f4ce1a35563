// Files only this user may read, inside a folder only this user may enter, created
// without following links: the debug server's token file and the files its commands
// write. Also the system's source of random bytes.
#pragma once
#include <cstddef>
#include <string>

// Opens `path` as a folder private to this user, creating it (mode 0700) when missing,
// and tightens an existing one to 0700. A link, a non-folder or a folder another user
// owns is refused. The folder's descriptor, or -1 with the reason in *err.
int plat_private_dir_open(const std::string &path, std::string *err);
// The same for the folder `name` inside the folder `dir_fd`: created private when missing;
// an existing entry must be a folder of this user, never a link.
int plat_private_subdir_open(int dir_fd, const char *name, std::string *err);
// Creates `name` in the folder `dir_fd` for writing with mode 0600; an existing entry
// (a link included) is refused. The descriptor, or -1 with the reason in *err.
int plat_private_create(int dir_fd, const char *name, std::string *err);
// Writes `name` afresh in the folder (any old entry of that name removed first) with
// mode 0600; 1, or 0 with the reason in *err.
int plat_private_replace(int dir_fd, const char *name, const void *data, size_t size, std::string *err);
// Fills `buf` from the system's random source; 1, or 0 when it cannot.
int plat_random_bytes(void *buf, size_t n);
