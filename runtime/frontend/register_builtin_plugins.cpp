// The built-in activation plugins (see register_builtin_plugins.h). Absent or malformed
// options give the defaults; the receivers validate and report refusals themselves.
#include "runtime/frontend/register_builtin_plugins.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/frontend/mod_plugin_api.h"
#include "runtime/gpu/gpu.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_plugin_requests.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_services.h"
#include "runtime/render_passes/render_pass.h"
#include "runtime/widescreen/pgxp.h"
#include "runtime/widescreen/ws_backdrop.h"

namespace {

// On only for exactly "true"; a missing or too long value is absent and gives `fallback`.
bool switch_value(int found, const char *text, bool fallback) { return found ? std::strcmp(text, "true") == 0 : fallback; }

bool option_switch(const char *package, const char *feature, const char *option, bool fallback) {
  char text[16];
  return switch_value(psx_mod_option_value(package, feature, option, text, sizeof text), text, fallback);
}

bool current_switch(const char *option, bool fallback) {
  char text[16];
  return switch_value(psx_mod_current_option_value(option, text, sizeof text), text, fallback);
}

// A positive decimal integer with nothing after its digits, else `fallback`.
uint32_t option_number(const char *package, const char *feature, const char *option, uint32_t fallback) {
  char text[32];
  if (!psx_mod_option_value(package, feature, option, text, sizeof text)) return fallback;
  char *end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end || v <= 0) return fallback;
  return errno == ERANGE || v > (long long)UINT32_MAX ? UINT32_MAX : (uint32_t)v;
}

void builtin_fast_loading_activate() {
  const char *p = "psx.enhancement.fast-loading", *f = "fast-loading";
  if (option_switch(p, f, "uncapped", false))
    psx_mod_set_load_acceleration(0, 0);
  else
    psx_mod_set_load_acceleration(option_number(p, f, "multiplier", 4), 0);
}

void builtin_cd_speed_activate() {
  const char *p = "psx.enhancement.cd-speed", *f = "cd-speed";
  if (option_switch(p, f, "instant", false))
    psx_mod_set_disc_speed(0, option_number(p, f, "instant_budget", 32));
  else
    psx_mod_set_disc_speed(option_number(p, f, "multiplier", 4), 0);
}

void builtin_pgxp_activate() {
  const char *p = "psx.enhancement.pgxp", *f = "pgxp";
  pgxp_mod_request(1, option_switch(p, f, "cpu_mode", false), option_switch(p, f, "culling", false));
}

void builtin_bezel_activate() {
  char path[1024];
  if (psx_mod_current_resource_path("artwork", path, sizeof path)) {
    psx_mod_set_bezel_artwork(path);
    return;
  }
  std::printf("psxvarn: bezel artwork enabled with no image selected\n");
}

void builtin_8mb_ram_activate() { psx_mod_set_main_ram_8mb(1); }

// The memory hold: one guest RAM location kept at a value, as a cheat code keeps a
// counter full. Options are read at activation; every VBlank reads the location through
// the plugin interface and writes the value back when the game changed it.
struct MemoryHold {
  uint32_t address = 0, value = 0, width = 0;  // width 0: off
  bool reported = false;
} s_hold;

uint32_t current_number(const char *option, uint32_t fallback) {
  char text[32];
  if (!psx_mod_current_option_value(option, text, sizeof text)) return fallback;
  char *end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  return end == text || *end || errno == ERANGE || v < 0 || v > (long long)UINT32_MAX ? fallback : (uint32_t)v;
}

void builtin_memory_hold_activate() {
  const uint32_t width = current_number("width", 1);
  s_hold = MemoryHold{};
  s_hold.address = current_number("address", 0);
  s_hold.value = current_number("value", 0);
  // Only aligned locations of a known width in main RAM (2 MiB, any segment).
  const bool known = width == 1 || width == 2 || width == 4;
  if (!known || (s_hold.address & (width - 1)) || (s_hold.address & 0x1FFFFFFFu) >= 0x200000u) {
    std::printf("psxvarn: memory hold refused (address 0x%08X, width %u)\n", s_hold.address, width);
    return;
  }
  s_hold.width = width;
  const uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  s_hold.value &= mask;
}

void builtin_memory_hold_reset() { s_hold = MemoryHold{}; }

