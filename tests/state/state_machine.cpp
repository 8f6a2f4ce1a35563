// The sample machine of the state tests: the sample disc's session, a run loop with a
// VBlank callback, and a safe-point poll that serves one save or load request.
#include "tests/state/state_machine.h"

#include <cstdlib>

#include "runtime/audio/spu.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "runtime/state/boot_state.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {
enum Request { NONE, SAVE, SAVE_RAW, LOAD };

CPUState s_cpu;
uint32_t s_frame;
std::function<bool(uint32_t)> s_each;
Request s_request = NONE;
std::vector<uint8_t> s_saved, s_to_load;
uint32_t s_saved_frame, s_load_frame;
bool s_load_refused;

// Everything below runs inside guest execution: the run loop's escapes leave these
// frames by long jumps, so nothing here holds an object with a destructor across one.
void on_vblank() {
  psx_machine_frame_set(++s_frame);
  psx_scheduler_top_level_resume_clear();
  if (s_each(s_frame)) scheduler_request_return_to_lobby();
}

void save(const CPUState *cpu, uint32_t pc, bool raw) {
  CPUState copy = *cpu;
  copy.pc = pc;
  uint8_t *data = nullptr;
  size_t len = 0;
  const int ok = raw ? boot_state_save_buffer_raw(&copy, sm_bios(), sm_entry(), &data, &len)
                     : boot_state_save_buffer(&copy, sm_bios(), sm_entry(), &data, &len);
  EXPECT_EQ(ok, 1) << "whole-machine save";
  s_saved.assign(data, data + len);
  std::free(data);
  s_saved_frame = s_frame;
  // What was mixed before the save is not part of what a load plays on.
  spu_output_flush();
}

void poll(CPUState *cpu, uint32_t pc) {
  if (s_request == NONE || !boot_state_resume_pc_ok(pc) || !psx_irq_resume_context_snapshot_safe_at(pc)) return;
  const Request r = s_request;
  s_request = NONE;
  if (r != LOAD) return save(cpu, pc, r == SAVE_RAW);
  if (!boot_state_load_buffer(s_to_load.data(), s_to_load.size(), sm_bios(), sm_entry(), cpu)) {
    s_load_refused = true;
    return;
  }
  psx_machine_frame_set(s_frame = s_load_frame);
  boot_state_resume(cpu);
}
}  // namespace

CPUState *sm_cpu() { return &s_cpu; }
uint32_t sm_bios() { return memory_get_bios_checksum(); }
uint32_t sm_entry() { return 0x80010000; }

void sm_boot() {
  psx_test_boot_sample(&s_cpu, psx_test_sample_disc());
  PsxStateHooks hooks = psx_hooks_state();
  hooks.savestate_poll = poll;
  psx_hooks_set_state(&hooks);
  s_frame = 0;
  psx_machine_frame_set(0);
  s_request = NONE;
  s_load_refused = false;
}

uint32_t sm_frame() { return s_frame; }

void sm_run(const std::function<bool(uint32_t frame)> &each) {
  s_each = each;
  gpu_set_vblank_callback(on_vblank);
  psx_scheduler_run(&s_cpu);
  psx_clear_return_to_lobby();
  gpu_set_vblank_callback(nullptr);
  s_each = nullptr;
}

void sm_request_save(bool raw) { s_request = raw ? SAVE_RAW : SAVE; }

void sm_request_load(const std::vector<uint8_t> &image, uint32_t saved_frame) {
  s_to_load = image;
  s_load_frame = saved_frame;
  s_load_refused = false;
  s_request = LOAD;
}

const std::vector<uint8_t> &sm_saved_image() { return s_saved; }
uint32_t sm_saved_frame() { return s_saved_frame; }
bool sm_load_refused() { return s_load_refused; }
