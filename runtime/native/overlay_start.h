// Start-up of the native overlay loader for the game being run.
#pragma once
#include <string>

#include "runtime/config/game_config.h"

// Initialises the loader when PSX_OVERLAY_CACHE_ROOT names a cache or [runtime]
// overlay_cache is on (the cache then lives in "overlay_cache" beside the program).
void overlay_loader_start(const PSXVarnV4::GameConfig &game, const std::string &exe_dir);
