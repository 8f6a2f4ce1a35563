// The runtime menu's model: the section list built at creation, the pages worked out
// again on every query from the item list (the lists are short), the cursor, folders,
// status line, two-press confirmation, text entry and toast. Owns nothing but the menu
// object, its section names and the arrays a standard menu hands it.
#include "runtime/runtime_ui/runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr float kDefaultDim = 150.0f / 255.0f;
// At the 60 Hz the status line is counted in, a prompt lasts 3 seconds and a plain acknowledgement
// 1.5. The first is also the time a user has for the second press of a confirmation.
constexpr uint32_t kPromptFrames = 180, kDoneFrames = 90;

// Copies with truncation to size - 1, always terminated.
void copy_text(char *dst, size_t size, const char *src) {
  // A null source counts as empty text. With a size of 64, a text of 70 characters keeps its first
  // 63.
  if (!dst || size == 0) return;
  size_t n = src ? std::strlen(src) : 0;
  if (n > size - 1) n = size - 1;
  if (n) std::memcpy(dst, src, n);
  dst[n] = 0;
}

const char *str_or_empty(const char *s) { return s ? s : ""; }

bool same_id(const VarnRuntimeUiItem *a, const VarnRuntimeUiItem *b) {
  return a && b && std::strcmp(str_or_empty(a->id), str_or_empty(b->id)) == 0;
}

// The fallback makes items without a path share one section with items that name "Settings"
// themselves.
const char *item_path(const VarnRuntimeUiItem &it) {
  return it.section && it.section[0] ? it.section : "Settings";
}

// Rejects paths with an empty component, such as "", "/Video", "Video/" or "Video//HUD". Items
// with such a path get no section and no row, so the code that splits paths can rely on each
// component having at least one character.
bool path_valid(const char *p) {
  const size_t n = std::strlen(p);
  if (n == 0 || p[0] == '/' || p[n - 1] == '/') return false;
  return std::strstr(p, "//") == nullptr;
}

// An empty or null text gets no frames, which hides the line at once. The pending confirmation is
// left alone here, so callers set or clear it themselves.
void status(VarnRuntimeUi *ui, const char *text, uint32_t frames) {
  copy_text(ui->status, sizeof ui->status, text);
  ui->status_frames = ui->status[0] ? frames : 0;
  ui->status_carry = 0.0f;
}

// Leaves the section index as it is, so the list comes back with the section last visited
// highlighted.
void reset_to_list(VarnRuntimeUi *ui) {
  ui->in_section = 0;
  ui->row = 0;
  ui->folder[0] = 0;
  ui->folder_depth = 0;
}

// The prefix of the current page: the section, then "/" and the folder inside one.
bool page_prefix(const VarnRuntimeUi *ui, char *out, size_t size) {
  // Happens when no item had a valid path and the section list is empty; the page then has no
  // rows.
  if (ui->section >= ui->section_count) return false;
  if (ui->folder[0])
    std::snprintf(out, size, "%s/%s", ui->sections[ui->section], ui->folder);
  else
    copy_text(out, size, ui->sections[ui->section]);
  return true;
}

// The folder name points into an item's own path string, where a "/" may follow it, so it must be
// used together with its length.
struct PageRow {
  const VarnRuntimeUiItem *item = nullptr;  // null for a folder
  const char *name = nullptr;               // folder name (not terminated)
  size_t name_len = 0;
};

