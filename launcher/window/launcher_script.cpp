// The scripted UI driver: "QLX_SCRIPT" holds commands separated by ";" (at most 64, the
// text at most 2,047 characters), run one per frame after the frame is drawn and before
// it is presented; synthesised input goes through SDL's event queue like a user's.
// "press:LABEL" clicks the button drawn with that label this frame (see launcher_button).
// While a script runs every frame is searched for the replacement glyph the font draws
// for a character it lacks; such a frame is reported ("[dbg] missing glyphs"), and each
// shot says how many the pictured frame held.
#include <GL/gl.h>
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_controller_sources.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/window/launcher_window.h"
#include "runtime/support/png.h"
#include "runtime/support/copy_text.h"

static char s_script[2048];
static const char *s_commands[64];
static int s_count, s_next, s_wait;
static bool s_active;
static char s_text[256];
// The buttons drawn this frame, by visible label, and the frames a "press:" has waited
// for its button to show (a view's buttons appear a frame or two after it is chosen).
struct NotedItem {
  std::string label;
  float x, y;
};
static std::vector<NotedItem> s_items;
static int s_press_waited;
static int s_missing_glyphs, s_missing_view = -1;
static constexpr int kPressWaitFrames = 120;
static constexpr size_t kMaxNotedItems = 512;

