// The launcher's theme record (colours, spacing, sizes) shared by the launcher screens and
// both menu renderers, the nine built-in palettes, and the software menu renderer: an open
// runtime menu and its toast drawn into a 32-bit 0xAARRGGBB buffer with a 5x7 bitmap
// font, integer arithmetic only, nothing allocated.
#pragma once

#include <cstdint>

struct VarnRuntimeUi;

struct LauncherColor {
  float r, g, b, a;
};

struct LauncherTheme {
  LauncherColor bg, bg_alt, panel, card, control, control_hover, border, accent, accent_deep, on_accent, highlight,
      text, text_muted, ok, warn, focus, shadow;
  float space_xs, space_sm, space_md, space_lg;
  float radius_sm, radius_lg;
  float row_height;
  float font_size;
  float spare_a, spare_b, spare_c;
  int32_t scanlines;
};

// One of the nine palettes by the first two or three letters of a system name (case
// ignored): "ps", "gba", "gbc", other "gb", "ge", "nds", "n64", "nes"; else the default.
LauncherTheme launcher_theme_by_name(const char *name);

// Draws the open menu (or only the toast while it is closed); nothing for a null menu or
// buffer, a size that is not positive or a pitch below 4 x width. One call is one frame:
// the status line's countdown steps here.
void varn_runtime_ui_render_argb8888(VarnRuntimeUi *ui, uint32_t *pixels, int width, int height, int pitch);
