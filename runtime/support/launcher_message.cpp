// The common message rule: standard error always, a message box when someone can see it
// (not headless, no hidden window, no PSX_NO_DIALOGS).
#include "runtime/support/launcher_message.h"

#include <cstdio>

#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_message_box.h"
#include "runtime/support/psx_switch.h"
#include "runtime/platform/sdl/plat_sdl_message_box.h"
#include "runtime/support/psx_switch.h"

static void tell(PlatMessageKind kind, const std::string &title, const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
  if (launch_headless() || launch_hidden_window()) return;
  // A box waits for a click no test can give.
  if (psx_switch_on(PSX_SW_NO_DIALOGS)) {
    std::fprintf(stderr, "psxvarn: message box not shown (PSX_NO_DIALOGS)\n");
    return;
  }
  plat_message_box(kind, title, text);
}

void launcher_warning(const std::string &title, const std::string &text) { tell(PLAT_MESSAGE_WARNING, title, text); }

void launcher_info(const std::string &title, const std::string &text) { tell(PLAT_MESSAGE_INFO, title, text); }
