// The launcher's ImGui host: one ImGui context over the launcher window for the visit,
// its images and fonts (a missing image is "no image"), the style from the theme, and the frame loop: events
// (close requests, gamepad presses that arm navigation, the footer's focus shortcut),
// gamepad polling, the main frame, the scripted driver's next command, presenting. The
// text font is DejaVu Sans (the launcher's own font files win when they are shipped).
#include <GL/gl.h>
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_mods.h"
#include "launcher/online/emoji.h"
#include "launcher/online/emoji_text.h"
#include "launcher/online/np_lobby_ops.h"
#include "launcher/stores/moderation.h"
#include "launcher/model/launcher_psx_bind_model.h"
#include "launcher/model/launcher_snes_bind_model.h"
#include "launcher/ui/launcher_art.h"
#include "launcher/window/launcher_capture.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_input.h"
#include "launcher/window/launcher_window.h"
#include "runtime/support/launcher_boot_timing.h"

static bool s_pad_nav_armed;
static void (*s_frame_hook)(int, void *);
static void *s_frame_hook_user;
static std::vector<SDL_Event> s_held_releases;


const char *launcher_backend_name() { return "Dear ImGui"; }

void launcher_backend_set_frame_hook(void (*hook)(int, void *), void *user) {
  s_frame_hook = hook;
  s_frame_hook_user = user;
}

static bool file_opens(const std::string &path) {
  FILE *f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// The text font: the launcher's own beside the program when it is there, else DejaVu Sans,
// which the setup script installs and which holds every dash, ellipsis, arrow and symbol
// the screens draw (ImGui's built-in font has none of them).
static const char kSystemFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
static std::string font_file(const char *own) {
  const std::string path = asset(own);
  return file_opens(path) ? path : kSystemFont;
}

// Fonts at the interface scale, then the style from the theme.
static void apply_scale(const LauncherTheme *th, float scale) {
  const float s = scale > 0.0f ? scale : 1.0f;
  ImGuiIO &io = ImGui::GetIO();
  io.Fonts->Clear();
  // Latin with its accents for the translated texts, and the punctuation block.
  static const ImWchar kRanges[] = {0x0020, 0x017F, 0x2010, 0x2027, 0};
  // The symbols, and U+FFFD: the stand-in drawn for a character no font has.
  static const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF,
                                          0x25A0, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF,
                                          0xFFFD, 0xFFFD, 0};
  ImFontConfig cfg;
  cfg.OversampleH = cfg.OversampleV = 2;
  const std::string main_font = font_file("assets/fonts/LatoLatin-Regular.ttf");
  ImFont *font = nullptr;
  if (file_opens(main_font)) font = io.Fonts->AddFontFromFileTTF(main_font.c_str(), th->font_size * s, &cfg, kRanges);
  if (!font) {
    ImFontConfig def;
    def.SizePixels = th->font_size * s;
    io.Fonts->AddFontDefault(&def);
  } else {
    const std::string symbols = font_file("assets/fonts/NotoSansSymbols2-Regular.ttf");
    ImFontConfig merge = cfg;
    merge.MergeMode = true;
    merge.PixelSnapH = true;
    if (file_opens(symbols)) io.Fonts->AddFontFromFileTTF(symbols.c_str(), th->font_size * s, &merge, kSymbolRanges);
  }
  io.FontGlobalScale = 1.0f / s;
  // Colour emoji sprites are custom glyphs of the main font, at its pixel size.
  const int px = (int)(th->font_size * s + 0.5f);
  if (px != emoji_pixel_size()) emoji_set_pixel_size(px);
  emoji_atlas_add_glyphs(io.Fonts, font ? font : io.Fonts->Fonts.back());
  io.Fonts->Build();
  emoji_atlas_fill(io.Fonts);
  // A character without a glyph shows as the replacement character, not as "?", so that
  // it never passes for text (the scripted driver counts where it is drawn).
  ImFont *main = font ? font : io.Fonts->Fonts.back();
  if (main->FindGlyphNoFallback(0xFFFD)) {
    main->FallbackChar = 0xFFFD;
    main->BuildLookupTable();
  }
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.WindowPadding = ImVec2(th->space_lg, th->space_lg);
  style.WindowRounding = style.ChildRounding = th->radius_lg;
  style.FrameRounding = style.GrabRounding = th->radius_sm;
  style.FramePadding = style.ItemSpacing = ImVec2(th->space_md, th->space_sm);
  style.ChildBorderSize = style.FrameBorderSize = 1.0f;
  ImVec4 *c = style.Colors;
  c[ImGuiCol_WindowBg] = th->bg;
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = th->panel;
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = th->control;
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] =
      c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrabHovered] = th->control_hover;
  c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = th->border;
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = th->accent;
  c[ImGuiCol_Text] = th->text;
  c[ImGuiCol_TextDisabled] = th->text_muted;
  c[ImGuiCol_NavHighlight] = th->focus;
  ImGui::GetStyle() = style;
}

static bool is_close(const SDL_Event &e) {
  return e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
}

