// The launcher model's settings operations over the live settings record: the cycle and
// label tables of the video, audio, rewind and general choices, the quality presets and
// their Custom tracking, and restoring the game's defaults.
#include "launcher/model/launcher_settings_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"

// Steps, sets and describes fields of the settings record held in the model, changing them in
// place. Cycle operations look up the stored value in a small table or a list supplied by the
// game, move one place and wrap. Label operations read the same fields without repairing them, so
// an out-of-table value is mapped to a default only in the text shown. The setters here do not
// call the quality tracking themselves: selecting a preset stores a snapshot, and a later tracking
// call compares the live record with it. Skipping the launcher and restoring defaults go through a
// prompt flag that a second call confirms or cancels.
static constexpr int kWindowWidths[4] = {960, 1280, 1600, 1920};
static const char *const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};
// The 0 entry is a real choice, shown as "Display refresh", so the cycle passes through it after
// 240.
static constexpr int kInterpFpsTable[6] = {0, 90, 120, 144, 165, 240};
// The index is the aspect kind, which is also the bit number tested in aspect_mask.
static const char *const kAspectLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
static const char *const kFullscreenLabels[3] = {"Off", "Borderless", "Exclusive"};
// Indexed by quality_preset: 1 to 4 are the tiers and 5 is the state set by tracking. Index 0
// stands for no preset and has no text.
static const char *const kQualityLabels[6] = {"", "Low", "Medium", "High", "Ultra", "Custom"};
// Indexed directly by the stored antialiasing value, so the array needs entries 0 to 8. The values
// the cycle never produces (1, 3, 5, 6, 7) read as a plain "On".
static const char *const kAaLabels[9] = {"Off", "On", "2x", "On", "4x", "On", "On", "On", "8x"};
static constexpr int kFreqTable[4] = {32040, 32000, 44100, 48000};
static constexpr int kRewindDepths[4] = {50, 100, 150, 200};
static constexpr int kRewindIntervals[5] = {1, 4, 8, 12, 15};

static int clampi(int v, int lo, int hi) { return std::clamp(v, lo, hi); }
// Returns the position of the first equal entry, or -1, which callers use to recognise a stored
// value that is not one of the choices.
template <size_t N>
static int index_of(const int (&table)[N], int v) {
  for (size_t i = 0; i < N; i++)
    if (table[i] == v) return (int)i;
  return -1;
}
// The entry after `v` in a cycle, wrapping; -1 when `v` is not in it.
template <size_t N>
static int next_in(const int (&table)[N], int v) {
  const int i = index_of(table, v);
  // The size comes from the array type, so a longer table needs no change here. With the rewind
  // intervals, 15 is at index 4 and (4 + 1) % 5 gives index 0, the value 1.
  return i < 0 ? -1 : table[(size_t)(i + 1) % N];
}
// The next index of a list of n entries (a negative index goes to 1, past the end counts
// as the last).
static int next_index(int index, int n) {
  // An unset index is displayed as entry 0, so the step from it lands on entry 1. The modulo keeps
  // a one-entry list at 0. n must be above zero, which callers check first.
  if (index < 0) return 1 % n;
  return (std::min(index, n - 1) + 1) % n;
}
// Taking the array by reference keeps its size known to snprintf, which cuts longer text instead
// of overrunning. The result points into the caller's buffer, hence the static buffers in the
// label operations.
static const char *format(char (&buffer)[64], const char *fmt, int v) {
  std::snprintf(buffer, sizeof buffer, fmt, v);
  return buffer;
}
// Any non-zero value becomes 0 and 0 becomes 1, so a flag is normalised by its first flip.
static void flip(int32_t &v) { v = !v; }

int launcher_model_cycle_scale(LauncherModel *m) {
  if (!m) return 1;
  int32_t &s = m->settings.window_scale;
  // Runs 1 to 6 and back to 1. A value outside 1 to 5 also restarts at 1, which covers both the
  // wrap from 6 and a stored value that is out of range.
  s = s >= 1 && s <= 5 ? s + 1 : 1;
  return s;
}
void launcher_model_set_scale(LauncherModel *m, int n) {
  if (m) m->settings.window_scale = clampi(n, 1, 6);
}
const char *launcher_model_scale_label(const LauncherModel *m) {
  static char text[64];
  return format(text, "%dx", m ? std::max(1, m->settings.window_scale) : 1);
}

