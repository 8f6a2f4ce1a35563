// Installing a mod package from a ZIP archive (.rodado): the archive is read whole
// (libzip decodes it), every entry is checked before anything is written (no
// encryption, stored or deflated only, names that stay inside the package, no links,
// bounded sizes), the entries are extracted into .staging/install-<crc> under the mods
// root, the staged manifest is validated, and the folder is published as
// installed/<id>/<version> with one rename. Any failure after the staging folder exists
// removes it, so a version is either complete or absent; the folder of an install that
// was killed goes at the next install or start.
// The checked reader (zip_archive.h) also unpacks the toolchain packs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "runtime/mods/mod_package_manager.h"
#include "runtime/mods/zip_archive.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/crc32.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

namespace {

constexpr uint64_t kMaxExpanded = 268435456;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr size_t kEndRecord = 22;
constexpr size_t kEndWindow = kEndRecord + 65535;
constexpr uint64_t kMaxEntries = 4096;
// DEFLATE cannot expand a byte beyond about 1032 bytes; a declared size beyond that
// ratio is a lie a decoder would only find after allocating it.
constexpr uint64_t kMaxDeflateRatio = 1032;

struct Entry {
  zip_uint64_t index = 0;
  std::string name;
  bool directory = false;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t size = 0;
  bool executable = false;  // a Unix mode with an execute bit
};

uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
  return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
uint16_t le16(const std::vector<uint8_t> &b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }

bool fail(std::string *error, const std::string &message) {
  if (error) *error = message;
  return false;
}

std::string system_message() { return std::strerror(errno); }

// The end record: at the very end, else the match nearest the end within the window.
bool find_end_record(const std::vector<uint8_t> &b, size_t &at) {
  const size_t n = b.size();
  if (le32(b, n - kEndRecord) == kEndSignature) {
    at = n - kEndRecord;
    return true;
  }
  const size_t first = n > kEndWindow ? n - kEndWindow : 0;
  for (size_t p = n - kEndRecord; p-- > first;) {
    if (p + 4 <= n && le32(b, p) == kEndSignature) {
      at = p;
      return true;
    }
  }
  return false;
}

struct ZipCloser {
  void operator()(zip_t *z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t *f) const { zip_fclose(f); }
};

// Every entry checked and listed in directory order, or the first refusal.
bool list_entries(zip_t *zip, std::vector<Entry> &entries, std::string *error) {
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0 || (uint64_t)count > kMaxEntries) return fail(error, "ZIP central directory is invalid");
  uint64_t expanded = 0;
  for (zip_uint64_t i = 0; i < (zip_uint64_t)count; i++) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, i, ZIP_FL_UNCHANGED, &st) != 0) return fail(error, "ZIP entry record is invalid");
    const zip_uint64_t need = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                              ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if ((st.valid & need) != need) return fail(error, "ZIP entry record is invalid");
    if (st.encryption_method != ZIP_EM_NONE) return fail(error, "encrypted ZIP entries are not supported");
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
      return fail(error, "ZIP compression method is not supported");
    const char *raw = zip_get_name(zip, i, ZIP_FL_ENC_RAW);
    if (!raw) return fail(error, "ZIP entry name is truncated");
    Entry e;
    e.index = i;
    e.name = raw;
    for (char &c : e.name)
      if (c == '\\') c = '/';
    e.directory = !e.name.empty() && e.name.back() == '/';
    const std::string bare = e.directory ? e.name.substr(0, e.name.size() - 1) : e.name;
    if (!safe_archive_name(bare)) return fail(error, "unsafe ZIP path: " + e.name);
    // A link (by its Unix mode) could point anywhere; a package holds files and folders.
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, i, ZIP_FL_UNCHANGED, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
      return fail(error, "unsafe ZIP path: " + e.name);
    e.executable = opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0111) != 0;
    e.method = st.comp_method;
    e.crc = st.crc;
    e.compressed = st.comp_size;
    e.size = st.size;
    if (e.size > kMaxExpanded || (expanded += e.size) > kMaxExpanded)
      return fail(error, "expanded archive exceeds the size limit");
    if (!e.directory && e.method == ZIP_CM_DEFLATE && e.size > e.compressed * kMaxDeflateRatio + 1024)
      return fail(error, "cannot inflate ZIP entry: " + e.name);
    if (!e.directory && e.method == ZIP_CM_STORE && e.compressed != e.size)
      return fail(error, "stored ZIP entry has inconsistent size");
    entries.push_back(std::move(e));
  }
  return true;
}