int launcher_backend_run(LauncherPlatform *p, LauncherModel *model, const LauncherTheme *theme) {
  const LauncherTheme *th = theme ? theme : launcher_theme_default();
  launcher_boot_timing_mark("rui:backend_run:begin");
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;  // the launcher keeps its own window file
  s_pad_nav_armed = false;
  const char *always = SDL_getenv("QLX_NAV_ALWAYS");
  if (always && always[0] == '1') io.ConfigFlags |= ImGuiConfigFlags_NavEnableSetMousePos, io.NavVisible = true;
  ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  launcher_boot_timing_mark("rui:imgui_gl_ready");
  launcher_art_load(model);
  launcher_boot_timing_mark("rui:textures_loaded");
  launcher_debug_init();
  launcher_theme_set_active(th);
  LauncherModPreparation &mod_prep = launcher_mod_preparation();
  mod_prep.reset();
  varn_moderation_load(asset("").c_str());
  const std::string flags = asset("assets/img/flags.png");
  const bool have_flags = varn_emoji_flags_load(flags.c_str()) != 0;
  std::fprintf(stderr, "launcher: colour emoji back end %s, flags %s\n", varn_emoji_backend_name(),
               have_flags ? flags.c_str() : "none");
  const char *smoke = SDL_getenv("QLX_SMOKE_FRAMES");
  const int smoke_frames = smoke ? std::atoi(smoke) : 0;
  int frames = 0;
  float last_scale = 0.0f;
  bool first = true;
  // Where the last motion event put the pointer: the backend polls the pointer only while
  // the window has the mouse focus, which a hidden or unfocused window never gets.
  bool moved = false;
  ImVec2 pointer;
  for (;;) {
    // A mod commit on its worker is waited for: the window closes when it ends.
    if (mod_prep.running && (model->action || p->quit_requested)) mod_prep.close_requested = true;
    else if (model->action || p->quit_requested) break;
    if (smoke_frames > 0 && frames >= smoke_frames) {
      p->quit_requested = 1;
      break;
    }
    if (s_frame_hook) s_frame_hook(frames, s_frame_hook_user);
    frames++;
    launcher_frame_set_focus_shortcut(false);
    // ImGui reads keys as held or not once a frame: a key released in the frame it was
    // pressed in (a script's key, a fast tap) is released on the next frame instead.
    std::vector<SDL_Event> events = std::move(s_held_releases);
    s_held_releases.clear();
    std::vector<SDL_Keycode> pressed;
    SDL_Event got_event;
    if (events.empty() ? SDL_WaitEventTimeout(&got_event, 16) : SDL_PollEvent(&got_event)) {
      events.push_back(got_event);
      while (SDL_PollEvent(&got_event)) events.push_back(got_event);
    }
    for (SDL_Event &e : events) {
      if (e.type == SDL_KEYDOWN) pressed.push_back(e.key.keysym.sym);
      if (e.type == SDL_KEYUP && std::find(pressed.begin(), pressed.end(), e.key.keysym.sym) != pressed.end()) {
        s_held_releases.push_back(e);
        continue;
      }
      if (p->window_scale != 1.0f) {
        if (e.type == SDL_MOUSEMOTION) e.motion.x = (int)(e.motion.x / p->window_scale), e.motion.y = (int)(e.motion.y / p->window_scale);
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)
          e.button.x = (int)(e.button.x / p->window_scale), e.button.y = (int)(e.button.y / p->window_scale);
      }
      if (is_close(e)) p->quit_requested = 1;
      if (launcher_capture_running(model)) {  // the capture takes the event; ImGui never sees it
        int count = 0;
        const LauncherGamepadInfo *pads = launcher_pads(&count);
        launcher_capture_route(model, e, pads, count);
        continue;
      }
      if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN) s_pad_nav_armed = true;
      if ((e.type == SDL_CONTROLLERBUTTONDOWN &&
           (e.cbutton.button == SDL_CONTROLLER_BUTTON_B || e.cbutton.button == SDL_CONTROLLER_BUTTON_START)) ||
          (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_BACKSPACE))
        launcher_frame_set_focus_shortcut(true);
      if (e.type == SDL_MOUSEMOTION) {
        moved = true;
        pointer = ImVec2((float)e.motion.x, (float)e.motion.y);
      }
      ImGui_ImplSDL2_ProcessEvent(&e);
    }
    launcher_platform_refresh_metrics(p);
    int pad_count = 0;
    const LauncherGamepadInfo *pads = launcher_input_poll_frame(model->gyro_offered != 0, &pad_count);
    launcher_binds_sync_psx_pad_sources(model, pads, pad_count);
    launcher_binds_hydrate_snes_pad_names(model, pads, pad_count);
    launcher_capture_poll(model);
    ImGui_ImplOpenGL3_NewFrame();  // creates the backend's objects on the first frame
    if (p->ui_scale != last_scale || emoji_atlas_dirty()) {
      apply_scale(th, p->ui_scale);
      last_scale = p->ui_scale;
      if (first) launcher_boot_timing_mark("rui:fonts_built");
    }
    if (s_pad_nav_armed && !launcher_capture_running(model))
      io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else
      io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplSDL2_NewFrame();
    if (p->window_scale != 1.0f && p->logical_width > 0 && p->logical_height > 0) {
      io.DisplaySize = ImVec2((float)p->logical_width, (float)p->logical_height);
      io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
    }
    if (moved && SDL_GetMouseFocus() != p->window) io.MousePos = pointer;
    ImGui::NewFrame();
    draw_ui(model, th, (float)p->logical_width);
    ImGui::Render();
    glViewport(0, 0, p->pixel_width, p->pixel_height);
    glClearColor(th->bg.x, th->bg.y, th->bg.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    launcher_debug_step(p, model);
    launcher_platform_present(p);
    if (first) launcher_boot_timing_mark("rui:first_swap");
    first = false;
  }
  if (p->quit_requested && !model->action) model->action = model->in_game ? 1 : 2;
  np_forget_passwords(model);
  if (model->action == 1 || model->action == 3) {
    int pad_count = 0;
    const LauncherGamepadInfo *pads = launcher_pads(&pad_count);
    launcher_binds_prepare_psx_launch(model, pads, pad_count);
  }
  launcher_boot_timing_mark("rui:action_requested");
  launcher_input_shutdown();
  launcher_boot_timing_mark("rui:input_closed");
  launcher_art_free();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  launcher_boot_timing_mark("rui:backend_closed");
  return model->action;
}
