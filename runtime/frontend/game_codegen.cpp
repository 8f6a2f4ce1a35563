// This game's code-generation configuration and the shims that hand it to the host (with
// the toolchain pack the build pins).
#include "runtime/frontend/game_codegen.h"

#include <cstdint>

#include "runtime/core/dispatch.h"
#include "runtime/frontend/launcher_records.h"
#include "runtime/native/codegen_host/codegen_host.h"

// Passes one fixed configuration to the code-generation host for three jobs: forwarding at
// start-up, filling the launcher's record, and relaunching. For the record, the host fills a set
// of slots, whose flags, texts and callbacks are then copied across one by one. The initialisers
// here are positional, so their order has to follow the fields of PsxCodegenConfig.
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
  // Static because g->discs keeps pointing at the roster after the return; a second call
  // overwrites what the first one handed out.
  static PsxCodegenSlots slots;
  static VarnLauncherCDisc roster[8];
  // Emptied on each call so nothing from an earlier one carries over.
  slots = PsxCodegenSlots{};
  host_set_pack_source(nullptr, nullptr, PSX_TOOLCHAIN_PACK_SHA256);
  psxvarn_codegen_host_apply(&slots, &kCodegenConfig);
  // Without a host, g is left exactly as the caller passed it.
  if (!slots.host_present) return;
  g->setup_host_present = 1;
  // A program that links its game code starts without a generate; the launcher offers it.
  if (!psx_game_unit_linked() || psxvarn_codegen_host_setup_forced(&kCodegenConfig)) {
    // OR-ed in, so a requirement the caller has already set survives a zero from the host.
    g->setup_required |= slots.setup_required;
    g->build_required |= slots.build_required;
  }
  g->persist_setup = slots.persist_setup;
  g->setup_user = nullptr;
  if (slots.disc_count >= 2) {
    // Disc numbers start at 1 and the roster stops at 8: with 9 paths, entries 1 to 8 are filled
    // and disc_count becomes 8. With fewer than two, the caller's own disc list stays.
    for (int32_t i = 0; i < slots.disc_count && i < 8; i++) roster[i] = {i + 1, nullptr, slots.disc_paths[i]};
    g->discs = roster;
    g->disc_count = slots.disc_count < 8 ? slots.disc_count : 8;
    g->persist_setup_discs = slots.persist_setup_discs;
  }
  g->generate_offered = slots.generate_offered;
  g->generate_label = slots.generate_label;
  g->generate_progress_text = slots.generate_progress_text;
  g->generate_done_text = slots.generate_done_text;
  g->prepare_generate = slots.generate;
  g->rebuild = slots.rebuild;
  g->rebuild_after_prepare = slots.rebuild_after_generate;
  g->rebuild_relaunches = slots.restart_after_rebuild;
  g->rebuild_progress_text = slots.rebuild_progress_text;
  g->rebuild_done_text = slots.rebuild_exit_text;
  g->pgo_optimize = slots.pgo_optimize;
  g->pgo_progress_text = slots.pgo_progress_text;
  g->pgo_done_text = slots.pgo_exit_text;
  g->toolchain_offered = slots.toolchain_offered;
  g->toolchain_is_ready = slots.toolchain_is_ready;
  g->ensure_toolchain = slots.toolchain_ensure;
  g->toolchain_update_available = slots.toolchain_update_available;
  g->toolchain_repair_note = slots.toolchain_repair_note;
  // The generate step's help (or the note that stops a generate loop).
  if (!g->prepare_disc && slots.step_help) g->prepare_disc_note = slots.step_help;
}

void psx_game_codegen_relaunch_or_exit(const char *disc_path) {
  char path[512] = {};
  const LauncherEntry *entry = launcher_entry();
  // An empty path goes to the host when there is no launcher entry, no relaunch_exe hook, or the
  // hook fails; resetting the first byte discards anything a failed hook wrote.
  if (!entry || !entry->relaunch_exe || !entry->relaunch_exe(path, sizeof path)) path[0] = 0;
  psxvarn_codegen_host_relaunch_or_exit(disc_path, path);
}
