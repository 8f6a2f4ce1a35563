// The software menu renderer: the open runtime menu (dimmed game, panel, header, rows,
// footer, status line) and its toast drawn into an 0xAARRGGBB buffer at an integer scale
// of the 224-line base, with a 5x7 capital-letter font. Integer arithmetic on the
// caller's buffer only; strings live in fixed local buffers.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/runtime_ui/runtime_ui.h"
#include "runtime/runtime_ui/runtime_ui_render.h"

namespace {

// One glyph per character 0x20..0x5F: row r (0 top) in bits 5r..5r+4, bit 4 leftmost.
constexpr uint64_t G(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f, uint64_t g) {
  // Seven rows of five bits fill bits 0 to 34, one row more than 32 bits can hold, so the
  // parameters and the result are 64-bit. The last row sits in bits 30 to 34.
  return a | b << 5 | c << 10 | d << 15 | e << 20 | f << 25 | g << 30;
}
// Stands in for every character the font has no shape for.
constexpr uint64_t kSub = G(0b01110, 0b10001, 0b00010, 0b00100, 0b00100, 0b00000, 0b00100);

// Indexed by the character code minus 0x20, so 'A' (0x41) is entry 33. Entries must stay in code
// order with none left out, since the position is the only link to the character. Small letters
// have no entries because draw_text folds them to capitals first. The space is 0 and so sets no
// pixel, while kSub draws a visible mark.
constexpr uint64_t kFont[64] = {
    0,                                                                 // space
    G(0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00000, 0b00100),  // !
    kSub,                                                              // "
    G(0b01010, 0b01010, 0b11111, 0b01010, 0b11111, 0b01010, 0b01010),  // #
    kSub,                                                              // $
    G(0b11000, 0b11001, 0b00010, 0b00100, 0b01000, 0b10011, 0b00011),  // %
    kSub,                                                              // &
    G(0b00100, 0b00100, 0b01000, 0b00000, 0b00000, 0b00000, 0b00000),  // '
    G(0b00010, 0b00100, 0b01000, 0b01000, 0b01000, 0b00100, 0b00010),  // (
    G(0b01000, 0b00100, 0b00010, 0b00010, 0b00010, 0b00100, 0b01000),  // )
    kSub,                                                              // *
    G(0b00000, 0b00100, 0b00100, 0b11111, 0b00100, 0b00100, 0b00000),  // +
    G(0b00000, 0b00000, 0b00000, 0b00000, 0b00110, 0b00100, 0b01000),  // ,
    G(0b00000, 0b00000, 0b00000, 0b11111, 0b00000, 0b00000, 0b00000),  // -
    G(0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b01100),  // .
    G(0b00000, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b00000),  // /
    G(0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110),  // 0
    G(0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110),  // 1
    G(0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111),  // 2
    G(0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110),  // 3
    G(0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010),  // 4
    G(0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110),  // 5
    G(0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110),  // 6
    G(0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000),  // 7
    G(0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110),  // 8
    G(0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100),  // 9
    G(0b00000, 0b01100, 0b01100, 0b00000, 0b01100, 0b01100, 0b00000),  // :
    kSub,                                                              // ;
    G(0b00010, 0b00100, 0b01000, 0b10000, 0b01000, 0b00100, 0b00010),  // <
    G(0b00000, 0b00000, 0b11111, 0b00000, 0b11111, 0b00000, 0b00000),  // =
    G(0b01000, 0b00100, 0b00010, 0b00001, 0b00010, 0b00100, 0b01000),  // >
    G(0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b00000, 0b00100),  // ?
    kSub,                                                              // @
    G(0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001),  // A
    G(0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110),  // B
    G(0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110),  // C
    G(0b11100, 0b10010, 0b10001, 0b10001, 0b10001, 0b10010, 0b11100),  // D
    G(0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111),  // E
    G(0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000),  // F
    G(0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111),  // G
    G(0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001),  // H
    G(0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110),  // I
    G(0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100),  // J
    G(0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001),  // K
    G(0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111),  // L
    G(0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001),  // M
    G(0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001),  // N
    G(0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110),  // O
    G(0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000),  // P
    G(0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101),  // Q
    G(0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001),  // R
    G(0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110),  // S
    G(0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100),  // T
    G(0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110),  // U
    G(0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100),  // V
    G(0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010),  // W
    G(0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001),  // X
    G(0b10001, 0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100),  // Y
    G(0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111),  // Z
    G(0b01110, 0b01000, 0b01000, 0b01000, 0b01000, 0b01000, 0b01110),  // [
    kSub,                                                              // backslash
    G(0b01110, 0b00010, 0b00010, 0b00010, 0b00010, 0b00010, 0b01110),  // ]
    kSub,                                                              // ^
    G(0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b11111),  // _
};

// A view of the caller's pixels, passed by reference through the drawing helpers; it owns and
// frees nothing. Width and height are in pixels, and drawing outside them is cut off in rect.
struct Canvas {
  uint32_t *px;
  int w, h, pitch;  // pitch in bytes
  // Steps by bytes, not by pixels, so a buffer with padding at the end of its rows works: with
  // width 320 and a pitch of 1536, row 2 starts at byte 3072, not at 2560.
  uint32_t *row(int y) const { return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(px) + (size_t)y * pitch); }
};