// Walks the current page: returns the row count and fills `want` with row `index`.
size_t page_walk(const VarnRuntimeUi *ui, size_t index, PageRow *want) {
  char prefix[256];
  if (!page_prefix(ui, prefix, sizeof prefix)) return 0;
  const size_t plen = std::strlen(prefix);
  const VarnRuntimeUiItem *items = ui->desc.items;
  size_t rows = 0;
  for (size_t i = 0; i < ui->desc.item_count; i++) {
    const char *p = item_path(items[i]);
    if (!path_valid(p)) continue;
    if (std::strcmp(p, prefix) == 0) {
      if (want && rows == index) want->item = &items[i];
      rows++;
      continue;
    }
    // The character after the prefix must be a slash, otherwise "Video2/HUD" would show up inside
    // "Video". Reading it is within bounds because the comparison before it has matched all plen
    // characters.
    if (std::strncmp(p, prefix, plen) != 0 || p[plen] != '/' || p[plen + 1] == 0) continue;
    const char *comp = p + plen + 1;
    const char *end = std::strchr(comp, '/');
    // Only the next component counts: below "Video", the path "Video/HUD/Map" yields "HUD" with
    // length 3.
    const size_t clen = end ? (size_t)(end - comp) : std::strlen(comp);
    // An earlier item leading into the same folder already placed its row.
    bool seen = false;
    for (size_t j = 0; j < i && !seen; j++) {
      const char *q = item_path(items[j]);
      if (!path_valid(q) || std::strncmp(q, prefix, plen) != 0 || q[plen] != '/') continue;
      const char *qc = q + plen + 1;
      const char *qe = std::strchr(qc, '/');
      const size_t qlen = qe ? (size_t)(qe - qc) : std::strlen(qc);
      seen = qlen == clen && std::strncmp(qc, comp, clen) == 0;
    }
    if (seen) continue;
    if (want && rows == index) {
      want->item = nullptr;
      want->name = comp;
      want->name_len = clen;
    }
    rows++;
  }
  return rows;
}

bool row_lookup(const VarnRuntimeUi *ui, size_t index, PageRow *out) {
  *out = PageRow{};
  // The walk fills the row only when it reaches the index, so for an index past the end this
  // returns false and the row stays cleared.
  return index < page_walk(ui, index, out);
}

bool enabled(const VarnRuntimeUi *ui, const VarnRuntimeUiItem *item) {
  return !ui->desc.enabled || ui->desc.enabled(ui->desc.user_data, item);
}

// Folders have no enabled state and can always be selected; items ask the host each time, so the
// answer may change between calls.
bool row_stops_cursor(const VarnRuntimeUi *ui, size_t row) {
  PageRow r;
  if (!row_lookup(ui, row, &r)) return false;
  return !r.item || enabled(ui, r.item);
}

// When skipping is on and no row can be selected, the cursor rests on row 0 even though that row
// is disabled. Section and folder must be set before the call, as they decide which page is
// searched.
void select_first_row(VarnRuntimeUi *ui) {
  ui->row = 0;
  if (!(ui->desc.nav_flags & 1)) return;
  const size_t n = varn_runtime_ui_page_entry_count(ui);
  for (size_t i = 0; i < n; i++)
    if (row_stops_cursor(ui, i)) {
      ui->row = i;
      return;
    }
}

void notify_open(VarnRuntimeUi *ui, int open) {
  if (ui->desc.open_changed) ui->desc.open_changed(ui->desc.user_data, open);
}

void move_cursor(VarnRuntimeUi *ui, int dir) {
  if (!ui->in_section) {
    if (ui->section_count == 0) {
      ui->section = 0;
      return;
    }
    // Adding the count first makes the unsigned step back work: with 3 sections and the first
    // highlighted, 0 + 3 - 1 gives 2, the last one.
    ui->section = (ui->section + ui->section_count + (size_t)(dir < 0 ? -1 : 1)) % ui->section_count;
    return;
  }
  const size_t n = varn_runtime_ui_page_entry_count(ui);
  if (n == 0) return;
  size_t r = ui->row;
  // At most one full lap. If no other row can be selected the lap ends without finding a new
  // place, so the cursor stays and the loop cannot run forever.
  for (size_t steps = 0; steps < n; steps++) {
    r = dir < 0 ? (r + n - 1) % n : (r + 1) % n;
    if (!(ui->desc.nav_flags & 1) || row_stops_cursor(ui, r)) {
      ui->row = r;
      return;
    }
  }
}

// Either goes one level down or changes nothing: a path that would not fit is refused rather than
// cut, since a shortened prefix would match no items. Entering "Map" from "HUD" needs 3 + 1 + 3 =
// 7 characters.
bool push_folder(VarnRuntimeUi *ui, const char *name, size_t len) {
  if (len == 0 || ui->folder_depth >= kVarnRuiMaxDepth) return false;
  const size_t cur = std::strlen(ui->folder);
  const size_t need = cur + (cur ? 1 : 0) + len;
  if (need > sizeof ui->folder - 1) return false;
  char *at = ui->folder + cur;
  if (cur) *at++ = '/';
  std::memcpy(at, name, len);
  at[len] = 0;
  // Saved before select_first_row() overwrites it, so that leaving the folder puts the cursor back
  // on the folder's row.
  ui->folder_rows[ui->folder_depth++] = ui->row;
  select_first_row(ui);
  return true;
}

}  // namespace