void launcher_model_toggle_filter(LauncherModel *m) {
  if (!m) return;
  flip(m->settings.linear_filtering);
  // Linear and sharp fractional are alternatives in the three-way filter choice, so turning linear
  // on clears the other. Without this the label would keep saying "Sharp fractional", since it
  // tests that flag first.
  if (m->settings.linear_filtering && m->scaling_filter_offered) m->settings.sharp_fractional = 0;
}
// Encodes three states in two flags and steps Nearest, Linear, Sharp fractional, Nearest. Sharp
// fractional is tested first, as in the label, so a record with both flags set is treated as sharp
// and goes to Nearest.
void launcher_model_cycle_scaling_filter(LauncherModel *m) {
  if (!m || !m->scaling_filter_offered) return;
  VarnLauncherCSettings &s = m->settings;
  if (s.sharp_fractional) {
    s.sharp_fractional = s.linear_filtering = 0;
  } else if (s.linear_filtering) {
    s.linear_filtering = 0;
    s.sharp_fractional = 1;
  } else {
    s.linear_filtering = 1;
  }
}
const char *launcher_model_scaling_filter_label(const LauncherModel *m) {
  if (!m) return "Nearest";
  return m->settings.sharp_fractional ? "Sharp fractional" : m->settings.linear_filtering ? "Linear" : "Nearest";
}
void launcher_model_toggle_integer_scale(LauncherModel *m) {
  if (m && m->integer_scale_offered) flip(m->settings.integer_scale);
}
void launcher_model_toggle_affine_filter(LauncherModel *m) {
  if (m && m->affine_filter_offered) flip(m->settings.affine_filter);
}
void launcher_model_toggle_frame_blend(LauncherModel *m) {
  if (m && m->frame_blend_offered) flip(m->settings.frame_blend);
}
void launcher_model_set_run_ahead(LauncherModel *m, int n) {
  if (m && m->run_ahead_offered) m->settings.run_ahead = clampi(n, 0, 4);
}

void launcher_model_toggle_widescreen(LauncherModel *m) {
  if (m && m->widescreen_offered) flip(m->settings.widescreen);
}
void launcher_model_toggle_adaptive_view(LauncherModel *m) {
  if (m && m->adaptive_view_offered) flip(m->settings.adaptive_view);
}

// True when the game gives neither its own aspect list nor a wide or ultrawide bit. The view mode
// then works on the widescreen flag instead of aspect_ratio, and the cycle and its label must
// agree on this test.
static bool no_aspect_choice(const LauncherModel *m) {
  return m->aspect_count <= 0 && !launcher_model_aspect_offered(m, 1) && !launcher_model_aspect_offered(m, 2);
}

// Walks one ring whose last stop is Adaptive, using three fields: adaptive_view, widescreen and
// aspect_ratio. With a game list of three aspects and Adaptive offered, the steps are 0, 1, 2,
// Adaptive, 0.
void launcher_model_cycle_view_mode(LauncherModel *m) {
  if (!m) return;
  VarnLauncherCSettings &s = m->settings;
  const bool none = no_aspect_choice(m);
  // Adaptive overrides the other fields while it is on, so leaving it must also reset the field
  // underneath; otherwise the ring would resume at the last aspect instead of the first.
  if (m->adaptive_view_offered && s.adaptive_view) {
    s.adaptive_view = 0;
    if (none)
      s.widescreen = 0;
    else
      s.aspect_ratio = 0;
    return;
  }
  if (none) {
    // Without aspect choices the ring is Native, 16:9 fixed, Adaptive, skipping what is not
    // offered. Widescreen is cleared before Adaptive is set, so the two are not left on together
    // by this step.
    if (!m->widescreen_offered || s.widescreen) {
      s.widescreen = 0;
      if (m->adaptive_view_offered) s.adaptive_view = 1;
    } else {
      s.widescreen = 1;
    }
    return;
  }
  if (m->aspect_count > 0) {
    // Accepts -1 so that an unset ratio moves to entry 0. The last entry, or an index beyond the
    // list, falls through to the end of the ring below.
    if (s.aspect_ratio >= -1 && s.aspect_ratio + 1 < m->aspect_count) {
      s.aspect_ratio = s.aspect_ratio + 1;
      return;
    }
  } else {
    const bool wide = launcher_model_aspect_offered(m, 1), ultra = launcher_model_aspect_offered(m, 2);
    // -1 means no further fixed aspect. With only ultrawide offered, 0 goes straight to 2; with
    // only 16:9 offered, 1 finds no successor and the step falls through to Adaptive or back to 0.
    int next = -1;
    if (s.aspect_ratio < 0) next = 0;
    else if (s.aspect_ratio == 0) next = wide ? 1 : ultra ? 2 : -1;
    else if (s.aspect_ratio == 1 && ultra) next = 2;
    if (next >= 0) {
      s.aspect_ratio = next;
      return;
    }
  }
  if (m->adaptive_view_offered)
    s.adaptive_view = 1;
  else
    s.aspect_ratio = 0;
}

const char *launcher_model_view_mode_label(const LauncherModel *m) {
  if (!m) return "Native";
  // Tested in the same order as the cycle: Adaptive first, then the game's own list, then the
  // widescreen flag, then the built-in aspects.
  if (m->adaptive_view_offered && m->settings.adaptive_view) return "Adaptive";
  if (m->aspect_count > 0) return launcher_model_aspect_label(m);
  if (no_aspect_choice(m)) return m->settings.widescreen ? "16:9 fixed" : "Native";
  return kAspectLabels[clampi(m->settings.aspect_ratio, 0, 2)];
}

