# Guest programs: MIPS R3000 code built with Debian's cross toolchain into ELF files
# and then PS-X EXE files (tools/psxexe.py). Outputs land in ${CMAKE_BINARY_DIR}/guest.
find_program(PSX_GUEST_CC mipsel-linux-gnu-gcc REQUIRED)
find_program(PSX_GUEST_LD mipsel-linux-gnu-ld REQUIRED)
find_program(PSX_GUEST_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Guest code has no C library: loops must stay loops rather than become memcpy/memset calls.
set(PSX_GUEST_CFLAGS -march=r3000 -mfp32 -msoft-float -mno-abicalls -fno-pic -G0 -nostdlib
    -ffreestanding -fno-builtin -fno-stack-protector -fno-tree-loop-distribute-patterns -O2 -Wall -Wextra)
if(PSX_WERROR)
  list(APPEND PSX_GUEST_CFLAGS -Werror)
endif()
set(PSX_GUEST_OUT "${CMAKE_BINARY_DIR}/guest")
set(PSX_GUEST_LIB "${CMAKE_SOURCE_DIR}/guest/lib")

# psx_guest_objects(<out-var> <prefix> SOURCES ... [INCLUDES ...] [DEFINES ...] [FLAGS ...])
# Objects land in ${PSX_GUEST_OUT}/obj/<prefix>/; FLAGS are extra compiler options.
function(psx_guest_objects out prefix)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;DEFINES;FLAGS" ${ARGN})
  set(incs -I${PSX_GUEST_LIB})
  foreach(i IN LISTS ARG_INCLUDES)
    list(APPEND incs -I${i})
  endforeach()
  set(defs)
  foreach(d IN LISTS ARG_DEFINES)
    list(APPEND defs -D${d})
  endforeach()
  set(objs)
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(abs "${src}" ABSOLUTE)
    get_filename_component(base "${src}" NAME)
    set(obj "${PSX_GUEST_OUT}/obj/${prefix}/${base}.o")
    add_custom_command(OUTPUT "${obj}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${PSX_GUEST_OUT}/obj/${prefix}"
      COMMAND ${PSX_GUEST_CC} ${PSX_GUEST_CFLAGS} ${ARG_FLAGS} ${incs} ${defs} -MD -MF "${obj}.d" -c "${abs}" -o "${obj}"
      DEPENDS "${abs}" DEPFILE "${obj}.d"
      COMMENT "guest cc ${prefix}/${base}" VERBATIM)
    list(APPEND objs "${obj}")
  endforeach()
  set(${out} ${objs} PARENT_SCOPE)
endfunction()

# psx_guest_exe(<name> SOURCES ... [INCLUDES ...] [DEFINES ...] [LOAD_ADDR addr] [STACK addr] [NO_CRT0])
# Builds ${PSX_GUEST_OUT}/<name>.elf and <name>.exe; target guest_<name>.
function(psx_guest_exe name)
  cmake_parse_arguments(ARG "NO_CRT0" "LOAD_ADDR;STACK" "SOURCES;INCLUDES;DEFINES" ${ARGN})
  set(srcs ${ARG_SOURCES})
  if(NOT ARG_NO_CRT0)
    list(PREPEND srcs "${PSX_GUEST_LIB}/crt0.S")
  endif()
  psx_guest_objects(objs ${name} SOURCES ${srcs} INCLUDES ${ARG_INCLUDES} DEFINES ${ARG_DEFINES})
  # The load address must be defined before the script tests for it.
  set(ldflags)
  if(ARG_LOAD_ADDR)
    list(APPEND ldflags --defsym=__load_addr=${ARG_LOAD_ADDR})
  endif()
  list(APPEND ldflags -T "${PSX_GUEST_LIB}/psx_exe.ld")
  if(NOT ARG_STACK)
    set(ARG_STACK 0x801FFF00)
  endif()
  set(elf "${PSX_GUEST_OUT}/${name}.elf")
  set(exe "${PSX_GUEST_OUT}/${name}.exe")
  add_custom_command(OUTPUT "${elf}"
    COMMAND ${PSX_GUEST_LD} ${ldflags} ${objs} -o "${elf}"
    DEPENDS ${objs} "${PSX_GUEST_LIB}/psx_exe.ld"
    COMMENT "guest ld ${name}" VERBATIM)
  add_custom_command(OUTPUT "${exe}"
    COMMAND ${Python3_EXECUTABLE} "${CMAKE_SOURCE_DIR}/tools/psxexe.py" "${elf}" "${exe}" --stack ${ARG_STACK}
    DEPENDS "${elf}" "${CMAKE_SOURCE_DIR}/tools/psxexe.py" "${CMAKE_SOURCE_DIR}/tools/guest_elf.py"
    COMMENT "psxexe ${name}" VERBATIM)
  add_custom_target(guest_${name} ALL DEPENDS "${exe}")
  set_property(GLOBAL APPEND PROPERTY PSX_GUEST_TARGETS guest_${name})
endfunction()

# psx_guest_rom(<name> SOURCES ... LINKER_SCRIPT <file> [INCLUDES ...] [DEFINES ...])
# Builds a 512 KiB BIOS ROM image ${PSX_GUEST_OUT}/<name>.bin from sources placed by the
# linker script (load addresses 0xBFC00000-0xBFC7FFFF); target guest_<name>.
function(psx_guest_rom name)
  cmake_parse_arguments(ARG "" "LINKER_SCRIPT" "SOURCES;INCLUDES;DEFINES" ${ARGN})
  psx_guest_objects(objs ${name} SOURCES ${ARG_SOURCES} INCLUDES ${ARG_INCLUDES} DEFINES ${ARG_DEFINES})
  get_filename_component(script "${ARG_LINKER_SCRIPT}" ABSOLUTE)
  set(elf "${PSX_GUEST_OUT}/${name}.elf")
  set(bin "${PSX_GUEST_OUT}/${name}.bin")
  add_custom_command(OUTPUT "${elf}"
    COMMAND ${PSX_GUEST_LD} -T "${script}" ${objs} -o "${elf}"
    DEPENDS ${objs} "${script}"
    COMMENT "guest ld ${name}" VERBATIM)
  add_custom_command(OUTPUT "${bin}"
    COMMAND ${PSX_GUEST_OBJCOPY} -O binary "${elf}" "${bin}"
    DEPENDS "${elf}"
    COMMENT "guest rom ${name}" VERBATIM)
  add_custom_target(guest_${name} ALL DEPENDS "${bin}")
  set_property(GLOBAL APPEND PROPERTY PSX_GUEST_TARGETS guest_${name})
endfunction()
