// Files and folders on POSIX: atomic replacement by temp file + fsync + rename,
// executable and data folders, and bounded whole-file reads.
#include "runtime/platform/plat_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

static std::string errno_text(const char *what, const std::string &path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

static std::string parent_dir(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

static int write_all(int fd, const uint8_t *p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    p += w;
    n -= (size_t)w;
  }
  return 1;
}

// The file a path names once its symbolic links are followed (a link to a missing file
// gives the missing file), so that a write replaces the target and keeps the link.
static std::string link_target(const std::string &path) {
  std::string at = path;
  for (int hops = 0; hops < 40; hops++) {  // the kernel's own limit on links in a row
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::vector<char> buf((size_t)(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = ::readlink(at.c_str(), buf.data(), buf.size());
    if (n <= 0 || (size_t)n >= buf.size()) return at;
    std::string next(buf.data(), (size_t)n);
    at = next[0] == '/' ? next : parent_dir(at) + "/" + next;
  }
  return at;
}

static const char kTempMark[] = ".tmp";
static const size_t kTempSuffix = 6;  // mkstemp's XXXXXX

// Whether the open `fd` is still the entry `path` names (a sweep may have removed it
// between its creation and its lock).
static bool still_named(int fd, const std::string &path) {
  struct stat mine, named;
  return ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
         mine.st_dev == named.st_dev;
}

// A new temporary file beside `target`, locked. The lock is held until the file is
// closed and goes with the process, so a temporary file nobody holds was left by a writer
// that died (plat_remove_stale_temps). A sweep that took the file between its creation
// and the lock is noticed (the lock is taken or the name is gone), and a new one is made.
static int create_locked_temp(const std::string &target, std::string *tmp) {
  for (int attempt = 0; attempt < 8; attempt++) {
    std::string tmpl = target + kTempMark + std::string(kTempSuffix, 'X');
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, name.data())) {
      *tmp = name.data();
      return fd;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

int plat_write_file_atomic(const std::string &path, const void *data, size_t size, std::string *err) {
  const PlatWritePart whole = {data, size};
  return plat_write_file_atomic_parts(path, &whole, 1, err);
}

int plat_write_file_atomic_parts(const std::string &path, const PlatWritePart *parts, size_t count, std::string *err) {
  plat_remove_stale_temps(path);  // left by an earlier write of this file that was killed part-way
  const std::string target = link_target(path);
  std::string dir = parent_dir(target);
  std::string tmp;
  int fd = create_locked_temp(target, &tmp);
  if (fd < 0) {
    if (err) *err = errno_text("cannot create temporary file for", path);
    return 0;
  }
  // The replaced file keeps its permission bits (and owner, where allowed); a new file
  // reads like any other file rather than mkstemp's 0600.
  struct stat old;
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only the owner's group or root may hand a file over; the bits still follow.
    }
    ::fchmod(fd, old.st_mode & 07777);
  } else {
    ::fchmod(fd, 0644);
  }
  int ok = 1;
  for (size_t i = 0; i < count && ok; i++) ok = write_all(fd, (const uint8_t *)parts[i].data, parts[i].size);
  ok = ok && ::fsync(fd) == 0;
  int saved = errno;
  if (!ok) {
    ::close(fd);
    errno = saved;
    if (err) *err = errno_text("cannot write", tmp);
    ::unlink(tmp.c_str());
    return 0;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    saved = errno;
    ::close(fd);
    errno = saved;
    if (err) *err = errno_text("cannot replace", path);
    ::unlink(tmp.c_str());
    return 0;
  }
  ::close(fd);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return 1;
}

int plat_write_file_direct(const char *path, const void *data, size_t size) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  const int ok = write_all(fd, (const uint8_t *)data, size);
  return ::close(fd) == 0 && ok;
}

// Whether `entry` ends, from `at` on, in a temporary file's mark and mkstemp's letters.
static bool temp_mark_at(const std::string &entry, size_t at) {
  if (entry.size() != at + (sizeof kTempMark - 1) + kTempSuffix || entry.compare(at, sizeof kTempMark - 1, kTempMark))
    return false;
  for (size_t i = at + sizeof kTempMark - 1; i < entry.size(); i++)
    if (!std::isalnum((unsigned char)entry[i])) return false;
  return true;
}

int plat_remove_stale_temps(const std::string &path) {
  const std::string target = link_target(path);
  const size_t slash = target.find_last_of('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return plat_remove_stale_work(parent_dir(target), [&](const std::string &entry, bool folder) {
    return !folder && entry.compare(0, name.size(), name) == 0 && temp_mark_at(entry, name.size());
  });
}

int plat_remove_stale_temps_in(const std::string &dir, const std::string &suffix) {
  const size_t mark = sizeof kTempMark - 1 + kTempSuffix;
  return plat_remove_stale_work(dir, [&](const std::string &entry, bool folder) {
    return !folder && entry.size() > suffix.size() + mark &&
           entry.compare(entry.size() - mark - suffix.size(), suffix.size(), suffix) == 0 &&
           temp_mark_at(entry, entry.size() - mark);
  });
}

