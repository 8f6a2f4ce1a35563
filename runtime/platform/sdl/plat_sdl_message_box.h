// Simple message boxes without a parent window, through SDL.
#pragma once
#include <string>

enum PlatMessageKind { PLAT_MESSAGE_INFO, PLAT_MESSAGE_WARNING, PLAT_MESSAGE_ERROR };

// Shows the box and returns when the user closes it: 1, or 0 when no box could be shown
// (no display); SDL need not be started.
int plat_message_box(PlatMessageKind kind, const std::string &title, const std::string &text);
