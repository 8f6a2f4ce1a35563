// The runtime menu's model: sections and folders from item paths, navigation with and
// without skipping disabled rows, adjusting each kind of item, two-press actions, the
// status line and the page title.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/runtime_ui/runtime_ui.h"

namespace {

// A host whose values live in a map by id; records actions and open changes.
struct Host {
  // An id that is absent makes get fail, which is how the tests produce an unreadable value.
  std::map<std::string, int> values;
  // Ids not listed count as enabled, because the lookup in on() inserts false for them.
  std::map<std::string, bool> disabled;
  // The ids are kept in call order, so a test can tell that nothing was written from the same
  // value being written again.
  std::vector<std::string> actions, sets;
  std::vector<int> opens;
  int changed = 0;
  void *ui = nullptr;  // the menu, for hosts that set its status
};

// Returns 0 and leaves *out untouched when the id has no value.
int get(void *u, const VarnRuntimeUiItem *it, int *out) {
  auto &v = static_cast<Host *>(u)->values;
  auto f = v.find(it->id);
  if (f == v.end()) return 0;
  *out = f->second;
  return 1;
}
// Stores the value without checking its range, so a test sees exactly what the menu passed.
int set(void *u, const VarnRuntimeUiItem *it, int value) {
  Host *h = static_cast<Host *>(u);
  h->values[it->id] = value;
  h->sets.push_back(it->id);
  return 1;
}
int act(void *u, const VarnRuntimeUiItem *it) {
  static_cast<Host *>(u)->actions.push_back(it->id);
  return 1;
}
int on(void *u, const VarnRuntimeUiItem *it) { return !static_cast<Host *>(u)->disabled[it->id]; }
void changed(void *u) { static_cast<Host *>(u)->changed++; }
void opened(void *u, int open) { static_cast<Host *>(u)->opens.push_back(open); }

// The id doubles as the label. Only the pointers are stored, so the strings must outlive the item;
// the depth test keeps its built paths in locals for that reason.
VarnRuntimeUiItem item(const char *id, const char *section, uint32_t kind = VARN_RUI_KIND_TOGGLE, int min = 0,
                       int max = 1, int step = 1) {
  // The initialiser is positional and must follow the struct's field order. The last three fields
  // are those for choices, left empty here and filled in by the tests that need them.
  return {id, section, id, "", kind, min, max, step, nullptr, 0, nullptr};
}

// Keeps the host, the items and the menu together. The menu holds a pointer to the host member, so
// a copied or moved Menu would still call back into the old object.
struct Menu {
  Host host;
  std::vector<VarnRuntimeUiItem> items;
  VarnRuntimeUi *ui = nullptr;
  // The list is moved into the member first, so that the description points at storage that lives
  // as long as the menu.
  explicit Menu(std::vector<VarnRuntimeUiItem> list, uint32_t nav = 0) : items(std::move(list)) {
    VarnRuntimeUiDesc d{};
    d.items = items.data();
    d.item_count = items.size();
    d.user_data = &host;
    d.get_value = get;
    d.set_value = set;
    d.action = act;
    d.enabled = on;
    d.changed = changed;
    d.open_changed = opened;
    d.nav_flags = nav;
    ui = varn_runtime_ui_create(&d);
  }
  // The destructor body runs before the members are destroyed, so the host and the items still
  // exist while the menu is being taken down.
  ~Menu() { varn_runtime_ui_destroy(ui); }
  // Sends only the press, with no release after it.
  void press(int code, int repeat = 0) { varn_runtime_ui_handle_input(ui, code, 1, repeat); }
  // Reads the page as the menu presents it. Rows without an item are sections or folders and
  // appear in brackets, so [Adv] cannot be confused with an item called Adv.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (size_t i = 0; i < varn_runtime_ui_view_row_count(ui); i++) {
      VarnRuntimeUiRow r;
      varn_runtime_ui_view_row(ui, i, &r);
      out.push_back(r.item ? r.item->id : std::string("[") + r.label + "]");
    }
    return out;
  }
};

}  // namespace

