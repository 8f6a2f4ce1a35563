// The "varn-ui" in-game menu provider: its table, the standard menu it builds at attach,
// the callbacks that map each item to the menu host's settings and commands, the
// translation of key, gamepad and mouse events into menu inputs, and the drawing with
// ImGui on a private context; with mods running, a Mods section of their enabled
// features' switches and options, posted to the host. Owns the menu, the mods' items, the
// working copy of the video settings, the
// pause it holds, the restart class of the last change, the gamepad buttons held, the
// pointer and the ImGui context, all under one mutex (host callbacks must not call back
// into the provider).
#include "launcher/ui_psx_menu.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/runtime_ui/runtime_ui.h"
#include "runtime/runtime_ui/imgui/runtime_ui_imgui.h"
#include "runtime/frontend/launcher_records.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_input.h"
#include "runtime/platform/sdl/plat_sdl_window.h"

namespace rui_psx {
namespace {

VarnRuntimeUi *g_ui = nullptr;
const PsxMenuHost *g_host = nullptr;
PsxHostVideoSettings g_video{};
bool g_pause_in_menu = true;
int32_t g_disc = 1;
char g_subtitle[96] = "";
char g_status[160] = "";
bool g_paused = false;
int32_t g_restart = 0;
uint32_t g_pad_held = 0;
ImGuiContext *g_ctx = nullptr;
bool g_gl_ready = false;
uint64_t g_last_ns = 0;
// The pointer, as the menu's events left it: where it is in the window, the buttons held
// and those pressed since the last frame (a click inside one frame still counts), the
// wheel steps since then, and whether it speaks for the menu: only once it moved or
// clicked while the menu is open, so that a pointer resting on a row does not take the
// selection back from the keys.
SDL_Window *g_window = nullptr;
struct Pointer {
  float x = 0, y = 0;
  uint32_t held = 0, pressed = 0;
  float wheel = 0;
  bool live = false;
} g_pointer;

// Without the host's game information: the two filters every renderer has.
const char *const kLegacyFilters[] = {"Nearest", "Bilinear"};
const int32_t kLegacyFilterValues[] = {0, 1};

// The extra items: the first two always, the preset's when the game has graphics
// presets, the disc's two with two or more discs. The menu copies the items it is given.
enum { kExtraTextureFilter, kExtraRenderThread, kExtraQuality, kExtraDisc, kExtraInsert, kExtraCount };
VarnRuntimeUiItem g_extra[kExtraCount] = {
    {"graphics.texture_filter", "Graphics", "Texture filtering", "Nearest, bilinear, or xBR sampling of game textures.",
     VARN_RUI_KIND_CHOICE, 0, 1, 1, kLegacyFilters, 2, kLegacyFilterValues},
    {"graphics.render_thread", "Graphics", "Render thread", "Use a second CPU thread; restarts when this menu closes.",
     VARN_RUI_KIND_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"graphics.quality_redetect", "Graphics", "Re-detect graphics preset",
     "Apply the preset found for this machine at start-up.", VARN_RUI_KIND_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.", VARN_RUI_KIND_RANGE, 1, 1,
     1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.",
     VARN_RUI_KIND_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};
const char *const kPresetNames[] = {"Low", "Medium", "High", "Ultra"};

// The mods' page: a folder under "Mods" for each enabled feature that has options, with
// the feature's switch (for the next start) and its options (the host says which the
// running mod takes at once). Built at attach; the items point into these records.
struct ModItem {
  std::string id, section, label, help, package, feature, option;  // no option: the switch
  uint32_t kind = VARN_RUI_KIND_TOGGLE;
  int32_t min = 0, max = 1, step = 1, value = 0;
  std::vector<std::string> values, labels;  // a choice's value texts and labels
  std::vector<const char *> label_ptrs;
};
std::vector<ModItem> g_mods;
std::vector<VarnRuntimeUiItem> g_items;  // the extra items, then the mods'

int32_t clamp32(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

void take_mod_option(const VarnLauncherCModProvider *mp, const VarnLauncherCModFeature &f,
                     const VarnLauncherCModOption &o, ModItem &m) {
  m.option = o.id;
  m.label = o.label[0] ? o.label : o.id;
  m.help = o.description;
  if (o.type == 1) {
    m.kind = VARN_RUI_KIND_CHOICE;
    for (int32_t c = 0; c < o.choice_count; c++) {
      VarnLauncherCModChoice choice{};
      if (!mp->feature_choice_get || !mp->feature_choice_get(mp->user, f.package_id, f.id, o.id, c, &choice)) break;
      if (std::strcmp(choice.value, o.value) == 0) m.value = (int32_t)m.values.size();
      m.values.push_back(choice.value);
      m.labels.push_back(choice.label[0] ? choice.label : choice.value);
    }
    m.max = m.values.empty() ? 0 : (int32_t)m.values.size() - 1;
  } else if (o.type == 2) {
    m.kind = VARN_RUI_KIND_RANGE;
    m.min = clamp32(o.min);
    m.max = clamp32(o.max);
    m.step = o.step > 0 ? clamp32(o.step) : 1;
    m.value = clamp32(std::strtoll(o.value, nullptr, 10));
  } else {
    m.value = std::strcmp(o.value, "true") == 0;
  }
}

void take_mods(const PsxMenuHost *host) {
  g_mods.clear();
  if (!host->launcher_game_info || !host->mod_set) return;
  VarnLauncherCGameInfo info{};
  host->launcher_game_info(&info);
  const VarnLauncherCModProvider *mp = info.mod_provider;
  if (!mp || !mp->feature_count || !mp->feature_get || !mp->feature_option_get) return;
  for (int32_t i = 0, n = mp->feature_count(mp->user); i < n; i++) {
    VarnLauncherCModFeature f{};
    if (!mp->feature_get(mp->user, i, &f) || !f.enabled || f.hidden || f.option_count == 0) continue;
    ModItem sw;
    sw.package = f.package_id;
    sw.feature = f.id;
    sw.section = std::string("Mods/") + (f.name[0] ? f.name : f.id);
    sw.label = "Enabled";
    sw.help = "Switch this mod feature on or off at the next start.";
    sw.value = 1;
    g_mods.push_back(sw);
    for (int32_t k = 0; k < (int32_t)f.option_count; k++) {
      VarnLauncherCModOption o{};
      if (!mp->feature_option_get(mp->user, f.package_id, f.id, k, &o)) break;
      ModItem m = sw;
      take_mod_option(mp, f, o, m);
      g_mods.push_back(std::move(m));
    }
  }
  for (size_t i = 0; i < g_mods.size(); i++) {
    ModItem &m = g_mods[i];
    m.id = "mods." + std::to_string(i);
    for (const std::string &l : m.labels) m.label_ptrs.push_back(l.c_str());
  }
}

// The mod record behind a "mods." item, or null.
ModItem *mod_of(const VarnRuntimeUiItem *item) {
  if (!item || !item->id || std::strncmp(item->id, "mods.", 5) != 0) return nullptr;
  const size_t i = std::strtoul(item->id + 5, nullptr, 10);
  return i < g_mods.size() ? &g_mods[i] : nullptr;
}

// The texture-filter choices the host's game information offers, else the legacy two.
void take_texture_filters(const PsxMenuHost *host) {
  VarnRuntimeUiItem &item = g_extra[kExtraTextureFilter];
  item.choices = kLegacyFilters;
  item.choice_values = kLegacyFilterValues;
  item.choice_count = 2;
  item.max = 1;
  if (!host->launcher_game_info) return;
  VarnLauncherCGameInfo info{};
  host->launcher_game_info(&info);
  if (!info.texture_filter_labels || !info.texture_filter_values || info.texture_filter_count < 1) return;
  item.choices = info.texture_filter_labels;
  item.choice_values = info.texture_filter_values;
  item.choice_count = (size_t)info.texture_filter_count;
  item.max = *std::max_element(info.texture_filter_values, info.texture_filter_values + info.texture_filter_count);
}

bool is(const VarnRuntimeUiItem *item, const char *id) { return item && item->id && std::strcmp(item->id, id) == 0; }

int disc_count() { return g_host && g_host->disc_count ? g_host->disc_count() : 0; }

void say(const char *text) {
  std::snprintf(g_status, sizeof g_status, "%s", text);
  varn_runtime_ui_set_status(g_ui, g_status);
}

// The host's quality slots, when the game has graphics presets and the host can take a
// launcher record back.
bool quality_offered(const PsxMenuHost *host) {
  if (!host || !host->launcher_game_info || !host->launcher_settings_get || !host->launcher_settings_apply)
    return false;
  VarnLauncherCGameInfo info{};
  host->launcher_game_info(&info);
  return (info.quality_mask & 0xF) && info.quality_apply && info.quality_redetect;
}

// The preset the host detected, applied as the launcher applies a pick: its rows into the
// launcher's record, the record back to the host.
void quality_redetect() {
  VarnLauncherCGameInfo info{};
  if (quality_offered(g_host)) g_host->launcher_game_info(&info);
  const int tier = info.quality_redetect ? info.quality_redetect() : 0;
  if (tier < 1 || tier > 4 || !(info.quality_mask >> (tier - 1) & 1)) {
    say("No preset was detected for this machine");
    return;
  }
  VarnLauncherCSettings record{};
  g_host->launcher_settings_get(&record);
  info.quality_apply(tier, &record);
  record.quality_preset = record.quality_last_tier = tier;
  const uint32_t restart = g_host->launcher_settings_apply(&record);
  g_video = menu_host_video_from_launcher(g_video, record);  // what the rows show meanwhile
  g_restart = (int32_t)(restart & 7);
  char text[64];
  std::snprintf(text, sizeof text, g_restart ? "%s preset; restarts when the menu closes" : "%s preset applied",
                kPresetNames[tier - 1]);
  say(text);
}

void cb_visibility(void *, int open) {
  if (!g_host) return;
  if (open) {
    g_pointer.live = false;
    g_pointer.pressed = 0;
    varn_runtime_ui_enter_section(g_ui, 0);
    varn_runtime_ui_leave_section(g_ui);
    if (g_host->video_get) g_host->video_get(&g_video);
    g_restart = 0;
    if (g_host->disc_mounted) {
      const int mounted = g_host->disc_mounted();
      g_disc = mounted > 1 ? mounted : 1;
      if (disc_count() >= 2)
        std::snprintf(g_subtitle, sizeof g_subtitle, "Mounted: Disc %d", mounted);
      else
        g_subtitle[0] = 0;
    } else {
      g_disc = 1;
    }
    g_paused = false;
    if (g_pause_in_menu && g_host->set_paused) {
      g_paused = g_host->set_paused(1) != 0;
      if (!g_paused) say("Online: the game keeps running");
    }
    return;
  }
  if (g_paused && g_host->set_paused) g_host->set_paused(0);
  g_paused = false;
  if (g_restart) {
    g_restart = 0;
    if (g_host->request_exit) g_host->request_exit(2);
  }
}

int cb_get(void *, const VarnRuntimeUiItem *item, int *out) {
  if (!item) return 0;
  if (is(item, "display.fullscreen")) *out = g_video.fullscreen;
  else if (is(item, "graphics.linear_filter")) *out = g_video.antialiasing;
  else if (is(item, "graphics.fmv_filter")) *out = g_video.fmv_filter;
  else if (is(item, "graphics.texture_filter")) *out = g_video.texture_filter;
  else if (is(item, "graphics.render_thread")) *out = g_video.render_thread;
  else if (is(item, "system.pause_in_menu")) *out = g_pause_in_menu ? 1 : 0;
  else if (is(item, "media.disc")) *out = g_disc;
  else if (const ModItem *m = mod_of(item)) *out = m->value;
  else return 0;
  return 1;
}

int cb_set(void *, const VarnRuntimeUiItem *item, int value) {
  if (!item) return 0;
  bool video = true;
  if (is(item, "display.fullscreen")) g_video.fullscreen = value;
  else if (is(item, "graphics.fmv_filter")) g_video.fmv_filter = value;
  else if (is(item, "graphics.texture_filter")) g_video.texture_filter = value;
  else if (is(item, "graphics.linear_filter")) g_video.antialiasing = value != 0;
  else if (is(item, "graphics.render_thread")) g_video.render_thread = value != 0;
  else video = false;
  if (video) {
    if (g_host && g_host->video_apply) {
      const int32_t r = (int32_t)g_host->video_apply(&g_video);
      if (r < 0) {
        say("Applies after the match");
      } else {
        g_restart = r & 7;
        if (g_restart) say("Applies with a quick restart when you close the menu");
      }
    }
    return 1;
  }
  if (is(item, "system.pause_in_menu")) {
    g_pause_in_menu = value != 0;
    if (g_host && g_host->set_paused) {
      if (g_pause_in_menu && varn_runtime_ui_is_open(g_ui) && !g_paused) {
        g_paused = g_host->set_paused(1) != 0;
      } else if ((!g_pause_in_menu || !varn_runtime_ui_is_open(g_ui)) && g_paused) {
        g_host->set_paused(0);
        g_paused = false;
      }
    }
    return 1;
  }
  if (is(item, "media.disc")) {
    if (value < 1 || !g_host || !g_host->disc_count || value > g_host->disc_count()) return 0;
    g_disc = value;
    return 1;
  }
  if (ModItem *m = mod_of(item)) {
    if (!g_host || !g_host->mod_set) return 0;
    std::string text = m->kind == VARN_RUI_KIND_CHOICE  ? (value >= 0 && value < (int)m->values.size() ? m->values[(size_t)value] : "")
                       : m->kind == VARN_RUI_KIND_RANGE ? std::to_string(value)
                                                        : (value ? "true" : "false");
    if (text.empty()) return 0;
    m->value = value;
    const int live = g_host->mod_set(m->package.c_str(), m->feature.c_str(), m->option.empty() ? nullptr : m->option.c_str(),
                                     text.c_str());
    say(live ? "Applies now where the mod can, else at the next start" : "Applies at the next start");
    return 1;
  }
  return 0;
}

int cb_action(void *, const VarnRuntimeUiItem *item) {
  if (!g_host) return 0;
  if (is(item, "system.resume")) {
    varn_runtime_ui_close(g_ui);
  } else if (is(item, "system.return_to_launcher")) {
    varn_runtime_ui_close(g_ui);
    if (g_host->request_exit) g_host->request_exit(1);
  } else if (is(item, "system.quit")) {
    varn_runtime_ui_close(g_ui);
    if (g_host->request_exit) g_host->request_exit(0);
  } else if (is(item, "graphics.quality_redetect")) {
    quality_redetect();
  } else if (is(item, "media.insert")) {
    const int r = g_host->disc_insert ? g_host->disc_insert(g_disc) : -1;
    if (r == 0)
      varn_runtime_ui_close(g_ui);
    else
      say(r == 3 ? "Disc changes are unavailable in this game mode." : "That disc could not be inserted.");
  }
  return 0;  // the menu never shows "Done"
}

int cb_enabled(void *, const VarnRuntimeUiItem *item) {
  if (!item || !item->id || std::strncmp(item->id, "media.", 6) != 0) return 1;
  if (!g_host || disc_count() < 2) return 0;
  return g_host->netplay_active && g_host->netplay_active() ? 0 : 1;
}

void toggle() {
  if (varn_runtime_ui_is_open(g_ui))
    varn_runtime_ui_close(g_ui);
  else
    varn_runtime_ui_open(g_ui);
}

int p_attach(void *, SDL_Window *window, void *, const PsxMenuHost *host) {
  std::lock_guard<std::mutex> hold(lock());
  if (!host || host->version != 1) return 0;
  varn_runtime_ui_destroy(g_ui);  // before the records its items point into change
  g_ui = nullptr;
  g_host = nullptr;
  const int n = host->disc_count ? host->disc_count() : 0;
  take_mods(host);
  // Chosen by default, the menu is there for what a game needs in game: its discs or the
  // options of the mods it runs.
  if (host->builtin_provider && n < 2 && g_mods.empty()) return 0;
  g_host = host;
  g_window = window;
  g_pointer = Pointer{};
  g_extra[kExtraDisc].max = n >= 2 ? n : 1;
  take_texture_filters(host);
  VarnRuntimeUiItem extra[kExtraCount];
  size_t count = 0;
  extra[count++] = g_extra[kExtraTextureFilter];
  extra[count++] = g_extra[kExtraRenderThread];
  if (quality_offered(host)) extra[count++] = g_extra[kExtraQuality];
  if (n >= 2) {
    extra[count++] = g_extra[kExtraDisc];
    extra[count++] = g_extra[kExtraInsert];
  }
  VarnRuntimeUiStandardDesc d{};
  d.base.title = "Game menu";
  d.base.subtitle = g_subtitle;
  d.base.get_value = cb_get;
  d.base.set_value = cb_set;
  d.base.action = cb_action;
  d.base.enabled = cb_enabled;
  d.base.open_changed = cb_visibility;
  d.base.theme = "psx";
  d.base.confirm_hint = "Enter / Cross";
  d.base.back_hint = "Esc / Circle";
  d.std_flags = VARN_RUI_STD_FULLSCREEN | VARN_RUI_STD_LINEAR_FILTER | VARN_RUI_STD_RESUME | VARN_RUI_STD_FMV_FILTER |
                VARN_RUI_STD_RETURN_TO_LAUNCHER | VARN_RUI_STD_QUIT | VARN_RUI_STD_PAUSE_IN_MENU;
  g_items.assign(extra, extra + count);
  for (const ModItem &m : g_mods)
    g_items.push_back({m.id.c_str(), m.section.c_str(), m.label.c_str(), m.help.c_str(), m.kind, m.min, m.max, m.step,
                       m.label_ptrs.empty() ? nullptr : m.label_ptrs.data(), m.label_ptrs.size(), nullptr});
  d.extra_items = g_items.data();
  d.extra_count = g_items.size();
  g_ui = varn_runtime_ui_create_standard(&d);
  if (!g_ui) {
    g_host = nullptr;
    return 0;
  }
  return 1;
}

int p_event(void *, const PlatEvent *event) { return sdl_event(event); }

int p_is_open(void *) {
  std::lock_guard<std::mutex> hold(lock());
  return varn_runtime_ui_is_open(g_ui);
}

void p_set_open(void *, int open) {
  std::lock_guard<std::mutex> hold(lock());
  if (open)
    varn_runtime_ui_open(g_ui);
  else
    varn_runtime_ui_close(g_ui);
}

void p_draw(void *, int width, int height) { draw(width, height); }

void p_detach(void *) {
  release_gl();
  std::lock_guard<std::mutex> hold(lock());
  varn_runtime_ui_close(g_ui);  // may release the pause or ask for the restart
  varn_runtime_ui_destroy(g_ui);
  g_ui = nullptr;
  g_host = nullptr;
  g_window = nullptr;
  g_items.clear();
  g_mods.clear();
}

const PsxMenuProvider g_provider = {1, "varn-ui", nullptr, p_attach, p_event, p_is_open, p_set_open, p_draw, p_detach};

constexpr int kScF10 = 67, kScKeypadEnter = 88;
constexpr int32_t kModCtrl = 0x0040 | 0x0080;

}  // namespace

std::mutex &lock() {
  static std::mutex mu;
  return mu;
}

VarnRuntimeUi *model() { return g_ui; }

void input(int code) {
  if (!g_ui) return;
  if (code == 0)
    toggle();
  else
    varn_runtime_ui_handle_input(g_ui, code, 1, 0);
}

int sdl_event(const PlatEvent *e) {
  std::lock_guard<std::mutex> hold(lock());
  if (!g_ui || !e) return 0;
  const bool open = varn_runtime_ui_is_open(g_ui) != 0;
  switch (e->kind) {
    case PLAT_EVENT_PAD_BUTTON_DOWN:
    case PLAT_EVENT_PAD_BUTTON_UP: {
      const uint32_t bit = 1u << ((unsigned)e->button % 32);
      const uint32_t chord = 1u << kPlatPadBack | 1u << kPlatPadLeftStick;
      const bool before = (g_pad_held & chord) == chord;
      if (e->kind == PLAT_EVENT_PAD_BUTTON_UP) {
        g_pad_held &= ~bit;
        return open;
      }
      g_pad_held |= bit;
      if (!before && (g_pad_held & chord) == chord) {
        input(0);
        return 1;
      }
      if (!open) return 0;
      int code = -1;
      switch (e->button) {
        case kPlatPadSouth: code = VARN_RUI_INPUT_CONFIRM; break;
        case kPlatPadEast: code = VARN_RUI_INPUT_BACK; break;
        case kPlatPadDpadUp: code = VARN_RUI_INPUT_UP; break;
        case kPlatPadDpadDown: code = VARN_RUI_INPUT_DOWN; break;
        case kPlatPadDpadLeft: code = VARN_RUI_INPUT_LEFT; break;
        case kPlatPadDpadRight: code = VARN_RUI_INPUT_RIGHT; break;
        default: break;
      }
      if (code >= 0) {
        g_pointer.live = false;
        varn_runtime_ui_handle_input(g_ui, code, 1, 0);
      }
      return 1;
    }
    case PLAT_EVENT_KEY_DOWN: {
      const bool toggle_key = e->scancode == kScF10 || (e->scancode == kPlatScL && (e->mods & kModCtrl));
      if (toggle_key && !e->repeat) {
        input(0);
        return 1;
      }
      if (!open) return 0;
      int code = -1;
      switch (e->scancode) {
        case kPlatScEscape:
        case kPlatScBackspace: code = VARN_RUI_INPUT_BACK; break;
        case kPlatScReturn:
        case kScKeypadEnter:
        case kPlatScSpace: code = VARN_RUI_INPUT_CONFIRM; break;
        case kPlatScUp: code = VARN_RUI_INPUT_UP; break;
        case kPlatScDown: code = VARN_RUI_INPUT_DOWN; break;
        case kPlatScLeft: code = VARN_RUI_INPUT_LEFT; break;
        case kPlatScRight: code = VARN_RUI_INPUT_RIGHT; break;
        default: break;
      }
      if (code >= 0) {
        g_pointer.live = false;
        varn_runtime_ui_handle_input(g_ui, code, 1, e->repeat ? 1 : 0);
      }
      return 1;
    }
    case PLAT_EVENT_MOUSE_MOTION:
    case PLAT_EVENT_MOUSE_BUTTON_DOWN:
    case PLAT_EVENT_MOUSE_BUTTON_UP:
    case PLAT_EVENT_MOUSE_WHEEL: {
      // The menu takes the pointer as the launcher does: position, the three buttons, the wheel.
      g_pointer.x = e->x;
      g_pointer.y = e->y;
      const uint32_t bit = e->button >= 1 && e->button <= 3 ? 1u << (e->button - 1) : 0;
      if (e->kind == PLAT_EVENT_MOUSE_BUTTON_DOWN) g_pointer.held |= bit, g_pointer.pressed |= bit;
      if (e->kind == PLAT_EVENT_MOUSE_BUTTON_UP) g_pointer.held &= ~bit;
      if (e->kind == PLAT_EVENT_MOUSE_WHEEL) g_pointer.wheel += e->dy;
      if (open) g_pointer.live = true;
      return open;
    }
    case PLAT_EVENT_KEY_UP:
    case PLAT_EVENT_OTHER: return open;
    default: return 0;  // the window's close and gamepads coming and going pass on
  }
}

void draw(int width, int height) {
  std::lock_guard<std::mutex> hold(lock());
  if (!g_ui || !varn_runtime_ui_is_open(g_ui) || width <= 0 || height <= 0) return;
  ImGuiContext *caller = ImGui::GetCurrentContext();
  if (!g_ctx) {
    g_ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(g_ctx);
    ImGui::GetIO().IniFilename = nullptr;
  }
  ImGui::SetCurrentContext(g_ctx);
  if (!g_gl_ready) {
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
      ImGui::SetCurrentContext(caller);
      return;
    }
    g_gl_ready = true;
  }
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2((float)width, (float)height);
  io.DisplayFramebufferScale = ImVec2(1, 1);
  // Window units to the drawn picture's pixels.
  int ww = 0, wh = 0;
  const bool sized = g_window && plat_sdl_get_window_size(g_window, &ww, &wh) && ww > 0 && wh > 0;
  const float sx = sized ? (float)width / (float)ww : 1.0f, sy = sized ? (float)height / (float)wh : 1.0f;
  io.MousePos = g_pointer.live ? ImVec2(g_pointer.x * sx, g_pointer.y * sy) : ImVec2(-FLT_MAX, -FLT_MAX);
  for (int b = 0; b < 3; b++) io.MouseDown[b] = g_pointer.live && ((g_pointer.held | g_pointer.pressed) >> b & 1);
  io.MouseWheel = g_pointer.live ? g_pointer.wheel : 0.0f;
  g_pointer.pressed = 0;
  g_pointer.wheel = 0;
  const uint64_t now = plat_monotonic_ns();
  io.DeltaTime = g_last_ns && now > g_last_ns ? (float)((double)(now - g_last_ns) / 1e9) : 1.0f / 60.0f;
  g_last_ns = now;
  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  varn_runtime_ui_render_imgui(g_ui);
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  ImGui::SetCurrentContext(caller);
}

void release_gl() {
  std::lock_guard<std::mutex> hold(lock());
  if (!g_ctx) return;
  ImGuiContext *caller = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(g_ctx);
  if (g_gl_ready) ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext(g_ctx);
  ImGui::SetCurrentContext(caller == g_ctx ? nullptr : caller);
  g_ctx = nullptr;
  g_gl_ready = false;
  g_last_ns = 0;
}

}  // namespace rui_psx

const PsxMenuProvider *varn_ui_psx_menu_provider() { return &rui_psx::g_provider; }

void varn_ui_psx_menu_install() { psx_menu_set_builtin_provider(varn_ui_psx_menu_provider()); }

void varn_ui_psx_menu_input(int code) {
  std::lock_guard<std::mutex> hold(rui_psx::lock());
  rui_psx::input(code);
}