// Tells the two list forms apart. With identifiers, renderer_count is authoritative even when it
// is zero; without them, a missing label list means the built-in pair.
static bool has_renderer_ids(const LauncherModel *m) { return m->renderer_ids != nullptr; }
bool launcher_model_renderer_offered(const LauncherModel *m) {
  return m && m->renderer_offered && (!has_renderer_ids(m) || m->renderer_count >= 1);
}
int launcher_model_renderer_count(const LauncherModel *m) {
  if (!m) return 2;
  if (has_renderer_ids(m)) return std::max(0, m->renderer_count);
  return m->renderer_labels && m->renderer_count > 0 ? m->renderer_count : 2;
}
// Index and identifier together (the empty identifier without a list or out of range).
static void select_renderer(LauncherModel *m, int index) {
  m->settings.renderer_index = index;
  const char *id = has_renderer_ids(m) && index >= 0 && index < m->renderer_count ? m->renderer_ids[index] : "";
  lm_copy(m->settings.renderer_id, id ? id : "");
}
void launcher_model_toggle_renderer(LauncherModel *m) {
  if (!m) return;
  const int n = launcher_model_renderer_count(m);
  // An identifier list with no entries gives a count of 0, which would be a division by zero in
  // the modulo below.
  if (has_renderer_ids(m) && n < 1) return;
  // The built-in pair has no identifiers, so only the index is flipped and renderer_id is left as
  // it was.
  if (!has_renderer_ids(m) && !(m->renderer_labels && m->renderer_count > 0)) {
    m->settings.renderer_index = !m->settings.renderer_index;
    return;
  }
  select_renderer(m, (std::max(0, m->settings.renderer_index) + 1) % n);
}
void launcher_model_set_renderer(LauncherModel *m, int n) {
  if (!launcher_model_renderer_offered(m)) return;
  const int count = launcher_model_renderer_count(m);
  if (count < 1) return;
  // An index out of range selects the nearest end of the list; the count check above keeps the
  // upper bound from dropping below zero.
  select_renderer(m, clampi(n, 0, count - 1));
}
void launcher_model_set_renderer_id(LauncherModel *m, const char *id) {
  if (!launcher_model_renderer_offered(m) || !has_renderer_ids(m) || !id || !*id) return;
  // The first exact, case-sensitive match wins. An identifier that is not in the list leaves the
  // current renderer unchanged.
  for (int i = 0; i < m->renderer_count; i++)
    if (m->renderer_ids[i] && !std::strcmp(m->renderer_ids[i], id)) return select_renderer(m, i);
}
const char *launcher_model_renderer_id(const LauncherModel *m) { return m ? m->settings.renderer_id : ""; }
// Looks for text in this order: the label beside an identifier, the identifier itself, a plain
// label list, the profile's pair, and finally the built-in names. For the last two, any index
// other than 0 means the second renderer.
const char *launcher_model_renderer_label_at(const LauncherModel *m, int i) {
  if (!m) return i == 0 ? "Software" : "OpenGL";
  if (has_renderer_ids(m)) {
    if (i < 0 || i >= m->renderer_count) return "";
    if (m->renderer_labels && m->renderer_labels[i] && *m->renderer_labels[i]) return m->renderer_labels[i];
    return m->renderer_ids[i] ? m->renderer_ids[i] : "";
  }
  if (m->renderer_labels && m->renderer_count > 0) {
    if (i < 0 || i >= m->renderer_count) return "";
    return m->renderer_labels[i] ? m->renderer_labels[i] : "";
  }
  if (m->profile && m->profile->renderer_labels) return m->profile->renderer_labels[i == 0 ? 0 : 1];
  return i == 0 ? "Software" : "OpenGL";
}
const char *launcher_model_renderer_label(const LauncherModel *m) {
  if (!m) return "Software";
  int i = m->settings.renderer_index;
  // Only the plain label list clamps a stored index. With identifiers, an index out of range is
  // passed on and yields empty text, matching the empty identifier stored for it.
  if (!has_renderer_ids(m) && m->renderer_labels && m->renderer_count > 0) i = clampi(i, 0, m->renderer_count - 1);
  return launcher_model_renderer_label_at(m, i);
}
const char *launcher_model_renderer_note(const LauncherModel *m) { return m ? m->renderer_note : nullptr; }

void launcher_model_set_shader_path(LauncherModel *m, const char *path) {
  if (!m || !m->shader_offered) return;
  lm_copy(m->settings.shader_path, path);
  // An empty path is stored but leaves the output method and renderer alone, so clearing the
  // shader does not switch them back.
  if (!m->settings.shader_path[0]) return;
  m->settings.output_method = 2;
  m->settings.renderer_index = 1;
  // Keeps the identifier in step with the forced index 1; it becomes empty when the list has no
  // second entry.
  const char *id = has_renderer_ids(m) && m->renderer_count > 1 ? m->renderer_ids[1] : "";
  lm_copy(m->settings.renderer_id, id ? id : "");
}
void launcher_model_clear_shader_path(LauncherModel *m) {
  if (m && m->shader_offered) m->settings.shader_path[0] = 0;
}

