// Simple message boxes without a parent window, through SDL.
#pragma once
#include <string>

enum PlatMessageKind { PLAT_MESSAGE_INFO, PLAT_MESSAGE_WARNING, PLAT_MESSAGE_ERROR };

// Shows the box and returns when the user closes it: 1, or 0 when no box could be shown
// (no display); SDL need not be started.
int plat_message_box(PlatMessageKind kind, const std::string &title, const std::string &text);
// `text` with every line longer than `columns` characters broken at its spaces (a word
// longer than a line is cut): the box does not wrap, and one long line would make it
// wider than the screen.
std::string plat_message_wrap(const std::string &text, size_t columns);
