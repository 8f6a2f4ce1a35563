/* The ROM library's files and devices: "tty:" (descriptors 0 and 1, the debug TTY),
   "cdrom:" files read through the ISO9660 lookups and the drive, and "bu00:"/"bu10:"
   files on the memory cards (lib_card.c keeps their file system), with the directory
   calls over the cards; the devices' own functions over file control blocks, and the
   devices programs add (AddDevice). Also loading programs from the disc, the CD calls,
   the kernel's configuration and the stops for unrecoverable errors. */
#include "cdfs.h"
#include "disc_boot.h"
#include "kernel.h"
#include "lib_card.h"

/* reset.S: the ROM's first word. */
__attribute__((noreturn)) void rom_reset(void);

/* Error numbers (GetLastError, GetLastFileError) */
#define ERR_NONE 0
#define ERR_NO_FILE 2
#define ERR_BAD_DESCRIPTOR 9
#define ERR_BUSY 16
#define ERR_NO_DEVICE 19
#define ERR_INVALID 22
#define ERR_TOO_MANY 24

#define TTY_FILES 2
#define FILES 8
#define DEV_TTY 1
#define DEV_CDROM 2
#define DEV_CARD 3
#define DEV_ADDED 8  /* DEV_ADDED + i: the device program added in s_added[i] */
#define ADDED_DEVICES 4
/* FileGetDeviceFlag: a character device, a block device */
#define FLAG_CHARACTER 0x01u
#define FLAG_BLOCK 0x04u

struct file {
  uint32_t device;  /* 0 while free */
  uint32_t lba, size, pos;
  int error;
  uint32_t mode;            /* cards: FILE_READ and FILE_WRITE as opened */
  int port;                 /* cards: 0 (bu00:) or 1 (bu10:) */
  struct card_chain chain;  /* cards: the file's blocks */
  struct bios_fcb fcb;      /* added devices: what their functions see */
};

static struct file s_files[FILES];
static int s_last_error;
static uint32_t s_conf_stack;  /* 0 until SetConf: the console's default */
#define DEFAULT_STACK 0x801FFF00u
static uint32_t s_card_find_mode;
static struct bios_dcb s_added[ADDED_DEVICES];  /* name 0 while free */
/* One sector, for reads that start or end inside one (outside the zeroed variables). */
static uint32_t s_sector[CD_SECTOR_BYTES / 4] __attribute__((section(".kwork")));

static int fail(int error) {
  s_last_error = error;
  return -1;
}

/* The device of "name:path" (letter case ignored), *path past the colon and, for a
   memory card, *port; 0 for a device that is not ours. */
static int device_of(const char *name, const char **path, int *port) {
  static const struct {
    const char *prefix;
    int device, port;
  } devices[] = {{"cdrom:", DEV_CDROM, 0}, {"tty:", DEV_TTY, 0}, {"bu00:", DEV_CARD, 0}, {"bu10:", DEV_CARD, 1}};
  for (uint32_t d = 0; d < sizeof devices / sizeof devices[0]; d++) {
    const char *p = devices[d].prefix, *n = name;
    while (*p && k_tolower(*n) == *p) p++, n++;
    if (!*p) {
      *path = n;
      *port = devices[d].port;
      return devices[d].device;
    }
  }
  for (int d = 0; d < ADDED_DEVICES; d++) {
    const char *p = s_added[d].name, *n = name;
    if (!p) continue;
    while (*p && k_tolower(*n) == k_tolower(*p)) p++, n++;
    if (!*p && *n == ':') {
      *path = n + 1;
      *port = 0;
      return DEV_ADDED + d;
    }
  }
  return 0;
}

/* A free descriptor past the TTY's, or -1. */
static int free_descriptor(void) {
  for (int fd = TTY_FILES; fd < FILES; fd++)
    if (!s_files[fd].device) return fd;
  return -1;
}

