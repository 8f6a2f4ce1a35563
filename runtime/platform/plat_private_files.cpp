// Private folders and files on POSIX: mkdir 0700, O_NOFOLLOW and O_EXCL through openat,
// so nothing another user placed (a link, a file) is written through; getrandom for
// random bytes.
#include "runtime/platform/plat_private_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Opens folders and creates files relative to a folder descriptor, checking what was actually
// opened instead of trusting a path. Both folder openers create first, then pass the descriptor to
// own_private_dir, which returns it or closes it. The error text is built from errno, so failure
// paths make it before calling close, which could change errno.
static std::string errno_text(const char *what, const std::string &path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// The opened folder when it is a folder of this user, made private; else -1 (closed).
static int own_private_dir(int fd, const std::string &path, std::string *err) {
  if (fd < 0) {
    if (err) *err = errno_text("cannot open the folder", path);
    return -1;
  }
  // Checks the open descriptor, so the type, the owner and the later fchmod all concern the same
  // folder, even if the path is renamed meanwhile.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    if (err) *err = "the folder " + path + " is not a folder of this user";
    ::close(fd);
    return -1;
  }
  // Any group or other bit triggers the change: 0755 & 0077 is 0055, so the mode becomes 0700;
  // 0700 gives 0 and is left alone.
  if ((st.st_mode & 0077) && ::fchmod(fd, 0700) != 0) {
    if (err) *err = errno_text("cannot make private the folder", path);
    ::close(fd);
    return -1;
  }
  return fd;
}

int plat_private_dir_open(const std::string &path, std::string *err) {
  // An existing entry is no failure here; own_private_dir decides whether it is acceptable.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (err) *err = errno_text("cannot create the folder", path);
    return -1;
  }
  return own_private_dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), path, err);
}

int plat_private_subdir_open(int dir_fd, const char *name, std::string *err) {
  if (::mkdirat(dir_fd, name, 0700) != 0 && errno != EEXIST) {
    if (err) *err = errno_text("cannot create the folder", name);
    return -1;
  }
  return own_private_dir(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), name, err);
}

int plat_private_create(int dir_fd, const char *name, std::string *err) {
  int fd = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && err) *err = errno == EEXIST ? std::string(name) + " already exists" : errno_text("cannot create", name);
  return fd;
}

int plat_private_replace(int dir_fd, const char *name, const void *data, size_t size, std::string *err) {
  // Flag 0 removes a file or the link itself, not its target, and fails on a folder. A missing
  // entry is fine.
  if (::unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) {
    if (err) *err = errno_text("cannot remove the old", name);
    return 0;
  }
  int fd = plat_private_create(dir_fd, name, err);
  if (fd < 0) return 0;
  const char *p = (const char *)data;
  size_t left = size;
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (err) *err = errno_text("cannot write", name);
      ::close(fd);
      return 0;
    }
    // A write may take only part of the data, so the rest is sent in the next round.
    p += w;
    left -= (size_t)w;
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) {
    if (err) *err = errno_text("cannot write", name);
    return 0;
  }
  return 1;
}

int plat_random_bytes(void *buf, size_t n) {
  uint8_t *p = (uint8_t *)buf;
  while (n > 0) {
    ssize_t r = ::getrandom(p, n, 0);
    // Interrupted before any byte came: ask again for the same remainder.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    p += r;
    n -= (size_t)r;
  }
  return 1;
}