// One entry's bytes, exactly its declared size, checked against its CRC-32.
bool read_entry(zip_t *zip, const Entry &e, std::vector<uint8_t> &bytes, std::string *error) {
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip, e.index, 0));
  if (!file) {
    const int code = zip_error_code_zip(zip_get_error(zip));
    return fail(error, code == ZIP_ER_INCONS || code == ZIP_ER_SEEK || code == ZIP_ER_READ
                           ? "ZIP local entry is invalid"
                           : "ZIP entry payload is invalid");
  }
  bytes.assign(e.size + 1, 0);  // one byte more shows an entry that runs past its size
  uint64_t got = 0;
  while (got < bytes.size()) {
    const zip_int64_t n = zip_fread(file.get(), bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (zip_error_code_zip(zip_file_get_error(file.get())) == ZIP_ER_CRC)
        return fail(error, "ZIP entry checksum failed: " + e.name);
      return fail(error, e.method == ZIP_CM_DEFLATE ? "cannot inflate ZIP entry: " + e.name
                                                    : "ZIP entry payload is invalid");
    }
    got += (uint64_t)n;
  }
  if (got != e.size)
    return fail(error, e.method == ZIP_CM_DEFLATE ? "cannot inflate ZIP entry: " + e.name
                                                  : "stored ZIP entry has inconsistent size");
  bytes.resize(e.size);
  if (crc32_compute(bytes.data(), bytes.size()) != e.crc) return fail(error, "ZIP entry checksum failed: " + e.name);
  return true;
}

bool write_entry(const fs::path &path, const std::vector<uint8_t> &bytes, bool executable) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
  return ::close(fd) == 0 && done == bytes.size();
}

bool extract(zip_t *zip, const std::vector<Entry> &entries, const fs::path &staging, bool keep_exec,
             std::string *error) {
  std::vector<uint8_t> bytes;
  for (const Entry &e : entries) {
    const fs::path target = staging / e.name;
    std::error_code ec;
    if (e.directory) {
      fs::create_directories(target, ec);
      if (ec) return fail(error, "cannot create archive directory: " + ec.message());
      continue;
    }
    if (!read_entry(zip, e, bytes, error)) return false;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());
    if (!write_entry(target, bytes, keep_exec && e.executable))
      return fail(error, "cannot extract archive entry: " + e.name);
  }
  return true;
}

// Opens an archive held in memory and checks every entry (the end record, the central
// directory, then each entry as list_entries does).
bool open_checked(const std::vector<uint8_t> &bytes, std::unique_ptr<zip_t, ZipCloser> &zip,
                  std::vector<Entry> &entries, std::string *error) {
  if (bytes.size() < kEndRecord) return fail(error, "not a ZIP archive");
  size_t end = 0;
  if (!find_end_record(bytes, end)) return fail(error, "ZIP end record is missing");
  if (end + kEndRecord > bytes.size()) return fail(error, "ZIP central directory is invalid");
  const uint64_t count = le16(bytes, end + 10);
  if (count > kMaxEntries || (uint64_t)le32(bytes, end + 16) + le32(bytes, end + 12) > bytes.size())
    return fail(error, "ZIP central directory is invalid");
  if (count == 0) return true;  // nothing to open: the callers' checks find no entries
  zip_error_t open_error;
  zip_error_init(&open_error);
  zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &open_error);
  zip.reset(source ? zip_open_from_source(source, ZIP_RDONLY, &open_error) : nullptr);
  zip_error_fini(&open_error);
  if (!zip) {
    if (source) zip_source_free(source);
    return fail(error, "ZIP central directory is invalid");
  }
  return list_entries(zip.get(), entries, error);
}

}  // namespace

bool zip_archive_names(const std::vector<uint8_t> &bytes, std::vector<std::string> *names, std::string *error) {
  std::unique_ptr<zip_t, ZipCloser> zip;
  std::vector<Entry> entries;
  if (!open_checked(bytes, zip, entries, error)) return false;
  names->clear();
  for (const Entry &e : entries) names->push_back(e.name);
  return true;
}

bool zip_archive_extract(const std::vector<uint8_t> &bytes, const fs::path &target, bool keep_exec,
                         std::string *error) {
  std::unique_ptr<zip_t, ZipCloser> zip;
  std::vector<Entry> entries;
  return open_checked(bytes, zip, entries, error) && extract(zip.get(), entries, target, keep_exec, error);
}