/* Whether the card in `port` has a file open (its directory may not change under it). */
static int card_in_use(int port) {
  for (int fd = TTY_FILES; fd < FILES; fd++)
    if (s_files[fd].device == DEV_CARD && s_files[fd].port == port) return 1;
  return 0;
}

/* The folder cd made current on the disc, which names not starting at the root are in. */
static char s_cwd[32];

static const char *disc_path(const char *path) {
  static char full[sizeof s_cwd + 64];
  if (!s_cwd[0] || path[0] == '\\' || path[0] == '/' || k_strlen(path) >= 64) return path;
  k_strcpy(full, s_cwd);
  k_strcat(full, "\\");
  k_strcat(full, path);
  return full;
}

static int open_card(int fd, int port, const char *path, uint32_t mode) {
  struct file *f = &s_files[fd];
  const int error = card_file_open(port, path, mode, &f->chain);
  if (error) return fail(error);
  f->device = DEV_CARD;
  f->lba = 0;
  f->size = f->chain.size;
  f->pos = 0;
  f->error = ERR_NONE;
  f->mode = mode & FILE_CREATE ? FILE_READ | FILE_WRITE : mode;
  f->port = port;
  s_last_error = ERR_NONE;
  return fd;
}

static struct file *file_of(int fd) {
  if (fd < 0 || fd >= FILES) return 0;
  if (fd < TTY_FILES) {
    s_files[fd].device = DEV_TTY;  /* always open */
    return &s_files[fd];
  }
  return s_files[fd].device ? &s_files[fd] : 0;
}

/* An added device's file: its open function decides. */
static int open_added(int fd, int device, const char *path, uint32_t mode) {
  struct file *f = &s_files[fd];
  const struct bios_dcb *dcb = &s_added[device - DEV_ADDED];
  k_bzero(&f->fcb, sizeof f->fcb);
  f->fcb.status = mode;
  f->fcb.device_flags = dcb->flags;
  f->fcb.dcb = dcb;
  f->fcb.fd = fd;
  if (!dcb->open || dcb->open(&f->fcb, path, mode) < 0) return fail(f->fcb.error ? f->fcb.error : ERR_NO_FILE);
  f->device = (uint32_t)device;
  f->size = f->fcb.size;
  f->pos = 0;
  f->error = ERR_NONE;
  f->mode = mode;
  s_last_error = ERR_NONE;
  return fd;
}

/* Opens `path` on a device of ours; the descriptor, or -1. */
static int open_on(int device, int port, const char *path, uint32_t mode) {
  if (device == DEV_TTY) return 1;
  const int fd = free_descriptor();
  if (fd < 0) return fail(ERR_TOO_MANY);
  if (device == DEV_CARD) return open_card(fd, port, path, mode);
  if (device >= DEV_ADDED) return open_added(fd, device, path, mode);
  if (mode & (FILE_WRITE | FILE_CREATE)) return fail(ERR_INVALID);  /* the disc is read only */
  struct cdfs_file found;
  if (!cdfs_find(disc_path(path), &found, s_sector)) return fail(ERR_NO_FILE);
  struct file *f = &s_files[fd];
  k_bzero(f, sizeof *f);
  f->device = DEV_CDROM;
  f->lba = found.lba;
  f->size = found.size;
  f->mode = FILE_READ;
  s_last_error = ERR_NONE;
  return fd;
}

int lib_file_open(const char *name, uint32_t mode) {
  const char *path;
  int port;
  int device = device_of(name, &path, &port);
  if (device <= 0) return fail(ERR_NO_DEVICE);
  return open_on(device, port, path, mode);
}

