// Save and load requests and the safe-point poll. A request only records which slot to
// save or load; the work happens when the core's interrupt check calls the poll at a
// safe resume point, which picks a guest PC the saved machine can resume at, writes or
// reads the slot, tells the frontend, and after a load resumes the guest there.
// Emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"

// How the state library reaches the frontend: on-screen notices and the resets after a
// load. The frontend installs it; empty slots are skipped.
struct SavestateFrontendHooks {
  void (*notify)(int load, int slot, int ok);             // "Saved slot %d" and the like
  void (*refused)(int load, int slot, const char *text);  // a refusal's text
  void (*loaded)();                                       // after any whole-machine load
  void (*notice)(const char *text, int ms);               // a short on-screen notice
  void (*rb_snap_loaded)();                               // after a self-check snapshot load
};
// The installed record (slots may be empty).
const SavestateFrontendHooks &savestate_frontend_hooks();
void savestate_set_frontend_hooks(const SavestateFrontendHooks *hooks);

// A companion of every slot the content library keeps beside the state: the texture
// pack's residency ("hdres"). save answers 0 when there is nothing to keep (any older
// file is then removed) or 1 with a malloc'd blob; load answers whether it took the
// blob. The frontend installs it; empty slots are skipped.
struct SavestateResidencyHooks {
  int (*save)(uint8_t **blob, size_t *size);
  int (*load)(const uint8_t *blob, size_t size);
};
void savestate_set_residency_hooks(const SavestateResidencyHooks *hooks);

int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
// Stages a copy of an in-memory image (1 byte to 64 MiB) to load instead of a slot file.
int savestate_request_load_blob_protocol(const uint8_t *data, size_t len);

// The core's safe-point poll: performs pending requests (a load does not return).
void savestate_poll(CPUState *cpu, uint32_t hint);
int savestate_pending();
int savestate_take_load_completed();
int savestate_take_load_failed();
int savestate_take_save_failed();
// Why the last failed load failed, in a few words for the screen ("slot is empty", "file
// damaged", "made by another build, BIOS or game", "no point to resume at").
const char *savestate_last_load_failure();
uint32_t savestate_last_save_pc();
int savestate_title_blocked();
void savestate_set_title_blocked(int blocked);
// Drops pending requests as failed (content scope changed, title blocked); no notice.
void savestate_cancel_pending();
int savestate_status_json(char *buf, size_t size);

// The PC the machine can resume at, from the interpreter's safe point, the hint, the
// context and the core's latches in that order; 0 when none qualifies. Also the rewind's.
uint32_t savestate_choose_resume_pc(const CPUState *cpu, uint32_t hint);
