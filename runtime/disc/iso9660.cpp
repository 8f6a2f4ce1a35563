// ISO9660 lookups over the reader's sectors: the root directory and one level below
// it, names compared without regard to letter case. Nothing is cached.
#include <algorithm>
#include <cstring>

#include "runtime/disc/iso_reader.h"
#include "runtime/disc/runtime_paths.h"

namespace PS1 {

// Directories beyond this are taken as corrupt rather than allocated (real ones span a
// few sectors).
constexpr uint32_t kMaxDirectorySectors = 4096;

// Reads the little-endian half of a field that ISO9660 stores in both byte orders. Building it
// from bytes works at any alignment and on any host: 00 08 00 00 gives 2048.
uint32_t ISOReader::Read733(const uint8_t *b) {
  return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

// The first 33 bytes of a record are fixed and the name follows, its length in byte 32. A name
// running past `length` is refused, so nothing beyond the record is read.
bool ISOReader::ParseDirectoryRecord(const uint8_t *rec, size_t length, ISOFileEntry *entry) {
  if (!rec || !entry || length < 33) return false;
  size_t id_len = rec[32];
  if (id_len == 0 || 33 + id_len > length) return false;
  const uint8_t *id = rec + 33;
  if (id_len == 1 && id[0] == 0) {
    entry->name = ".";
  } else if (id_len == 1 && id[0] == 1) {
    entry->name = "..";
  } else {
    entry->name.clear();
    // The version suffix is cut, so SYSTEM.CNF;1 is stored and later looked up as SYSTEM.CNF.
    for (size_t i = 0; i < id_len && id[i] != ';'; i++) entry->name += (char)id[i];
  }
  entry->lba = Read733(rec + 2);
  entry->size = Read733(rec + 10);
  entry->is_directory = (rec[25] & 0x02) != 0;
  return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
  std::vector<ISOFileEntry> out;
  if (lba == 0 || size == 0 || !is_open) return out;
  // Rounds up without adding to `size`, which could wrap near the 32-bit limit: 5000 bytes give 2
  // + 1 = 3 sectors.
  uint32_t sectors = size / kUserSectorSize + (size % kUserSectorSize ? 1 : 0);
  uint32_t disc = GetSectorCount();
  // The test sectors > disc must precede the subtraction, which would otherwise wrap below zero.
  if (sectors > kMaxDirectorySectors || sectors > disc || lba > disc - sectors) return out;
  std::vector<uint8_t> buf((size_t)sectors * kUserSectorSize, 0);
  for (uint32_t i = 0; i < sectors; i++)
    if (!ReadSector(lba + i, buf.data() + (size_t)i * kUserSectorSize)) return out;
  size_t pos = 0;
  while (pos < size) {
    size_t len = buf[pos];
    // Records do not cross sector boundaries, so a zero length is padding up to the next one: from
    // 2000 the walk jumps to 2048. A zero at the very start of a sector ends the directory.
    if (len == 0) {
      if (pos % kUserSectorSize == 0) break;
      pos = (pos / kUserSectorSize + 1) * kUserSectorSize;
      continue;
    }
    size_t rec = pos;
    // The position advances before the record is judged, so a malformed one is skipped and the
    // loop cannot stall on it.
    pos += len;
    if (pos > buf.size()) break;
    ISOFileEntry e;
    if (len <= 32 || !ParseDirectoryRecord(buf.data() + rec, len, &e)) continue;
    if (e.name == "." || e.name == "..") continue;
    out.push_back(std::move(e));
  }
  return out;
}

// The result points into `list` and is valid only while that vector lives unchanged.
static const ISOFileEntry *find_named(const std::vector<ISOFileEntry> &list, const std::string &name, bool dirs_only) {
  std::string want = PSXVarnV4::upper_c(name);
  for (const auto &e : list)
    if ((!dirs_only || e.is_directory) && PSXVarnV4::upper_c(e.name) == want) return &e;
  return nullptr;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string &directory) {
  if (!is_open) return {};
  std::vector<ISOFileEntry> root = ListFilesByLBA(root_lba, root_size);
  if (directory.empty()) return root;
  const ISOFileEntry *dir = find_named(root, directory, true);
  if (!dir) return {};
  // A recorded size of zero is read as one sector, since ListFilesByLBA returns nothing for size
  // 0.
  return ListFilesByLBA(dir->lba, dir->size ? dir->size : kUserSectorSize);
}

bool ISOReader::FindFile(const std::string &path, ISOFileEntry *entry) {
  if (!is_open || !entry) return false;
  size_t sep = path.find('/');
  // A backslash counts as the separator only when the path has no forward slash. A leading
  // separator leaves an empty directory part, which ListFiles answers with the root.
  if (sep == std::string::npos) sep = path.find('\\');
  const ISOFileEntry *hit = nullptr;
  std::vector<ISOFileEntry> list;
  if (sep == std::string::npos) {
    list = ListFiles("");
    hit = find_named(list, path, false);
  } else {
    std::string name = path.substr(sep + 1);
    // Only one directory level is looked up.
    if (name.find_first_of("/\\") != std::string::npos) return false;
    list = ListFiles(path.substr(0, sep));
    hit = find_named(list, name, false);
  }
  if (!hit) return false;
  *entry = *hit;
  return true;
}

// Returns the bytes copied, which may be fewer than asked when a sector fails. Each sector passes
// through a local buffer so the last one cannot overrun the caller's: 3000 bytes are copied as
// 2048 and then 952.
uint64_t ISOReader::ReadFile(const std::string &path, uint8_t *buffer, uint64_t max_bytes) {
  ISOFileEntry e;
  if (!buffer || !FindFile(path, &e)) return 0;
  uint64_t n = std::min<uint64_t>(max_bytes, e.size);
  uint64_t copied = 0;
  uint8_t sector[kUserSectorSize];
  for (uint32_t i = 0; copied < n; i++) {
    // The first comparison catches a sector number that wraps past 32 bits.
    if (e.lba + i < e.lba || !ReadSector(e.lba + i, sector)) break;
    uint64_t take = std::min<uint64_t>(kUserSectorSize, n - copied);
    std::memcpy(buffer + copied, sector, (size_t)take);
    copied += take;
  }
  return copied;
}

// A missing file and an empty one both give 0; FindFile tells them apart.
uint32_t ISOReader::GetFileSize(const std::string &path) {
  ISOFileEntry e;
  return FindFile(path, &e) ? e.size : 0;
}

}  // namespace PS1
