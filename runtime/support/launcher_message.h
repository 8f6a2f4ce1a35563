// Problems and notices for the user before the game runs: one line on standard error
// ("title: text"), then, unless the run is headless, has a hidden window or PSX_NO_DIALOGS
// is on, a message box with the same title and text that the call waits on.
#pragma once
#include <string>

void launcher_warning(const std::string &title, const std::string &text);
void launcher_info(const std::string &title, const std::string &text);
