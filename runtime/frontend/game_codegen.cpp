// This game's code-generation configuration and the shims that hand it to the host.
#include "runtime/frontend/game_codegen.h"

#include <cstdint>

#include "runtime/core/dispatch.h"
#include "runtime/frontend/launcher_records.h"
#include "runtime/native/codegen_host/codegen_host.h"

static const PsxCodegenConfig kCodegenConfig = {
    "Pellacort",
    "PELLACORT_PROJECT_ROOT",
    "PELLACORT_BUILD_DIR",
    "PELLACORT_FORCE_SETUP",
    "psxvarn/psxvarn_cli.py",
    "game.toml",
    "game.toml",
    "generated/PLCT_000.01_dispatch.cpp",
    "build-release",
    "psxvarn",
    "psxvarn",
    "Uses your legal disc with the local psxvarn SDK to generate BIOS + game C, then cmake --build. The product "
    "lives under build-release/.",
    "Uses your legal disc with the local psxvarn SDK to generate BIOS + game C, then quits and rebuilds via a "
    "helper. Afterward the rebuilt program in build-release/ starts with its launcher.",
    "Uses your legal disc with the local psxvarn SDK to generate BIOS + game C. Rebuild into build-release/, then "
    "start the program there.",
};

void psx_game_codegen_forward_if_built(int argc, char **argv) {
  psxvarn_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);
}

void psx_game_codegen_setup_apply(VarnLauncherCGameInfo *g) {
  const int32_t setup = g->setup_required, build = g->build_required;
  psxvarn_codegen_host_apply(g, &kCodegenConfig);
  if (psx_game_unit_linked() && !psxvarn_codegen_host_setup_forced(&kCodegenConfig)) {
    g->setup_required = setup;
    g->build_required = build;
  }
}

void psx_game_codegen_relaunch_or_exit(const char *disc_path) {
  char path[512] = {};
  const LauncherEntry *entry = launcher_entry();
  if (!entry || !entry->relaunch_exe || !entry->relaunch_exe(path, sizeof path)) path[0] = 0;
  psxvarn_codegen_host_relaunch_or_exit(disc_path, path);
}
