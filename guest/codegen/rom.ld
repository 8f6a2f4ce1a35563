/* Layout of the test ROM: reset code at 0xBFC00000, the shell's bytes at ROM offset
   0xA500 (run at 0x80030000) and the kernel's at 0x1E4D4 (run at 0x500), padded to
   512 KiB. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)
SECTIONS
{
  .rom 0xBFC00000 : { KEEP(*(.rom)) }
  .shell 0x80030000 : AT(0xBFC0A500) { KEEP(*(.shell)) }
  __shell_rom = LOADADDR(.shell);
  __shell_size = SIZEOF(.shell);
  .kernel 0x00000500 : AT(0xBFC1E4D4) { KEEP(*(.kernel)) }
  __kernel_rom = LOADADDR(.kernel);
  __kernel_size = SIZEOF(.kernel);
  .end 0xBFC7FFFC : AT(0xBFC7FFFC) { LONG(0) }
  /DISCARD/ : { *(.text) *(.data) *(.bss) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.comment) *(.note*) }
}
