// The nine built-in palettes and the name match that picks one. Colours the palettes
// share (ok, warn, focus, shadow) and every metric are the same in all of them.
#include <cctype>

#include "runtime/runtime_ui/runtime_ui_render.h"

namespace {

// One row of the table below: thirteen RGB colours as fractions from 0 to 1, without alpha, which
// build() adds. A new colour needs the same position in each palette and in the pointer list of
// build().
struct Palette {
  float c[13][3];  // bg .. text_muted, in the record's order
  // Copied unchanged into the theme; 1 in the default, NES and Genesis palettes, 0 in the other
  // six.
  int32_t scanlines;
};

// bg, bg_alt, panel, card, control, control_hover, border, accent, accent_deep, on_accent,
// highlight, text, text_muted.
const Palette kPalettes[] = {
    // default
    {{{.039f, .051f, .086f}, {.071f, .090f, .145f}, {.078f, .102f, .157f}, {.125f, .165f, .243f},
      {.106f, .137f, .208f}, {.145f, .188f, .278f}, {.169f, .208f, .314f}, {.604f, .361f, 1}, {.431f, .247f, .812f},
      {1, 1, 1}, {.604f, .361f, 1}, {.925f, .933f, .965f}, {.529f, .565f, .659f}}, 1},
    // PlayStation
    {{{.039f, .047f, .078f}, {.063f, .078f, .122f}, {.071f, .094f, .149f}, {.110f, .153f, .251f},
      {.086f, .114f, .180f}, {.129f, .176f, .271f}, {.157f, .196f, .282f}, {.180f, .490f, 1}, {.102f, .353f, .839f},
      {1, 1, 1}, {.180f, .490f, 1}, {.910f, .925f, .961f}, {.494f, .541f, .639f}}, 0},
    // Game Boy Advance
    {{{.047f, .043f, .090f}, {.082f, .075f, .145f}, {.094f, .086f, .165f}, {.145f, .133f, .247f},
      {.118f, .110f, .200f}, {.161f, .149f, .271f}, {.204f, .188f, .325f}, {.463f, .427f, .945f},
      {.325f, .290f, .741f}, {1, 1, 1}, {.463f, .427f, .945f}, {.922f, .918f, .957f}, {.525f, .510f, .647f}}, 0},
    // Nintendo DS
    {{{.035f, .043f, .055f}, {.059f, .071f, .086f}, {.075f, .086f, .102f}, {.114f, .133f, .157f},
      {.094f, .110f, .129f}, {.133f, .165f, .192f}, {.204f, .235f, .267f}, {.078f, .788f, .886f},
      {.047f, .553f, .667f}, {.020f, .043f, .055f}, {.329f, .573f, .929f}, {.925f, .941f, .957f},
      {.557f, .596f, .639f}}, 0},
    // Nintendo 64
    {{{.075f, .078f, .086f}, {.106f, .110f, .122f}, {.098f, .102f, .114f}, {.145f, .153f, .169f},
      {.125f, .129f, .145f}, {.176f, .184f, .204f}, {.204f, .212f, .235f}, {.878f, .227f, .184f},
      {.686f, .145f, .114f}, {1, 1, 1}, {.204f, .451f, .878f}, {.929f, .933f, .945f}, {.541f, .557f, .596f}}, 0},
    // NES
    {{{.051f, .055f, .063f}, {.086f, .094f, .106f}, {.098f, .106f, .118f}, {.149f, .161f, .180f},
      {.125f, .137f, .153f}, {.173f, .188f, .212f}, {.200f, .216f, .239f}, {.898f, .196f, .153f},
      {.659f, .118f, .090f}, {1, 1, 1}, {.898f, .196f, .153f}, {.925f, .925f, .933f}, {.541f, .557f, .588f}}, 1},
    // Game Boy Color
    {{{.055f, .039f, .063f}, {.090f, .063f, .102f}, {.102f, .071f, .114f}, {.157f, .106f, .176f},
      {.129f, .090f, .145f}, {.180f, .125f, .204f}, {.235f, .161f, .263f}, {.859f, .239f, .616f},
      {.643f, .157f, .451f}, {1, 1, 1}, {.604f, .361f, 1}, {.937f, .918f, .945f}, {.596f, .541f, .620f}}, 0},
    // Game Boy
    {{{.043f, .055f, .031f}, {.071f, .090f, .051f}, {.082f, .102f, .059f}, {.122f, .153f, .086f},
      {.098f, .125f, .071f}, {.141f, .176f, .098f}, {.180f, .220f, .125f}, {.545f, .675f, .059f},
      {.376f, .510f, .098f}, {.043f, .055f, .031f}, {.604f, .361f, 1}, {.914f, .929f, .878f},
      {.545f, .573f, .475f}}, 0},
    // Genesis
    {{{.035f, .047f, .075f}, {.059f, .082f, .129f}, {.067f, .094f, .149f}, {.106f, .153f, .235f},
      {.082f, .114f, .176f}, {.122f, .173f, .263f}, {.149f, .204f, .298f}, {.090f, .635f, .902f},
      {.055f, .451f, .702f}, {1, 1, 1}, {.090f, .635f, .902f}, {.914f, .929f, .961f}, {.498f, .545f, .643f}}, 1},
};
// Indexes into kPalettes, so the order here must follow the table's. Moving a palette in only one
// of the two would still compile, but names would then pick the wrong colours.
enum { kDefault, kPlayStation, kGba, kNds, kN64, kNes, kGbc, kGb, kGenesis };

// Starts from a zeroed theme, so a field that is not assigned here reads as zero. The result is a
// copy that the caller may change without touching the table.
LauncherTheme build(const Palette &p) {
  LauncherTheme t{};
  // The position in this list ties a palette column to a theme field: column 7, {.604, .361, 1} in
  // the default palette, lands in accent.
  LauncherColor *cols[13] = {&t.bg,     &t.bg_alt,      &t.panel,     &t.card,      &t.control,
                             &t.control_hover, &t.border, &t.accent,   &t.accent_deep, &t.on_accent,
                             &t.highlight, &t.text,      &t.text_muted};
  for (int i = 0; i < 13; i++) *cols[i] = {p.c[i][0], p.c[i][1], p.c[i][2], 1.0f};
  t.ok = {.275f, .890f, .608f, 1.0f};
  t.warn = {.961f, .698f, .235f, 1.0f};
  t.focus = {.220f, .882f, .902f, 1.0f};
  t.shadow = {0.0f, 0.0f, 0.0f, 0.18f};
  t.space_xs = 4, t.space_sm = 8, t.space_md = 16, t.space_lg = 24;
  t.radius_sm = 6, t.radius_lg = 14;
  t.row_height = 44;
  t.font_size = 18;
  t.spare_a = 34, t.spare_b = 13, t.spare_c = 2.5f;
  t.scanlines = p.scanlines;
  return t;
}

// Looks at no more than the first three letters and ignores case, so "psx", "PS1" and "ps" all
// give PlayStation. Null, empty and unmatched names give the default, so the result is a valid
// index into kPalettes whatever the input.
int palette_for(const char *name) {
  if (!name) return kDefault;
  // std::tolower is undefined for negative values other than EOF, and a plain char may be
  // negative, hence the cast to unsigned char first.
  const auto low = [&](int i) { return (char)std::tolower((unsigned char)name[i]); };
  // Each letter is read only when the one before it was not the terminator, so a name such as "g"
  // is never read past its end; the missing letters become 0.
  const char a = name[0] ? low(0) : 0, b = a && name[1] ? low(1) : 0, c = b && name[2] ? low(2) : 0;
  if (a == 'p' && b == 's') return kPlayStation;
  // After "gb" the third letter decides, and anything but a or c, the end of the name included,
  // means Game Boy.
  if (a == 'g' && b == 'b') return c == 'a' ? kGba : c == 'c' ? kGbc : kGb;
  if (a == 'g' && b == 'e') return kGenesis;
  // The names in n need all three letters: "n6" or "nintendo" falls through to the default.
  if (a == 'n' && b == 'd' && c == 's') return kNds;
  if (a == 'n' && b == '6' && c == '4') return kN64;
  if (a == 'n' && b == 'e' && c == 's') return kNes;
  return kDefault;
}

}  // namespace

LauncherTheme launcher_theme_by_name(const char *name) { return build(kPalettes[palette_for(name)]); }