// Returns null for a missing or empty item list or when memory runs out. The description is copied
// but its items and strings are not, so these must outlive the menu. Sections appear in the order
// in which items first mention them.
VarnRuntimeUi *varn_runtime_ui_create(const VarnRuntimeUiDesc *desc) {
  if (!desc || !desc->items || desc->item_count == 0) return nullptr;
  VarnRuntimeUi *ui = static_cast<VarnRuntimeUi *>(std::calloc(1, sizeof(VarnRuntimeUi)));
  if (!ui) return nullptr;
  ui->desc = *desc;
  ui->backdrop_dim = kDefaultDim;
  ui->menu_opacity = 1.0f;
  // Each item adds at most one section, so one slot per item is enough and the array never grows.
  ui->sections = static_cast<char **>(std::calloc(desc->item_count, sizeof(char *)));
  if (!ui->sections) {
    std::free(ui);
    return nullptr;
  }
  for (size_t i = 0; i < desc->item_count; i++) {
    const char *p = item_path(desc->items[i]);
    if (!path_valid(p)) continue;
    const char *slash = std::strchr(p, '/');
    const size_t len = slash ? (size_t)(slash - p) : std::strlen(p);
    bool known = false;
    for (size_t s = 0; s < ui->section_count && !known; s++)
      known = std::strlen(ui->sections[s]) == len && std::strncmp(ui->sections[s], p, len) == 0;
    if (known) continue;
    char *name = static_cast<char *>(std::malloc(len + 1));
    if (!name) continue;  // dropped; creation goes on
    std::memcpy(name, p, len);
    name[len] = 0;
    ui->sections[ui->section_count++] = name;
  }
  return ui;
}

// An open menu tells the host that it closes before anything is freed, so the callback still gets
// valid items and user data.
void varn_runtime_ui_destroy(VarnRuntimeUi *ui) {
  if (!ui) return;
  if (ui->open) notify_open(ui, 0);
  for (size_t i = 0; i < ui->section_count; i++) std::free(ui->sections[i]);
  std::free(ui->sections);
  std::free(ui->std_items);
  std::free(ui->std_view_labels);
  std::free(ui->std_view_values);
  std::free(ui->std_confirm_prompts);
  std::free(ui);
}

int varn_runtime_ui_is_open(const VarnRuntimeUi *ui) { return ui && ui->open ? 1 : 0; }

// On a menu that is already open this only returns to the section list; the host hears about real
// changes of state alone.
void varn_runtime_ui_open(VarnRuntimeUi *ui) {
  if (!ui) return;
  reset_to_list(ui);
  if (!ui->open) {
    ui->open = 1;
    notify_open(ui, 1);
  }
}

void varn_runtime_ui_close(VarnRuntimeUi *ui) {
  if (!ui) return;
  ui->text_active = 0;
  // A waiting prompt must not survive closing, or one press after reopening could run the action.
  // Other messages, such as "Saved", stay on the status line.
  if (ui->pending_confirm) {
    ui->pending_confirm = nullptr;
    ui->status[0] = 0;
    ui->status_frames = 0;
  }
  if (!ui->open) return;
  ui->folder_depth = 0;
  ui->folder[0] = 0;
  ui->open = ui->in_section = 0;
  notify_open(ui, 0);
}

void varn_runtime_ui_enter_section(VarnRuntimeUi *ui, size_t index) {
  if (!ui || index >= ui->section_count) return;
  ui->section = index;
  ui->in_section = 1;
  // The folder is cleared before the first row is chosen, because the search for that row reads
  // the page the folder names.
  ui->folder[0] = 0;
  ui->folder_depth = 0;
  select_first_row(ui);
}

int varn_runtime_ui_open_section(VarnRuntimeUi *ui, const char *name) {
  if (!ui || !name) return 0;
  size_t index = ui->section_count;
  for (size_t i = 0; i < ui->section_count; i++)
    if (std::strcmp(ui->sections[i], name) == 0) {
      index = i;
      break;
    }
  // Checked before opening, so an unknown name leaves the menu just as it was.
  if (index == ui->section_count) return 0;
  varn_runtime_ui_open(ui);
  varn_runtime_ui_enter_section(ui, index);
  return 1;
}