TEST(RuntimeUi, SectionsAndFoldersComeFromThePaths) {
  // Sections appear in the order they are first named. A null or empty path falls under Settings,
  // which precedes Graphics because b comes before d. The last three paths each have an empty
  // part, at the start, the end or the middle, and are dropped.
  Menu m({item("a", "Display"), item("b", nullptr), item("c", ""), item("d", "Graphics/Advanced"),
          item("e", "Graphics"), item("x", "/Display"), item("y", "Display/"), item("z", "A//B")});
  ASSERT_NE(m.ui, nullptr);
  ASSERT_EQ(m.ui->section_count, 3u);
  EXPECT_STREQ(m.ui->sections[0], "Display");
  EXPECT_STREQ(m.ui->sections[1], "Settings");
  EXPECT_STREQ(m.ui->sections[2], "Graphics");
  EXPECT_EQ(m.rows(), (std::vector<std::string>{"[Display]", "[Settings]", "[Graphics]"}));
  varn_runtime_ui_enter_section(m.ui, 0);
  EXPECT_EQ(m.rows(), (std::vector<std::string>{"a"})) << "invalid paths are shown nowhere";
  varn_runtime_ui_enter_section(m.ui, 1);
  EXPECT_EQ(m.rows(), (std::vector<std::string>{"b", "c"}));
  varn_runtime_ui_enter_section(m.ui, 2);
  // Item d created the folder and comes before e in the list, so the folder row is first even
  // though e sits directly in Graphics.
  EXPECT_EQ(m.rows(), (std::vector<std::string>{"[Advanced]", "e"})) << "the folder sits at its first item";
}

TEST(RuntimeUi, FoldersEnterListAndReturnToTheRowBefore) {
  // x and y share one folder, which takes a single row between w and v.
  Menu m({item("w", "G"), item("x", "G/Adv"), item("y", "G/Adv"), item("v", "G")});
  varn_runtime_ui_open(m.ui);
  // Opening shows the list of sections with the cursor on the first, so this press enters G.
  m.press(VARN_RUI_INPUT_CONFIRM);
  EXPECT_EQ(m.rows(), (std::vector<std::string>{"w", "[Adv]", "v"}));
  m.press(VARN_RUI_INPUT_DOWN);
  m.press(VARN_RUI_INPUT_CONFIRM);
  EXPECT_EQ(m.rows(), (std::vector<std::string>{"x", "y"}));
  char title[64];
  varn_runtime_ui_page_title(m.ui, title, sizeof title);
  EXPECT_STREQ(title, "G > Adv");
  // The title needs 7 characters and a terminator. With room for 4 the result is empty, not cut
  // short.
  varn_runtime_ui_page_title(m.ui, title, 4);
  EXPECT_STREQ(title, "");
  m.press(VARN_RUI_INPUT_BACK);
  EXPECT_EQ(m.ui->row, 1u) << "back on the folder's row";
  m.press(VARN_RUI_INPUT_BACK);
  EXPECT_EQ(m.ui->in_section, 0);
  m.press(VARN_RUI_INPUT_BACK);
  EXPECT_EQ(m.ui->open, 0);
  // The host is told once on opening and once on closing; moving between pages makes no call.
  EXPECT_EQ(m.host.opens, (std::vector<int>{1, 0}));
}

TEST(RuntimeUi, FolderDepthAndLengthAreLimited) {
  // Builds S/f0/f1 and so on up to f8, which is nine folders below the section.
  std::string deep = "S";
  for (int i = 0; i < 9; i++) deep += "/f" + std::to_string(i);
  // The first folder's path is 100 characters; with the second it becomes 100 + 1 + 100 = 201.
  std::string longp = "T/" + std::string(100, 'a') + "/" + std::string(100, 'b');
  Menu m({item("deep", deep.c_str()), item("long", longp.c_str())});
  varn_runtime_ui_open(m.ui);
  varn_runtime_ui_enter_section(m.ui, 0);
  // Each page holds nothing but the next folder, so entering row 0 again and again walks straight
  // down until a level is refused.
  int entered = 0;
  while (varn_runtime_ui_enter_folder(m.ui, 0)) entered++;
  EXPECT_EQ(entered, 8) << "a ninth level is refused";
  // Entering a section starts again at its top, so the eight levels just entered do not count
  // against this path.
  varn_runtime_ui_enter_section(m.ui, 1);
  EXPECT_EQ(varn_runtime_ui_enter_folder(m.ui, 0), 1);
  EXPECT_EQ(varn_runtime_ui_enter_folder(m.ui, 0), 0) << "a 201-character folder path is refused";
}