bool launcher_model_aspect_offered(const LauncherModel *m, int kind) {
  if (kind == 0) return true;
  if (!m || (kind != 1 && kind != 2)) return false;
  // The mask uses the kind as its bit number: 16:9 is bit 1 (value 2) and ultrawide is bit 2
  // (value 4). Kind 0 was answered earlier and needs no bit, not even a model.
  return (m->aspect_mask & (1 << kind)) != 0;
}
void launcher_model_cycle_aspect(LauncherModel *m) {
  if (!m) return;
  VarnLauncherCSettings &s = m->settings;
  // In fullscreen with Adaptive on, the stored aspect is left alone; in a window it can still be
  // changed.
  if (m->adaptive_view_offered && s.adaptive_view && s.fullscreen) return;
  if (m->aspect_count > 0) {
    s.aspect_ratio = next_index(s.aspect_ratio, m->aspect_count);
    return;
  }
  const bool wide = launcher_model_aspect_offered(m, 1), ultra = launcher_model_aspect_offered(m, 2);
  if (!wide && !ultra) {
    // A non-zero mask without either wide bit leaves 4:3 as the sole choice, so the ratio is reset
    // to it. A zero mask says nothing about aspects and the stored ratio stays.
    if (m->aspect_mask) s.aspect_ratio = 0;
    return;
  }
  // Steps through all three kinds, then corrects for the one not offered. With only 16:9, 1 would
  // give 2 and becomes 0; with only ultrawide, 0 would give 1 and becomes 2.
  int next = s.aspect_ratio < 0 ? 1 : (clampi(s.aspect_ratio, 0, 2) + 1) % 3;
  if (wide && !ultra && next == 2) next = 0;
  if (ultra && !wide && next == 1) next = 2;
  s.aspect_ratio = next;
}
const char *launcher_model_aspect_label(const LauncherModel *m) {
  if (!m) return kAspectLabels[0];
  if (m->aspect_count > 0) {
    const char *label = m->aspect_labels[clampi(m->settings.aspect_ratio, 0, m->aspect_count - 1)];
    return label ? label : "";
  }
  return kAspectLabels[clampi(m->settings.aspect_ratio, 0, 2)];
}
void launcher_model_cycle_display_layout(LauncherModel *m) {
  if (m && m->display_layout_count > 0)
    m->settings.display_layout = next_index(m->settings.display_layout, m->display_layout_count);
}
const char *launcher_model_display_layout_label(const LauncherModel *m) {
  if (!m || m->display_layout_count <= 0) return "Default";
  const char *label = m->display_layout_labels[clampi(m->settings.display_layout, 0, m->display_layout_count - 1)];
  return label ? label : "Default";
}
int launcher_model_ws_cells_delta(LauncherModel *m, int d) {
  if (!m) return 8;
  int32_t &c = m->settings.ws_cells;
  // A stored 0 stands for the default of 8, so a delta of -1 from it gives 7. The clamp to 1..16
  // means that stepping never returns to 0. Without the profile's widescreen_cells the delta is
  // ignored and the stored value, possibly 0, is returned.
  if (m->profile && m->profile->widescreen_cells) c = clampi((c == 0 ? 8 : c) + d, 1, 16);
  return c;
}
const char *launcher_model_ws_cells_label(const LauncherModel *m) {
  static char text[64];
  const int c = m ? m->settings.ws_cells : 0;
  return format(text, "%d cells", c == 0 ? 8 : clampi(c, 1, 16));
}

int launcher_model_cycle_window_size(LauncherModel *m) {
  if (!m) return 1280;
  const int next = next_in(kWindowWidths, m->settings.window_width);
  // A width outside the table counts as the first entry, 960, which is also what the index
  // operation reports; its successor is therefore 1280.
  m->settings.window_width = next < 0 ? 1280 : next;
  return m->settings.window_width;
}
int launcher_model_window_size_count(const LauncherModel *) { return 4; }
int launcher_model_window_size_index(const LauncherModel *m) {
  return m ? std::max(0, index_of(kWindowWidths, m->settings.window_width)) : 0;
}
void launcher_model_set_window_size(LauncherModel *m, int i) {
  if (m && i >= 0 && i <= 3) m->settings.window_width = kWindowWidths[i];
}
// "W × H" with the height of the chosen aspect.
static void size_text(char (&out)[64], const LauncherModel *m, int width) {
  if (width <= 0) width = 960;
  const int aspect = m ? m->settings.aspect_ratio : 0;
  // Multiplying before dividing keeps the integer result close: 1280 gives 720 at 16:9, 548 at
  // 21:9 and 960 at 4:3. A negative ratio uses 4:3, like the aspect label.
  const int height = aspect >= 2 ? width * 9 / 21 : aspect == 1 ? width * 9 / 16 : width * 3 / 4;
  std::snprintf(out, sizeof out, "%d \u00d7 %d", width, height);
}
const char *launcher_model_window_size_label(const LauncherModel *m) {
  static char text[64];
  size_text(text, m, m ? m->settings.window_width : 960);
  return text;
}
const char *launcher_model_window_size_label_at(const LauncherModel *m, int i) {
  // One buffer per index, so the labels of all four sizes can be held at once while a list is
  // built.
  static char texts[4][64];
  if (i < 0 || i > 3) return "";
  size_text(texts[i], m, kWindowWidths[i]);
  return texts[i];
}

