// The launcher window: SDL with a GL 3.3 core context (hidden when a script runs with
// "QLX_TEST_HIDDEN"), ImGui over it, and the frame loop that polls input, draws the main
// frame, runs the script's next command and presents, until the model holds an action.
#include "launcher/ui/launcher_window.h"

#include <GL/gl.h>
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_frame.h"
#include "runtime/frontend/relaunch.h"
#include "runtime/platform/sdl/sdl_gl.h"
#include "runtime/platform/sdl/sdl_window.h"
#include "runtime/support/boot_timing.h"

static bool s_quit_sdl = true;

void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

static bool env_on(const char *name) {
  const char *v = std::getenv(name);
  return v && *v && *v != '0';
}

bool launcher_platform_open(LauncherPlatform *p, const char *title, int w, int h) {
  *p = LauncherPlatform{};
  const char *script = std::getenv("QLX_SCRIPT");
  p->hidden = script && *script && env_on("QLX_TEST_HIDDEN");
  p->window = p->hidden ? plat_sdl_gl_create_hidden_window(title, w, h) : plat_sdl_gl_create_window(title, w, h);
  if (!p->window) {
    std::fprintf(stderr, "[launcher] window failed: %s\n", plat_sdl_get_error());
    return false;
  }
  p->gl = plat_sdl_gl_create_context(p->window);
  if (!p->gl || !plat_sdl_gl_make_current(p->window, p->gl)) {
    std::fprintf(stderr, "[launcher] OpenGL context failed: %s\n", plat_sdl_get_error());
    if (p->gl) plat_sdl_gl_destroy_context(p->gl);
    plat_sdl_destroy_window(p->window);
    *p = LauncherPlatform{};
    return false;
  }
  plat_sdl_gl_set_swap_interval(1);
  launcher_boot_timing_mark("rui:window_open");
  return true;
}

void launcher_platform_set_icon(LauncherPlatform *p, const char *path) {
  if (p->window && path && *path) psx_apply_window_icon_file(p->window, path);
}

bool launcher_platform_window_size(const LauncherPlatform *p, int *w, int *h) {
  return p->window && plat_sdl_get_window_size(p->window, w, h);
}

void launcher_platform_close(LauncherPlatform *p) {
  if (p->gl) plat_sdl_gl_destroy_context(p->gl);
  if (p->window) plat_sdl_destroy_window(p->window);
  *p = LauncherPlatform{};
  if (s_quit_sdl) plat_sdl_quit();
}

int launcher_backend_run(LauncherPlatform *p, LauncherModel *model) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // the launcher keeps its own window file
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  launcher_debug_init();
  bool first = true;
  // Where the last motion event put the pointer: the backend polls the pointer only while
  // the window has the mouse focus, which a hidden or unfocused window never gets.
  bool moved = false;
  ImVec2 pointer;
  while (!model->action) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      ImGui_ImplSDL2_ProcessEvent(&e);
      launcher_frame_event(model, &e);
      if (e.type == SDL_MOUSEMOTION) {
        moved = true;
        pointer = ImVec2((float)e.motion.x, (float)e.motion.y);
      }
    }
    if (model->action) break;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    if (moved && SDL_GetMouseFocus() != p->window) ImGui::GetIO().MousePos = pointer;
    ImGui::NewFrame();
    launcher_frame_draw(model);
    ImGui::Render();
    int w = 0, h = 0;
    plat_sdl_get_window_size_in_pixels(p->window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.08f, 0.08f, 0.10f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (launcher_debug_step(p, model) && !model->action) model->action = 2;
    plat_sdl_gl_swap_window(p->window);
    if (first) launcher_boot_timing_mark("rui:first_frame");
    first = false;
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  return model->action;
}