int lib_file_seek(int fd, int32_t offset, int whence) {
  struct file *f = file_of(fd);
  if (!f || f->device == DEV_TTY) return fail(ERR_BAD_DESCRIPTOR);
  int64_t to = (whence == SEEK_FROM_HERE ? (int64_t)f->pos : 0) + offset;
  /* A card is read and written in whole frames, so its files are too. */
  const int off_frame = f->device == DEV_CARD && (to % CARD_FRAME_BYTES) != 0;
  if ((whence != SEEK_FROM_START && whence != SEEK_FROM_HERE) || to < 0 || to > f->size || off_frame)
    return f->error = ERR_INVALID, fail(ERR_INVALID);
  f->pos = (uint32_t)to;
  return (int)f->pos;
}

/* Whole frames to or from the card file at its position; the bytes moved. */
static int card_transfer(struct file *f, void *buf, uint32_t n, uint32_t direction) {
  if (!(f->mode & direction)) return f->error = ERR_BAD_DESCRIPTOR, fail(ERR_BAD_DESCRIPTOR);
  if (n % CARD_FRAME_BYTES) return f->error = ERR_INVALID, fail(ERR_INVALID);
  if (!card_file_io(f->port, &f->chain, f->pos, buf, n, direction == FILE_WRITE))
    return f->error = ERR_INVALID, fail(ERR_INVALID);
  f->pos += n;
  s_last_error = ERR_NONE;
  return (int)n;
}

/* Data to or from an added device: a character device through in_out with the FCB's
   transfer fields, a block device through read or write. */
static int added_transfer(struct file *f, void *buf, uint32_t n, uint32_t direction) {
  const struct bios_dcb *dcb = f->fcb.dcb;
  f->fcb.transfer_addr = buf;
  f->fcb.transfer_len = n;
  f->fcb.pos = f->pos;
  f->fcb.error = ERR_NONE;
  int done;
  if (dcb->flags & BIOS_DEVICE_CHARACTER)
    done = dcb->in_out ? dcb->in_out(&f->fcb, direction == FILE_READ ? BIOS_INOUT_READ : BIOS_INOUT_WRITE) : -1;
  else if (direction == FILE_READ)
    done = dcb->read ? dcb->read(&f->fcb, buf, n) : -1;
  else
    done = dcb->write ? dcb->write(&f->fcb, buf, n) : -1;
  if (done < 0 || (uint32_t)done > n) {
    f->error = f->fcb.error ? f->fcb.error : ERR_INVALID;
    return fail(f->error);
  }
  f->pos += (uint32_t)done;
  s_last_error = ERR_NONE;
  return done;
}

int lib_file_read(int fd, void *dst, uint32_t n) {
  struct file *f = file_of(fd);
  if (!f) return fail(ERR_BAD_DESCRIPTOR);
  if (f->device == DEV_TTY) return 0;  /* no keyboard on the debug TTY */
  if (f->device >= DEV_ADDED) return added_transfer(f, dst, n, FILE_READ);
  if (n > f->size - f->pos) n = f->size - f->pos;
  if (f->device == DEV_CARD) return card_transfer(f, dst, n, FILE_READ);
  uint8_t *d = dst;
  uint32_t done = 0;
  while (done < n) {
    uint32_t at = f->pos % CD_SECTOR_BYTES, lba = f->lba + f->pos / CD_SECTOR_BYTES;
    uint32_t whole = (n - done) / CD_SECTOR_BYTES;
    if (!at && whole && !((uint32_t)(d + done) & 3)) {  /* whole sectors straight into place */
      if (!cd_read_sectors(lba, whole, d + done)) break;
      done += whole * CD_SECTOR_BYTES;
      f->pos += whole * CD_SECTOR_BYTES;
      continue;
    }
    if (!cd_read_sectors(lba, 1, s_sector)) break;
    uint32_t part = CD_SECTOR_BYTES - at < n - done ? CD_SECTOR_BYTES - at : n - done;
    k_memcpy(d + done, (uint8_t *)s_sector + at, part);
    done += part;
    f->pos += part;
  }
  if (done < n) return f->error = ERR_INVALID, fail(ERR_INVALID);
  return (int)done;
}