void launcher_model_set_vsync(LauncherModel *m, int v) {
  if (m && m->vsync_offered && v >= 1 && v <= 3) m->settings.vsync = v;
}
void launcher_model_cycle_vsync(LauncherModel *m) {
  if (!m || !m->vsync_offered) return;
  int32_t &v = m->settings.vsync;
  // The ring is On (1), Off (2), Adaptive (3), On. Any other value is labelled "On", so it steps
  // to 2 just as 1 does.
  v = v >= 1 && v <= 3 ? v % 3 + 1 : 2;
}
void launcher_model_toggle_vsync(LauncherModel *m) {
  // A two-way switch: Off becomes On, and anything else, Adaptive included, becomes Off.
  if (m && m->vsync_offered) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}
const char *launcher_model_vsync_label(const LauncherModel *m) {
  const int v = m ? m->settings.vsync : 1;
  return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

void launcher_model_cycle_supersampling(LauncherModel *m) {
  if (!m) return;
  int32_t &s = m->settings.supersampling;
  // 0 and negative values display as "1x", so they go to 2 like a stored 1. At 4 or above the ring
  // returns to 1.
  s = s < 0 ? 2 : s == 0 ? 2 : s >= 4 ? 1 : s + 1;
}
const char *launcher_model_supersampling_label(const LauncherModel *m) {
  static char text[64];
  const int s = m ? m->settings.supersampling : 1;
  return s > 1 ? format(text, "%dx", std::min(s, 4)) : "1x";
}
// Needs the flag, both arrays and a positive count. The count operation turns a failure here, or a
// null model, into 0, and the index, label and set operations rely on that instead of checking
// again.
bool launcher_model_internal_resolution_offered(const LauncherModel *m) {
  return m && m->internal_resolution_offered && m->internal_resolution_labels && m->internal_resolution_values &&
         m->internal_resolution_count > 0;
}
int launcher_model_internal_resolution_count(const LauncherModel *m) {
  return launcher_model_internal_resolution_offered(m) ? m->internal_resolution_count : 0;
}
const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int i) {
  if (i < 0 || i >= launcher_model_internal_resolution_count(m)) return "";
  return m->internal_resolution_labels[i] ? m->internal_resolution_labels[i] : "";
}
// The record stores the game's value, not the list position, so the position is searched for. A
// value missing from the list gives -1, and the label for it is empty.
int launcher_model_internal_resolution_index(const LauncherModel *m) {
  for (int i = 0; i < launcher_model_internal_resolution_count(m); i++)
    if (m->internal_resolution_values[i] == m->settings.internal_resolution) return i;
  return -1;
}
const char *launcher_model_internal_resolution_label(const LauncherModel *m) {
  return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}
void launcher_model_set_internal_resolution(LauncherModel *m, int i) {
  if (i >= 0 && i < launcher_model_internal_resolution_count(m))
    m->settings.internal_resolution = m->internal_resolution_values[i];
}
const char *launcher_model_internal_resolution_note(const LauncherModel *m) {
  return launcher_model_internal_resolution_offered(m) ? m->internal_resolution_note : nullptr;
}
bool launcher_model_render_pipeline_offered(const LauncherModel *m) {
  return m && m->render_pipeline_offered && m->settings.renderer_index == 1;
}
bool launcher_model_render_pipeline_children_enabled(const LauncherModel *m) {
  // The dependent choices follow render_thread: they are disabled while it is 0, though their
  // stored values are kept.
  return launcher_model_render_pipeline_offered(m) && m->settings.render_thread != 0;
}
void launcher_model_cycle_aa(LauncherModel *m) {
  if (!m) return;
  int32_t &a = m->settings.antialiasing;
  // Steps 0, 2, 4, 8 and back to 0. Any value outside these, such as 1, also goes to 0.
  a = a == 0 ? 2 : a == 2 ? 4 : a == 4 ? 8 : 0;
}
const char *launcher_model_aa_label(const LauncherModel *m) {
  const int a = m ? m->settings.antialiasing : 0;
  return a >= 0 && a <= 8 ? kAaLabels[a] : "On";
}

