// The controller configuration view: for the player being configured, the input source
// with its gamepad profile (save, rename, delete), the deadzone, the accessory pak, mouse,
// motion and 3D camera cards, the bindings of every pad input to keys or gamepad controls
// (the PlayStation's tables or every other profile's generic table), the light gun and
// the assist shortcuts, with the captures that change them.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

void draw_controller_config_view(LauncherModel *model, const LauncherTheme *theme);
// The assist actions' shortcuts table (the assist page's "assist_binds", the controller
// view's "controller_assist_binds"): a keyboard column (an action that is a host hotkey
// shows and binds that hotkey, so both screens show one key map) and, where it applies, a
// controller column; `striped` draws the controller view's form.
void settings_assist_binds_table(LauncherModel *model, const LauncherTheme *theme, const char *id, bool striped);
// The text of a gamepad binding code (0 unbound, button + 1, 100 + 2 x axis + positive,
// 1000 + button mask); the formatted length.
int settings_pad_label(int code, char *out, size_t out_size);
// The short name of an SDL gamepad button ("select", "l1", "r3" ... for the PlayStation's
// names), "button" when SDL has none.
const char *settings_pad_button_label(int button);