int lib_file_write(int fd, const void *src, uint32_t n) {
  struct file *f = file_of(fd);
  if (f && f->device >= DEV_ADDED) return added_transfer(f, (void *)src, n, FILE_WRITE);
  if (f && f->device == DEV_CARD) {
    if (n > f->size - f->pos) n = f->size - f->pos;
    return card_transfer(f, (void *)src, n, FILE_WRITE);
  }
  if (!f || f->device != DEV_TTY) return fail(ERR_BAD_DESCRIPTOR);
  const char *s = src;
  for (uint32_t i = 0; i < n; i++) k_putchar(s[i]);
  return (int)n;
}

int lib_file_close(int fd) {
  struct file *f = file_of(fd);
  if (!f) return fail(ERR_BAD_DESCRIPTOR);
  if (f->device >= DEV_ADDED && f->fcb.dcb->close) f->fcb.dcb->close(&f->fcb);
  if (fd >= TTY_FILES) f->device = 0;
  return fd;
}

/* No device of ours takes control commands. */
int lib_file_ioctl(int fd, uint32_t cmd, uint32_t arg) {
  (void)cmd, (void)arg;
  struct file *f = file_of(fd);
  if (f) f->error = ERR_INVALID;
  return fail(f ? ERR_INVALID : ERR_BAD_DESCRIPTOR);
}

uint32_t lib_file_get_device_flag(int fd) {
  struct file *f = file_of(fd);
  if (f && f->device >= DEV_ADDED) return f->fcb.device_flags;
  return !f ? 0 : f->device == DEV_TTY ? FLAG_CHARACTER : FLAG_BLOCK;
}

int lib_file_getc(int fd) {
  uint8_t c;
  return lib_file_read(fd, &c, 1) == 1 ? c : -1;
}

int lib_file_putc(int c, int fd) {
  char ch = (char)c;
  return lib_file_write(fd, &ch, 1) == 1 ? c : -1;
}

int lib_get_last_error(void) { return s_last_error; }

int lib_get_last_file_error(int fd) {
  struct file *f = file_of(fd);
  return f ? f->error : ERR_BAD_DESCRIPTOR;
}

void lib_print_devices(void) {
  k_printf("psxvarn BIOS devices: tty cdrom bu");
  for (int d = 0; d < ADDED_DEVICES; d++)
    if (s_added[d].name) k_printf(" %s", s_added[d].name);
  k_printf("\n");
}

/* AddDevice: the device control block copied into the device table and its init run;
   1, or 0 when the table is full or the name is taken. */
int lib_add_device(const struct bios_dcb *dcb) {
  const char *path;
  int port, free = -1;
  char probe[16];
  if (!dcb || !dcb->name || k_strlen(dcb->name) + 2 > sizeof probe) return 0;
  k_strcpy(probe, dcb->name);
  k_strcat(probe, ":");
  if (device_of(probe, &path, &port)) return 0;
  for (int d = ADDED_DEVICES - 1; d >= 0; d--)
    if (!s_added[d].name) free = d;
  if (free < 0) return 0;
  k_memcpy(&s_added[free], dcb, sizeof *dcb);
  if (dcb->init) dcb->init();
  return 1;
}

/* RemoveDevice: an added device leaves the table (its remove run), unless a file of it
   is open; 1 when it went. */
int lib_remove_device(const char *name) {
  for (int d = 0; d < ADDED_DEVICES; d++) {
    if (!s_added[d].name || k_strcmp(s_added[d].name, name)) continue;
    for (int fd = TTY_FILES; fd < FILES; fd++)
      if (s_files[fd].device == (uint32_t)(DEV_ADDED + d)) return fail(ERR_BUSY), 0;
    if (s_added[d].remove) s_added[d].remove();
    s_added[d].name = 0;
    return 1;
  }
  return 0;
}

int lib_test_device(const char *name) {
  const char *path;
  int port;
  return device_of(name, &path, &port) > 0;
}