TEST(RuntimeUi, SkippingDisabledRowsAndAllDisabled) {
  // The navigation flag 1 makes the cursor skip disabled rows.
  Menu m({item("a", "S"), item("b", "S"), item("c", "S")}, 1);
  m.host.disabled["a"] = true;
  varn_runtime_ui_open(m.ui);
  m.press(VARN_RUI_INPUT_CONFIRM);
  EXPECT_EQ(m.ui->row, 1u) << "the first enabled row";
  m.press(VARN_RUI_INPUT_DOWN);
  // The first press moves from b to c. This one wraps to a, finds it disabled and goes on to b,
  // row 1.
  m.press(VARN_RUI_INPUT_DOWN);
  EXPECT_EQ(m.ui->row, 1u) << "wrapped past the disabled row";
  m.host.disabled["b"] = m.host.disabled["c"] = true;
  // Entering places the cursor anew. With no enabled row to find it rests on row 0, and the search
  // must still come to an end.
  varn_runtime_ui_enter_section(m.ui, 0);
  EXPECT_EQ(m.ui->row, 0u);
  m.press(VARN_RUI_INPUT_UP);
  m.press(VARN_RUI_INPUT_DOWN);
  EXPECT_EQ(m.ui->row, 0u) << "every row disabled: the cursor stays";
}

TEST(RuntimeUi, AdjustingEachKind) {
  const char *const labels[] = {"five", "nine", "twelve"};
  const int32_t values[] = {5, 9, 12};
  const char *const three[] = {"one", "two", "three"};
  // With a value table the host stores 5, 9 or 12 while the menu steps through the indexes 0 to 2.
  // From index 0, right gives index 1, value 9, and left wraps to index 2, value 12.
  VarnRuntimeUiItem table = item("table", "S", VARN_RUI_KIND_CHOICE, 0, 2);
  table.choices = labels, table.choice_count = 3, table.choice_values = values;
  // Without a value table the stored number itself is stepped, here from 1 to 3.
  VarnRuntimeUiItem plain = item("plain", "S", VARN_RUI_KIND_CHOICE, 1, 3);
  plain.choices = three;
  struct Case {
    VarnRuntimeUiItem it;
    // The sign of delta picks the right or left key; repeat marks the press as coming from a held
    // key.
    int start, delta, repeat, want;
  } cases[] = {
      {table, 7, +1, 0, 9},   // absent value counts as index 0
      {table, 7, -1, 0, 12},
      {plain, 3, +1, 0, 1},   // wraps to min
      {item("r", "S", VARN_RUI_KIND_RANGE, 0, 10, 0), 4, +1, 0, 5},  // step 0 moves by 1
      {item("r", "S", VARN_RUI_KIND_RANGE, 0, 10, 5), 10, +1, 0, 10},  // at max: no set
      {item("t", "S"), 0, -1, 0, 1},
      {item("t", "S"), 0, +1, 1, 0},  // no flip on a repeat
  };
  for (const Case &c : cases) {
    // A new menu for each case keeps the recorded writes and the status line of one case out of
    // the next.
    Menu m({c.it});
    m.host.values[c.it.id] = c.start;
    varn_runtime_ui_open(m.ui);
    // Enters section S, which leaves the cursor on its only item.
    m.press(VARN_RUI_INPUT_CONFIRM);
    m.press(c.delta > 0 ? VARN_RUI_INPUT_RIGHT : VARN_RUI_INPUT_LEFT, c.repeat);
    EXPECT_EQ(m.host.values[c.it.id], c.want) << c.it.id << " from " << c.start;
    // Where the value must stay, the host must not be called at all: the range already at 10 and
    // the toggle on a held key.
    EXPECT_EQ(m.host.sets.size(), c.want != c.start ? 1u : 0u) << c.it.id;
    if (c.want != c.start) {
      EXPECT_STREQ(m.ui->status, "Saved");
    }
  }
}