// Converts a theme colour to an opaque pixel. Each channel is clamped to 0..1 and then truncated,
// so 0.5 becomes 127. The theme's own alpha is dropped; translucency comes only from the separate
// opacity passed to rect.
uint32_t rgb(const LauncherColor &c) {
  const auto ch = [](float v) { return (uint32_t)(int)(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
  return 0xFF000000u | ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

// Every box, line and glyph pixel goes through here, so the clipping below protects all of them.
// The opacity a runs from 0 (leaves the colour as it was) to 255 (replaces it), and the written
// pixel is opaque either way.
void rect(const Canvas &cv, int x, int y, int w, int h, uint32_t color, int a) {
  // The rectangle is cut to the canvas as half-open ranges. A negative origin, a size of zero or
  // less, or a box wholly outside ends in an empty range and draws nothing, so callers need not
  // check their layout on tiny buffers.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, cv.w), y1 = std::min(y + h, cv.h);
  if (x0 >= x1 || y0 >= y1) return;
  const uint32_t nr = color >> 16 & 0xFF, ng = color >> 8 & 0xFF, nb = color & 0xFF;
  for (int yy = y0; yy < y1; yy++) {
    uint32_t *r = cv.row(yy);
    for (int xx = x0; xx < x1; xx++) {
      if (a >= 255) {
        r[xx] = 0xFF000000u | color;
        continue;
      }
      const uint32_t o = r[xx];
      // A weighted mean of old and new, rounded down: old 200, new 100 and opacity 238 give (200 *
      // 17 + 100 * 238) / 255 = 106. The sum is at most 255 * 255, far inside 32 bits.
      const uint32_t cr = ((o >> 16 & 0xFF) * (uint32_t)(255 - a) + nr * (uint32_t)a) / 255;
      const uint32_t cg = ((o >> 8 & 0xFF) * (uint32_t)(255 - a) + ng * (uint32_t)a) / 255;
      const uint32_t cb = ((o & 0xFF) * (uint32_t)(255 - a) + nb * (uint32_t)a) / 255;
      r[xx] = 0xFF000000u | cr << 16 | cg << 8 | cb;
    }
  }
}

// The border lies inside the given box, t pixels thick. The corners are painted twice, which shows
// nothing because the sides are opaque; with a translucent colour they would come out stronger
// than the sides.
void outline(const Canvas &cv, int x, int y, int w, int h, int t, uint32_t color) {
  rect(cv, x, y, w, t, color, 255);
  rect(cv, x, y + h - t, w, t, color, 255);
  rect(cv, x, y, t, h, color, 255);
  rect(cv, x + w - t, y, t, h, color, 255);
}

// Each character takes a cell of 6k pixels, five for the glyph and one for the gap, and the gap
// after the last one is counted too: "ABC" at k = 2 measures 36 though its ink ends at 34. Bytes
// from 0x80 up count nothing, just as draw_text skips them; the two must agree or right-aligned
// text drifts. Null measures 0.
int text_width(const char *s, int k) {
  int n = 0;
  for (; s && *s; s++)
    if ((unsigned char)*s < 0x80) n++;
  return n * 6 * k;
}

// Draws from x towards the exclusive limit right. At the first glyph that would cross the limit
// the rest of the string is dropped, so no glyph is ever cut in half by it.
void draw_text(const Canvas &cv, int x, int y, int k, uint32_t color, const char *s, int right) {
  for (; s && *s; s++) {
    unsigned char c = (unsigned char)*s;
    if (c >= 0x80) continue;
    if (x + 5 * k > right) return;
    // Folding comes before the table lookup, because codes above 0x5F are outside the font. What
    // is still outside afterwards, such as '{' or a control character, gets kSub.
    if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
    const uint64_t g = c >= 0x20 && c <= 0x5F ? kFont[c - 0x20] : kSub;
    // Undoes the packing of G: row r starts at bit 5r and column 0 is its bit 4, hence the 4 -
    // col. Each set bit becomes a k by k square.
    for (int r = 0; r < 7; r++)
      for (int col = 0; col < 5; col++)
        if (g >> (5 * r + (4 - col)) & 1) rect(cv, x + col * k, y + r * k, k, k, color, 255);
    x += 6 * k;
  }
}

// Splits the toast into lines, sizes a box to the widest one and centres it at the top. It only
// reads the menu's state; whether the toast is still due is the caller's question.
void render_toast_argb(const VarnRuntimeUi *ui, const Canvas &cv, int k, const LauncherTheme &th) {
  // Title and body share the eight lines, so a title leaves room for seven body lines and later
  // ones are not drawn.
  char lines[8][320];
  bool first_is_title = false;
  int n = 0;
  if (ui->toast_title[0]) {
    std::strcpy(lines[n++], ui->toast_title);
    first_is_title = true;
  }
  // An empty line between two breaks is kept as a blank row, but a break at the very end adds
  // none, because p then points at the terminator and the loop stops.
  for (const char *p = ui->toast_body; *p && n < 8;) {
    const char *nl = std::strchr(p, '\n');
    const size_t len = nl ? (size_t)(nl - p) : std::strlen(p);
    std::memcpy(lines[n], p, len);
    lines[n++][len] = 0;
    if (!nl) break;
    p = nl + 1;
  }
  if (n == 0) return;
  int widest = 0;
  for (int i = 0; i < n; i++) widest = std::max(widest, text_width(lines[i], k));
  // Leaves a margin of 4k on each side. In height, n lines take 9k each less the 2k gap after the
  // last, plus 8k of margins, which is 6k + 9kn: three lines at k = 2 give 66 pixels. A box too
  // wide for the canvas is capped, and its lines are then cut by draw_text.
  const int bw = std::min(widest + 8 * k, cv.w - 2 * k), bh = 6 * k + 9 * k * n;
  const int bx = (cv.w - bw) / 2, by = 4 * k;
  rect(cv, bx, by, bw, bh, rgb(th.panel), (int)(ui->menu_opacity * 230.0f));
  // Half the scale, but at least one pixel: k from 1 to 3 gives 1, k = 4 gives 2.
  outline(cv, bx, by, bw, bh, std::max(2, k) / 2, rgb(th.highlight));
  // Only a real title gets the highlight colour; without one the first body line is drawn like the
  // others.
  for (int i = 0; i < n; i++)
    draw_text(cv, bx + 4 * k, 8 * k + 9 * k * i, k, i == 0 && first_is_title ? rgb(th.highlight) : rgb(th.text),
              lines[i], bx + bw - 4 * k);
}

// Scales every channel by (255 - d) / 255: 0 keeps the colours, 255 gives black. It works on what
// is already in the buffer, so the caller must put a fresh game frame there before each call, or
// the picture darkens further every time.
void dim(const Canvas &cv, int d) {
  for (int y = 0; y < cv.h; y++) {
    uint32_t *r = cv.row(y);
    for (int x = 0; x < cv.w; x++) {
      const uint32_t o = r[x];
      const uint32_t cr = (o >> 16 & 0xFF) * (uint32_t)(255 - d) / 255;
      const uint32_t cg = (o >> 8 & 0xFF) * (uint32_t)(255 - d) / 255;
      const uint32_t cb = (o & 0xFF) * (uint32_t)(255 - d) / 255;
      r[x] = 0xFF000000u | cr << 16 | cg << 8 | cb;
    }
  }
}

}  // namespace

void varn_runtime_ui_render_argb8888(VarnRuntimeUi *ui, uint32_t *pixels, int width, int height, int pitch) {
  if (!ui || !pixels || width <= 0 || height <= 0 || pitch < 4 * width) return;
  const Canvas cv{pixels, width, height, pitch};
  // Rounds down, so 480 lines give 2 and 1080 give 4; anything below 224 still gets 1. All the
  // layout below is in multiples of k.
  const int k = std::max(1, height / 224);
  const LauncherTheme th = launcher_theme_by_name(ui->desc.theme);
  // With the menu closed the game picture is left undimmed, and the status line's countdown stands
  // still because it is stepped further down.
  if (!ui->open) {
    if (varn_runtime_ui_toast_visible(ui)) render_toast_argb(ui, cv, k, th);
    return;
  }
  // The default dimming (150/255) darkens by 130; the small bias keeps float rounding
  // from landing just below it.
  dim(cv, std::min(255, (int)((double)ui->backdrop_dim * 130.0 / 0.5882353 + 1e-4)));

  // On a 320x224 buffer the panel is 244 wide and starts at x = 38, so text runs from L = 46 to R
  // = 274. Narrower buffers keep a margin of 6k on both sides.
  const int pw = std::min(244 * k, width - 12 * k), px = (width - pw) / 2;
  rect(cv, px, 6 * k, pw, height - 12 * k, rgb(th.panel), (int)(ui->menu_opacity * 238.0f));
  outline(cv, px, 6 * k, pw, height - 12 * k, k, rgb(th.highlight));
  const int L = px + 8 * k, R = px + pw - 8 * k;

  // Header: the title, then the subtitle or (inside a folder) the page path.
  const char *title = ui->desc.title ? ui->desc.title : "Settings";
  draw_text(cv, L, 14 * k, k, rgb(th.highlight), title, R);
  char second[256] = "";
  if (ui->in_section && ui->folder[0])
    varn_runtime_ui_page_title(ui, second, sizeof second);
  else if (ui->desc.subtitle)
    std::snprintf(second, sizeof second, "%s", ui->desc.subtitle);
  // Extra height of the header, added to everything between the header and the footer when the
  // second text needs a line of its own.
  int O = 0;
  if (second[0]) {
    const int sw = text_width(second, k);
    // Both texts share a line only if they fit the inner width with 4k between them. With 228
    // pixels inside and the 48 of "Settings", a second text of 29 characters (174) stays beside
    // the title, while one of 30 (180) moves down.
    const bool wrap = text_width(title, k) + sw + 4 * k > pw - 16 * k;
    if (wrap) O = 10 * k;
    // A text wider than the panel starts at L and loses its end, rather than starting left of the
    // panel.
    draw_text(cv, std::max(R - sw, L), wrap ? 24 * k : 14 * k, k, rgb(th.text_muted), second, R);
  }
  rect(cv, L, 30 * k + O, R - L, k, rgb(th.border), 255);

  // Rows: the window keeps the selection on its last row once it scrolls.
  const size_t count = varn_runtime_ui_view_row_count(ui);
  const size_t selected = varn_runtime_ui_view_selected_row(ui);
  // At 224 lines this gives 152 / 15 = 10 rows, or 9 with the taller header. At least one row is
  // kept, which also stops a negative height from turning into a huge unsigned count.
  const size_t visible = (size_t)std::max(1, (height - 72 * k - O) / (15 * k));
  // With 10 visible rows, selection 9 still starts at 0 and selection 12 starts at 3, showing rows
  // 3 to 12.
  const size_t start = selected < visible ? 0 : selected - visible + 1;
  const char *help = nullptr;
  bool folder_selected = false;
  for (size_t j = 0; j < visible && start + j < count; j++) {
    VarnRuntimeUiRow row;
    if (!varn_runtime_ui_view_row(ui, start + j, &row)) break;
    const bool sel = start + j == selected;
    const int y = 38 * k + O + 15 * k * (int)j;
    if (sel) rect(cv, px + 4 * k, y - 3 * k, pw - 8 * k, 15 * k, rgb(th.control_hover), 255);
    // A row without an item leads to another page: it has an arrow in place of a value and no help
    // text. Leaving early matters, as the code below reads row.item.
    if (!row.item) {
      if (sel) folder_selected = ui->in_section != 0;
      draw_text(cv, L, y, k, sel ? rgb(th.text) : rgb(th.text_muted), row.label, R - 12 * k);
      // The arrow is exactly 5k wide and ends on R, so it just passes the limit test in draw_text.
      // The label stops 12k before R to stay clear of it.
      draw_text(cv, R - 5 * k, y, k, sel ? rgb(th.highlight) : rgb(th.text_muted), ">", R);
      continue;
    }
    if (sel) help = row.item->help;
    char value[96];
    varn_runtime_ui_item_value(ui, row.item, value, sizeof value);
    const int vw = text_width(value, k);
    // A disabled row can still be selected: it gets the bar and shows its help, but its texts stay
    // muted.
    const bool lit = sel && row.enabled;
    draw_text(cv, R - vw, y, k, lit ? rgb(th.highlight) : rgb(th.text_muted), value, R);
    // The value is measured first and the label gets what remains, less 8k, so a long label is cut
    // before it can run into the value.
    draw_text(cv, L, y, k, lit ? rgb(th.text) : rgb(th.text_muted), row.label, R - vw - 8 * k);
  }

  // Footer: help of the selected row, then the status line while it lasts.
  rect(cv, L, height - 38 * k, R - L, k, rgb(th.border), 255);
  const char *foot = help && help[0]                ? help
                     : folder_selected              ? "ENTER OPEN  ESC BACK"
                                                    : "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
  draw_text(cv, L, height - 31 * k, k, rgb(th.text_muted), foot, R);
  // The line is drawn before the count goes down, so a count of 1 still shows it once more. Its
  // life is measured in calls of this function, not in time.
  if (ui->status_frames) {
    draw_text(cv, std::max(R - text_width(ui->status, k), L), height - 18 * k, k, rgb(th.highlight), ui->status, R);
    ui->status_frames--;
  }
  // Drawn last so that it lies over the panel and is not dimmed with the game.
  if (varn_runtime_ui_toast_visible(ui)) render_toast_argb(ui, cv, k, th);
}