/* ---- The directory calls (memory cards; the disc has no directory of ours to list) ---- */

static int change_folder(const char *rest) {
  if (k_strlen(rest) >= sizeof s_cwd) return 0;
  k_strcpy(s_cwd, rest);
  /* The root itself is no prefix. */
  uint32_t n = k_strlen(s_cwd);
  while (n && (s_cwd[n - 1] == '\\' || s_cwd[n - 1] == '/')) s_cwd[--n] = 0;
  return 1;
}

int lib_cd(const char *path) {
  const char *rest;
  int port;
  return device_of(path, &rest, &port) == DEV_CDROM && change_folder(rest);
}

/* The card the name names, or -1 (the error set). */
static int card_named(const char *name, const char **path) {
  int port;
  if (device_of(name, path, &port) != DEV_CARD) return fail(ERR_NO_DEVICE), -1;
  return port;
}

static int format_on(int port) {
  if (card_in_use(port)) return fail(ERR_BUSY), 0;
  return card_format(port) ? 1 : (fail(ERR_NO_DEVICE), 0);
}

int lib_format(const char *device) {
  const char *path;
  const int port = card_named(device, &path);
  return port < 0 ? 0 : format_on(port);
}

struct bios_dirent *lib_firstfile(const char *pattern, struct bios_dirent *out) {
  const char *path;
  const int port = card_named(pattern, &path);
  return port < 0 ? 0 : card_first_file(port, path, out);
}

struct bios_dirent *lib_nextfile(struct bios_dirent *out) { return card_next_file(out); }

static int rename_on(int port, int to_port, const char *from_path, const char *to_path) {
  if (port < 0 || to_port != port) return fail(ERR_INVALID), 0;
  if (card_in_use(port)) return fail(ERR_BUSY), 0;
  return card_rename(port, from_path, to_path) ? 1 : (fail(ERR_NO_FILE), 0);
}

int lib_rename(const char *from, const char *to) {
  const char *from_path, *to_path;
  const int port = card_named(from, &from_path), to_port = card_named(to, &to_path);
  return rename_on(port, to_port, from_path, to_path);
}

static int erase_on(int port, const char *path) {
  if (card_in_use(port)) return fail(ERR_BUSY), 0;
  return card_erase(port, path) ? 1 : (fail(ERR_NO_FILE), 0);
}

int lib_erase(const char *name) {
  const char *path;
  const int port = card_named(name, &path);
  return port < 0 ? 0 : erase_on(port, path);
}

static int undelete_on(int port, const char *path) {
  return card_undelete(port, path) ? 1 : (fail(ERR_NO_FILE), 0);
}

int lib_undelete(const char *name) {
  const char *path;
  const int port = card_named(name, &path);
  return port < 0 ? 0 : undelete_on(port, path);
}

/* ---- The devices' own functions: a file control block each, backed by a descriptor of
   the file table, as FileOpen's own files are; 0 (or a count) on success, -1 with the
   FCB's error set on failure ---- */

static int fcb_opened(struct bios_fcb *fcb, int fd, uint32_t mode, uint32_t flags) {
  if (fd < 0) return fcb->error = s_last_error, -1;
  const struct file *f = &s_files[fd];
  fcb->status = mode ? mode : FILE_READ;
  fcb->device_flags = flags;
  fcb->error = ERR_NONE;
  fcb->pos = 0;
  fcb->size = f->size;
  fcb->lba = f->device == DEV_CARD ? f->chain.block[0] : f->lba;
  fcb->fd = fd;
  return 0;
}

/* The descriptor behind an open FCB, its position taken from the FCB; 0 when none. */
static struct file *fcb_file(struct bios_fcb *fcb) {
  struct file *f = fcb->status && fcb->fd >= TTY_FILES ? file_of(fcb->fd) : 0;
  if (!f) {
    fcb->error = ERR_BAD_DESCRIPTOR;
    return 0;
  }
  f->pos = fcb->pos <= f->size ? fcb->pos : f->size;
  return f;
}