void launcher_model_toggle_texture_filter(LauncherModel *m) {
  if (!m) return;
  int32_t &t = m->settings.texture_filter;
  if (m->texture_filter_count <= 0 || !m->texture_filter_values) {
    // Without a list of values the field is a plain on/off flag, labelled "Bilinear" or "Nearest".
    t = !t;
    return;
  }
  for (int i = 0; i < m->texture_filter_count; i++)
    if (m->texture_filter_values[i] == t) {
      // Steps by value, not by position: with the values {0, 2, 5}, a stored 2 becomes 5 and a
      // stored 5 wraps to 0. A value not in the list restarts at the first entry.
      t = m->texture_filter_values[(i + 1) % m->texture_filter_count];
      return;
    }
  t = m->texture_filter_values[0];
}
const char *launcher_model_texture_filter_label(const LauncherModel *m) {
  if (!m) return "Nearest";
  if (m->texture_filter_count <= 0 || !m->texture_filter_labels)
    return m->settings.texture_filter ? "Bilinear" : "Nearest";
  // Stays at the first entry when the stored value is not in the list, or when the game gives
  // labels without values.
  int at = 0;
  if (m->texture_filter_values)
    for (int i = 0; i < m->texture_filter_count; i++)
      if (m->texture_filter_values[i] == m->settings.texture_filter) {
        at = i;
        break;
      }
  return m->texture_filter_labels[at] ? m->texture_filter_labels[at] : "";
}
void launcher_model_cycle_fmv_filter(LauncherModel *m) {
  if (!m || !m->fmv_filter_offered) return;
  int32_t &f = m->settings.fmv_filter;
  // Runs 1 to 4 and back to 1. Any value outside 1 to 3 is labelled "Bicubic", so it steps on as 4
  // does.
  f = f >= 1 && f <= 3 ? f + 1 : 1;
}
const char *launcher_model_fmv_filter_label(const LauncherModel *m) {
  const int f = m ? m->settings.fmv_filter : 4;
  return f == 1 ? "Nearest" : f == 2 ? "Bilinear" : f == 3 ? "Sharp" : "Bicubic";
}

int launcher_model_toggle_geometry_correction(LauncherModel *m) {
  if (!m) return 0;
  flip(m->settings.geometry_correction);
  return m->settings.geometry_correction;
}
void launcher_model_toggle_perspective_texturing(LauncherModel *m) {
  if (m) flip(m->settings.perspective_texturing);
}
// True when the correction is switched on but the resolution settings leave it without effect: an
// internal resolution value of 1 where the game lists values, otherwise supersampling below 2. It
// changes nothing, so the stored choice survives.
bool launcher_model_geometry_correction_inert(const LauncherModel *m) {
  if (!m || !m->settings.geometry_correction) return false;
  if (m->internal_resolution_count > 0 && m->internal_resolution_values) return m->settings.internal_resolution == 1;
  return m->settings.supersampling < 2;
}

// The profile's names count only when both the array and a positive count are present. The label
// repeats this test so that its clamp matches the array it reads.
static int screen_kind_count(const LauncherModel *m) {
  return m->profile && m->profile->screen_kind_names && m->profile->screen_kind_count > 0
             ? m->profile->screen_kind_count
             : 4;
}
void launcher_model_cycle_screen_kind(LauncherModel *m) {
  if (m) m->settings.screen_kind = next_index(m->settings.screen_kind, screen_kind_count(m));
}
const char *launcher_model_screen_kind_label(const LauncherModel *m) {
  if (!m) return kScreenKindNames[0];
  const int n = screen_kind_count(m);
  if (m->profile && m->profile->screen_kind_names && m->profile->screen_kind_count > 0)
    return m->profile->screen_kind_names[clampi(m->settings.screen_kind, 0, n - 1)];
  return kScreenKindNames[clampi(m->settings.screen_kind, 0, 3)];
}
void launcher_model_toggle_scanlines(LauncherModel *m) {
  if (!m || !m->scanlines_offered) return;
  flip(m->settings.scanlines);
  // Strength 0 would switch scanlines on with nothing to see, so it is replaced by 50. A strength
  // chosen earlier is kept across toggles.
  if (m->settings.scanlines && m->settings.scanline_strength == 0) m->settings.scanline_strength = 50;
}
void launcher_model_set_scanline_strength_pct(LauncherModel *m, int p) {
  if (m && m->scanlines_offered) m->settings.scanline_strength = clampi(p, 1, 100);
}
int launcher_model_scanline_strength_pct(const LauncherModel *m) {
  const int p = m ? m->settings.scanline_strength : 0;
  // A strength outside 1..100 reads as 50 without being written back.
  return p >= 1 && p <= 100 ? p : 50;
}
int launcher_model_toggle_frame_interp(LauncherModel *m) {
  if (!m) return 0;
  flip(m->settings.frame_interpolation);
  return m->settings.frame_interpolation;
}
int launcher_model_cycle_interp_fps(LauncherModel *m) {
  if (!m) return 90;
  int32_t &f = m->settings.frame_interpolation_fps;
  // The display-refresh entry leads to 90. A rate missing from the table does the same, while 240
  // wraps to 0, which is not negative and is therefore stored.
  const int next = f == 0 ? -1 : next_in(kInterpFpsTable, f);
  f = next < 0 ? 90 : next;
  return f;
}
const char *launcher_model_interp_fps_label(const LauncherModel *m) {
  static char text[64];
  const int f = m ? m->settings.frame_interpolation_fps : 0;
  return f == 0 ? "Display refresh" : format(text, "%d fps", f);
}
int launcher_model_cycle_fullscreen(LauncherModel *m) {
  if (!m) return 0;
  m->settings.fullscreen = (clampi(m->settings.fullscreen, 0, 2) + 1) % 3;
  return m->settings.fullscreen;
}
void launcher_model_set_fullscreen(LauncherModel *m, int mode) {
  if (m) m->settings.fullscreen = clampi(mode, 0, 2);
}
int launcher_model_toggle_fullscreen(LauncherModel *m) {
  if (!m) return 0;
  // Any fullscreen mode turns off and off becomes Borderless, so toggling twice from Exclusive
  // ends in Borderless.
  m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
  return m->settings.fullscreen;
}
const char *launcher_model_fullscreen_label(const LauncherModel *m) {
  return kFullscreenLabels[clampi(m ? m->settings.fullscreen : 0, 0, 2)];
}

