/* The ROM's boot: memory control set-up, the kernel and shell copied from ROM to RAM,
   the kernel started, the shell run, then the disc in the drive booted. */
#include "disc_boot.h"
#include "kernel_layout.h"
#include "psx_bios.h"
#include "psx_hw.h"

/* Placed by the linker script: the kernel and shell windows in ROM and RAM. */
extern const uint32_t __kernel_rom[], __shell_rom[];
extern uint32_t __kernel_ram[], __kernel_ram_end[], __shell_ram[], __shell_ram_end[];

/* Outside the ROM's 256 MiB region: reached through a register. */
extern void kernel_init(void) __attribute__((long_call));
extern int shell_main(void) __attribute__((long_call));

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

__attribute__((noreturn)) void rom_boot(void) {
  init_memory_control();
  copy_window(__kernel_ram, __kernel_ram_end, __kernel_rom);
  copy_window(__shell_ram, __shell_ram_end, __shell_rom);
  kernel_init();
  set_sr(SR_CU2 | SR_IM2);  /* exceptions now go to the kernel's vector in RAM; the GTE is usable */
  bios_exit_critical_section();
  bios_puts("psxvarn sample BIOS");
  shell_main();
  disc_boot();
  /* Like the console without a bootable disc: the machine keeps running, showing nothing. */
  for (;;) {
  }
}
