// The generic in-game settings menu: a host describes a flat list of items, each with a
// slash-separated section path, and the model turns it into a list of sections and the
// pages of nested folders, with the cursor, the open state, a status line with its
// timeout, two-press confirmation of dangerous actions, text entry and a toast. Values are
// read, written and acted on through the description's callbacks; the model draws
// nothing (runtime_ui_render.h and runtime_ui_imgui.h do). Not thread-safe: callers
// serialise every call on one menu.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
  VARN_RUI_KIND_TOGGLE = 0,
  VARN_RUI_KIND_RANGE = 1,
  VARN_RUI_KIND_CHOICE = 2,
  VARN_RUI_KIND_ACTION = 3,
  VARN_RUI_KIND_TEXT = 4,
};

enum VarnRuntimeUiInput {
  VARN_RUI_INPUT_MENU = 0,
  VARN_RUI_INPUT_BACK = 1,
  VARN_RUI_INPUT_UP = 2,
  VARN_RUI_INPUT_DOWN = 3,
  VARN_RUI_INPUT_LEFT = 4,
  VARN_RUI_INPUT_RIGHT = 5,
  VARN_RUI_INPUT_CONFIRM = 6,
};

// One menu entry; the model keeps only pointers to it.
struct VarnRuntimeUiItem {
  const char *id;       // dotted, compared as a string (null = "")
  const char *section;  // "Section" or "Section/Folder/..."; null or empty = "Settings"
  const char *label;
  const char *help;
  uint32_t kind;
  int32_t min, max, step;
  const char *const *choices;
  size_t choice_count;          // 0: max - min + 1
  const int32_t *choice_values;  // null: choice i is min + i
};

struct VarnRuntimeUiDesc {
  const char *title;     // null draws as "Settings"
  const char *subtitle;  // drawn at the right of the title bar
  const VarnRuntimeUiItem *items;
  size_t item_count;
  void *user_data;
  int (*get_value)(void *user, const VarnRuntimeUiItem *item, int *out);
  int (*set_value)(void *user, const VarnRuntimeUiItem *item, int value);
  int (*action)(void *user, const VarnRuntimeUiItem *item);
  int (*enabled)(void *user, const VarnRuntimeUiItem *item);  // null: all enabled
  void (*changed)(void *user);
  void (*open_changed)(void *user, int open);
  int (*get_text)(void *user, const VarnRuntimeUiItem *item, char *buffer, size_t size);
  int (*set_text)(void *user, const VarnRuntimeUiItem *item, const char *text);
  const char *theme;  // palette name, such as "psx"
  const char *confirm_hint, *back_hint;
  uint32_t layout_flags;  // bit 0: the large touch layout
  uint32_t nav_flags;     // bit 0: the cursor skips disabled rows
};

constexpr size_t kVarnRuiMaxDepth = 8;

struct VarnRuntimeUi {
  VarnRuntimeUiDesc desc;
  char **sections;
  size_t section_count;
  size_t section;  // highlighted or open section (kept across close and open)
  size_t row;      // selected row of the current page
  int32_t open, in_section;
  char folder[192];  // below the section, components joined by "/"
  size_t folder_depth;
  size_t folder_rows[kVarnRuiMaxDepth];
  uint32_t status_frames;  // 60 Hz frames left; 0 hides the status line
  float status_carry;
  char status[64];  // room for the longest message the menus show (63 characters)
  // Owned by menus built from the standard catalogue (null otherwise).
  VarnRuntimeUiItem *std_items;
  const char **std_view_labels;
  int32_t *std_view_values;
  const char **std_confirm_prompts;
  const VarnRuntimeUiItem *pending_confirm;
  int32_t text_active;
  char text[128];
  float backdrop_dim, menu_opacity;  // 0..1
  char toast_title[96];
  char toast_body[320];
};

struct VarnRuntimeUiRow {
  const VarnRuntimeUiItem *item;  // null for a section or folder row
  char label[96];
  char value[96];
  int32_t enabled;
};

VarnRuntimeUi *varn_runtime_ui_create(const VarnRuntimeUiDesc *desc);
void varn_runtime_ui_destroy(VarnRuntimeUi *ui);
int varn_runtime_ui_is_open(const VarnRuntimeUi *ui);
void varn_runtime_ui_open(VarnRuntimeUi *ui);
void varn_runtime_ui_close(VarnRuntimeUi *ui);
void varn_runtime_ui_enter_section(VarnRuntimeUi *ui, size_t index);
int varn_runtime_ui_open_section(VarnRuntimeUi *ui, const char *name);
void varn_runtime_ui_leave_section(VarnRuntimeUi *ui);
int varn_runtime_ui_enter_folder(VarnRuntimeUi *ui, size_t row);
int varn_runtime_ui_leave_folder(VarnRuntimeUi *ui);