void varn_runtime_ui_leave_section(VarnRuntimeUi *ui) {
  if (ui) reset_to_list(ui);
}

int varn_runtime_ui_enter_folder(VarnRuntimeUi *ui, size_t row) {
  if (!ui || !ui->in_section) return 0;
  PageRow r;
  if (!row_lookup(ui, row, &r) || r.item) return 0;
  // Moves the cursor to the given row first, so that push_folder() records the folder that was
  // clicked or tapped and not the row selected before.
  ui->row = row;
  return push_folder(ui, r.name, r.name_len) ? 1 : 0;
}

// Returns 0 at the top page of a section, which handle_input() takes as the sign to go back to the
// section list.
int varn_runtime_ui_leave_folder(VarnRuntimeUi *ui) {
  if (!ui || ui->folder[0] == 0) return 0;
  char *slash = std::strrchr(ui->folder, '/');
  if (slash)
    *slash = 0;
  else
    ui->folder[0] = 0;
  if (ui->folder_depth > 0)
    ui->row = ui->folder_rows[--ui->folder_depth];
  else
    ui->row = 0;
  return 1;
}

size_t varn_runtime_ui_page_entry_count(const VarnRuntimeUi *ui) { return ui ? page_walk(ui, 0, nullptr) : 0; }

// Null means either a folder or an index past the end. The buffer tells them apart: it holds the
// name for a folder and is empty otherwise, so pass one with room for at least one character.
const VarnRuntimeUiItem *varn_runtime_ui_page_entry(const VarnRuntimeUi *ui, size_t index, char *buffer,
                                                    size_t size) {
  if (buffer && size) buffer[0] = 0;
  PageRow r;
  if (!ui || !row_lookup(ui, index, &r)) return nullptr;
  if (!r.item && buffer && size) {
    const size_t n = r.name_len < size - 1 ? r.name_len : size - 1;
    std::memcpy(buffer, r.name, n);
    buffer[n] = 0;
  }
  return r.item;
}

void varn_runtime_ui_page_title(const VarnRuntimeUi *ui, char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  if (!ui || size < 5 || ui->section >= ui->section_count) return;
  char path[256];
  page_prefix(ui, path, sizeof path);
  size_t at = 0;
  for (const char *p = path; *p; p++) {
    if (*p == '/') {
      // Seven bytes are asked for so that after the separator the test below still passes for one
      // more character; a shortened title thus does not end in " > ". With 8 bytes, "Video/HUD"
      // becomes "Video".
      if (size - at < 4 + 3) break;  // " > " and room after it
      std::memcpy(buffer + at, " > ", 3);
      at += 3;
    } else {
      if (size - at < 4) break;
      buffer[at++] = *p;
    }
  }
  buffer[at] = 0;
}

// Counts only items placed directly in the section; those in its folders have a longer path and do
// not match.
size_t varn_runtime_ui_section_item_count(const VarnRuntimeUi *ui, size_t index) {
  if (!ui || index >= ui->section_count) return 0;
  size_t n = 0;
  for (size_t i = 0; i < ui->desc.item_count; i++)
    if (std::strcmp(str_or_empty(ui->desc.items[i].section), ui->sections[index]) == 0) n++;
  return n;
}

const VarnRuntimeUiItem *varn_runtime_ui_section_item(const VarnRuntimeUi *ui, size_t index, size_t n) {
  if (!ui || index >= ui->section_count) return nullptr;
  for (size_t i = 0; i < ui->desc.item_count; i++)
    if (std::strcmp(str_or_empty(ui->desc.items[i].section), ui->sections[index]) == 0 && n-- == 0)
      return &ui->desc.items[i];
  return nullptr;
}

size_t varn_runtime_ui_view_row_count(const VarnRuntimeUi *ui) {
  if (!ui) return 0;
  return ui->in_section ? varn_runtime_ui_page_entry_count(ui) : ui->section_count;
}

size_t varn_runtime_ui_view_selected_row(const VarnRuntimeUi *ui) {
  if (!ui) return 0;
  return ui->in_section ? ui->row : ui->section;
}