// A host that reports something of its own about a change keeps its words on the line.
int set_and_say(void *u, const VarnRuntimeUiItem *it, int value) {
  set(u, it, value);
  // This runs inside the menu's own call to set_value, so the text is on the line before the menu
  // decides whether to write its own.
  varn_runtime_ui_set_status(static_cast<VarnRuntimeUi *>(static_cast<Host *>(u)->ui), "Needs a restart");
  return 1;
}

TEST(RuntimeUi, AHostsOwnStatusIsNotOverwrittenBySaved) {
  Menu m({item("t", "S")});
  m.host.ui = m.ui;
  m.host.values["t"] = 0;
  // Menu wires in the plain set, so its description is copied and one callback replaced. The
  // second menu shares the items and the host with m and is destroyed before m goes out of scope.
  VarnRuntimeUiDesc d = m.ui->desc;
  d.set_value = set_and_say;
  VarnRuntimeUi *ui = varn_runtime_ui_create(&d);
  // set_and_say writes to the menu held in the host, so this must point at the second one before
  // any input is sent.
  m.host.ui = ui;
  varn_runtime_ui_open(ui);
  // The first press enters the section, the second flips t from 0 to 1.
  varn_runtime_ui_handle_input(ui, VARN_RUI_INPUT_CONFIRM, 1, 0);
  varn_runtime_ui_handle_input(ui, VARN_RUI_INPUT_CONFIRM, 1, 0);
  EXPECT_EQ(m.host.values["t"], 1);
  EXPECT_STREQ(ui->status, "Needs a restart");
  varn_runtime_ui_destroy(ui);
}

TEST(RuntimeUi, ValueTexts) {
  const char *const labels[] = {"five", "nine"};
  const int32_t values[] = {5, 9};
  VarnRuntimeUiItem table = item("table", "S", VARN_RUI_KIND_CHOICE, 0, 1);
  table.choices = labels, table.choice_count = 2, table.choice_values = values;
  Menu m({table, item("t", "S"), item("go", "S", VARN_RUI_KIND_ACTION), item("n", "S", VARN_RUI_KIND_RANGE, 0, 99)});
  m.host.values = {{"table", 9}, {"t", 1}, {"n", 42}};
  char v[96];
  // The stored 9 is found at index 1 of the table, hence "nine". The action shows its marker
  // without having a value in the host.
  const std::pair<int, const char *> want[] = {{0, "nine"}, {1, "On"}, {2, ">"}, {3, "42"}};
  for (auto [i, text] : want) {
    varn_runtime_ui_item_value(m.ui, &m.items[i], v, sizeof v);
    EXPECT_STREQ(v, text);
  }
  // 7 is not in the table, so no label fits. Adjusting treats such a value as index 0, but the
  // display does not pretend that it is.
  m.host.values["table"] = 7;
  varn_runtime_ui_item_value(m.ui, &m.items[0], v, sizeof v);
  EXPECT_STREQ(v, "?");
  // With the entry gone get returns 0, and the text must not show a stale 42.
  m.host.values.erase("n");
  varn_runtime_ui_item_value(m.ui, &m.items[3], v, sizeof v);
  EXPECT_STREQ(v, "?");
}