size_t varn_runtime_ui_page_entry_count(const VarnRuntimeUi *ui);
const VarnRuntimeUiItem *varn_runtime_ui_page_entry(const VarnRuntimeUi *ui, size_t index, char *buffer, size_t size);
void varn_runtime_ui_page_title(const VarnRuntimeUi *ui, char *buffer, size_t size);
size_t varn_runtime_ui_section_item_count(const VarnRuntimeUi *ui, size_t index);
const VarnRuntimeUiItem *varn_runtime_ui_section_item(const VarnRuntimeUi *ui, size_t index, size_t n);
size_t varn_runtime_ui_view_row_count(const VarnRuntimeUi *ui);
size_t varn_runtime_ui_view_selected_row(const VarnRuntimeUi *ui);
int varn_runtime_ui_view_row(const VarnRuntimeUi *ui, size_t index, VarnRuntimeUiRow *out);
int varn_runtime_ui_item_enabled(const VarnRuntimeUi *ui, const VarnRuntimeUiItem *item);
int varn_runtime_ui_current_value(const VarnRuntimeUi *ui, const VarnRuntimeUiItem *item, int *out);
void varn_runtime_ui_current_text(const VarnRuntimeUi *ui, const VarnRuntimeUiItem *item, char *buffer, size_t size);
int varn_runtime_ui_wants_text_input(const VarnRuntimeUi *ui);
int varn_runtime_ui_toast_visible(const VarnRuntimeUi *ui);
// The value text the renderers show (">", "?", "On"/"Off", a choice label or decimal),
// at most 95 characters.
void varn_runtime_ui_item_value(const VarnRuntimeUi *ui, const VarnRuntimeUiItem *item, char *buffer, size_t size);
// A choice item's number of choices (choice_count, or max - min + 1) and the index of
// value `v` among them: in its value table, else v - min; -1 when it has none.
size_t varn_runtime_ui_choice_count(const VarnRuntimeUiItem *item);
long varn_runtime_ui_choice_index(const VarnRuntimeUiItem *item, int v);

int varn_runtime_ui_handle_input(VarnRuntimeUi *ui, int code, int pressed, int repeat);
void varn_runtime_ui_adjust_current(VarnRuntimeUi *ui, int delta, int confirm, int repeat);
int varn_runtime_ui_confirm(VarnRuntimeUi *ui, const VarnRuntimeUiItem *item, const char *prompt);
int varn_runtime_ui_commit_text(VarnRuntimeUi *ui, const VarnRuntimeUiItem *item, const char *text);
void varn_runtime_ui_set_status(VarnRuntimeUi *ui, const char *text);
void varn_runtime_ui_set_toast(VarnRuntimeUi *ui, const char *title, const char *body);
void varn_runtime_ui_set_backdrop(VarnRuntimeUi *ui, float dim, float opacity);

// ---- The standard catalogue ----

enum : uint64_t {
  VARN_RUI_STD_FULLSCREEN = 1ull << 0,
  VARN_RUI_STD_WINDOW_SCALE = 1ull << 1,
  VARN_RUI_STD_VIEW_MODE = 1ull << 2,
  VARN_RUI_STD_WIDESCREEN_HUD = 1ull << 3,
  VARN_RUI_STD_INTEGER_SCALE = 1ull << 4,
  VARN_RUI_STD_LINEAR_FILTER = 1ull << 5,
  VARN_RUI_STD_TEXTURE_FILTER = 1ull << 6,
  VARN_RUI_STD_RESOLUTION_SCALE = 1ull << 7,
  VARN_RUI_STD_COLOR_CORRECTION = 1ull << 8,
  VARN_RUI_STD_LCD_GHOSTING = 1ull << 9,
  VARN_RUI_STD_AUDIO_ENABLED = 1ull << 10,
  VARN_RUI_STD_AUDIO_VOLUME = 1ull << 11,
  VARN_RUI_STD_RESUME = 1ull << 12,
  VARN_RUI_STD_SAVE_STATE = 1ull << 13,
  VARN_RUI_STD_LOAD_STATE = 1ull << 14,
  VARN_RUI_STD_RESET = 1ull << 15,
  VARN_RUI_STD_FMV_FILTER = 1ull << 16,
  VARN_RUI_STD_RETURN_TO_LAUNCHER = 1ull << 17,
  VARN_RUI_STD_QUIT = 1ull << 18,
  VARN_RUI_STD_MENU_LOOK = 1ull << 19,
  VARN_RUI_STD_PAUSE_IN_MENU = 1ull << 20,
  VARN_RUI_STD_STATE_SLOT = 1ull << 21,
};

struct VarnRuntimeUiStandardDesc {
  VarnRuntimeUiDesc base;  // its items are replaced by the built list
  uint64_t std_flags;
  uint32_t view_mode_flags;  // bit 1 fixed widescreen, bit 2 adaptive
  const char *view_label_native, *view_label_fixed, *view_label_adaptive;
  int32_t window_scale_max, resolution_scale_max;  // below 1: 8
  const VarnRuntimeUiItem *extra_items;            // appended, copied by value
  size_t extra_count;
  int32_t state_slot_max;  // below 1: 10
};

VarnRuntimeUi *varn_runtime_ui_create_standard(const VarnRuntimeUiStandardDesc *desc);