int ModPackageManager::remove_stale_staging() const {
  if (root.empty()) return 0;
  return plat_remove_stale_work((root / ".staging").string(), [](const std::string &name, bool folder) {
    return folder && name.size() > 8 && name.compare(0, 8, "install-") == 0 &&
           name.find_first_not_of("0123456789", 8) == std::string::npos;
  });
}

bool ModPackageManager::install_archive(const fs::path &archive, std::string *id_out, std::string *version_out,
                                        std::string *error) {
  std::vector<uint8_t> bytes;
  if (!read_file(archive, bytes, error)) return false;
  std::unique_ptr<zip_t, ZipCloser> zip;
  std::vector<Entry> entries;
  if (!open_checked(bytes, zip, entries, error)) return false;
  bool manifest = false;
  std::vector<std::string> deeper;  // folders one level down that hold a manifest.toml
  for (const Entry &e : entries) {
    if (e.directory) continue;
    manifest = manifest || e.name == "manifest.toml";
    const size_t slash = e.name.find('/');
    if (slash != std::string::npos && e.name.compare(slash, std::string::npos, "/manifest.toml") == 0)
      deeper.push_back(e.name.substr(0, slash + 1));
  }
  // The commonest packing mistake: the package's folder zipped instead of its files.
  if (!manifest && deeper.size() == 1)
    return fail(error, "manifest.toml is in the archive's folder " + deeper[0] +
                           ", not at its top: pack the files of the package's folder, not the folder");
  if (!manifest) return fail(error, "archive root does not contain manifest.toml");

  const fs::path staging_root = root / ".staging";
  std::error_code ec;
  fs::create_directories(staging_root, ec);
  if (ec) return fail(error, "cannot create install staging root: " + ec.message());
  remove_stale_staging();
  const fs::path staging = staging_root / ("install-" + std::to_string(crc32_compute(bytes.data(), bytes.size())));
  if (fs::exists(fs::symlink_status(staging, ec)))
    return fail(error, "install staging path already exists; remove " + staging.string());
  // Private while it fills, and held while this install runs (the lock goes with the
  // process, so a later sweep knows a killed install's folder); the exclusive create also
  // refuses a name taken meanwhile.
  std::string why;
  const int hold = plat_work_create(staging.string(), true, &why);
  if (hold < 0) return fail(error, "cannot create staging directory: " + system_message());

  ModPackage package;
  fs::path destination;
  const bool ok = [&] {
    if (!extract(zip.get(), entries, staging, false, error)) return false;
    if (!read_manifest(staging / "manifest.toml", package, error)) {
      // The message names the user's archive, not the folder it was unpacked into.
      if (error)
        for (size_t at; (at = error->find(staging.string() + "/")) != std::string::npos;)
          error->replace(at, staging.string().size() + 1, archive.filename().string() + ": ");
      return false;
    }
    if (!developer_channel_available && !strip_developer_features(package))
      return fail(error,
                  "this package contains only developer-channel features, which are not available in this build");
    if (!mod_version_folder(installed_root(), package.id, package.version, destination))
      return fail(error, "cannot create package directory: invalid package path");
    std::error_code step;
    if (fs::exists(fs::symlink_status(destination, step))) return fail(error, "package version is already installed");
    fs::create_directories(destination.parent_path(), step);
    if (step) return fail(error, "cannot create package directory: " + step.message());
    ::chmod(staging.c_str(), 0755);
    // rename(2) would replace an empty folder that appeared meanwhile; the staged
    // version must never land over anything.
    int moved = ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) moved = ::rename(staging.c_str(), destination.c_str());  // no NOREPLACE here
    if (moved != 0)
      return fail(error, "cannot publish installed package: " + system_message());
    return true;
  }();
  if (!ok) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  }
  ::close(hold);
  if (!ok) return false;
  // The reader resolved the package's files against the staging folder.
  for (ModOverlay &o : package.overlays)
    if (!o.file.empty()) o.file = destination / o.file.lexically_relative(staging);
  for (ModDerivedDisc &d : package.derived_discs) d.patch = destination / d.patch.lexically_relative(staging);
  package.root = destination;
  package.origin = ModPackageOrigin::installed;
  if (id_out) *id_out = package.id;
  if (version_out) *version_out = package.version;
  const std::string id = package.id, version = package.version;
  catalog[id][version] = std::move(package);
  return true;
}

}  // namespace PSXVarnV4