void builtin_memory_hold_vblank() {
  if (!s_hold.width) return;
  const uint32_t a = s_hold.address;
  const uint32_t was = s_hold.width == 1 ? psx_mod_read_byte(a) : s_hold.width == 2 ? psx_mod_read_half(a)
                                                                                     : psx_mod_read_word(a);
  if (was == s_hold.value) return;
  if (s_hold.width == 1) psx_mod_write_byte(a, (uint8_t)s_hold.value);
  else if (s_hold.width == 2) psx_mod_write_half(a, (uint16_t)s_hold.value);
  else psx_mod_write_word(a, s_hold.value);
  psx_mod_counter_add("memory_hold.writes", 1);
  if (s_hold.reported) return;
  s_hold.reported = true;
  const uint32_t now = s_hold.width == 1 ? psx_mod_read_byte(a) : s_hold.width == 2 ? psx_mod_read_half(a)
                                                                                     : psx_mod_read_word(a);
  std::printf("psxvarn: memory hold 0x%08X: 0x%X -> 0x%X\n", a, was, now);
}

// The HUD's size in the wide picture: "proportional" scales the items the display-list
// pre-pass finds with the wider field of view, "original" keeps their 4:3 size.
void builtin_widescreen_hud_activate() {
  char size[16];
  const bool proportional =
      psx_mod_current_option_value("size", size, sizeof size) && std::strcmp(size, "proportional") == 0;
  if (psx_mod_set_widescreen_hud_size(proportional ? 1 : 0))
    std::printf("psxvarn: mod selected %s widescreen HUD size\n", proportional ? "proportional" : "original");
}

// The wide picture: the display aspect the feature's "aspect" option names (16:9 unless
// it says 21:9), the one way to a wide picture when the launcher does not open.
void builtin_widescreen_activate() {
  char aspect[16];
  const bool ultra = psx_mod_current_option_value("aspect", aspect, sizeof aspect) && std::strcmp(aspect, "21:9") == 0;
  psx_mod_set_fixed_display_aspect(ultra ? 21 : 16, 9);
}

void builtin_hd_textures_activate() {
  psx_mod_set_hd_texture_pack("pack", current_switch("replacements", true), current_switch("dump", false));
}

// ---- stereo ----

// The game's scene function: the cube, drawn once a frame and linked into the ordering
// table (game.toml lists it for function-entry hooks).
constexpr uint32_t kSceneFunction = 0x80011100u;
constexpr uint32_t kDmaOtcMadr = 0x1F8010E0u, kDmaGpuMadr = 0x1F8010A0u, kDmaGpuBcr = 0x1F8010A4u,
                   kDmaGpuChcr = 0x1F8010A8u, kGp0 = 0x1F801810u;
constexpr uint32_t kLinkedListFromRam = 0x01000401u;

struct StereoView {
  int32_t separation = 40;  // GTE units between the eyes
  uint32_t pacing = 8;      // frames a pair may take on average
};
StereoView s_stereo;

// One eye: the scene again from a camera moved sideways, linked into the frame's ordering
// table, and the table drawn into the pass rectangle through the game's own DMA channel.
int stereo_eye(CPUState *cpu, void *user, uint32_t eye) {
  const auto *rect = static_cast<const RenderPassArgs *>(user);
  const int32_t shift = eye ? s_stereo.separation / 2 : -(s_stereo.separation / 2);
  if (!psx_mod_render_view_offset(shift, 0, 0)) return 0;
  // The game's own function, called as its caller called it (its return address and turn).
  psx_mod_call_guest(cpu, kSceneFunction, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5], cpu->gpr[6], cpu->gpr[7]);
  const uint32_t x0 = rect->x, y0 = rect->y, x1 = rect->x + rect->w - 1, y1 = rect->y + rect->h - 1;
  psx_write_word(kGp0, 0xE3000000u | x0 | y0 << 10);
  psx_write_word(kGp0, 0xE4000000u | x1 | y1 << 10);
  psx_write_word(kGp0, 0xE5000000u | (x0 & 0x7FF) | (y0 & 0x7FF) << 11);
  psx_write_word(kDmaGpuMadr, psx_read_word(kDmaOtcMadr) & 0xFFFFFF);
  psx_write_word(kDmaGpuBcr, 0);
  psx_write_word(kDmaGpuChcr, kLinkedListFromRam);
  return 1;
}

// At the scene function's entry, before the game links the cube: one pair of the
// displayed picture's size.
void stereo_scene_entry(CPUState *cpu, uint32_t) {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (d.disabled || d.is_24bit || !d.width || !d.height) return;
  const RenderPassArgs args = {16, s_stereo.pacing, (uint16_t)d.vram_x, (uint16_t)d.vram_y, (uint16_t)d.width,
                               (uint16_t)d.height};
  psx_mod_render_stereo(cpu, &args, stereo_eye, const_cast<RenderPassArgs *>(&args));
}

