/* ISO9660 lookups over the drive: the root directory from the primary volume descriptor
   in sector 16, then one directory per path name, each read a sector at a time. */
#include "cdfs.h"

#define PVD_LBA 16
#define PVD_ROOT_RECORD 156
#define DIR_FLAG_DIRECTORY 0x02
/* Names longer than this are no names of ours. */
#define NAME_MAX 32

static uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

static char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

static int is_separator(char c) { return c == '\\' || c == '/'; }

/* The record's name equals the path name of `len` characters; both may carry a version
   after ";" (left out of the comparison). */
static int name_matches(const uint8_t *record, const char *name, int len) {
  int id_len = record[32];
  const char *id = (const char *)record + 33;
  int n = 0;
  while (n < id_len && id[n] != ';') n++;
  int want = 0;
  while (want < len && name[want] != ';') want++;
  if (n != want) return 0;
  for (int i = 0; i < n; i++)
    if (upper(id[i]) != upper(name[i])) return 0;
  return 1;
}

/* Finds `name` in the directory at (lba, size); the record's fields into *out. */
static int find_in_directory(uint32_t lba, uint32_t size, const char *name, int len, struct cdfs_file *out,
                             int *is_dir, uint32_t *sector) {
  const uint8_t *bytes = (const uint8_t *)sector;
  for (uint32_t s = 0; s < cdfs_sectors(size); s++) {
    if (!cd_read_sectors(lba + s, 1, sector)) return 0;
    for (uint32_t at = 0; at + 33 < CD_SECTOR_BYTES;) {
      const uint8_t *record = bytes + at;
      uint32_t record_len = record[0];
      if (record_len < 34 || at + record_len > CD_SECTOR_BYTES) break; /* the rest of the sector is padding */
      if (33u + record[32] <= record_len && name_matches(record, name, len)) {
        out->lba = le32(record + 2);
        out->size = le32(record + 10);
        *is_dir = (record[25] & DIR_FLAG_DIRECTORY) != 0;
        return 1;
      }
      at += record_len;
    }
  }
  return 0;
}

int cdfs_find(const char *path, struct cdfs_file *out, uint32_t sector[CD_SECTOR_BYTES / 4]) {
  const uint8_t *bytes = (const uint8_t *)sector;
  if (!cd_read_sectors(PVD_LBA, 1, sector)) return 0;
  if (bytes[0] != 1 || bytes[1] != 'C' || bytes[2] != 'D' || bytes[3] != '0' || bytes[4] != '0' || bytes[5] != '1')
    return 0;
  struct cdfs_file at = {le32(bytes + PVD_ROOT_RECORD + 2), le32(bytes + PVD_ROOT_RECORD + 10)};
  int is_dir = 1;
  while (*path) {
    while (is_separator(*path)) path++;
    int len = 0;
    while (path[len] && !is_separator(path[len])) len++;
    if (!len) break;
    if (!is_dir || len > NAME_MAX || !find_in_directory(at.lba, at.size, path, len, &at, &is_dir, sector)) return 0;
    path += len;
  }
  if (is_dir) return 0;
  *out = at;
  return 1;
}

uint32_t cdfs_sectors(uint32_t size) { return (size + CD_SECTOR_BYTES - 1) / CD_SECTOR_BYTES; }

int cdfs_read(const struct cdfs_file *file, void *dst) {
  return file->size == 0 || cd_read_sectors(file->lba, cdfs_sectors(file->size), dst);
}
