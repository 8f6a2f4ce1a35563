// The first-run setup as this program shows it: the BIOS step, over the main frame while
// the model's setup is open; it also polls a running background job every frame.
#pragma once

struct LauncherModel;

void launcher_setup_draw(LauncherModel *model);
// Enter in the setup: the path in the field is chosen as the BIOS (the window's own key
// handler calls it too, since a key pressed and released within one frame never reaches
// the field).
void launcher_setup_enter(LauncherModel *model);
