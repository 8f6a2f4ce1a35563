# One static library per subsystem folder. Sources are collected from the folder
# (and the subfolders named with SUBDIRS) so adding a module never edits shared lists.
# Subsystems call each other in both directions (the bus calls devices, devices raise
# interrupts in the core), so programs link them all as one group through psx_runtime.
set(PSX_RUNTIME_LIBS "" CACHE INTERNAL "")

function(psx_subsystem name)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;EXCLUDE;LIBS" ${ARGN})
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
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/runtime/include")
  target_link_libraries(${name} PUBLIC Threads::Threads fmt::fmt ${ARG_LIBS})
  set(PSX_RUNTIME_LIBS ${PSX_RUNTIME_LIBS} ${name} CACHE INTERNAL "")
endfunction()

# Test programs: one per folder of tests/, every .cpp in it, registered with CTest.
function(psx_test_program name)
  cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE psx_runtime psx_testsupport GTest::gtest GTest::gtest_main ${ARG_LIBS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "PSX_FIXTURES_DIR=${PSX_FIXTURES_DIR};PSX_BUILD_DIR=${CMAKE_BINARY_DIR}" ${ARG_PROPERTIES})
endfunction()

# Benchmarks: one program per file of bench/ folders; not run by CTest.
function(psx_benchmark name src)
  if(NOT PSX_BUILD_BENCHMARKS)
    return()
  endif()
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE psx_runtime psx_testsupport benchmark::benchmark ${ARGN})
endfunction()
