// Message boxes through SDL_ShowSimpleMessageBox, which works before SDL_Init.
#include "runtime/platform/sdl/plat_sdl_message_box.h"

#include <SDL2/SDL.h>

int plat_message_box(PlatMessageKind kind, const std::string &title, const std::string &text) {
  const Uint32 flags = kind == PLAT_MESSAGE_ERROR     ? SDL_MESSAGEBOX_ERROR
                       : kind == PLAT_MESSAGE_WARNING ? SDL_MESSAGEBOX_WARNING
                                                      : SDL_MESSAGEBOX_INFORMATION;
  return SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) == 0;
}
