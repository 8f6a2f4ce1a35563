// The settings view's DISPLAY card: the graphics preset block, then the basic layout (a
// game that offers little) or the full layout of video rows, each row only when the game
// offers its option; the aspect row. Every change goes through the model's settings
// operations, except the render-pipeline fields, which the card writes itself.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_saves.h"
#include "launcher/model/launcher_settings_ops.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_settings.h"

#define T(text) launcher_i18n_text(text)

static const SettingsChoice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
static const SettingsChoice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
static const SettingsChoice kRunAheadChoices[] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// The first member is the stored value, not the position in the list: Off is 2. The basic layout's
// checkbox relies on the same 2.
static const SettingsChoice kVsyncChoices[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
// Runs parallel to kLowestValues: the same index gives the label and the value to store, so both
// must be edited together. Native is stored as 1, not as a height.
static const char *const kLowestLabels[4] = {"Native", "720p", "1080p", "1440p"};
static const int kLowestValues[4] = {1, 720, 1080, 1440};

// Draws a button that shows the current value and returns true in the frame it is pressed; the
// caller makes the change. The scope id is needed because the label is the value: two rows showing
// the same value would otherwise share an id, and a row's id would change with each press.
static bool cycle_row(const LauncherTheme &th, const char *text, const char *scope, const char *value) {
  launcher_settings_label(th, text);
  launcher_settings_control_at(th, g_settings_ctrl_w);
  ImGui::PushID(scope);
  const bool pressed = launcher_button(value, ImVec2(g_settings_ctrl_w, 30));
  ImGui::PopID();
  return pressed;
}
// Returns whether the box was clicked, not its new state. The flipped copy is thrown away, so a
// caller that ignores the result leaves the setting as it was. A width of 0 places the box by its
// own size; a larger one places it like a control of that width.
static bool check_row(const LauncherTheme &th, const char *text, const char *id, bool on, float w = 0) {
  launcher_settings_label(th, text);
  launcher_settings_control_at(th, w > 0 ? w : ImGui::GetFrameHeight());
  bool v = on;
  return ImGui::Checkbox(id, &v);
}
// Describes the item drawn last, so it has to follow its control before anything else is drawn. It
// also works on greyed controls, which lets a tip explain why one is disabled. The text is
// translated here, so callers pass it untranslated.
static void tip(const char *text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(text));
}

