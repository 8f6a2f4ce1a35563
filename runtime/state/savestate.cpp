// Save and load requests and the safe-point poll (see savestate.h).
#include "runtime/state/savestate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timing.h"
#include "runtime/devices/cdrom.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/savestate_slots.h"

namespace {

// Takes save and load requests, holds at most one of each in r, and serves them from
// savestate_poll. A request passes the gates and records its slot or blob; the poll then serves a
// save before a load, through boot_state and the slot files. A save may wait up to kDeferMs for a
// usable resume PC, while a load has no such wait. Results reach callers through the frontend
// hooks, through one-shot flags that the take functions clear, and through the status text.
constexpr double kDeferMs = 2000.0;
constexpr size_t kMaxBlob = 64u << 20;

// A slot of -1 means no request. A non-null blob outranks load_slot, which then only marks that a
// load is waiting. The fields from generation to last_slot, without the two slots above, feed the
// status text and do not steer the poll.
struct Requests {
  int save_slot = -1, load_slot = -1;
  int deferred_slot = -1;
  double deferred_since = 0;
  uint8_t *blob = nullptr;
  size_t blob_len = 0;
  bool save_failed = false, load_failed = false, load_completed = false;
  const char *load_failure = "";  // why the last load failed, in a few words
  uint32_t last_save_pc = 0;
  bool title_blocked = false;
  uint32_t generation = 0;
  bool pending = false;
  int last_ok = 0;
  bool last_load = false;
  int last_slot = -1;
  SavestateFrontendHooks frontend{};
} r;

void drop_blob() {
  std::free(r.blob);
  r.blob = nullptr;
  r.blob_len = 0;
}

// The generation grows with each finished request, so a status reader can tell two equal results
// apart.
void finish(int ok) {
  r.pending = false;
  r.last_ok = ok;
  r.generation++;
}

// The frontend gets the short text in either case; printed only replaces the line on stderr.
void refuse(int load, int slot, const char *text, const char *printed = nullptr) {
  if (printed) {
    std::fputs(printed, stderr);
  } else {
    std::fprintf(stderr, "savestate: %s\n", text);
  }
  if (r.frontend.refused) r.frontend.refused(load, slot, text);
}

// The first gate a request fails, or null.
const char *gate_text() {
  if (!savestate_content_valid()) return "Save states require a verified content plan";
  if (r.title_blocked) return "Save states are unavailable in this game mode";
  return nullptr;
}

// Rejects zero, unaligned addresses and the CPU's exception vectors, then asks whether the core
// can dispatch there. For example 0x80012342 fails because its low two bits are 2.
bool resume_candidate_ok(uint32_t pc) {
  return pc != 0 && (pc & 3) == 0 && pc != 0x80000000u && pc != 0x80000080u && pc != 0xBFC00180u &&
         psx_is_dispatchable(pc);
}

void print_candidates(const char *head, int slot, const CPUState *cpu, uint32_t hint, uint32_t chosen) {
  std::fprintf(stderr,
               "savestate: %s slot %d \xE2\x80\x94 no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X "
               "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
               head, slot, hint, cpu->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(), 0u, cpu->gpr[31],
               chosen ? psx_irq_resume_context_snapshot_safe_at(chosen) : 0, psx_irq_resume_context_snapshot_site());
}

SavestateResidencyHooks s_residency = {};
constexpr size_t kMaxResidencyBytes = 64u << 20;

// The residency companion after a successful save: written when there is some to keep,
// else any older one removed (a failed write removes it too).
void save_residency(int slot) {
  uint8_t *blob = nullptr;
  size_t size = 0;
  if (s_residency.save && s_residency.save(&blob, &size) && blob && size &&
      savestate_write_companion(slot, "hdres", blob, size)) {
    std::free(blob);
    return;
  }
  // Reached with a null blob when there was nothing to keep, which free accepts, or with a blob
  // whose write failed.
  std::free(blob);
  savestate_remove_companion(slot, "hdres");
}

// After a slot was loaded (and the frontend restaged VRAM): the residency back, when the
// slot has one; a missing file says nothing.
void load_residency(int slot) {
  if (!s_residency.load || slot < 0) return;
  std::vector<uint8_t> blob;
  if (!savestate_read_companion(slot, "hdres", kMaxResidencyBytes, &blob)) return;
  if (!s_residency.load(blob.data(), blob.size()))
    std::fprintf(stderr,
                 "savestate: slot %d HD texture residency not restored (different pack or VRAM); replacements resume "
                 "on new uploads\n",
                 slot);
}

void save_failed_now() {
  r.last_save_pc = 0;
  r.save_failed = true;
  finish(0);
}

// Returns false while the save waits for a safe point (the whole poll waits then).
bool serve_save(CPUState *cpu, uint32_t hint) {
  const int slot = r.save_slot;
  const uint32_t pc = savestate_choose_resume_pc(cpu, hint);
  const bool safe = pc && psx_irq_resume_context_snapshot_safe_at(pc);
  // With a hint, a safe chosen PC is enough. Without one it must also name the same physical
  // address as the context's PC, so a PC taken from a latch or from ra alone does not pass. The
  // mask drops the segment bits: 0x80012340 and 0x00012340 both give 0x00012340.
  if (safe && (hint != 0 || (pc & 0x1FFFFFFFu) == (cpu->pc & 0x1FFFFFFFu))) {
    r.save_slot = -1;
    r.deferred_slot = -1;
    if (hint == 0)
      std::fprintf(stderr, "savestate: slot %d resume_pc was 0 \xE2\x80\x94 using fallback pc=0x%08X\n", slot, pc);
    char path[600];
    if (!savestate_slot_path(slot, path, sizeof path)) {
      save_failed_now();
    } else {
      // The chosen PC goes into a copy, so the running machine's context keeps its own.
      CPUState copy = *cpu;
      copy.pc = pc;
      uint32_t bios = 0, entry = 0;
      savestate_get_integrity(&bios, &entry);
      const int ok = boot_state_save(&copy, bios, entry, path);
      if (ok) {
        r.last_save_pc = pc;
        r.save_failed = false;
        // The picture and the residency are written only after the state itself, so a failed save
        // leaves the slot's older companions alone. Their own failure does not fail the save.
        savestate_capture_thumb(slot);
        save_residency(slot);
      } else {
        r.last_save_pc = 0;
        r.save_failed = true;
      }
      finish(ok);
      std::fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, pc, path);
    }
    if (r.frontend.notify) r.frontend.notify(0, slot, r.save_failed ? 0 : 1);
    return true;
  }
  const double now = boot_state_mono_ms();
  // The first poll that cannot save starts the clock and prints the candidates once; later polls
  // for the same slot only compare the time.
  if (r.deferred_slot != slot) {
    r.deferred_slot = slot;
    r.deferred_since = now;
    print_candidates("deferring", slot, cpu, hint, pc);
  }
  // A wait begun at 10000 ms still returns false at 11999 and gives up at the first poll from
  // 12000 on.
  if (now - r.deferred_since < kDeferMs) return false;
  r.save_slot = -1;
  r.deferred_slot = -1;
  save_failed_now();
  print_candidates("SAVE FAILED", slot, cpu, hint, pc);
  if (r.frontend.notify) r.frontend.notify(0, slot, 0);
  return true;
}