static int fcb_moved(struct bios_fcb *fcb, struct file *f, int moved) {
  fcb->pos = f->pos;
  fcb->error = moved < 0 ? (f->error ? f->error : s_last_error) : ERR_NONE;
  return moved;
}

/* The card port an FCB names (0x00 or 0x10), or -1. */
static int fcb_port(struct bios_fcb *fcb) {
  if (fcb->disk_id == 0x00 || fcb->disk_id == 0x10) return fcb->disk_id == 0x10;
  fcb->error = ERR_NO_DEVICE;
  return -1;
}

int lib_dev_tty_init(void) { return 0; }

int lib_dev_tty_open(struct bios_fcb *fcb, const char *path, uint32_t mode) {
  (void)path;
  fcb->status = mode ? mode : FILE_READ | FILE_WRITE;
  fcb->device_flags = FLAG_CHARACTER;
  fcb->error = ERR_NONE;
  return 0;
}

/* Writes go to the debug TTY; it has nothing to read. The bytes moved. */
int lib_dev_tty_in_out(struct bios_fcb *fcb, uint32_t cmd) {
  if (cmd == BIOS_INOUT_READ) return 0;
  if (cmd != BIOS_INOUT_WRITE) return fcb->error = ERR_INVALID, -1;
  const char *src = fcb->transfer_addr;
  for (uint32_t i = 0; i < fcb->transfer_len; i++) k_putchar(src[i]);
  return (int)fcb->transfer_len;
}

int lib_dev_tty_ioctl(struct bios_fcb *fcb, uint32_t cmd, uint32_t arg) {
  (void)cmd, (void)arg;
  fcb->error = ERR_INVALID;
  return -1;
}

int lib_dev_cd_open(struct bios_fcb *fcb, const char *path, uint32_t mode) {
  return fcb_opened(fcb, open_on(DEV_CDROM, 0, path, mode), mode, FLAG_BLOCK);
}

int lib_dev_read(struct bios_fcb *fcb, void *dst, uint32_t n) {
  struct file *f = fcb_file(fcb);
  return f ? fcb_moved(fcb, f, lib_file_read(fcb->fd, dst, n)) : -1;
}

int lib_dev_close(struct bios_fcb *fcb) {
  if (!fcb_file(fcb)) return -1;
  lib_file_close(fcb->fd);
  fcb->status = 0;
  return 0;
}

