/* Layout of the sample BIOS's 512 KiB ROM (0xBFC00000):
     0x00000  reset vector, boot-time exception vector at 0x180, the ROM's boot code and
              the ROM library
     0x0A500  the shell, copied to RAM 0x30000-0x43D43 and run at 0x80030000
     0x1E4D4  the kernel, copied to RAM 0x500-0x4B9F and run there
   The kernel's variables and stacks live in RAM between its window and 0x10000 (its
   work buffers at 0xD000). Input
   sections are chosen by the object folder each part is compiled into. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(rom_reset)

SECTIONS
{
  .rom 0xBFC00000 : AT(0xBFC00000)
  {
    KEEP(*(.rom.reset))
    *bios_rom/*(.text .text.* .rodata .rodata.*)
    *bios_lib/*(.text .text.* .rodata .rodata.*)
  }
  ASSERT(SIZEOF(.rom) <= 0xA500, "ROM boot code runs into the shell window")

  .shell 0x80030000 : AT(0xBFC0A500)
  {
    KEEP(*(.shell.entry))
    *bios_shell/*(.text .text.* .rodata .rodata.*)
  }
  __shell_rom = LOADADDR(.shell);
  __shell_ram = 0x80030000;
  __shell_ram_end = 0x80043D44;
  ASSERT(SIZEOF(.shell) <= 0x13D44, "the shell does not fit its window")

  /* The kernel's start holds its event handler call, whose return point the image's
     profile names (deliver_event_ret); the C0 and B0 tables sit where the console
     keeps them. */
  .kernel 0x00000500 : AT(0xBFC1E4D4)
  {
    KEEP(*bios_kernel/*(.text.kernel_head))
    . = 0x674 - 0x500;
    KEEP(*bios_kernel/*(.rodata.kernel_c0))
    . = 0x874 - 0x500;
    KEEP(*bios_kernel/*(.rodata.kernel_b0))
    *bios_kernel/*(.text .text.* .rodata .rodata.*)
  }
  ASSERT(kernel_event_handler_return == 0x510, "the event handler call's return point moved: openbios.toml names it")
  ASSERT(kernel_c0_table == 0x674, "the C0 table is not where the console keeps it")
  ASSERT(kernel_b0_table == 0x874, "the B0 table is not where the console keeps it")
  __kernel_rom = LOADADDR(.kernel);
  __kernel_ram = 0x00000500;
  __kernel_ram_end = 0x00004BA0;
  ASSERT(SIZEOF(.kernel) <= 0x46A0, "the kernel does not fit its window")

  .kbss 0x00006000 (NOLOAD) :
  {
    __kbss_start = .;
    *bios_kernel/*(.bss .bss.* COMMON)
    *bios_lib/*(.bss .bss.* COMMON)
    . = ALIGN(4);
    __kbss_end = .;
  }
  ASSERT(__kbss_end <= 0xD000, "kernel variables run into the kernel's work buffers")

  /* Buffers nothing reads before writing: not cleared at start-up. */
  .kwork 0x0000D000 (NOLOAD) :
  {
    *bios_lib/*(.kwork)
  }
  ASSERT(ADDR(.kwork) + SIZEOF(.kwork) <= 0xE000, "the kernel's work buffers run into the boot stack")
  __boot_stack_top = 0x8000FF00;

  /* Writable variables belong to the kernel's work area only. */
  .stray (NOLOAD) :
  {
    *bios_rom/*(.data .data.* .bss .bss.* COMMON)
    *bios_shell/*(.data .data.* .bss .bss.* COMMON)
    *bios_kernel/*(.data .data.*)
    *bios_lib/*(.data .data.*)
  }
  ASSERT(SIZEOF(.stray) == 0, "ROM, shell or kernel code keeps variables outside the kernel work area")

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.pdr) *(.gnu.attributes) *(.note*) *(.mdebug*) }
}