// Loads the blob or the slot into the live machine, with an image of the present state kept for
// going back. Success leaves through boot_state_resume and never reaches the lines after it, so
// freeing, bookkeeping and notices must all come before that call.
void serve_load(CPUState *cpu) {
  const int slot = r.load_slot;
  // Cleared before the work: as a good load does not return here, a slot still set would be loaded
  // again at the next poll.
  r.load_slot = -1;
  const double t0 = boot_state_mono_ms();
  uint32_t bios = 0, entry = 0;
  savestate_get_integrity(&bios, &entry);
  uint8_t *undo = nullptr;
  size_t undo_len = 0;
  boot_state_save_buffer_raw(cpu, bios, entry, &undo, &undo_len);
  const bool blob = r.blob != nullptr;
  int ok = 0;
  if (blob) {
    ok = boot_state_load_buffer(r.blob, r.blob_len, bios, entry, cpu);
    if (!ok) std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", r.blob_len, entry);
    drop_blob();
  } else {
    char path[600];
    if (savestate_slot_path(slot, path, sizeof path)) {
      ok = boot_state_load(path, bios, entry, cpu);
      if (!ok) std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s\n", slot, path);
    } else {
      std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
    }
  }
  if (!ok) {
    r.load_failed = true;
    // Only the pointer is stored, so the text must outlive the caller's reading of it.
    r.load_failure = boot_state_last_reject_brief()[0] ? boot_state_last_reject_brief() : "slot is empty";
  }
  if (ok && boot_state_resume_pc_ok(cpu->pc)) {
    std::free(undo);
    const double t1 = boot_state_mono_ms();
    r.load_completed = true;
    cdrom_accelerate_after_savestate();
    finish(1);
    if (r.frontend.loaded) r.frontend.loaded();
    // This follows the loaded hook because the residency is matched against restaged VRAM. A blob
    // has no slot of its own, and its placeholder slot 0 would bring in the wrong companion.
    if (!blob) load_residency(slot);
    const double t2 = boot_state_mono_ms();
    std::fprintf(stderr,
                 "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
                 slot, cpu->pc, t1 - t0, t2 - t1, t2 - t0, blob ? " [blob]" : "");
    if (r.frontend.notify) r.frontend.notify(1, slot, 1);
    boot_state_resume(cpu);  // resynchronises the core and the devices; does not return
  }
  if (ok) {
    // The image holds no PC the machine can resume at: back to before the request.
    std::fprintf(stderr, "savestate: LOAD FAILED slot %d \xE2\x80\x94 resume pc=0x%08X (null/undispatchable)%s\n", slot,
                 cpu->pc, blob ? " [blob]" : "");
    r.load_failed = true;
    r.load_failure = "no point to resume at";
    // A null undo means the earlier image could not be made, and then there is nothing to go back
    // to.
    if (undo) boot_state_load_buffer(undo, undo_len, bios, entry, cpu);
  }
  if (r.frontend.notify) r.frontend.notify(1, slot, 0);
  std::free(undo);
  finish(0);
}

}  // namespace