// Keeps a view item's place while a script runs (the views' item-note hook).
static void note_item(const char *label) {
  if (!s_active || !label || s_items.size() >= kMaxNotedItems || !ImGui::IsItemVisible()) return;
  // An item without a visible label ("##id") is noted by its id.
  const char *hash = label[0] == '#' && label[1] == '#' ? nullptr : std::strstr(label, "##");
  const size_t n = hash ? (size_t)(hash - label) : std::strlen(label);
  if (n == 0) return;
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  s_items.push_back({std::string(label, n), (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f});
}

// Glyph quads of U+FFFD (the font's stand-in for a missing character) in the frame drawn.
static int missing_glyphs() {
  if (!ImGui::GetCurrentContext()) return 0;
  ImFont *font = ImGui::GetFont();
  const ImFontGlyph *g = font ? font->FindGlyphNoFallback(0xFFFD) : nullptr;
  const ImDrawData *d = ImGui::GetDrawData();
  if (!g || !d) return 0;
  int quads = 0;
  for (int l = 0; l < d->CmdListsCount; l++) {
    const ImVector<ImDrawVert> &v = d->CmdLists[l]->VtxBuffer;
    for (int i = 0; i < v.Size; i++)
      quads += v[i].uv.x >= g->U0 && v[i].uv.x <= g->U1 && v[i].uv.y >= g->V0 && v[i].uv.y <= g->V1;
  }
  return quads / 4;
}

// The last item drawn with the label: the one on top (a modal's over the window's).
static const NotedItem *noted(const char *label) {
  for (auto it = s_items.rbegin(); it != s_items.rend(); ++it)
    if (it->label == label) return &*it;
  return nullptr;
}

void launcher_debug_init() {
  s_count = s_next = s_wait = s_press_waited = s_missing_glyphs = 0;
  s_missing_view = -1;
  s_active = false;
  s_items.clear();
  launcher_set_item_note_hook(note_item);
  const char *env = SDL_getenv("QLX_SCRIPT");
  if (!env || !*env) return;
  psx_copy_text(s_script, sizeof s_script, env);
  char *save = nullptr;
  for (char *piece = strtok_r(s_script, ";", &save); piece && s_count < 64; piece = strtok_r(nullptr, ";", &save)) {
    while (*piece == ' ') piece++;
    if (*piece) s_commands[s_count++] = piece;
  }
  s_active = s_count >= 1;
  if (s_active) std::fprintf(stderr, "[dbg] script: %d commands\n", s_count);
}

bool launcher_debug_active() { return s_active; }

static uint32_t window_id(const LauncherPlatform *p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

static void click(LauncherPlatform *p, float x, float y) {
  if (p && p->window) SDL_WarpMouseInWindow(p->window, (int)x, (int)y);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_id(p);
  e.motion.x = (int)x;
  e.motion.y = (int)y;
  SDL_PushEvent(&e);
  for (int pressed = 1; pressed >= 0; pressed--) {
    SDL_Event b{};
    b.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    b.button.windowID = window_id(p);
    b.button.button = SDL_BUTTON_LEFT;
    b.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    b.button.clicks = 1;
    b.button.x = (int)x;
    b.button.y = (int)y;
    SDL_PushEvent(&b);
  }
}

static void key(LauncherPlatform *p, const char *name) {
  const SDL_Keycode code = !std::strcmp(name, "escape") ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
  if (code == SDLK_UNKNOWN) {
    std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
    return;
  }
  for (int pressed = 1; pressed >= 0; pressed--) {
    SDL_Event e{};
    e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_id(p);
    e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = code;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(code);
    SDL_PushEvent(&e);
  }
}

static void view(LauncherModel *m, const char *name) {
  static const struct {
    const char *name;
    int view;
  } kViews[] = {{"dashboard", 0},    {"settings", 1}, {"controller", 2}, {"netplay", 3},
                {"mods", 4},         {"assist_tools", 5}, {"credits", 6},  {"lobby", 7},      {"netplay_mode", 8}};
  for (const auto &v : kViews)
    if (!std::strcmp(name, v.name)) {
      if (v.view == 3) m->netplay_view_notified = 0;
      launcher_model_set_view(m, v.view);
      std::fprintf(stderr, "[dbg] view -> %s\n", launcher_view_name(m->view));
    }
}

// One step with or without a model: true once the script is finished.
static bool step(LauncherPlatform *p, LauncherModel *m, bool have_model) {
  if (!s_active || (m && m->action)) return false;
  if (s_wait > 0) {
    s_wait--;
    return false;
  }
  if (s_next >= s_count) return true;
  const char *c = s_commands[s_next];
  auto starts = [&](const char *prefix) { return !std::strncmp(c, prefix, std::strlen(prefix)); };
  if (!have_model && !(starts("size:") || starts("click:") || starts("press:") || starts("key:") || starts("text:") ||
                       starts("wait:") || starts("shot:") || !std::strcmp(c, "quit")))
    return false;
  if (starts("press:")) {
    const NotedItem *item = noted(c + 6);
    if (!item && ++s_press_waited < kPressWaitFrames) return false;
    s_press_waited = 0;
    s_next++;
    if (item)
      click(p, item->x, item->y);
    else
      std::fprintf(stderr, "[dbg] press: no button \"%s\" in %d frames\n", c + 6, kPressWaitFrames);
    return false;
  }
  s_next++;
  if (!std::strcmp(c, "quit")) return true;
  if (starts("view:")) {
    view(m, c + 5);
  } else if (starts("player:")) {
    m->config_player = std::clamp(std::atoi(c + 7), 0, 7);
  } else if (starts("capbtn:")) {
    launcher_model_begin_capture(m, std::atoi(c + 7));
  } else if (starts("caphk:")) {
    launcher_model_begin_hk_capture(m, std::atoi(c + 6));
  } else if (starts("cappad:")) {
    launcher_model_begin_pad_capture(m, std::atoi(c + 7));
  } else if (starts("size:")) {
    int w = 0, h = 0;
    if (std::sscanf(c + 5, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p && p->window) {
      SDL_SetWindowSize(p->window, w, h);
      launcher_platform_refresh_metrics(p);
    }
  } else if (starts("click:")) {
    float x = 0, y = 0;
    if (std::sscanf(c + 6, "%f,%f", &x, &y) == 2) click(p, x, y);
  } else if (starts("key:")) {
    key(p, c + 4);
  } else if (starts("text:")) {
    psx_copy_text(s_text, sizeof s_text, c + 5);
    // An event carries at most 31 bytes: a longer text goes in pieces, never splitting a
    // character.
    for (size_t at = 0, n = std::strlen(s_text); at < n;) {
      size_t take = std::min(n - at, sizeof(SDL_TextInputEvent::text) - 1);
      while (take > 1 && at + take < n && ((unsigned char)s_text[at + take] & 0xC0) == 0x80) take--;
      SDL_Event e{};
      e.type = SDL_TEXTINPUT;
      e.text.windowID = window_id(p);
      std::memcpy(e.text.text, s_text + at, take);
      SDL_PushEvent(&e);
      at += take;
    }
  } else if (starts("wait:")) {
    s_wait = std::max(0, std::atoi(c + 5));
  } else if (starts("shot:")) {
    if (p && launcher_capture_png(c + 5, p->pixel_width, p->pixel_height))
      std::fprintf(stderr, "[dbg] shot %s holds %d missing glyphs\n", c + 5, s_missing_glyphs);
  } else {
    std::fprintf(stderr, "[dbg] unknown command: %s\n", c);
  }
  return false;
}

bool launcher_debug_step(LauncherPlatform *p, LauncherModel *m) {
  if (s_active) {
    s_missing_glyphs = missing_glyphs();
    const int view = m ? m->view : -1;
    if (s_missing_glyphs && s_missing_view != view)
      std::fprintf(stderr, "[dbg] missing glyphs: %d drawn in view %d\n", s_missing_glyphs, view);
    s_missing_view = s_missing_glyphs ? view : -1;
  }
  const bool done = step(p, m, m != nullptr);
  if (done && m) m->action = 2;
  s_items.clear();
  return done;
}

bool launcher_debug_step_pending(LauncherPlatform *p) {
  const bool done = step(p, nullptr, false);
  s_items.clear();
  return done;
}

int launcher_capture_png(const char *path, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  std::vector<uint8_t> rgba((size_t)width * height * 4), rgb((size_t)width * height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // GL rows start at the bottom.
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      for (int k = 0; k < 3; k++)
        rgb[((size_t)y * width + x) * 3 + k] = rgba[((size_t)(height - 1 - y) * width + x) * 4 + k];
  std::string err;
  if (!png_save_rgb(path, rgb.data(), (uint32_t)width, (uint32_t)height, &err)) {
    std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
    return 0;
  }
  std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  return 1;
}