// Gives renderers one row of whatever is on view, the section list or the current page, as plain
// text. Section and folder rows have a null item, no value and count as enabled.
int varn_runtime_ui_view_row(const VarnRuntimeUi *ui, size_t index, VarnRuntimeUiRow *out) {
  if (!ui || !out || index >= varn_runtime_ui_view_row_count(ui)) return 0;
  std::memset(out, 0, sizeof *out);
  out->enabled = 1;
  if (!ui->in_section) {
    copy_text(out->label, sizeof out->label, ui->sections[index]);
    return 1;
  }
  PageRow r;
  row_lookup(ui, index, &r);
  if (!r.item) {
    const size_t n = r.name_len < sizeof out->label - 1 ? r.name_len : sizeof out->label - 1;
    std::memcpy(out->label, r.name, n);
    out->label[n] = 0;
    return 1;
  }
  out->item = r.item;
  copy_text(out->label, sizeof out->label, r.item->label);
  out->enabled = enabled(ui, r.item) ? 1 : 0;
  if (r.item->kind == VARN_RUI_KIND_TEXT)
    varn_runtime_ui_current_text(ui, r.item, out->value, sizeof out->value);
  else
    varn_runtime_ui_item_value(ui, r.item, out->value, sizeof out->value);
  return 1;
}

int varn_runtime_ui_item_enabled(const VarnRuntimeUi *ui, const VarnRuntimeUiItem *item) {
  return ui && enabled(ui, item) ? 1 : 0;
}

int varn_runtime_ui_current_value(const VarnRuntimeUi *ui, const VarnRuntimeUiItem *item, int *out) {
  if (!ui || !ui->desc.get_value || !out) return 0;
  return ui->desc.get_value(ui->desc.user_data, item, out) ? 1 : 0;
}

// The buffer is emptied before and terminated after the host's callback, so it holds a proper
// string even if the host has no callback, fails halfway or fills it to the last byte.
void varn_runtime_ui_current_text(const VarnRuntimeUi *ui, const VarnRuntimeUiItem *item, char *buffer,
                                  size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  if (!ui || !ui->desc.get_text) return;
  if (!ui->desc.get_text(ui->desc.user_data, item, buffer, size)) buffer[0] = 0;
  buffer[size - 1] = 0;
}

int varn_runtime_ui_wants_text_input(const VarnRuntimeUi *ui) { return ui && ui->open && ui->text_active ? 1 : 0; }

