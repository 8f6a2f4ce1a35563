# Dear ImGui from Debian's libimgui-dev: the package's static library, and its SDL2 and
# OpenGL3 backends compiled here from the sources it installs among its examples (they
# are not part of libimgui.a and are never copied into the tree).
# The package's pkg-config file brings the stb libraries its font code links.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
find_path(IMGUI_BACKEND_SOURCE_DIR imgui_impl_opengl3.cpp
          PATHS /usr/share/doc/libimgui-dev/examples/backends NO_DEFAULT_PATH REQUIRED)
add_library(psx_dep_imgui INTERFACE)
target_include_directories(psx_dep_imgui SYSTEM INTERFACE ${IMGUI_INCLUDE_DIR} ${IMGUI_INCLUDE_DIR}/backends)
target_link_libraries(psx_dep_imgui INTERFACE PkgConfig::IMGUI)

add_library(psx_imgui_backends STATIC ${IMGUI_BACKEND_SOURCE_DIR}/imgui_impl_sdl.cpp
                                      ${IMGUI_BACKEND_SOURCE_DIR}/imgui_impl_opengl3.cpp)
target_link_libraries(psx_imgui_backends PUBLIC psx_dep_imgui SDL2::SDL2 OpenGL::GL ${CMAKE_DL_LIBS})
# Outside sources: their warnings are not ours to fix. The OpenGL3 backend's bundled
# loader fills its entry-point union through an array one entry shorter than its name
# list (inside the union's storage, but an out-of-bounds index for UBSan, which would end
# the program): the address checks stay, the undefined-behaviour checks are off here.
target_compile_options(psx_imgui_backends PRIVATE -w)
if(PSX_SANITIZE OR PSX_FUZZ)
  target_compile_options(psx_imgui_backends PRIVATE -fno-sanitize=undefined)
endif()
