# Dear ImGui from Debian's libimgui-dev: the package's libimgui.a with the SDL2 and
# OpenGL3 backends compiled from the sources it installs among its examples (never copied
# into the tree). One target for every ImGui user (the launcher's window and the in-game
# menu's renderer).
find_library(IMGUI_LIBRARY NAMES libimgui.a imgui REQUIRED)
# Its font rasteriser and rectangle packer live in Debian's stb library.
find_library(IMGUI_STB_LIBRARY NAMES libstb.a stb REQUIRED)
find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
find_path(IMGUI_BACKEND_DIR imgui_impl_sdl.cpp PATHS /usr/share/doc/libimgui-dev/examples/backends REQUIRED)
add_library(psx_dep_imgui STATIC "${IMGUI_BACKEND_DIR}/imgui_impl_sdl.cpp" "${IMGUI_BACKEND_DIR}/imgui_impl_opengl3.cpp")
target_include_directories(psx_dep_imgui SYSTEM PUBLIC "${IMGUI_INCLUDE_DIR}" "${IMGUI_INCLUDE_DIR}/backends")
target_link_libraries(psx_dep_imgui PUBLIC "${IMGUI_LIBRARY}" "${IMGUI_STB_LIBRARY}" SDL2::SDL2 OpenGL::GL ${CMAKE_DL_LIBS})
# Not our code: its warnings are not ours to fix, and its GL loader fills its entry points
# through a union's array one entry past the array's declared length (still inside the
# union), which the undefined-behaviour checks stop.
target_compile_options(psx_dep_imgui PRIVATE -w -fno-sanitize=undefined)
