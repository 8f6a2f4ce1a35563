"""varngen: the project's code generator.

Translates MIPS code into generated C++ units in the form the runtime links: a game
executable (PS-X EXE) with its overlay images into a game unit (functions, dispatch
index, records, code ranges, overlay variant tables, static constructor), and a 512 KiB
BIOS ROM image into a BIOS unit (functions, continuation entries, sorted dispatch table,
kernel body and patch-range tables, image descriptor, backend record, static
constructor). The command line is in cli.py; CMake runs it through psx_generate_unit
(cmake/PsxCodegen.cmake).

Inputs besides the images:
- seed list: one hexadecimal guest address per line (a name may follow), "restore ADDR"
  for the JR of a routine that returns by reloading a saved register context; '#'
  starts a comment;
- game.toml: [game] (exe, text_size, disc identity) and [varniler] (seeds, out_dir,
  out_stem, strict, discovery, [[varniler.patch]], mod_function_entry_funcs,
  mod_instruction_sites, hot_funcs, hot_blocks) and [data_shards] funcs;
- BIOS profile: [program] and [varniler] with address_model copies, bios_vectors,
  bios_aliases, runtime_exports, install_slots and kernel_patch_ranges.
"""