void builtin_stereo_activate() {
  const char *p = "psx.enhancement.stereo", *f = "stereo";
  s_stereo.separation = (int32_t)std::min<uint32_t>(option_number(p, f, "separation", 40), 400);
  s_stereo.pacing = std::min<uint32_t>(option_number(p, f, "pacing", 8), 8);
  psx_mod_set_stereo_presentation(option_switch(p, f, "side_by_side", true) ? 1 : 0);
}

// ---- motion smoothing by render passes ----

// The game draws each frame into the buffer it does not show (two stacked buffers) and
// clears its 256-entry ordering table by DMA before drawing; the table's top is the
// clear channel's address.
constexpr uint32_t kOrderingTableLength = 256;

bool s_smoothing_busy = false;  // the scene function runs again inside a pass

// One in-between image: over the frame the hidden buffer still holds, only the scene's
// 3-D part is drawn again, turned the pass's phase of the way to the next frame (the
// scene function's second argument), so the picture between two frames shows the cube
// part of the way there, and the text and panels stay as they were.
int smoothing_pass(CPUState *cpu, void *user, uint32_t phase) {
  const auto *rect = static_cast<const RenderPassArgs *>(user);
  const uint32_t top = psx_read_word(kDmaOtcMadr) & 0xFFFFFCu;
  if (top < 4 * kOrderingTableLength || top >= 0x200000u) return 0;
  for (uint32_t k = kOrderingTableLength; k-- > 0;) {
    const uint32_t at = top - 4 * (kOrderingTableLength - 1 - k);
    psx_mod_write_word(0x80000000u | at, k ? (at - 4) & 0xFFFFFFu : 0x00FFFFFFu);
  }
  psx_mod_call_guest(cpu, kSceneFunction, cpu->gpr[31], cpu->gpr[4], phase, cpu->gpr[6], cpu->gpr[7]);
  const uint32_t x0 = rect->x, y0 = rect->y, x1 = rect->x + rect->w - 1, y1 = rect->y + rect->h - 1;
  psx_write_word(kGp0, 0xE3000000u | x0 | y0 << 10);
  psx_write_word(kGp0, 0xE4000000u | x1 | y1 << 10);
  psx_write_word(kGp0, 0xE5000000u | (x0 & 0x7FF) | (y0 & 0x7FF) << 11);
  psx_write_word(kDmaGpuMadr, top);
  psx_write_word(kDmaGpuBcr, 0);
  psx_write_word(kDmaGpuChcr, kLinkedListFromRam);
  return 1;
}

// At the scene function's entry, once a guest frame: the in-between images of the
// interval this frame will be shown in, drawn into the buffer it will be shown from.
void smoothing_scene_entry(CPUState *cpu, uint32_t) {
  if (s_smoothing_busy) return;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (d.disabled || d.is_24bit || !d.width || !d.height) return;
  const uint32_t hidden_y = d.vram_y >= d.height ? d.vram_y - d.height : d.vram_y + d.height;
  if (hidden_y + d.height > 512 || d.vram_x + d.width > 1024) return;
  const RenderPassArgs rect = {16, 0, (uint16_t)d.vram_x, (uint16_t)hidden_y, (uint16_t)d.width, (uint16_t)d.height};
  const RenderPassFrameArgs frame = {sizeof(RenderPassFrameArgs), 1, 0, rect.x, rect.y, rect.w, rect.h};
  s_smoothing_busy = true;
  psx_mod_counter_add("motion_smoothing.images", (uint32_t)psx_mod_render_pass_frame(
                                                     cpu, &frame, smoothing_pass, const_cast<RenderPassArgs *>(&rect)));
  s_smoothing_busy = false;
}

void builtin_motion_smoothing_activate() {
  // The new frame comes from the buffer its images were drawn into: no flip shown.
  if (!psx_mod_activate_render_pass_rate("psx.enhancement.motion-smoothing", "motion-smoothing", "rate", 0))
    std::printf("psxvarn: motion smoothing refused its presentation rate\n");
}

// ---- the sample game's distant skyline ----

