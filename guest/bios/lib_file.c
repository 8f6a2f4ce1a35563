/* The ROM library's files and devices: "tty:" (descriptors 0 and 1, the debug TTY) and
   "cdrom:" files read through the ISO9660 lookups and the drive; "bu00:"/"bu10:" (the
   memory cards) are named but not served, so opening them fails with "no such device".
   Also loading programs from the disc, the CD calls, the kernel's configuration and the
   stops for unrecoverable errors. */
#include "cdfs.h"
#include "disc_boot.h"
#include "kernel.h"

/* Error numbers (GetLastError, GetLastFileError) */
#define ERR_NONE 0
#define ERR_NO_FILE 2
#define ERR_BAD_DESCRIPTOR 9
#define ERR_NO_DEVICE 19
#define ERR_INVALID 22
#define ERR_TOO_MANY 24

#define TTY_FILES 2
#define FILES 8
#define DEV_TTY 1
#define DEV_CDROM 2
/* FileGetDeviceFlag: a character device, a block device */
#define FLAG_CHARACTER 0x01u
#define FLAG_BLOCK 0x04u

struct file {
  uint32_t device;  /* 0 while free */
  uint32_t lba, size, pos;
  int error;
};

static struct file s_files[FILES];
static int s_last_error;
static uint32_t s_conf_stack;  /* 0 until SetConf: the console's default */
#define DEFAULT_STACK 0x801FFF00u
static uint32_t s_card_find_mode;
/* One sector, for reads that start or end inside one (outside the zeroed variables). */
static uint32_t s_sector[CD_SECTOR_BYTES / 4] __attribute__((section(".kwork")));

static int fail(int error) {
  s_last_error = error;
  return -1;
}

/* The device of "name:path" (letter case ignored) and *path past the colon; 0 for a
   device that is not ours, -1 for the memory cards. */
static int device_of(const char *name, const char **path) {
  static const struct {
    const char *prefix;
    int device;
  } devices[] = {{"cdrom:", DEV_CDROM}, {"tty:", DEV_TTY}, {"bu00:", -1}, {"bu10:", -1}};
  for (uint32_t d = 0; d < sizeof devices / sizeof devices[0]; d++) {
    const char *p = devices[d].prefix, *n = name;
    while (*p && k_tolower(*n) == *p) p++, n++;
    if (!*p) {
      *path = n;
      return devices[d].device;
    }
  }
  return 0;
}

static struct file *file_of(int fd) {
  if (fd < 0 || fd >= FILES) return 0;
  if (fd < TTY_FILES) {
    s_files[fd].device = DEV_TTY;  /* always open */
    return &s_files[fd];
  }
  return s_files[fd].device ? &s_files[fd] : 0;
}

int lib_file_open(const char *name, uint32_t mode) {
  const char *path;
  int device = device_of(name, &path);
  if (device <= 0) return fail(ERR_NO_DEVICE);
  if (device == DEV_TTY) return 1;
  if (mode & FILE_WRITE) return fail(ERR_INVALID);  /* the disc is read only */
  int fd = TTY_FILES;
  while (fd < FILES && s_files[fd].device) fd++;
  if (fd == FILES) return fail(ERR_TOO_MANY);
  struct cdfs_file found;
  if (!cdfs_find(path, &found, s_sector)) return fail(ERR_NO_FILE);
  s_files[fd] = (struct file){DEV_CDROM, found.lba, found.size, 0, ERR_NONE};
  s_last_error = ERR_NONE;
  return fd;
}

int lib_file_seek(int fd, int32_t offset, int whence) {
  struct file *f = file_of(fd);
  if (!f || f->device != DEV_CDROM) return fail(ERR_BAD_DESCRIPTOR);
  int64_t to = (whence == SEEK_FROM_HERE ? (int64_t)f->pos : 0) + offset;
  if ((whence != SEEK_FROM_START && whence != SEEK_FROM_HERE) || to < 0 || to > f->size)
    return f->error = ERR_INVALID, fail(ERR_INVALID);
  f->pos = (uint32_t)to;
  return (int)f->pos;
}

int lib_file_read(int fd, void *dst, uint32_t n) {
  struct file *f = file_of(fd);
  if (!f) return fail(ERR_BAD_DESCRIPTOR);
  if (f->device == DEV_TTY) return 0;  /* no keyboard on the debug TTY */
  if (n > f->size - f->pos) n = f->size - f->pos;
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
  if (!f || f->device != DEV_TTY) return fail(ERR_BAD_DESCRIPTOR);
  const char *s = src;
  for (uint32_t i = 0; i < n; i++) k_putchar(s[i]);
  return (int)n;
}

int lib_file_close(int fd) {
  struct file *f = file_of(fd);
  if (!f) return fail(ERR_BAD_DESCRIPTOR);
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

void lib_print_devices(void) { k_printf("psxvarn BIOS devices: tty cdrom\n"); }

int lib_test_device(const char *name) {
  const char *path;
  return device_of(name, &path) > 0;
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
  if (device_of(name, &path) != DEV_CDROM) path = name;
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

void lib_unresolved_exception(void) {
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