// Needs at least one of the four tier bits and the game's apply callback, which the selection
// calls without a further check.
bool launcher_model_quality_offered(const LauncherModel *m) {
  return m && (m->quality_mask & 0xF) && m->quality_apply;
}
const char *launcher_model_quality_label(int i) { return i >= 0 && i <= 5 ? kQualityLabels[i] : ""; }
void launcher_model_quality_select(LauncherModel *m, int t) {
  // Tier t is allowed by bit t - 1, so tier 3 needs the mask value 4.
  if (!launcher_model_quality_offered(m) || t < 1 || t > 4 || !(m->quality_mask & (1 << (t - 1)))) return;
  m->quality_apply(t, &m->settings);
  // Set after the callback, which receives the whole record and could write these fields too. The
  // snapshot is taken last so that it holds exactly what the tier produced.
  m->settings.quality_preset = m->settings.quality_last_tier = t;
  m->quality_snapshot = m->settings;
  m->quality_snapshot_taken = 1;
}
void launcher_model_quality_redetect(LauncherModel *m) {
  if (!launcher_model_quality_offered(m) || !m->quality_redetect) return;
  const int t = m->quality_redetect();
  // A result outside the four tiers changes nothing. A valid one is remembered as detected even if
  // the mask then makes the selection refuse it.
  if (t < 1 || t > 4) return;
  m->quality_detected = t;
  launcher_model_quality_select(m, t);
}
void launcher_model_quality_track(LauncherModel *m) {
  if (!launcher_model_quality_offered(m)) return;
  const int tier = m->settings.quality_preset;
  // Only an active tier is tracked. Once the preset is 5 it stays so until a tier is selected
  // again, even if the edits are undone.
  if (tier < 1 || tier > 4) return;
  // With no earlier selection there is nothing to compare with, so the current values become the
  // baseline and only later changes count.
  if (!m->quality_snapshot_taken) {
    m->quality_snapshot = m->settings;
    m->quality_snapshot_taken = 1;
    return;
  }
  const VarnLauncherCSettings &a = m->settings, &b = m->quality_snapshot;
  // Compares just the members listed here, so changing the volume or window size keeps the tier. A
  // new setting that a tier controls must be added here to be noticed.
  const bool same = a.internal_resolution == b.internal_resolution && a.supersampling == b.supersampling &&
                    a.dynamic_resolution == b.dynamic_resolution &&
                    a.dynamic_resolution_min == b.dynamic_resolution_min && a.render_thread == b.render_thread &&
                    a.present_thread == b.present_thread && a.frame_generation == b.frame_generation &&
                    a.antialiasing == b.antialiasing && a.texture_filter == b.texture_filter &&
                    a.fmv_filter == b.fmv_filter && a.geometry_correction == b.geometry_correction &&
                    a.perspective_texturing == b.perspective_texturing &&
                    a.frame_interpolation == b.frame_interpolation &&
                    a.frame_interpolation_fps == b.frame_interpolation_fps;
  if (same) return;
  // Remembers which tier the custom settings started from before the preset number is overwritten.
  m->settings.quality_last_tier = tier;
  m->settings.quality_preset = 5;
}

void launcher_model_cycle_freq(LauncherModel *m) {
  if (!m) return;
  int32_t &f = m->settings.frequency;
  // Steps 32000, 44100, 48000, 32040 and back to 32000; an unknown frequency also goes to 32000.
  f = f == 32000 ? 44100 : f == 44100 ? 48000 : f == 48000 ? 32040 : 32000;
}
const char *launcher_model_freq_label(const LauncherModel *m) {
  static char text[64];
  return format(text, "%d Hz", m ? m->settings.frequency : kFreqTable[3]);
}
void launcher_model_volume_delta(LauncherModel *m, int d) {
  if (m) m->settings.volume = clampi(m->settings.volume + d, 0, 100);
}
int launcher_model_toggle_spu_hq(LauncherModel *m) {
  if (!m) return 0;
  flip(m->settings.spu_hq);
  return m->settings.spu_hq;
}
void launcher_model_set_audio_device(LauncherModel *m, const char *name) {
  if (m) lm_copy(m->settings.audio_device, name);
}
const char *launcher_model_audio_device_label(const LauncherModel *m) {
  return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}
