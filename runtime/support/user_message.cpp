// The common message rule: standard error always, a message box when someone can see it.
#include "runtime/support/user_message.h"

#include <cstdio>

#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/sdl_message_box.h"

static void tell(PlatMessageKind kind, const std::string &title, const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
  if (!g_headless && !g_hidden_window) plat_message_box(kind, title, text);
}

void launcher_warning(const std::string &title, const std::string &text) { tell(PLAT_MESSAGE_WARNING, title, text); }

void launcher_info(const std::string &title, const std::string &text) { tell(PLAT_MESSAGE_INFO, title, text); }