void savestate_set_residency_hooks(const SavestateResidencyHooks *hooks) {
  s_residency = hooks ? *hooks : SavestateResidencyHooks{};
}

void savestate_set_frontend_hooks(const SavestateFrontendHooks *hooks) {
  r.frontend = hooks ? *hooks : SavestateFrontendHooks{};
}

const SavestateFrontendHooks &savestate_frontend_hooks() { return r.frontend; }

// The first candidate that passes resume_candidate_ok wins, so the order of the list is the
// priority. Sources that have nothing supply 0, which the filter rejects. With no interpreter
// site, a hint of 0 and a context PC of 0x80000080, the compiled latch is the next to be tried.
uint32_t savestate_choose_resume_pc(const CPUState *cpu, uint32_t hint) {
  const uint32_t candidates[] = {
      psx_irq_resume_context_snapshot_site() != 0 ? psx_irq_resume_context_snapshot_pc() : 0u,
      hint,
      cpu ? cpu->pc : 0u,
      psx_compiled_irq_resume_pc(),
      psx_last_irq_check_pc(),
      0u,  // online play's rollback resume PC: no online play here
      cpu ? cpu->gpr[31] : 0u,
  };
  for (uint32_t pc : candidates) {
    if (resume_candidate_ok(pc)) return pc;
  }
  return 0;
}

// Returns 1 when the request is recorded, not when the save is done. A newer request replaces a
// waiting one.
int savestate_request_save_protocol(int slot) {
  if (const char *text = gate_text()) {
    refuse(0, slot, text);
    return 0;
  }
  if (!savestate_configured()) {
    refuse(0, slot, "Save states are not available yet", "savestate: not configured\n");
    return 0;
  }
  if (slot < 0 || slot >= SAVESTATE_SLOTS) return 0;
  r.save_failed = false;
  r.last_save_pc = 0;
  // Forgets an earlier wait, so asking again for the same slot gets the full two seconds.
  r.deferred_slot = -1;
  r.save_slot = slot;
  r.pending = true;
  r.last_load = false;
  r.last_slot = slot;
  return 1;
}

int savestate_request_load_protocol(int slot) {
  // Dropped even if this request is then refused. A blob left staged would be loaded in place of
  // the slot.
  drop_blob();
  if (const char *text = gate_text()) {
    refuse(1, slot, text);
    return 0;
  }
  if (!savestate_configured()) {
    refuse(1, slot, "Save states are not available yet", "savestate: not configured\n");
    return 0;
  }
  if (slot < 0 || slot >= SAVESTATE_SLOTS) return 0;
  if (!psx_hle_scheduler_enabled()) {
    refuse(1, slot, "Cannot load: this run uses the legacy thread scheduler",
           "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n");
    return 0;
  }
  r.load_failed = false;
  r.load_completed = false;
  r.load_slot = slot;
  r.pending = true;
  r.last_load = true;
  r.last_slot = slot;
  return 1;
}

