/* The ROM's boot: memory control set-up, the kernel and shell copied from ROM to RAM,
   the kernel started, the shell run, then the program in the ROM's program slot loaded
   and handed control through Exec (the disc boot takes its place once the drive is
   served). */
#include "kernel_layout.h"
#include "psx_bios.h"
#include "psx_hw.h"

/* Placed by the linker script: the kernel and shell windows in ROM and RAM and the
   program slot. */
extern const uint32_t __kernel_rom[], __shell_rom[];
extern uint32_t __kernel_ram[], __kernel_ram_end[], __shell_ram[], __shell_ram_end[];
extern const uint8_t __program_slot[], __program_slot_end[];

/* Outside the ROM's 256 MiB region: reached through a register. */
extern void kernel_init(void) __attribute__((long_call));
extern int shell_main(void) __attribute__((long_call));

#define RAM_BYTES 0x200000u
#define PROGRAM_LOW 0x10000u  /* programs load above the kernel's area */
#define EXE_HEADER_BYTES 0x800u

static void copy_window(uint32_t *dst, uint32_t *end, const uint32_t *src) {
  while (dst < end) *dst++ = *src++;
}

static void set_sr(uint32_t value) { __asm__ volatile("mtc0 %0, $12" : : "r"(value)); }

/* The hardware's usual bus timings. */
static void init_memory_control(void) {
  MEMCTRL_EXP1_BASE = 0x1F000000;
  MEMCTRL_EXP2_BASE = 0x1F802000;
  MEMCTRL_EXP1_DELAY = 0x0013243F;
  MEMCTRL_EXP3_DELAY = 0x00003022;
  MEMCTRL_BIOS_DELAY = 0x0013243F;
  MEMCTRL_SPU_DELAY = 0x200931E1;
  MEMCTRL_CDROM_DELAY = 0x00020843;
  MEMCTRL_EXP2_DELAY = 0x00070777;
  MEMCTRL_COMMON_DELAY = 0x00031125;
  RAM_SIZE_REG = 0x00000B88;
}

static uint32_t read_le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

/* A physical RAM range above the kernel's area and inside 2 MiB. */
static int in_program_ram(uint32_t address, uint32_t size) {
  uint32_t phys = address & 0x1FFFFFFF;
  return phys >= PROGRAM_LOW && phys <= RAM_BYTES && size <= RAM_BYTES - phys;
}

/* Checks the PS-X EXE in the program slot; 0 with the reason when it cannot run. */
static const char *check_program(const uint8_t *exe, struct exec_info *info) {
  static const char magic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
  uint32_t slot = (uint32_t)(__program_slot_end - __program_slot);
  for (int i = 0; i < 8; i++)
    if (exe[i] != magic[i]) return "no PS-X EXE header";
  uint32_t *w = (uint32_t *)info;
  for (int i = 0; i < 10; i++) w[i] = read_le32(exe + 0x10 + 4 * i);
  if (info->t_size > slot - EXE_HEADER_BYTES || (info->t_size & 3) || (info->t_addr & 3))
    return "text size does not fit the slot";
  if (!in_program_ram(info->t_addr, info->t_size)) return "text outside program RAM";
  if (info->pc0 - info->t_addr >= info->t_size || (info->pc0 & 3)) return "entry outside the text";
  if (info->b_size && !in_program_ram(info->b_addr, info->b_size)) return "BSS outside program RAM";
  return 0;
}

static void boot_program(void) {
  struct exec_info info;
  const char *problem = check_program(__program_slot, &info);
  if (problem) {
    bios_printf("psxvarn BIOS: cannot boot the program in ROM: %s\n", problem);
    return;
  }
  const uint32_t *src = (const uint32_t *)(__program_slot + EXE_HEADER_BYTES);
  uint32_t *dst = (uint32_t *)info.t_addr;
  copy_window(dst, dst + info.t_size / 4, src);
  bios_printf("psxvarn BIOS: starting the program at 0x%08X\n", info.pc0);
  bios_exec(&info, 1, 0);
  bios_puts("psxvarn BIOS: the program returned");
}

__attribute__((noreturn)) void rom_boot(void) {
  init_memory_control();
  copy_window(__kernel_ram, __kernel_ram_end, __kernel_rom);
  copy_window(__shell_ram, __shell_ram_end, __shell_rom);
  kernel_init();
  set_sr(SR_IM2);  /* exceptions now go to the kernel's vector in RAM */
  bios_exit_critical_section();
  bios_puts("psxvarn sample BIOS");
  shell_main();
  boot_program();
  for (;;) __asm__ volatile("break 0x3FF");  /* nothing left to run */
}