TEST(RuntimeUi, StatusIsCutAndConfirmAsksAgainAfterItExpires) {
  Menu m({item("a", "S", VARN_RUI_KIND_ACTION)});
  varn_runtime_ui_set_status(m.ui, std::string(100, 'x').c_str());
  EXPECT_EQ(std::string(m.ui->status).size(), 63u);
  // The longest texts the menus show fit whole.
  for (const char *t : {"Could not open that disc. Check its image files and try again.",
                        "Applies with a quick restart when you close the menu"}) {
    // The first text has 62 characters, one below the 63 that are kept, so a longer wording would
    // soon be cut.
    varn_runtime_ui_set_status(m.ui, t);
    EXPECT_STREQ(m.ui->status, t);
  }
  EXPECT_EQ(m.ui->status_frames, 180u);
  // A null prompt selects the default text.
  EXPECT_EQ(varn_runtime_ui_confirm(m.ui, &m.items[0], nullptr), 0);
  EXPECT_STREQ(m.ui->status, "Press again to confirm");
  EXPECT_EQ(varn_runtime_ui_confirm(m.ui, &m.items[0], nullptr), 1);
  // The accepted press used up the confirmation, so this one asks again and arms it anew.
  EXPECT_EQ(varn_runtime_ui_confirm(m.ui, &m.items[0], nullptr), 0);
  // Setting the counter to 0 stands for 180 frames going by. The confirmation was armed just
  // above, so without the expiry the next call would return 1.
  m.ui->status_frames = 0;  // the prompt expired
  EXPECT_EQ(varn_runtime_ui_confirm(m.ui, &m.items[0], nullptr), 0);
}

TEST(RuntimeUi, TheMenuKeyOpensAndClosesTheClosedMenuTakesNothingElse) {
  Menu m({item("a", "S")});
  // 0 tells the caller that the input was not taken. Once the menu is open even a release returns
  // 1.
  EXPECT_EQ(varn_runtime_ui_handle_input(m.ui, VARN_RUI_INPUT_DOWN, 1, 0), 0);
  EXPECT_EQ(varn_runtime_ui_handle_input(m.ui, VARN_RUI_INPUT_MENU, 1, 1), 0) << "not on a repeat";
  EXPECT_EQ(varn_runtime_ui_handle_input(m.ui, VARN_RUI_INPUT_MENU, 1, 0), 1);
  EXPECT_EQ(m.ui->open, 1);
  EXPECT_EQ(varn_runtime_ui_handle_input(m.ui, VARN_RUI_INPUT_DOWN, 0, 0), 1) << "releases are consumed";
  EXPECT_EQ(varn_runtime_ui_handle_input(m.ui, VARN_RUI_INPUT_MENU, 1, 0), 1);
  EXPECT_EQ(m.ui->open, 0);
  EXPECT_EQ(varn_runtime_ui_create(nullptr), nullptr);
  // A description with no items is refused, just like a null one.
  VarnRuntimeUiDesc empty{};
  EXPECT_EQ(varn_runtime_ui_create(&empty), nullptr);
}

// ---- The standard catalogue ----

namespace {
// Reads the list the menu ended up with, so it shows what was built from the flags and in which
// order.
std::vector<std::string> ids(const VarnRuntimeUi *ui) {
  std::vector<std::string> out;
  for (size_t i = 0; i < ui->desc.item_count; i++) out.push_back(ui->desc.items[i].id);
  return out;
}
}  // namespace

TEST(RuntimeUiStandard, TheCatalogueOrderNotTheBitOrder) {
  VarnRuntimeUiStandardDesc d{};
  EXPECT_EQ(varn_runtime_ui_create_standard(&d), nullptr) << "no bits, no extras";
  // Sets the low 22 bits. They yield 23 items, because the menu look bit adds both the dimming and
  // the opacity.
  d.std_flags = ~0ull & ((1ull << 22) - 1);
  d.view_mode_flags = 6;
  VarnRuntimeUi *ui = varn_runtime_ui_create_standard(&d);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ids(ui), (std::vector<std::string>{
                         "display.fullscreen", "display.window_scale", "display.view_mode", "display.widescreen_hud",
                         "display.menu_dim", "display.menu_opacity", "graphics.integer_scale",
                         "graphics.linear_filter", "graphics.texture_filter", "graphics.fmv_filter",
                         "graphics.resolution_scale", "graphics.color_correction", "graphics.lcd_ghosting",
                         "audio.enabled", "audio.volume", "system.resume", "system.state_slot", "system.save_state",
                         "system.load_state", "system.pause_in_menu", "system.reset", "system.return_to_launcher",
                         "system.quit"}));
  ASSERT_EQ(ui->section_count, 4u);
  EXPECT_STREQ(ui->sections[3], "System");
  varn_runtime_ui_destroy(ui);

  // The save bit is named before the slot bit here, yet the slot comes first in the menu: the
  // order belongs to the catalogue.
  d.std_flags = VARN_RUI_STD_RESUME | VARN_RUI_STD_SAVE_STATE | VARN_RUI_STD_STATE_SLOT;
  ui = varn_runtime_ui_create_standard(&d);
  EXPECT_EQ(ids(ui), (std::vector<std::string>{"system.resume", "system.state_slot", "system.save_state"}));
  EXPECT_EQ(ui->desc.items[1].max, 10) << "state_slot_max 0 means 10";
  varn_runtime_ui_destroy(ui);
}

