# Generated units: the project's code generator (tools/varngen.py) run at build time.
# Sources land in ${CMAKE_BINARY_DIR}/generated/<target>/ and are never committed.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(PSX_VARNGEN "${CMAKE_SOURCE_DIR}/tools/varngen.py")
# A program rebuilt from the user's own disc: the SDK's "generate" has already written the
# game's (and the BIOS's) units into this folder, and the units that name a PREGENERATED
# stem are compiled from there instead of being generated from the build's own images.
set(PSX_GENERATED_DIR "" CACHE PATH "Folder of units generated from the user's disc (empty: generate at build time)")
file(GLOB PSX_VARNGEN_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tools/varngen/*.py")

# How every generated unit is compiled (docs/ARCHITECTURE.md, "Compiling generated units").
# A generated function is one body of many labelled blocks; GCC's RTL global common
# subexpression pass is quadratic there (two thirds of a large unit's compile time)
# and finds next to nothing the tree passes have not already found.
# Variable tracking (the debug locations of values across a body of thousands of
# blocks) takes a third of the compile time; the line tables stay. A build with debug
# information and optimisation gives the units only those (-g1: functions and lines,
# what profiles and backtraces read): the rest cost a tenth of their compile time.
# In an optimised build the units take -O1 with -fexpensive-optimizations: -O2's further
# passes (inlining of small functions, PRE, VRP, scheduling, on bodies of hundreds of
# blocks) cost a third of the compile time and more than half of it on the largest
# functions, while the host code they give runs as many instructions (the codegen loop
# benchmark and a headless run of the sample game under callgrind, within 0.2 %); plain
# -O1 runs about 9 % more. A Debug build keeps its own level.
# Generated code throws nothing and holds no object with a destructor, so it needs no
# exception regions (-fno-exceptions; the unwind tables stay for backtraces), and the
# points-to analysis finds nothing there the type-based rules have not (the code is the
# same instruction for instruction without it): together 4 % of the compile.
# The pass switches are GCC's own (clang, which the fuzz build uses, refuses or warns on
# them); clang takes the rest.
set(PSX_GENERATED_FLAGS -fno-var-tracking -fno-exceptions "$<$<CXX_COMPILER_ID:GNU>:-fno-gcse;-fno-tree-pta>"
    "$<$<NOT:$<CONFIG:Debug>>:-O1;$<$<CXX_COMPILER_ID:GNU>:-fexpensive-optimizations>>"
    "$<$<CONFIG:RelWithDebInfo>:-g1>")

# psx_generate_unit(<target>
#   GAME EXE <exe> [CONFIG <game.toml>] [OVERLAYS <file>[@<hex load>] ...] [TEXT_SIZE <hex>]
#   | BIOS ROM <rom> [PROFILE <bios.toml>] [PREFIX <symbol prefix>] [IMAGE_ID <id>] [BUNDLED]
#   [STEM <stem>] [SEEDS <file>] [NAMESPACE <ns>] [DISCOVERY whole-image|reachable]
#   [SHARDS <n>] [TIMED_FORMS hot|all] [PREGENERATED <stem>] [DEPENDS <files or targets> ...])
#
# Defines the OBJECT library <target> compiled from the generated unit: <stem>_dispatch.cpp
# and <stem>_funcs_<k>.cpp for k < SHARDS (default 1), with <stem>_decls.h beside them.
# Link <target> into a program to link the unit (its static constructor publishes the
# tables). The stem defaults to <target>. With PSX_GENERATED_DIR set, a unit that names a
# PREGENERATED stem is <stem>_dispatch.cpp and every <stem>_funcs_<k>.cpp found there.
function(psx_generate_unit target)
  cmake_parse_arguments(ARG "GAME;BIOS;BUNDLED"
    "EXE;ROM;CONFIG;PROFILE;PREFIX;IMAGE_ID;STEM;SEEDS;NAMESPACE;DISCOVERY;SHARDS;TEXT_SIZE;TIMED_FORMS;PREGENERATED"
    "OVERLAYS;DEPENDS" ${ARGN})
  if(PSX_GENERATED_DIR AND ARG_PREGENERATED)
    set(dispatch "${PSX_GENERATED_DIR}/${ARG_PREGENERATED}_dispatch.cpp")
    if(NOT EXISTS "${dispatch}")
      message(FATAL_ERROR "psx_generate_unit(${target}): ${dispatch} is missing (run the SDK's generate first)")
    endif()
    file(GLOB shards CONFIGURE_DEPENDS "${PSX_GENERATED_DIR}/${ARG_PREGENERATED}_funcs_*.cpp")
    set(out "${PSX_GENERATED_DIR}")
    set(sources "${dispatch}" ${shards})
    add_library(${target} OBJECT ${sources})
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/runtime/include" "${out}")
    target_include_directories(${target} INTERFACE "${out}")
    target_compile_options(${target} PRIVATE ${PSX_GENERATED_FLAGS})
    return()
  endif()
  if(ARG_GAME EQUAL ARG_BIOS)
    message(FATAL_ERROR "psx_generate_unit(${target}): give exactly one of GAME or BIOS")
  endif()
  if(NOT ARG_STEM)
    set(ARG_STEM ${target})
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  set(out "${CMAKE_BINARY_DIR}/generated/${target}")
  set(inputs ${PSX_VARNGEN_SOURCES} "${PSX_VARNGEN}")
  if(ARG_GAME)
    set(args game --exe "${ARG_EXE}")
    list(APPEND inputs "${ARG_EXE}")
    foreach(ov IN LISTS ARG_OVERLAYS)
      list(APPEND args --overlay "${ov}")
      string(REGEX REPLACE "@[0-9A-Fa-fxX]+$" "" ov_file "${ov}")
      list(APPEND inputs "${ov_file}")
    endforeach()
  else()
    set(args bios --rom "${ARG_ROM}")
    list(APPEND inputs "${ARG_ROM}")
    if(ARG_BUNDLED)
      list(APPEND args --bundled)
    endif()
  endif()
  list(APPEND args --out-dir "${out}" --stem ${ARG_STEM} --shards ${ARG_SHARDS})
  foreach(opt SEEDS CONFIG PROFILE)
    if(ARG_${opt})
      string(TOLOWER ${opt} flag)
      list(APPEND args --${flag} "${ARG_${opt}}")
      list(APPEND inputs "${ARG_${opt}}")
    endif()
  endforeach()
  foreach(opt NAMESPACE DISCOVERY PREFIX IMAGE_ID TEXT_SIZE TIMED_FORMS)
    if(ARG_${opt})
      string(TOLOWER ${opt} flag)
      string(REPLACE "_" "-" flag ${flag})
      list(APPEND args --${flag} ${ARG_${opt}})
    endif()
  endforeach()
  set(sources "${out}/${ARG_STEM}_dispatch.cpp")
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(k RANGE ${last})
    list(APPEND sources "${out}/${ARG_STEM}_funcs_${k}.cpp")
  endforeach()
  add_custom_command(OUTPUT ${sources} "${out}/${ARG_STEM}_decls.h"
    COMMAND ${Python3_EXECUTABLE} "${PSX_VARNGEN}" ${args}
    DEPENDS ${inputs} ${ARG_DEPENDS}
    COMMENT "varngen ${target}" VERBATIM)
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/runtime/include" "${out}")
  target_include_directories(${target} INTERFACE "${out}")
  target_compile_options(${target} PRIVATE ${PSX_GENERATED_FLAGS})
endfunction()
