/* Files of the disc's ISO9660 file system for guest programs of our own: a path looked
   up through the primary volume descriptor and the directories, and a whole file read
   into RAM. Stateless (the caller lends a sector buffer), so the BIOS's ROM code can
   use it too. */
#ifndef CDFS_H
#define CDFS_H

#include <stdint.h>

#include "cdrom.h"

/* A file found on the disc: its first sector and its length in bytes. */
struct cdfs_file {
  uint32_t lba;
  uint32_t size;
};

/* Looks `path` up ("SYSTEM.CNF;1", "\\DATA\\TEX.BIN"): "\\" or "/" between names, the
   ";1" version optional, letter case ignored. `sector` is a work buffer of one sector.
   1 when a file (not a directory) of that name exists. */
int cdfs_find(const char *path, struct cdfs_file *out, uint32_t sector[CD_SECTOR_BYTES / 4]);

/* Sectors a file of `size` bytes spans. */
uint32_t cdfs_sectors(uint32_t size);

/* Reads the whole file into `dst` (word aligned, room for cdfs_sectors(size) sectors);
   1 on success. */
int cdfs_read(const struct cdfs_file *file, void *dst);

#endif