/* The disc's directory entries are looked up by name (no patterns): the one named. */
struct bios_dirent *lib_dev_cd_firstfile(struct bios_fcb *fcb, const char *path, struct bios_dirent *out) {
  struct cdfs_file found;
  if (!cdfs_find(disc_path(path), &found, s_sector)) return fcb->error = ERR_NO_FILE, (void *)0;
  const char *name = path;
  for (const char *p = path; *p; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  k_bzero(out, sizeof *out);
  k_strncpy(out->name, name, sizeof out->name - 1);
  out->size = (int32_t)found.size;
  out->head = (int32_t)found.lba;
  fcb->error = ERR_NONE;
  return out;
}

struct bios_dirent *lib_dev_cd_nextfile(struct bios_fcb *fcb, struct bios_dirent *out) {
  (void)out;
  fcb->error = ERR_NO_FILE;
  return 0;
}

int lib_dev_cd_chdir(struct bios_fcb *fcb, const char *path) {
  if (change_folder(path)) return 1;
  fcb->error = ERR_INVALID;
  return 0;
}

int lib_dev_card_open(struct bios_fcb *fcb, const char *path, uint32_t mode) {
  const int port = fcb_port(fcb);
  return port < 0 ? -1 : fcb_opened(fcb, open_on(DEV_CARD, port, path, mode), mode, FLAG_BLOCK);
}

int lib_dev_card_write(struct bios_fcb *fcb, const void *src, uint32_t n) {
  struct file *f = fcb_file(fcb);
  return f ? fcb_moved(fcb, f, lib_file_write(fcb->fd, src, n)) : -1;
}

struct bios_dirent *lib_dev_card_firstfile(struct bios_fcb *fcb, const char *path, struct bios_dirent *out) {
  const int port = fcb_port(fcb);
  return port < 0 ? 0 : card_first_file(port, path, out);
}

struct bios_dirent *lib_dev_card_nextfile(struct bios_fcb *fcb, struct bios_dirent *out) {
  (void)fcb;
  return card_next_file(out);
}

int lib_dev_card_erase(struct bios_fcb *fcb, const char *path) {
  const int port = fcb_port(fcb);
  return port < 0 ? 0 : erase_on(port, path);
}

int lib_dev_card_undelete(struct bios_fcb *fcb, const char *path) {
  const int port = fcb_port(fcb);
  return port < 0 ? 0 : undelete_on(port, path);
}

int lib_dev_card_format(struct bios_fcb *fcb) {
  const int port = fcb_port(fcb);
  return port < 0 ? 0 : format_on(port);
}

int lib_dev_card_rename(struct bios_fcb *fcb1, const char *path1, struct bios_fcb *fcb2, const char *path2) {
  return rename_on(fcb_port(fcb1), fcb_port(fcb2), path1, path2);
}

void lib_dev_clear_error(struct bios_fcb *fcb) { fcb->error = ERR_NONE; }

/* std_in_getchar and std_in_gets read the TTY (descriptor 0), which has no input line
   here: getchar answers -1 (none) and gets an empty line. */
int lib_getchar(void) {
  const int c = lib_file_getc(0);
  return c < 0 ? -1 : c & 0x7F;
}

char *lib_gets(char *dst) {
  char *p = dst;
  for (int c; (c = lib_getchar()) >= 0 && c != '\n' && c != '\r';) {
    if (c == '\b') p -= p > dst;
    else *p++ = (char)c;
  }
  *p = 0;
  return dst;
}

/* LoadTest: the header of the PS-X EXE `name` into *info; its entry, 0 when it cannot
   be run. The header's sector stays in s_sector for Load. */
static int open_exe(const char *name, struct exec_info *info, struct file **out) {
  int fd = lib_file_open(name, FILE_READ);
  if (fd < 0) return 0;
  struct file *f = &s_files[fd];
  *out = f;
  const char *problem = cd_read_sectors(f->lba, 1, s_sector) ? disc_check_exe((const uint8_t *)s_sector, f->size, info)
                                                             : "the file cannot be read";
  if (problem) {
    k_printf("psxvarn BIOS: %s: %s\n", name, problem);
    lib_file_close(fd);
    return 0;
  }
  return fd;
}

uint32_t lib_load_test(const char *name, struct exec_info *info) {
  struct file *f;
  int fd = open_exe(name, info, &f);
  if (!fd) return 0;
  lib_file_close(fd);
  return info->pc0;
}

int lib_load(const char *name, struct exec_info *info) {
  struct file *f;
  int fd = open_exe(name, info, &f);
  if (!fd) return 0;
  int ok = cd_read_sectors(f->lba + EXE_HEADER_BYTES / CD_SECTOR_BYTES, info->t_size / CD_SECTOR_BYTES,
                           (void *)info->t_addr);
  lib_file_close(fd);
  return ok;
}

/* LoadExec: loads `name` and runs it on the stack given; 0 when it cannot be loaded. */
int lib_load_exec(const char *name, uint32_t stack, uint32_t stack_size) {
  struct exec_info info;
  if (!lib_load(name, &info)) return 0;
  info.s_addr = stack;
  info.s_size = stack_size;
  return k_exec(&info, 1, 0);
}

/* _96_init: the drive started as the boot starts it; 1 when a disc is ready. */
int lib_cd_init(void) {
  char licence[5];
  return cd_init(licence) == CD_DISC_READY;
}

int32_t lib_cd_get_lbn(const char *name) {
  const char *path = name;
  int port;
  if (device_of(name, &path, &port) != DEV_CDROM) path = name;
  struct cdfs_file found;
  return cdfs_find(path, &found, s_sector) ? (int32_t)found.lba : -1;
}

int lib_cd_read_sector(uint32_t count, uint32_t lba, void *dst) {
  return ((uint32_t)dst & 3) == 0 && cd_read_sectors(lba, count, dst) ? (int)count : -1;
}

int lib_cd_get_status(void) {
  struct cd_answer answer;
  return cd_command(CD_GETSTAT, 0, 0, &answer) == 3 && answer.count ? answer.bytes[0] : -1;
}

void lib_set_conf(uint32_t events, uint32_t threads, uint32_t stack) {
  kernel_set_conf(events, threads);
  s_conf_stack = stack;
}

void lib_get_conf(uint32_t *events, uint32_t *threads, uint32_t *stack) {
  *events = kernel_event_count;
  *threads = kernel_thread_count;
  *stack = s_conf_stack ? s_conf_stack : DEFAULT_STACK;
}

#define LOW_RAM_MEM_SIZE (*(volatile uint32_t *)0x60)

/* SetMemSize: 2 or 8 (MiB), kept where programs read it; the RAM stays as it is. */
void lib_set_mem_size(uint32_t megabytes) {
  if (megabytes == 2 || megabytes == 8) LOW_RAM_MEM_SIZE = megabytes;
  else k_printf("psxvarn BIOS: SetMemSize(%u): only 2 or 8\n", megabytes);
}

/* GetSystemInfo: 0 the BIOS's date (BCD), 2 the RAM in KiB, 5 the BIOS's name. */
uint32_t lib_get_system_info(uint32_t index) {
  switch (index) {
    case 0: return 0x20261219u;
    case 2: return (LOW_RAM_MEM_SIZE == 8 ? 8u : 2u) * 1024u;
    case 5: return 0xBFC00100u;
    default: return 0;
  }
}

void lib_set_card_find_mode(uint32_t mode) { s_card_find_mode = mode; }

uint32_t lib_get_card_find_mode(void) { return s_card_find_mode; }

/* Krom2RawAdd, Krom2Offset: there is no kanji font in this BIOS, so no code is valid. */
int32_t lib_no_kanji(uint32_t code) {
  (void)code;
  return -1;
}

void lib_exit(int code) {
  k_printf("psxvarn BIOS: the program exited (%d)\n", code);
  kernel_halt();
}

/* The default entry for an exception nothing took: the report, then the stop. */
void lib_unresolved_exception(void) {
  const struct tcb *t = kernel_pcb.current;
  k_printf("psxvarn BIOS: unexpected exception %u at 0x%08X (cause 0x%08X)\n", (t->cause >> 2) & 0x1F, t->epc,
           t->cause);
  k_printf("psxvarn BIOS: unresolved exception\n");
  kernel_halt();
}

void lib_boot_failure(int type, int code) {
  k_printf("psxvarn BIOS: boot failure %c %d\n", type, code);
  kernel_halt();
}

void lib_ioabort(const char *text1, const char *text2) {
  k_printf("psxvarn BIOS: I/O abort: %s %s\n", text1 ? text1 : "", text2 ? text2 : "");
  kernel_halt();
}

/* ioabort_raw: the console's ioabort ends here, with no handler to go back to. */
void lib_ioabort_raw(int param) {
  k_printf("psxvarn BIOS: I/O abort (%d)\n", param);
  kernel_halt();
}

/* WarmBoot: the boot again from the ROM's start (this ROM has no steps a warm boot
   would skip): the kernel reinstalled, then the disc booted. */
void lib_warm_boot(void) { rom_reset(); }