int varn_runtime_ui_toast_visible(const VarnRuntimeUi *ui) {
  return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

// "?" stands for a value the host could not give or one that is not among the choices. A choice
// item without labels shows its number, like a range.
void varn_runtime_ui_item_value(const VarnRuntimeUi *ui, const VarnRuntimeUiItem *item, char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  char text[96];
  int v = 0;
  if (item->kind == VARN_RUI_KIND_ACTION) {
    copy_text(text, sizeof text, ">");
  } else if (!varn_runtime_ui_current_value(ui, item, &v)) {
    copy_text(text, sizeof text, "?");
  } else if (item->kind == VARN_RUI_KIND_TOGGLE) {
    copy_text(text, sizeof text, v ? "On" : "Off");
  } else if (item->kind == VARN_RUI_KIND_CHOICE && item->choices) {
    const long index = varn_runtime_ui_choice_index(item, v);
    copy_text(text, sizeof text, index >= 0 ? item->choices[index] : "?");
  } else {
    std::snprintf(text, sizeof text, "%d", v);
  }
  copy_text(buffer, size, text);
}

size_t varn_runtime_ui_choice_count(const VarnRuntimeUiItem *item) {
  if (item->choice_count) return item->choice_count;
  // With min 1 and max 4 this gives 4; a max below min gives 0, and adjust_current() then leaves
  // the item alone.
  const long n = (long)item->max - item->min + 1;
  return n > 0 ? (size_t)n : 0;
}

long varn_runtime_ui_choice_index(const VarnRuntimeUiItem *item, int v) {
  const size_t n = varn_runtime_ui_choice_count(item);
  if (item->choice_values) {
    for (size_t i = 0; i < n; i++)
      if (item->choice_values[i] == v) return (long)i;
    return -1;
  }
  const long i = (long)v - item->min;
  return i >= 0 && (size_t)i < n ? i : -1;
}

// Returns 1 when the menu has taken the input. While closed it takes only a fresh press of the
// menu button; while open it takes everything, releases and unknown codes included, so the host
// can keep those from the game.
int varn_runtime_ui_handle_input(VarnRuntimeUi *ui, int code, int pressed, int repeat) {
  if (!ui) return 0;
  if (!ui->open) {
    if (code != VARN_RUI_INPUT_MENU || !pressed || repeat) return 0;
    varn_runtime_ui_open(ui);
    return 1;
  }
  if (!pressed) return 1;
  switch (code) {
    case VARN_RUI_INPUT_MENU:
      if (!repeat) varn_runtime_ui_close(ui);
      break;
    case VARN_RUI_INPUT_BACK:
      if (repeat) break;
      if (ui->in_section) {
        // Back undoes one level at a time: folder, then section, then the menu itself. Repeats are
        // ignored so that a held button does not run through all of them.
        if (!varn_runtime_ui_leave_folder(ui)) reset_to_list(ui);
      } else {
        varn_runtime_ui_close(ui);
      }
      break;
    case VARN_RUI_INPUT_UP:
    case VARN_RUI_INPUT_DOWN: move_cursor(ui, code == VARN_RUI_INPUT_UP ? -1 : 1); break;
    case VARN_RUI_INPUT_LEFT:
    case VARN_RUI_INPUT_RIGHT:
      if (ui->in_section) varn_runtime_ui_adjust_current(ui, code == VARN_RUI_INPUT_LEFT ? -1 : 1, 0, repeat);
      break;
    case VARN_RUI_INPUT_CONFIRM:
      if (ui->in_section)
        varn_runtime_ui_adjust_current(ui, 1, 1, repeat);
      else if (!repeat)
        varn_runtime_ui_enter_section(ui, ui->section);
      break;
    default: break;
  }
  return 1;
}

// The sign of delta gives the direction, zero counting as forward. Left and right pass confirm as
// 0, so they change values but cannot open folders, start text entry or run actions.
void varn_runtime_ui_adjust_current(VarnRuntimeUi *ui, int delta, int confirm, int repeat) {
  if (!ui || !ui->in_section) return;
  const int dir = delta >= 0 ? 1 : -1;
  PageRow r;
  if (!row_lookup(ui, ui->row, &r)) return;
  if (!r.item) {
    if (confirm && !repeat && r.name_len && ui->folder_depth <= 7) push_folder(ui, r.name, r.name_len);
    return;
  }
  const VarnRuntimeUiItem *item = r.item;
  if (!enabled(ui, item)) return;
  const VarnRuntimeUiDesc &d = ui->desc;
  if (item->kind == VARN_RUI_KIND_TEXT) {
    if (!confirm || repeat) return;
    ui->text[0] = 0;
    if (d.get_text && !d.get_text(d.user_data, item, ui->text, sizeof ui->text)) ui->text[0] = 0;
    ui->text[sizeof ui->text - 1] = 0;
    ui->text_active = 1;
    return;
  }
  if (item->kind == VARN_RUI_KIND_ACTION) {
    if (!confirm || repeat || !d.action) return;
    const char *prompt = nullptr;
    // The prompts run parallel to the built item list. The range test keeps the pointer
    // subtraction valid, and items elsewhere run without a prompt.
    if (ui->std_confirm_prompts && ui->std_items && item >= ui->std_items && item < ui->std_items + d.item_count)
      prompt = ui->std_confirm_prompts[item - ui->std_items];
    if (prompt) {
      // The second press counts only while the prompt is still showing. After the timeout, or with
      // another item pending, the press shows the prompt afresh.
      if (same_id(ui->pending_confirm, item) && ui->status_frames) {
        ui->pending_confirm = nullptr;
      } else {
        status(ui, prompt, kPromptFrames);
        ui->pending_confirm = item;
        return;
      }
    }
    if (d.action(d.user_data, item)) {
      status(ui, "Done", kDoneFrames);
      ui->pending_confirm = nullptr;
    }
    return;
  }
  if (!d.get_value || !d.set_value) return;
  int v = 0;
  if (!d.get_value(d.user_data, item, &v)) return;
  int next = v;
  if (item->kind == VARN_RUI_KIND_CHOICE) {
    const long n = (long)varn_runtime_ui_choice_count(item);
    if (n < 1) return;
    if (item->choice_values) {
      const long i = varn_runtime_ui_choice_index(item, v);  // a value not in the table counts as the first
      // Adding n keeps the step back from going negative: in a table of 3, going left from index 0
      // gives (0 + 3 - 1) % 3 = 2.
      next = item->choice_values[((i < 0 ? 0 : i) + n + dir) % n];
    } else {
      // The same wrap without a table: with min 1 and max 4, going left from 1 gives (-1 + 1 + 4 -
      // 1) % 4 = 3, plus min is 4.
      next = (int)(((long)dir + v + n - item->min) % n) + item->min;
    }
  } else if (item->kind == VARN_RUI_KIND_TOGGLE) {
    if (repeat) return;
    next = v == 0 ? 1 : 0;
  } else {
    // Ranges stop at their ends instead of wrapping, and a step of zero or less counts as 1. From
    // 95 with step 10 and max 100, right gives 100 and left from there gives 90.
    const int s = item->step < 2 ? 1 : item->step;
    long n = (long)v + (long)s * dir;
    if (n < item->min) n = item->min;
    if (n > item->max) n = item->max;
    next = (int)n;
  }
  // At the end of a range nothing is written, so holding the button there does not keep calling
  // the host.
  if (next == v) return;
  // A host that says something of its own about the change (a restart it needs, a change
  // deferred) keeps its words on the status line rather than a plain "Saved".
  char before[sizeof ui->status];
  std::memcpy(before, ui->status, sizeof before);
  const uint32_t before_frames = ui->status_frames;
  if (d.set_value(d.user_data, item, next)) {
    const bool host_spoke = std::memcmp(before, ui->status, sizeof before) != 0 || ui->status_frames != before_frames;
    if (!host_spoke) status(ui, "Saved", kDoneFrames);
    // The status frames now time a different message, so an older confirmation must not be left to
    // count as still open.
    ui->pending_confirm = nullptr;
    if (d.changed) d.changed(d.user_data);
  }
}

// Two-press confirmation for hosts to call from their own code: 0 means the prompt has just been
// shown, 1 means go ahead. A null item shows the prompt but can never be confirmed.
int varn_runtime_ui_confirm(VarnRuntimeUi *ui, const VarnRuntimeUiItem *item, const char *prompt) {
  if (!ui) return 0;
  if (item && ui->pending_confirm == item && ui->status_frames) {
    ui->pending_confirm = nullptr;
    return 1;
  }
  status(ui, prompt ? prompt : "Press again to confirm", kPromptFrames);
  ui->pending_confirm = item;
  return 0;
}

// The host decides whether the text is accepted; if it refuses, the status line and a pending
// confirmation stay untouched and 0 is returned.
int varn_runtime_ui_commit_text(VarnRuntimeUi *ui, const VarnRuntimeUiItem *item, const char *text) {
  if (!ui || !item || !text || !ui->desc.set_text) return 0;
  if (!ui->desc.set_text(ui->desc.user_data, item, text)) return 0;
  status(ui, "Saved", kDoneFrames);
  ui->pending_confirm = nullptr;
  if (ui->desc.changed) ui->desc.changed(ui->desc.user_data);
  return 1;
}

void varn_runtime_ui_set_status(VarnRuntimeUi *ui, const char *text) {
  if (!ui) return;
  status(ui, text, kPromptFrames);
  // A host message takes the place of any prompt, so the confirmation behind that prompt is
  // dropped as well.
  ui->pending_confirm = nullptr;
}

// Stays up until it is replaced; null or empty text for both parts hides it.
void varn_runtime_ui_set_toast(VarnRuntimeUi *ui, const char *title, const char *body) {
  if (!ui) return;
  copy_text(ui->toast_title, sizeof ui->toast_title, title);
  copy_text(ui->toast_body, sizeof ui->toast_body, body);
}

void varn_runtime_ui_set_backdrop(VarnRuntimeUi *ui, float dim, float opacity) {
  if (!ui) return;
  auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
  ui->backdrop_dim = clamp01(dim);
  ui->menu_opacity = clamp01(opacity);
}