// Building silhouettes behind the hills, drawn by host background records (32 bytes: the
// ordering-table node, a 3-word flat rectangle, its x shift, paddings and the magic) in
// the GPU-DMA arena, which is the widescreen host arena while the plugin runs. They are
// linked at the hills' depth at the scene function's entry: the game has linked the
// hills by then, so the skyline is drawn before them, behind.
// The strip is the 384-pixel stretch about x 1280 of a wider skyline. In a wide picture
// each record keeps its building's skyline x (the GPU reads a host record's x with 16
// bits) and carries the view that puts the stretch's middle at the screen's, padded
// equally where the wide picture is wider than the stretch; otherwise the records hold
// screen x, as the game's own layers do.
constexpr int32_t kSkylineCentre = 1280, kSkylineStretch = 384, kSkylineBase = 100;
constexpr uint32_t kSkylineDepth = kOrderingTableLength - 3;  // the hills' (guest/game/hills.c)
constexpr uint32_t kSkylineMax = 32, kSkylineRecordBytes = 32;
constexpr uint32_t kSkylineDark = 24 | 20 << 8 | 56 << 16, kSkylineLight = 40 | 36 << 8 | 72 << 16;
constexpr uint32_t kFlatRect = 0x60000000u;

struct Skyline {
  struct Building {
    int32_t x, w, h;
  } buildings[kSkylineMax];
  uint32_t count = 0;
  uint32_t records = 0;  // guest address of the first record; 0 while off
};
Skyline s_skyline;

void skyline_reset() { s_skyline = Skyline{}; }

void skyline_activate() {
  skyline_reset();
  // Widths 16-40 and heights 14-41 from a fixed sequence; the first and last buildings
  // reach past the stretch's ends, where the paddings cut them.
  uint32_t seed = 0x5EED5u;
  for (int32_t x = kSkylineCentre - kSkylineStretch / 2 - 8;
       x < kSkylineCentre + kSkylineStretch / 2 && s_skyline.count < kSkylineMax;) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 16;
    auto &b = s_skyline.buildings[s_skyline.count++];
    b = {x, 16 + 8 * (int32_t)(r & 3), 14 + (int32_t)((r >> 2) % 28)};
    x += b.w;
  }
  const uint32_t bytes = kSkylineRecordBytes * s_skyline.count;
  const uint32_t at = psx_mod_alloc_gpu_dma_memory(bytes, kSkylineRecordBytes);
  if (!at || !psx_mod_set_widescreen_host_arena(at, bytes)) {
    std::printf("psxvarn: skyline refused its host arena\n");
    skyline_reset();
    return;
  }
  s_skyline.records = at;
  for (uint32_t i = 0; i < s_skyline.count; i++) {
    const auto &b = s_skyline.buildings[i];
    const uint32_t cmd = at + kSkylineRecordBytes * i + 4;
    psx_mod_write_word(cmd, kFlatRect | (i & 1 ? kSkylineLight : kSkylineDark));
    psx_mod_write_word(cmd + 8, (uint32_t)b.h << 16 | (uint32_t)b.w);
    psx_mod_write_word(cmd + 24, kWsHostRecordMagic);
  }
}

// Whether the records are already in the chain of the ordering-table entry at `slot` (the
// scene function may run again over the same table): a cycle would never end the walk.
bool skyline_linked(uint32_t slot) {
  const uint32_t first = s_skyline.records & 0xFFFFFF, end = first + kSkylineRecordBytes * s_skyline.count;
  const uint32_t stop = (slot - 4) & 0xFFFFFF;
  uint32_t at = psx_mod_read_word(0x80000000u | slot) & 0xFFFFFF;
  for (int n = 0; n < 4096 && at != stop && at != 0xFFFFFF; n++) {
    if (at >= first && at < end) return true;
    at = psx_mod_read_word(0x80000000u | at) & 0xFFFFFF;
  }
  return false;
}

void skyline_scene_entry(CPUState *, uint32_t) {
  if (!s_skyline.records) return;
  const uint32_t top = psx_read_word(kDmaOtcMadr) & 0xFFFFFCu;
  if (top < 4 * kOrderingTableLength || top >= 0x200000u) return;
  const uint32_t slot = top - 4 * (kOrderingTableLength - 1 - kSkylineDepth);
  if (skyline_linked(slot)) return;
  const bool wide = psx_mod_widescreen_view_active() != 0;
  const int32_t width = (int32_t)psx_mod_display_width(), half = (width ? width : 320) / 2;
  const int32_t pad = wide ? std::max(0, 2 * (half + psx_mod_widescreen_view_x_margin()) - kSkylineStretch) : 0;
  const int32_t shift = wide ? half - kSkylineCentre : 0, origin = wide ? 0 : half - kSkylineCentre;
  for (uint32_t i = 0; i < s_skyline.count; i++) {
    const auto &b = s_skyline.buildings[i];
    const uint32_t record = s_skyline.records + kSkylineRecordBytes * i, cmd = record + 4;
    psx_mod_write_word(cmd + 4, (uint32_t)(kSkylineBase - b.h) << 16 | ((uint32_t)(b.x + origin) & 0xFFFF));
    psx_mod_write_word(cmd + 12, (uint32_t)shift);
    psx_mod_write_word(cmd + 16, (uint32_t)(pad / 2));
    psx_mod_write_word(cmd + 20, (uint32_t)(pad - pad / 2));
    const uint32_t node = psx_mod_read_word(0x80000000u | slot);
    psx_mod_write_word(record, 3u << 24 | (node & 0xFFFFFF));
    psx_mod_write_word(0x80000000u | slot, (node & 0xFF000000u) | (record & 0xFFFFFF));
  }
}