int plat_work_create(const std::string &path, bool folder, std::string *err) {
  for (int attempt = 0; attempt < 8; attempt++) {
    int fd = -1;
    if (!folder)
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    else if (::mkdir(path.c_str(), 0700) == 0)
      fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (err) *err = errno_text("cannot create", path);
      return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, path)) return fd;
    ::close(fd);
  }
  errno = EAGAIN;
  if (err) *err = errno_text("cannot create", path);
  return -1;
}

int plat_remove_stale_work(const std::string &dir, const std::function<bool(const std::string &, bool)> &ours) {
  DIR *d = ::opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (const struct dirent *e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    const std::string path = dir + "/" + entry;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    // A writer still at work holds its lock; only a file or folder nobody holds goes.
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && ours(entry, S_ISDIR(st.st_mode)) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, path)) {
      std::error_code ec;
      if (S_ISDIR(st.st_mode) ? std::filesystem::remove_all(path, ec) > 0 : ::unlink(path.c_str()) == 0) removed++;
    }
    ::close(fd);
  }
  ::closedir(d);
  return removed;
}

bool plat_is_bare_file_name(const std::string &name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Gives the temporary file `from` the name `to` only when nothing has that name.
static int rename_new(const char *from, const char *to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a hard link fails just the same on a taken name.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

int plat_write_file_new(const std::string &dir, const std::string &name, const void *data, size_t size,
                        std::string *err) {
  if (!plat_is_bare_file_name(name)) {
    if (err) *err = "not a bare file name: " + name;
    return 0;
  }
  const std::string path = dir + "/" + name;
  plat_remove_stale_temps(path);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (err) *err = "already exists: " + path;
    return 0;
  }
  std::string tmp;
  int fd = create_locked_temp(path, &tmp);
  if (fd < 0) {
    if (err) *err = errno_text("cannot create temporary file for", path);
    return 0;
  }
  ::fchmod(fd, 0644);
  int ok = write_all(fd, (const uint8_t *)data, size) && ::fsync(fd) == 0;
  if (!ok) {
    if (err) *err = errno_text("cannot write", tmp);
  } else if (rename_new(tmp.c_str(), path.c_str()) != 0) {
    ok = 0;
    if (err) *err = errno == EEXIST ? "already exists: " + path : errno_text("cannot create", path);
  }
  if (!ok) ::unlink(tmp.c_str());
  ::close(fd);  // the lock holds until the name is taken or the temporary file is gone
  if (ok) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return ok;
}

int plat_write_file_atomic(const std::string &path, const std::string &text, std::string *err) {
  return plat_write_file_atomic(path, text.data(), text.size(), err);
}

int plat_is_regular_file(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens a regular file for reading; -1 with a reason otherwise. O_NONBLOCK keeps a FIFO
// from blocking the open; it is cleared again for the regular file that remains.
static int open_regular_read(const std::string &path, struct stat *st, std::string *err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (err) *err = errno_text("cannot open", path);
    return -1;
  }
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    if (err) *err = "not a regular file: " + path;
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

struct PlatFile {
  int fd;
};

PlatFile *plat_file_open_read(const std::string &path, uint64_t *size, std::string *err) {
  struct stat st;
  int fd = open_regular_read(path, &st, err);
  if (fd < 0) return nullptr;
  if (size) *size = (uint64_t)st.st_size;
  return new PlatFile{fd};
}

int64_t plat_file_read_at(PlatFile *f, uint64_t offset, void *buf, size_t n) {
  if (!f || offset > (uint64_t)INT64_MAX) return -1;
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(f->fd, (uint8_t *)buf + got, n - got, (off_t)(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += (size_t)r;
  }
  return (int64_t)got;
}

int64_t plat_file_mtime(PlatFile *f) {
  struct stat st;
  return f && ::fstat(f->fd, &st) == 0 ? (int64_t)st.st_mtime : 0;
}

void plat_file_close(PlatFile *f) {
  if (!f) return;
  ::close(f->fd);
  delete f;
}

int plat_read_file(const std::string &path, std::vector<uint8_t> *out, std::string *err, uint64_t max_size) {
  struct stat st;
  int fd = open_regular_read(path, &st, err);
  if (fd < 0) return 0;
  if ((uint64_t)st.st_size > max_size) {
    if (err) *err = "file too large: " + path;
    ::close(fd);
    return 0;
  }
  out->resize((size_t)st.st_size);
  size_t got = 0;
  while (got < out->size()) {
    ssize_t r = ::read(fd, out->data() + got, out->size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += (size_t)r;
  }
  ::close(fd);
  if (got != out->size()) {
    // The file shrank while being read; report what is there rather than stale zeros.
    out->resize(got);
  }
  return 1;
}

std::string plat_exe_dir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = '\0';
  return parent_dir(buf);
}

std::string plat_data_dir() {
  const char *xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char *home = std::getenv("HOME");
  return std::string(home && home[0] ? home : ".") + "/.local/share";
}

std::string plat_make_temp_dir(const std::string &prefix, const std::string &parent) {
  const char *tmp = std::getenv("TMPDIR");
  const std::string folder = !parent.empty() ? parent : tmp && tmp[0] ? tmp : "/tmp";
  std::string tmpl = folder + "/" + prefix + "XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) return std::string();
  return std::string(name.data());
}
