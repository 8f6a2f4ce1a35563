/* The disc boot, as the console's BIOS does it after the shell: the drive started
   through its commands, SYSTEM.CNF read and parsed (BOOT, TCB, EVENT, STACK), the
   kernel's tables sized, the boot executable's PS-X EXE header checked, its image read
   into RAM by CD-ROM reads and DMA, and Exec. ROM code: everything lives on the stack. */
#include "disc_boot.h"

#include "cdfs.h"
#include "kernel_layout.h"
#include "psx_bios.h"

extern void kernel_set_conf(uint32_t events, uint32_t threads) __attribute__((long_call));

#define RAM_BYTES 0x200000u
#define PROGRAM_LOW 0x10000u /* programs load above the kernel's area */
#define BOOT_NAME_MAX 63
#define CNF_MAX_BYTES CD_SECTOR_BYTES

/* What SYSTEM.CNF says; the console's defaults where it says nothing. */
struct boot_config {
  char boot[BOOT_NAME_MAX + 1]; /* the path after "cdrom:", without its leading separators */
  uint32_t tcb, event, stack;
};

static uint32_t read_le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

static char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

static int is_blank(char c) { return c == ' ' || c == '\t'; }

static int is_line_end(char c) { return c == 0 || c == '\r' || c == '\n'; }

/* The key of the line at `p` equals `key` (letter case ignored); *value is set past
   the '=' and the blanks after it. */
static int key_is(const char *p, const char *key, const char **value) {
  while (*key)
    if (upper(*p++) != *key++) return 0;
  while (is_blank(*p)) p++;
  if (*p++ != '=') return 0;
  while (is_blank(*p)) p++;
  *value = p;
  return 1;
}

/* Hexadecimal, as the console reads TCB, EVENT and STACK. */
static uint32_t hex_value(const char *p) {
  uint32_t v = 0;
  for (;; p++) {
    char c = upper(*p);
    if (c >= '0' && c <= '9') v = v << 4 | (uint32_t)(c - '0');
    else if (c >= 'A' && c <= 'F') v = v << 4 | (uint32_t)(c - 'A' + 10);
    else return v;
  }
}

/* "cdrom:\NAME;1" (the device name in any case, any separators after it): the path. */
static int boot_path(const char *p, char *out) {
  const char *device = "CDROM:";
  while (*device)
    if (upper(*p++) != *device++) return 0;
  while (*p == '\\' || *p == '/') p++;
  int n = 0;
  while (!is_line_end(p[n]) && !is_blank(p[n]) && n < BOOT_NAME_MAX) {
    out[n] = p[n];
    n++;
  }
  out[n] = 0;
  return n > 0;
}

static void parse_config(const char *text, struct boot_config *cnf) {
  cnf->boot[0] = 0;
  cnf->tcb = 4;
  cnf->event = 16;
  cnf->stack = 0x801FFF00;
  for (const char *line = text; *line;) {
    while (is_blank(*line)) line++;
    const char *value;
    if (key_is(line, "BOOT", &value)) boot_path(value, cnf->boot);
    else if (key_is(line, "TCB", &value)) cnf->tcb = hex_value(value);
    else if (key_is(line, "EVENT", &value)) cnf->event = hex_value(value);
    else if (key_is(line, "STACK", &value)) cnf->stack = hex_value(value);
    while (!is_line_end(*line)) line++;
    while (*line == '\r' || *line == '\n') line++;
  }
}

/* A physical RAM range above the kernel's area and inside 2 MiB. */
static int in_program_ram(uint32_t address, uint32_t size) {
  uint32_t phys = address & 0x1FFFFFFF;
  return phys >= PROGRAM_LOW && phys <= RAM_BYTES && size <= RAM_BYTES - phys;
}

const char *disc_check_exe(const uint8_t *header, uint32_t file_size, struct exec_info *info) {
  static const char magic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
  for (int i = 0; i < 8; i++)
    if (header[i] != magic[i]) return "no PS-X EXE header";
  uint32_t *w = (uint32_t *)info;
  for (int i = 0; i < 10; i++) w[i] = read_le32(header + 0x10 + 4 * i);
  if (info->t_size == 0 || (info->t_size & (CD_SECTOR_BYTES - 1)) || (info->t_addr & 3))
    return "the text is not a whole number of sectors";
  if (file_size < EXE_HEADER_BYTES || info->t_size > file_size - EXE_HEADER_BYTES)
    return "the file is shorter than its header says";
  if (!in_program_ram(info->t_addr, info->t_size)) return "text outside program RAM";
  if (info->pc0 - info->t_addr >= info->t_size || (info->pc0 & 3)) return "entry outside the text";
  if (info->b_size && !in_program_ram(info->b_addr, info->b_size)) return "BSS outside program RAM";
  return 0;
}

static const char *boot_from_disc(uint32_t *sector) {
  char licence[5];
  int drive = cd_init(licence);
  if (drive == CD_NO_DISC) return "no disc in the drive";
  if (drive != CD_DISC_READY) return "the CD-ROM drive does not answer";
  bios_printf("psxvarn BIOS: CD-ROM ready, disc licensed for %s\n", licence);

  struct cdfs_file file;
  if (!cdfs_find("SYSTEM.CNF;1", &file, sector)) return "no SYSTEM.CNF on the disc";
  if (file.size >= CNF_MAX_BYTES) return "SYSTEM.CNF is too long";
  if (!cdfs_read(&file, sector)) return "SYSTEM.CNF cannot be read";
  char *text = (char *)sector;
  text[file.size] = 0;
  struct boot_config cnf;
  parse_config(text, &cnf);
  if (!cnf.boot[0]) return "SYSTEM.CNF names no cdrom: BOOT file";
  bios_printf("psxvarn BIOS: SYSTEM.CNF: BOOT=cdrom:\\%s TCB=%X EVENT=%X STACK=%08X\n", cnf.boot, cnf.tcb, cnf.event,
              cnf.stack);
  kernel_set_conf(cnf.event, cnf.tcb);

  if (!cdfs_find(cnf.boot, &file, sector)) return "the BOOT file is not on the disc";
  if (!cd_read_sectors(file.lba, 1, sector)) return "the BOOT file cannot be read";
  struct exec_info info;
  const char *problem = disc_check_exe((const uint8_t *)sector, file.size, &info);
  if (problem) return problem;
  bios_printf("psxvarn BIOS: loading %s (%u bytes) to 0x%08X\n", cnf.boot, info.t_size, info.t_addr);
  if (!cd_read_sectors(file.lba + 1, info.t_size / CD_SECTOR_BYTES, (void *)info.t_addr))
    return "the BOOT file cannot be read";
  info.s_addr = cnf.stack;
  info.s_size = 0;
  bios_printf("psxvarn BIOS: starting the program at 0x%08X\n", info.pc0);
  bios_exec(&info, 1, 0);
  return "the program returned";
}

void disc_boot(void) {
  uint32_t sector[CD_SECTOR_BYTES / 4];
  const char *problem = boot_from_disc(sector);
  bios_printf("psxvarn BIOS: cannot boot the disc: %s\n", problem);
}