static void draw_aspect_row(LauncherModel *m, const LauncherTheme &th) {
  // Either a non-empty label list or a non-zero mask is enough to show the row.
  if (!(m->aspect_labels && m->aspect_count > 0) && !m->aspect_mask) return;
  ImGui::PushID("aspect_ratio");
  launcher_settings_label(th, m->aspect_row_label && *m->aspect_row_label ? m->aspect_row_label : "Aspect ratio");
  const float tag = ImGui::CalcTextSize(T("EXPERIMENTAL")).x;
  // When the tag is shown, its width and the gap of 8 are reserved along with the button's 180, so
  // that both are placed as one control.
  launcher_settings_control_at(th, m->aspect_experimental ? 180.0f + 8.0f + tag : 180.0f);
  if (launcher_button(launcher_model_aspect_label(m), ImVec2(180, 30))) launcher_model_cycle_aspect(m);
  // Has to come before the tag is drawn, because the hover test would then refer to the tag and
  // not to the button.
  if (m->aspect_row_tooltip && *m->aspect_row_tooltip && ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", m->aspect_row_tooltip);
  if (m->aspect_experimental) {
    ImGui::SameLine(0, 8);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(th.warn, "%s", T("EXPERIMENTAL"));
  }
  ImGui::PopID();
}

static void quality_block(LauncherModel *m, const LauncherTheme &th) {
  // Runs before the preset is read, so the preview, the list and the hint below all show the
  // settings as this call leaves them.
  launcher_model_quality_track(m);
  const VarnLauncherCSettings &s = m->settings;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th.text_muted, "%s", T("Graphics preset"));
  ImGui::SameLine(0, 0);
  // The Re-detect button takes 92 and a gap; the combo gets what remains, but at least 110. A
  // column of 260 with a gap of 8 gives 160, and the whole again adds up to 260.
  const float w = std::max(110.0f, g_settings_ctrl_w - 92.0f - th.space_sm);
  launcher_settings_control_at(th, th.space_sm + w + 92.0f);
  ImGui::SetNextItemWidth(w);
  // The stored preset is 0 for "Detected", 1 to 4 for the tiers in the list and 5 for "Custom".
  const char *preview = s.quality_preset == 0 ? T("Detected") : launcher_model_quality_label(s.quality_preset);
  if (ImGui::BeginCombo("##quality_preset", preview)) {
    for (int n = 1; n <= 4; n++) {
      // Tier n is offered by bit n - 1, so a mask of 5 (binary 101) lists tiers 1 and 3.
      if (!(m->quality_mask & (1 << (n - 1)))) continue;
      char text[64];
      if (n == m->quality_detected)
        std::snprintf(text, sizeof text, "%s (%s)", launcher_model_quality_label(n), T("detected"));
      else
        std::snprintf(text, sizeof text, "%s", launcher_model_quality_label(n));
      if (ImGui::Selectable(text, s.quality_preset == n)) launcher_model_quality_select(m, n);
    }
    // Custom is listed only while it is in force, and greyed, because it is a state that results
    // from changing options and not something to pick.
    if (s.quality_preset == 5) {
      ImGui::BeginDisabled();
      ImGui::Selectable(T("Custom"), true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  tip("Sets every graphics option below for your hardware.\nChange any of them and the preset becomes Custom;\nyour "
      "choices are then kept until you pick a preset again.\nDynamic resolution still steps down if a frame runs "
      "late.");
  ImGui::SameLine(0, th.space_sm);
  ImGui::BeginDisabled(!m->quality_redetect);
  if (launcher_button(T("Re-detect"), ImVec2(92, 0))) launcher_model_quality_redetect(m);
  ImGui::EndDisabled();
  // Still refers to the button, since ending the disabled block draws no item.
  tip("Detect this computer again and apply the preset it suits.");
  if (m->quality_hardware_text && *m->quality_hardware_text) {
    // TextWrapped takes no colour argument, so the muted colour is pushed around both lines and
    // popped after them.
    ImGui::PushStyleColor(ImGuiCol_Text, th.text_muted);
    // The range test keeps an undetected or unknown tier from being passed on for a label; the
    // hardware text then stands alone.
    if (m->quality_detected >= 1 && m->quality_detected <= 4)
      ImGui::TextWrapped("%s %s: %s", T("Detected"), launcher_model_quality_label(m->quality_detected),
                         m->quality_hardware_text);
    else
      ImGui::TextWrapped("%s", m->quality_hardware_text);
    if (s.quality_preset == 5 && s.quality_last_tier >= 1 && s.quality_last_tier <= 4)
      ImGui::TextWrapped("%s %s", T("Custom, based on"), launcher_model_quality_label(s.quality_last_tier));
    ImGui::PopStyleColor();
  }
}

static void render_pipeline_rows(LauncherModel *m, const LauncherTheme &th) {
  VarnLauncherCSettings &s = m->settings;
  // The full column width is passed so that these boxes are placed like the wider controls of the
  // card, not by the size of the box.
  if (check_row(th, "Render thread", "##render_thread", s.render_thread != 0, g_settings_ctrl_w))
    s.render_thread = !s.render_thread;
  tip("Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter or "
      "glitches. Applies at next launch.");
  // Asked after the render thread row, so a click there is already in the settings when the model
  // decides. Greying the two rows does not clear their fields: their stored choices are still
  // there when they are enabled again.
  ImGui::BeginDisabled(!launcher_model_render_pipeline_children_enabled(m));
  if (check_row(th, "Present thread", "##present_thread", s.present_thread != 0, g_settings_ctrl_w))
    s.present_thread = !s.present_thread;
  tip("Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds Render "
      "thread. Applies at next launch.");
  if (check_row(th, "Smooth motion", "##frame_generation", s.frame_generation != 0, g_settings_ctrl_w))
    s.frame_generation = !s.frame_generation;
  tip("Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one frame "
      "of delay. Needs Render thread. Applies at next launch.");
  ImGui::EndDisabled();
}

static void window_scale_row(LauncherModel *m, const LauncherTheme &th) {
  // Stored values below 2, 0 included, are shown as 1x. The comparison uses this adjusted number,
  // so merely drawing the row with a stored 0 does not write a 1.
  const int scale = m->settings.window_scale < 2 ? 1 : m->settings.window_scale;
  const int picked = settings_combo_row("Window scale", th, "##window_scale", kScaleChoices, 6, scale);
  if (picked != scale) launcher_model_set_scale(m, picked);
}

static void fullscreen_layout_aspect(LauncherModel *m, const LauncherTheme &th) {
  const int f = settings_combo_row("Fullscreen", th, "##fullscreen", kFullscreenChoices, 3, m->settings.fullscreen);
  if (f != m->settings.fullscreen) launcher_model_set_fullscreen(m, f);
  if (m->display_layout_count > 0) {
    ImGui::PushID("screen_layout");
    launcher_settings_label(th, "Screen layout");
    launcher_settings_control_at(th, 180.0f);
    if (launcher_button(launcher_model_display_layout_label(m), ImVec2(180, 30))) launcher_model_cycle_display_layout(m);
    ImGui::PopID();
  }
  draw_aspect_row(m, th);
}

static void integer_scale_row(LauncherModel *m, const LauncherTheme &th) {
  // The offer is tested first because check_row draws as well as tests: with the operands swapped,
  // the row would appear in games that do not offer it.
  if (m->integer_scale_offered && check_row(th, "Integer scaling", "##intscale", m->settings.integer_scale != 0))
    launcher_model_toggle_integer_scale(m);
}
// Has no offer test of its own. Both layouts use it as the fallback when the game offers no richer
// filter choice.
static void linear_filter_row(LauncherModel *m, const LauncherTheme &th) {
  if (check_row(th, "Linear filtering", "##filter", m->settings.linear_filtering != 0)) launcher_model_toggle_filter(m);
}
static void frame_blend_row(LauncherModel *m, const LauncherTheme &th) {
  if (!m->frame_blend_offered) return;
  if (check_row(th, "Frame blending", "##frame_blend", m->settings.frame_blend != 0))
    launcher_model_toggle_frame_blend(m);
  tip("Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
      "explosions) as a CRT would; costs a\nlittle motion ghosting.");
}
static void affine_row(LauncherModel *m, const LauncherTheme &th) {
  if (m->affine_filter_offered &&
      check_row(th, "Affine background smoothing", "##affine_filter", m->settings.affine_filter != 0))
    launcher_model_toggle_affine_filter(m);
}
static void run_ahead_row(LauncherModel *m, const LauncherTheme &th) {
  if (!m->run_ahead_offered) return;
  const int r = settings_combo_row("Run-ahead", th, "##run_ahead", kRunAheadChoices, 5, m->settings.run_ahead);
  // Stands directly after the combo, because it describes the item drawn last.
  tip("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
      "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
      "netplay,\nwhere a peer's input cannot be predicted.");
  if (r != m->settings.run_ahead) launcher_model_set_run_ahead(m, r);
}

static void hd_pack_basic(LauncherModel *m, const LauncherTheme &th) {
  bool on = m->settings.hdpack_enabled != 0;
  if (ImGui::Checkbox(T("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
  ImGui::SameLine(0, 14);
  launcher_settings_folder_row(m, th, "hdpack", m->settings.hdpack_dir, "Select HD pack folder (contains hires.txt)",
                      [m](const char *path) { launcher_model_set_hdpack_dir(m, path); });
}

// Unlike the basic version, this row has no folder picker: it switches the pack on or off and
// shows the name of its folder.
static void hd_pack_full(LauncherModel *m, const LauncherTheme &th) {
  bool on = m->settings.hdpack_enabled != 0;
  if (ImGui::Checkbox(T("HD textures"), &on)) launcher_model_toggle_hdpack(m);
  ImGui::SameLine(0, 14);
  const char *dir = m->settings.hdpack_dir;
  const char *last = dir;
  // Finds the last part of the path. A separator counts only when something follows it, so
  // "packs/hires/" gives "hires/" and not an empty name.
  for (const char *c = dir; *c; c++)
    if ((*c == '/' || *c == '\\') && c[1]) last = c + 1;
  char shown[512];
  // The room is measured after SameLine, so it is what remains beside the checkbox. The hover text
  // below gives the full path, since this shows at most its last part.
  elide_left(*dir ? last : T("(none selected)"), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th.text_muted, "%s", shown);
  if (*dir && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

static void basic_layout(LauncherModel *m, const LauncherTheme &th) {
  window_scale_row(m, th);
  if (launcher_model_render_pipeline_offered(m)) render_pipeline_rows(m, th);
  fullscreen_layout_aspect(m, th);
  integer_scale_row(m, th);
  // The scaling filter button replaces the linear filtering checkbox; the two are not shown
  // together.
  if (m->scaling_filter_offered) {
    launcher_settings_label(th, "Scaling filter");
    launcher_settings_control_at(th, 180.0f);
    if (launcher_button(launcher_model_scaling_filter_label(m), ImVec2(180, 30))) launcher_model_cycle_scaling_filter(m);
  } else {
    linear_filter_row(m, th);
  }
  affine_row(m, th);
  frame_blend_row(m, th);
  run_ahead_row(m, th);
  if (m->vsync_offered) {
    // Every value but 2 ticks the box, so a stored 3 (Adaptive), which this layout cannot name,
    // appears as on.
    if (check_row(th, "VSync", "##vsync", m->settings.vsync != 2)) launcher_model_toggle_vsync(m);
    // A hex escape takes in all hex digits that follow it, so the space after each \x94 also ends
    // the escape; a letter such as "a" placed there would be read as part of the number.
    tip("On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
        "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not "
        "run the game fast.");
  }
  draw_shader_row(m, th);
  if (m->hd_pack_offered) hd_pack_basic(m, th);
}

// Draws a combo over a list that the model describes by count and index. The labels are requested
// only while the list is open, and pick receives the index, so the caller's lambda decides which
// setting changes. The model is const here: changes happen only through pick.
static void list_combo(const char *id, const char *preview, int count, int selected,
                       const char *(*label_at)(const LauncherModel *, int), const LauncherModel *m,
                       const std::function<void(int)> &pick) {
  ImGui::SetNextItemWidth(g_settings_ctrl_w);
  if (ImGui::BeginCombo(id, preview)) {
    for (int i = 0; i < count; i++) {
      const char *text = label_at(m, i);
      // An entry without a label is left out but the others keep their numbers: if entry 1 of 3
      // has none, the rows shown still pick 0 and 2.
      if (!text || !*text) continue;
      ImGui::PushID(i);
      if (ImGui::Selectable(text, i == selected)) pick(i);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

static void full_layout(LauncherModel *m, const LauncherTheme &th) {
  VarnLauncherCSettings &s = m->settings;
  // A game that offers window sizes gets that list in place of the scale factors.
  if (m->window_size_offered) {
    launcher_settings_label(th, "Window size");
    launcher_settings_control_at(th, g_settings_ctrl_w);
    list_combo("##window_size", launcher_model_window_size_label(m), launcher_model_window_size_count(m),
               launcher_model_window_size_index(m), launcher_model_window_size_label_at, m,
               [m](int i) { launcher_model_set_window_size(m, i); });
  } else {
    window_scale_row(m, th);
  }
  integer_scale_row(m, th);
  if (launcher_model_renderer_offered(m)) {
    launcher_settings_label(th, "Renderer");
    launcher_settings_control_at(th, g_settings_ctrl_w);
    list_combo("##renderer", launcher_model_renderer_label(m), launcher_model_renderer_count(m), s.renderer_index,
               launcher_model_renderer_label_at, m, [m](int i) { launcher_model_set_renderer(m, i); });
    // The hover test refers to the combo, so it must stay ahead of the note, which would become
    // the last item.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_model_renderer_label(m));
    const char *note = launcher_model_renderer_note(m);
    if (note && *note) ImGui::TextColored(th.text_muted, "%s", note);
  }
  if (launcher_model_internal_resolution_offered(m)) {
    launcher_settings_label(th, "Internal resolution");
    launcher_settings_control_at(th, g_settings_ctrl_w);
    list_combo("##internal_resolution", launcher_model_internal_resolution_label(m),
               launcher_model_internal_resolution_count(m), launcher_model_internal_resolution_index(m),
               launcher_model_internal_resolution_label_at, m,
               [m](int i) { launcher_model_set_internal_resolution(m, i); });
    tip("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display "
        "uses your monitor's full resolution.\nApplies when the game starts.\nNetplay: your view only; other players "
        "are unaffected.");
    const char *note = launcher_model_internal_resolution_note(m);
    if (note && *note) {
      ImGui::PushStyleColor(ImGuiCol_Text, th.text_muted);
      ImGui::TextWrapped("%s", note);
      ImGui::PopStyleColor();
    }
  } else if (m->internal_resolution_offered) {
    if (cycle_row(th, "Supersampling", "supersampling", launcher_model_supersampling_label(m)))
      launcher_model_cycle_supersampling(m);
    tip("Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via "
        "GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
  }
  if (launcher_model_render_pipeline_offered(m)) render_pipeline_rows(m, th);
  // The row depends on the renderer and internal resolution chosen above. While it is hidden, its
  // fields keep their stored values.
  if (m->dynamic_resolution_offered && s.renderer_index == 1 && s.internal_resolution != 1) {
    if (check_row(th, "Dynamic resolution", "##dynamic_resolution", s.dynamic_resolution != 0))
      s.dynamic_resolution = !s.dynamic_resolution;
    tip("Steps down when the game misses frame budgets, then returns to full resolution when there is room.");
    // Read after the toggle, so the lowest resolution row appears in the same draw in which the
    // box is ticked.
    if (s.dynamic_resolution) {
      launcher_settings_label(th, "Lowest resolution");
      launcher_settings_control_at(th, g_settings_ctrl_w);
      ImGui::SetNextItemWidth(g_settings_ctrl_w);
      const int v = s.dynamic_resolution_min;
      // A value outside the four known ones is previewed as 720p, though no entry is then
      // highlighted: 900 shows "720p" with an unmarked list.
      const char *preview = v == 1440 ? "1440p" : v == 1080 ? "1080p" : v == 1 ? T("Native") : "720p";
      if (ImGui::BeginCombo("##dynamic_resolution_min", preview)) {
        for (int i = 0; i < 4; i++)
          if (ImGui::Selectable(T(kLowestLabels[i]), v == kLowestValues[i])) s.dynamic_resolution_min = kLowestValues[i];
        ImGui::EndCombo();
      }
    }
  }
  fullscreen_layout_aspect(m, th);
  // The three filter rows exclude each other: the scaling filter comes first, then texture
  // filtering, and linear filtering is left for games that offer neither.
  if (m->scaling_filter_offered) {
    if (cycle_row(th, "Scaling filter", "scaling_filter", launcher_model_scaling_filter_label(m)))
      launcher_model_cycle_scaling_filter(m);
  } else if (m->texture_filter_offered) {
    if (cycle_row(th, "Texture filtering", "texture_filter", launcher_model_texture_filter_label(m)))
      launcher_model_toggle_texture_filter(m);
    tip("Smooths the game's textures as they are drawn.\nBilinear blends neighbouring texels (the software "
        "renderer's only filter).\nxBR rounds off edges only where a texel covers two or more pixels:\nat "
        "native resolution that is little of the picture.");
  } else {
    linear_filter_row(m, th);
  }
  frame_blend_row(m, th);
  if (m->antialiasing_offered && cycle_row(th, "Antialiasing", "antialiasing", launcher_model_aa_label(m)))
    launcher_model_cycle_aa(m);
  if (m->fmv_filter_offered) {
    // With antialiasing offered but off, the row is greyed and shows "Nearest" whatever filter is
    // stored; the stored choice is untouched and returns with antialiasing. The value is read
    // after the antialiasing row, so a press there counts in the same draw.
    const bool nearest = m->antialiasing_offered && s.antialiasing == 0;
    ImGui::BeginDisabled(nearest);
    if (cycle_row(th, "FMV filtering", "fmv_filter", nearest ? T("Nearest") : launcher_model_fmv_filter_label(m)))
      launcher_model_cycle_fmv_filter(m);
    ImGui::EndDisabled();
    if (nearest) tip("Antialiasing is off, so video is presented with hard pixels.");
  }
  affine_row(m, th);
  draw_shader_row(m, th);
  if (m->perspective_texturing_offered) {
    if (check_row(th, "Perspective textures", "##persptex", s.perspective_texturing != 0))
      launcher_model_toggle_perspective_texturing(m);
    tip("Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
        "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus "
        "are left alone.");
  }
  if (m->screen_kind_offered) {
    const char *kind = launcher_model_screen_kind_label(m);
    // The button grows when the label does not fit the column: a text 200 wide with a padding of 8
    // on each side needs 216, even if the column is 180.
    const float w = std::max(g_settings_ctrl_w, ImGui::CalcTextSize(kind).x + 2.0f * ImGui::GetStyle().FramePadding.x);
    launcher_settings_label(th, "Screen model");
    launcher_settings_control_at(th, w);
    ImGui::PushID("screen_kind");
    if (launcher_button(kind, ImVec2(w, 30))) launcher_model_cycle_screen_kind(m);
    ImGui::PopID();
    tip("The colours of the chosen television.\nShown by the software renderer at native resolution, and in "
        "screenshots and save thumbnails;\nthe OpenGL renderer and raised resolutions show the game's own "
        "colours.");
  }
  if (m->scanlines_offered) {
    if (check_row(th, "Scanlines", "##scanlines", s.scanlines != 0)) launcher_model_toggle_scanlines(m);
    tip("Darkens the gaps between display lines for a CRT look (OpenGL).\nApplied at the console's own scanline "
        "pitch; cleanest when the\nwindow is at least twice the console's line count tall,\nand not drawn when it "
        "is no taller than that count.");
    if (s.scanlines) {
      launcher_settings_label(th, "Scanline strength");
      launcher_settings_control_at(th, g_settings_ctrl_w);
      ImGui::PushID("scanline_strength");
      ImGui::SetNextItemWidth(g_settings_ctrl_w);
      // The slider works on a copy, and the model is told only when it moves. Its scale starts at
      // 1, so turning the effect off is left to the checkbox above.
      int pct = launcher_model_scanline_strength_pct(m);
      if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%")) launcher_model_set_scanline_strength_pct(m, pct);
      ImGui::PopID();
    }
  }
  // Shown only when the stored renderer index is not 0. The target row below also needs the option
  // itself to be on, which is tested after the toggle.
  if (m->frame_interpolation_offered && s.renderer_index != 0) {
    if (check_row(th, "Frame interpolation", "##fi", s.frame_interpolation != 0)) launcher_model_toggle_frame_interp(m);
    if (s.frame_interpolation &&
        cycle_row(th, "Presentation target", "interp_fps", launcher_model_interp_fps_label(m)))
      launcher_model_cycle_interp_fps(m);
  }
  if (m->vsync_offered) {
    launcher_settings_label(th, "VSync");
    launcher_settings_control_at(th, g_settings_ctrl_w);
    ImGui::SetNextItemWidth(g_settings_ctrl_w);
    if (ImGui::BeginCombo("##vsync_mode", launcher_model_vsync_label(m))) {
      // Passes the choice's value, not its position: picking the first entry, Off, stores 2.
      for (const SettingsChoice &c : kVsyncChoices)
        if (ImGui::Selectable(T(c.label), s.vsync == c.value)) launcher_model_set_vsync(m, c.value);
      ImGui::EndCombo();
    }
    tip("On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
        "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
        "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
        "fast.");
  }
  if (m->skip_fmv_offered && check_row(th, "Skip FMVs", "##skipfmv", s.auto_skip_fmv != 0))
    launcher_model_toggle_skip_fmv(m);
  if (m->rewind_offered) {
    if (check_row(th, "Rewind", "##rewind_enabled", s.rewind != 0)) launcher_model_toggle_rewind_enabled(m);
    tip("Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine snapshots in "
        "memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that immediately.");
    // The two rows below stay visible but greyed while rewind is off, so their values and tips can
    // still be read. The flag is tested after the toggle and takes effect at once.
    ImGui::BeginDisabled(!s.rewind);
    if (cycle_row(th, "Rewind buffer", "rewind_depth", launcher_model_rewind_depth_label(m)))
      launcher_model_cycle_rewind_depth(m);
    tip("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
        "state.\nTakes effect on the next launch.");
    if (cycle_row(th, "Rewind interval", "rewind_interval", launcher_model_rewind_interval_label(m)))
      launcher_model_cycle_rewind_interval(m);
    tip("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
        "sparser.\nTakes effect on the next launch.");
    ImGui::EndDisabled();
  }
  run_ahead_row(m, th);
  if (m->hd_pack_offered) hd_pack_full(m, th);
}

void draw_display_controls(LauncherModel *m, const LauncherTheme &th) {
  if (!m) return;
  eyebrow_tracked("DISPLAY");
  // Comes ahead of the rows because picking a preset changes the settings they show; they then
  // draw the new values in the same frame.
  if (launcher_model_quality_offered(m)) quality_block(m, th);
  // One of these offers is enough for the full layout. Options that both layouts draw are not in
  // the test: a game offering only VSync and run-ahead gets the basic one. A new row added only to
  // full_layout needs its flag here, or it stays hidden in a game that offers nothing else from
  // this list.
  const bool full = m->window_size_offered || launcher_model_renderer_offered(m) || m->internal_resolution_offered ||
                    m->antialiasing_offered || m->texture_filter_offered || m->screen_kind_offered ||
                    m->scanlines_offered || m->fmv_filter_offered || m->frame_interpolation_offered ||
                    m->skip_fmv_offered || m->perspective_texturing_offered || m->rewind_offered;
  if (full)
    full_layout(m, th);
  else
    basic_layout(m, th);
}