// ---- the sample game's panel held still ----

// The panel overlay's function (panel_shade(shade, frame), loaded to 0x80130000): entered
// with frame 0 every time, its picture stops drifting. It runs interpreted at first and
// natively once the overlay is compiled; the hook fires in both.
constexpr uint32_t kPanelFunction = 0x80130000u;

void panel_still_entry(CPUState *cpu, uint32_t) {
  cpu->gpr[5] = 0;
  psx_mod_counter_add("panel_still.entries", 1);
}

// The sample game's hills: the stretch its code works out from the camera widens by the
// margin in proportion to the stretch's width, so the strip runs on into both margins.
void adaptive_backdrop_activate() { psx_mod_set_adaptive_backdrop_preload(1); }

[[maybe_unused]] const bool s_registered =
    (psx_register_builtin_speed_plugins(), psx_register_builtin_pgxp_plugin(), psx_register_builtin_bezel_plugin(),
     psx_register_builtin_ram_plugins(), psx_register_builtin_hd_textures_plugin(),
     psx_register_builtin_stereo_plugin(), psx_register_builtin_motion_smoothing_plugin(),
     psx_register_builtin_widescreen_hud_plugin(), psx_register_builtin_widescreen_plugin(),
     psx_register_builtin_panel_still_plugin(),
     psx_register_builtin_adaptive_backdrop_plugin(), psx_register_builtin_skyline_plugin(), true);

}  // namespace

void psx_register_builtin_speed_plugins() {
  psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
  psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
}

void psx_register_builtin_pgxp_plugin() { psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate); }

void psx_register_builtin_bezel_plugin() { psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate); }

void psx_register_builtin_ram_plugins() {
  psx_mod_register_activation_plugin("psx.8mb-ram", builtin_8mb_ram_activate);
  psx_mod_register_activation_plugin("psx.memory-hold", builtin_memory_hold_activate);
  psx_mod_register_session_reset_plugin("psx.memory-hold", builtin_memory_hold_reset);
  psx_mod_register_vblank_plugin("psx.memory-hold", builtin_memory_hold_vblank);
}

void psx_register_builtin_hd_textures_plugin() {
  psx_mod_register_activation_plugin("psx.hd-textures", builtin_hd_textures_activate);
}

void psx_register_builtin_stereo_plugin() {
  psx_mod_register_activation_plugin("psx.stereo", builtin_stereo_activate);
  psx_mod_register_function_entry_plugin("psx.stereo", kSceneFunction, stereo_scene_entry);
}

void psx_register_builtin_motion_smoothing_plugin() {
  psx_mod_register_activation_plugin("psx.motion-smoothing", builtin_motion_smoothing_activate);
  psx_mod_register_function_entry_plugin("psx.motion-smoothing", kSceneFunction, smoothing_scene_entry);
}

void psx_register_builtin_widescreen_hud_plugin() {
  psx_mod_register_activation_plugin("psx.widescreen-hud", builtin_widescreen_hud_activate);
}

void psx_register_builtin_widescreen_plugin() {
  psx_mod_register_activation_plugin("psx.widescreen", builtin_widescreen_activate);
}

void psx_register_builtin_panel_still_plugin() {
  psx_mod_register_function_entry_plugin("pellacort.panel-still", kPanelFunction, panel_still_entry);
}

void psx_register_builtin_adaptive_backdrop_plugin() {
  psx_mod_register_activation_plugin("pellacort.adaptive-backdrop", adaptive_backdrop_activate);
}

void psx_register_builtin_skyline_plugin() {
  psx_mod_register_activation_plugin("pellacort.skyline", skyline_activate);
  psx_mod_register_session_reset_plugin("pellacort.skyline", skyline_reset);
  psx_mod_register_function_entry_plugin("pellacort.skyline", kSceneFunction, skyline_scene_entry);
}
