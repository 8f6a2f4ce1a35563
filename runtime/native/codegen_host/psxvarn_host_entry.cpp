// The code-generation host's flat entry points (codegen_host.h), the names the frontend
// and the game's program call; the host module does the work (host_entry.cpp).
#include "runtime/native/codegen_host/codegen_host.h"
#include "runtime/native/codegen_host/host_state.h"

void psxvarn_codegen_host_forward_if_built(const PsxCodegenConfig *config, int argc, char **argv) {
  host_entry_forward_if_built(config, argc, argv);
}

int psxvarn_codegen_host_setup_forced(const PsxCodegenConfig *config) { return host_entry_setup_forced(config); }

void psxvarn_codegen_host_apply(PsxCodegenSlots *slots, const PsxCodegenConfig *config) {
  host_entry_apply(slots, config);
}

void psxvarn_codegen_host_relaunch_or_exit(const char *disc_path, const char *relaunch_path) {
  host_entry_relaunch_or_exit(disc_path, relaunch_path);
}