// Online play never runs in this system, so the plain requests take the same path.
int savestate_request_save(int slot) { return savestate_request_save_protocol(slot); }
int savestate_request_load(int slot) { return savestate_request_load_protocol(slot); }

int savestate_request_load_blob_protocol(const uint8_t *data, size_t len) {
  if (const char *text = gate_text()) {
    refuse(1, -1, text);
    return 0;
  }
  if (!savestate_configured()) {
    std::fputs("savestate: load_blob \xE2\x80\x94 not configured\n", stderr);
    return 0;
  }
  // Exactly 64 MiB, 67108864 bytes, is still accepted.
  if (!data || len == 0 || len > kMaxBlob) return 0;
  if (!psx_hle_scheduler_enabled()) {
    refuse(1, -1, "Cannot load: this run uses the legacy thread scheduler",
           "savestate: load_blob requires the HLE scheduler\n");
    return 0;
  }
  uint8_t *copy = static_cast<uint8_t *>(std::malloc(len));
  if (!copy) {
    std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", len);
    return 0;
  }
  std::memcpy(copy, data, len);
  // The earlier blob goes only once the new copy exists, so a refusal or a failed allocation
  // leaves the staged load as it was.
  drop_blob();
  r.blob = copy;
  r.blob_len = len;
  r.load_failed = false;
  r.load_completed = false;
  // Any slot from 0 up would do: it makes the poll call serve_load, which takes the blob first. It
  // also replaces a waiting slot load.
  r.load_slot = 0;
  return 1;
}

void savestate_poll(CPUState *cpu, uint32_t hint) {
  if (r.save_slot < 0 && r.load_slot < 0) return;
  // While this optional hook reports an active function entry nothing is served, and the requests
  // stay for a later poll.
  if (psx_hooks_mod().function_entry_active && psx_hooks_mod().function_entry_active()) return;
  // The save goes first whatever the order of the requests, and a waiting save holds the load
  // back. A save and a load of the same slot therefore read back the new state.
  if (r.save_slot >= 0 && !serve_save(cpu, hint)) return;
  if (r.load_slot >= 0) serve_load(cpu);
}

int savestate_pending() { return r.save_slot >= 0 || r.load_slot >= 0 ? 1 : 0; }

// Reading clears the flag, so one completed load is reported to one caller only; the two failure
// flags work the same way.
int savestate_take_load_completed() {
  const int v = r.load_completed;
  r.load_completed = false;
  return v;
}
int savestate_take_load_failed() {
  const int v = r.load_failed;
  r.load_failed = false;
  return v;
}
const char *savestate_last_load_failure() { return r.load_failure; }
int savestate_take_save_failed() {
  const int v = r.save_failed;
  r.save_failed = false;
  return v;
}
uint32_t savestate_last_save_pc() { return r.last_save_pc; }
int savestate_title_blocked() { return r.title_blocked ? 1 : 0; }

// Blocking also cancels what is waiting; unblocking brings no request back.
void savestate_set_title_blocked(int blocked) {
  r.title_blocked = blocked != 0;
  if (blocked) savestate_cancel_pending();
}

// Raises the failure flags before the slots are reset, as the slots tell which kinds were waiting.
// It does not go through finish, so the generation and last_ok keep their values.
void savestate_cancel_pending() {
  if (r.save_slot >= 0 || r.deferred_slot >= 0) r.save_failed = true;
  if (r.load_slot >= 0) r.load_failed = true;
  r.save_slot = r.load_slot = r.deferred_slot = -1;
  r.last_save_pc = 0;
  r.pending = false;
  drop_blob();
}

// Writes bare members without braces, for a caller to place inside an object. The result is
// snprintf's: a value of size or more means the text was cut.
int savestate_status_json(char *buf, size_t size) {
  return std::snprintf(buf, size, "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d",
                       r.generation, r.pending ? 1 : 0, r.last_ok, r.last_load ? "load" : "save", r.last_slot);
}
