# One static library per subsystem folder. Sources are collected from the folder
# (and the subfolders named with SUBDIRS) so adding a module never edits shared lists.
# DEPS names the lower subsystem libraries a library may call; the layer check
# (scripts/check-layers, run by CTest) holds every library to its DEPS and the DEPS to
# one acyclic order, from the manifest written here.
set(PSX_RUNTIME_LIBS "" CACHE INTERNAL "")
set(PSX_LAYER_MANIFEST "${CMAKE_BINARY_DIR}/psx_layers.txt")
file(WRITE "${PSX_LAYER_MANIFEST}" "")

function(psx_subsystem name)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;EXCLUDE;LIBS;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  foreach(d IN LISTS ARG_SUBDIRS)
    file(GLOB more CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c")
    list(APPEND srcs ${more})
  endforeach()
  foreach(x IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${x}$")
  endforeach()
  if(NOT srcs)
    set(srcs "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${srcs})
  # The reach check (ProgramReach) reads from the libraries' debug information which calls
  # the compiler inlined or resolved within a section (a tail jump, -g1 leaves it out): a
  # build type that keeps none gives them theirs, which changes no code.
  target_compile_options(${name} PRIVATE "$<$<CONFIG:Release,MinSizeRel>:-g>")
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/runtime/include")
  target_link_libraries(${name} PUBLIC Threads::Threads fmt::fmt ${ARG_DEPS} ${ARG_LIBS})
  set(PSX_RUNTIME_LIBS ${PSX_RUNTIME_LIBS} ${name} CACHE INTERNAL "")
  file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  list(JOIN ARG_DEPS " " deps)
  file(APPEND "${PSX_LAYER_MANIFEST}" "${name} ${folder} ${CMAKE_CURRENT_BINARY_DIR}/lib${name}.a : ${deps}\n")
endfunction()

# Test programs: one per folder of tests/, every .cpp in it, registered with CTest.
function(psx_test_program name)
  cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(REMOVE_ITEM srcs "${CMAKE_SOURCE_DIR}/tests/frontend/program_tree.cpp")  # psx_testsupport's
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE psx_runtime psx_testsupport GTest::gtest GTest::gtest_main ${ARG_LIBS})
  # Tests never play through the host's sound card: SDL's dummy audio driver unless a
  # test asks for another (the disk driver, to read what the device played).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT
                       "PSX_FIXTURES_DIR=${PSX_FIXTURES_DIR};PSX_BUILD_DIR=${CMAKE_BINARY_DIR};SDL_AUDIODRIVER=dummy"
                       ${ARG_PROPERTIES})
  # Nor do they open a message box, which would wait for a click: every test program sets
  # PSX_NO_DIALOGS for itself and the programs it starts, however it is run. None leaves a
  # process running: what its tests started is ended, and the run fails. And each works in
  # a temporary folder of its own.
  target_sources(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/no_dialogs.cpp"
                 "${CMAKE_SOURCE_DIR}/tests/support/child_guard.cpp"
                 "${CMAKE_SOURCE_DIR}/tests/support/work_folder.cpp")
endfunction()

# Named tests of this folder's test program that run with no other test beside them
# (after psx_test_program): tests pressing real keys on the shared virtual X server, where
# a window another test opens meanwhile can take the keyboard focus, and tests whose result
# needs idle time on the machine.
function(psx_tests_run_alone)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/run_alone_tests.cmake")
  file(WRITE "${file}" "set_tests_properties(${ARGN} PROPERTIES RUN_SERIAL TRUE)\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# Named tests of this folder's test program that load the OpenGL driver (a window's
# renderer) in a program that otherwise does not (after psx_test_program): they carry the
# gl_driver label, which the sanitizer stage runs without the leak check, as it runs whole
# programs labelled so (the driver is unloaded with allocations whose stacks it cannot
# name then).
function(psx_tests_load_gl_driver)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/gl_driver_tests.cmake")
  file(WRITE "${file}" "set_tests_properties(${ARGN} PROPERTIES LABELS gl_driver)\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# Named tests of this folder's test program that take minutes and build with six jobs
# (after psx_test_program; CMAKE_BUILD_PARALLEL_LEVEL in their environment gives them
# more): a plain CTest run still runs them, first (their cost), with a longer time limit
# and six of its parallel slots (so nothing load-sensitive runs beside them), and the
# "long" label lets a stage run them on their own (ctest -L long, -LE long).
function(psx_tests_long)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/long_tests.cmake")
  file(WRITE "${file}" "set_tests_properties(${ARGN} PROPERTIES LABELS long TIMEOUT 1800 PROCESSORS 6 COST 100000)\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# Benchmarks: one program per file of bench/ folders; not run by CTest.
function(psx_benchmark name src)
  if(NOT PSX_BUILD_BENCHMARKS)
    return()
  endif()
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE psx_runtime psx_testsupport benchmark::benchmark ${ARGN})
endfunction()