TEST(RuntimeUiStandard, LimitsViewModesMenuLookAndExtras) {
  VarnRuntimeUiStandardDesc d{};
  d.std_flags = VARN_RUI_STD_MENU_LOOK;
  VarnRuntimeUi *ui = varn_runtime_ui_create_standard(&d);
  ASSERT_NE(ui, nullptr);
  ASSERT_EQ(ui->desc.item_count, 2u);
  EXPECT_STREQ(ui->desc.items[0].label, "Game dimming");
  EXPECT_STREQ(ui->desc.items[1].label, "Menu opacity");
  EXPECT_EQ(ui->desc.items[1].step, 10);
  varn_runtime_ui_destroy(ui);

  Host host;
  host.values["display.view_mode"] = 0;
  const VarnRuntimeUiItem extra = item("mine", "Extra");
  d.std_flags = VARN_RUI_STD_VIEW_MODE | VARN_RUI_STD_WINDOW_SCALE;
  // This flag adds Adaptive to Native, so the item has two choices.
  d.view_mode_flags = 4;
  // A negative maximum falls back to 8.
  d.window_scale_max = -3;
  d.extra_items = &extra;
  d.extra_count = 1;
  d.base.user_data = &host;
  d.base.get_value = get;
  d.base.set_value = set;
  ui = varn_runtime_ui_create_standard(&d);
  ASSERT_NE(ui, nullptr);
  // The extra item follows the standard ones, and its section comes after theirs.
  EXPECT_EQ(ids(ui), (std::vector<std::string>{"display.window_scale", "display.view_mode", "mine"}));
  EXPECT_EQ(ui->desc.items[0].max, 8);
  EXPECT_EQ(ui->desc.items[1].choice_count, 2u);
  EXPECT_STREQ(ui->desc.items[1].choices[1], "Adaptive");
  EXPECT_STREQ(ui->sections[1], "Extra");
  varn_runtime_ui_open(ui);
  varn_runtime_ui_enter_section(ui, 0);
  // Row 0 is the window scale, so the cursor is put on the view mode directly.
  ui->row = 1;
  varn_runtime_ui_handle_input(ui, VARN_RUI_INPUT_RIGHT, 1, 0);
  // The stored value is not the choice's index: Adaptive is index 1 in this menu but is saved as
  // 2, so it keeps its meaning when other modes are left out.
  EXPECT_EQ(host.values["display.view_mode"], 2) << "Native to Adaptive";
  varn_runtime_ui_destroy(ui);
}

TEST(RuntimeUiStandard, QuitNeedsTwoPresses) {
  Host host;
  VarnRuntimeUiStandardDesc d{};
  d.std_flags = VARN_RUI_STD_QUIT;
  d.base.user_data = &host;
  d.base.action = act;
  VarnRuntimeUi *ui = varn_runtime_ui_create_standard(&d);
  varn_runtime_ui_open(ui);
  varn_runtime_ui_handle_input(ui, VARN_RUI_INPUT_CONFIRM, 1, 0);
  // The first press only entered the section. This one asks, and the action runs on the third.
  varn_runtime_ui_handle_input(ui, VARN_RUI_INPUT_CONFIRM, 1, 0);
  EXPECT_STREQ(ui->status, "Press again to quit");
  EXPECT_TRUE(host.actions.empty());
  varn_runtime_ui_handle_input(ui, VARN_RUI_INPUT_CONFIRM, 1, 0);
  EXPECT_EQ(host.actions, (std::vector<std::string>{"system.quit"}));
  EXPECT_STREQ(ui->status, "Done");
  varn_runtime_ui_destroy(ui);
}