void launcher_model_toggle_rewind_enabled(LauncherModel *m) {
  if (m && m->rewind_offered) flip(m->settings.rewind);
}
void launcher_model_cycle_rewind_depth(LauncherModel *m) {
  if (!m || !m->rewind_offered) return;
  const int next = next_in(kRewindDepths, m->settings.rewind_depth);
  // An unknown depth is shown as 50, so its successor is 100.
  m->settings.rewind_depth = next < 0 ? 100 : next;
}
const char *launcher_model_rewind_depth_label(const LauncherModel *m) {
  static char text[64];
  const int d = m ? m->settings.rewind_depth : 50;
  return format(text, "%d", index_of(kRewindDepths, d) >= 0 ? d : 50);
}
void launcher_model_cycle_rewind_interval(LauncherModel *m) {
  if (!m || !m->rewind_offered) return;
  const int next = next_in(kRewindIntervals, m->settings.rewind_interval);
  m->settings.rewind_interval = next < 0 ? 1 : next;  // an unknown interval counts as 15
}
const char *launcher_model_rewind_interval_label(const LauncherModel *m) {
  static char text[64];
  const int i = m ? m->settings.rewind_interval : 15;
  return format(text, "%d", index_of(kRewindIntervals, i) >= 0 ? i : 15);
}
int launcher_model_toggle_skip_fmv(LauncherModel *m) {
  if (!m) return 0;
  flip(m->settings.auto_skip_fmv);
  return m->settings.auto_skip_fmv;
}
int launcher_model_toggle_turbo_loads(LauncherModel *m) {
  if (!m) return 0;
  flip(m->settings.turbo_loads);
  return m->settings.turbo_loads;
}
void launcher_model_cycle_language(LauncherModel *m) {
  if (m && m->language_count > 0)
    m->settings.language = (std::max(0, m->settings.language) + 1) % m->language_count;
}
const char *launcher_model_language_label(const LauncherModel *m) {
  if (!m || m->language_count <= 0 || !m->languages) return "";
  const char *label = m->languages[clampi(m->settings.language, 0, m->language_count - 1)];
  return label ? label : "";
}
int launcher_model_cycle_deadzone_pct(LauncherModel *m) {
  if (!m) return 0;
  // Integer division rounds down to a multiple of 5, so 12 counts as 10 and steps to 15; 50 wraps
  // to 0. Entry 0 decides and both entries receive the result, which ends any difference between
  // them.
  const int v = clampi(m->settings.deadzone[0], 0, 50) / 5 * 5;
  const int next = v >= 50 ? 0 : v + 5;
  m->settings.deadzone[0] = m->settings.deadzone[1] = next;
  return next;
}
const char *launcher_model_deadzone_pct_label(const LauncherModel *m) {
  static char text[64];
  return format(text, "%d%%", clampi(m ? m->settings.deadzone[0] : 0, 0, 50));
}
// Turning the skip off takes effect at once. Turning it on only raises the prompt, and the setting
// changes when the confirm operation is called.
void launcher_model_request_skip_toggle(LauncherModel *m) {
  if (!m) return;
  if (m->settings.skip_launcher)
    m->settings.skip_launcher = 0;
  else
    m->skip_prompt = 1;
}
void launcher_model_skip_confirm(LauncherModel *m) {
  if (!m) return;
  m->settings.skip_launcher = 1;
  m->skip_prompt = 0;
}
void launcher_model_skip_cancel(LauncherModel *m) {
  if (m) m->skip_prompt = 0;
}
bool launcher_model_can_restore_defaults(const LauncherModel *m) { return m && m->defaults_available; }
void launcher_model_request_restore_defaults(LauncherModel *m) {
  if (launcher_model_can_restore_defaults(m)) m->restore_prompt = 1;
}
void launcher_model_restore_defaults(LauncherModel *m) {
  if (!launcher_model_can_restore_defaults(m)) return;
  VarnLauncherCSettings &s = m->settings;
  s = m->defaults;
  // The defaults image can hold values these controls do not list. They are replaced with the
  // values the labels would show, 50 and 15, and run-ahead is held to the range its setter allows.
  if (index_of(kRewindDepths, s.rewind_depth) < 0) s.rewind_depth = 50;
  if (index_of(kRewindIntervals, s.rewind_interval) < 0) s.rewind_interval = 15;
  s.run_ahead = clampi(s.run_ahead, 0, 4);
  m->restore_prompt = 0;
  // Must follow the copy, because the restored record can carry a different BIOS path from the one
  // the status was worked out for.
  launcher_model_refresh_bios_status(m);
}
void launcher_model_cancel_restore_defaults(LauncherModel *m) {
  if (m) m->restore_prompt = 0;
}
