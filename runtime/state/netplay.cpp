// Online play's entry points with their fixed answers: no session ever runs here. The
// only state is the constant "off" tag the diagnostics report.
#include "runtime/state/netplay.h"

#include <cstring>

#include "runtime/devices/sio_pad.h"
#include "runtime/support/copy_text.h"

// Reports a machine with no session: state queries such as psx_netplay_active return 0, and the
// per-frame and lifecycle hooks do nothing. A few functions do more. The diagnostics calls write
// the tag below, psx_netplay_release_pads calls into the pad device, and
// psx_netplay_rb_cpu_for_present_digest copies the CPU state. Nothing is kept here between calls,
// so the queries read the same before and after psx_netplay_start, which refuses.
static const char kArchitecture[] = "off";

extern "C" {

int32_t psx_netplay_peer_seats(void) { return 0; }
int psx_netplay_active(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
int psx_netplay_is_running(void) { return 0; }
int psx_netplay_ice_failed(void) { return 0; }
int psx_netplay_is_spectator(void) { return 0; }
int psx_netplay_host_spectates(void) { return 0; }
int32_t psx_netplay_input_player(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_content_note(const char *) { return 0; }
int32_t psx_netplay_seat_count(void) { return 0; }
// Returns 0 without writing the pad, so the caller must not read the record on 0.
int psx_netplay_sim_pad(int32_t, PsxNetPad *) { return 0; }
int psx_netplay_local_view_shed(void) { return 0; }
int psx_netplay_local_view(int32_t *) { return 0; }
int psx_netplay_ice_stash_from_lobby(void) { return 0; }
int psx_netplay_ice_stash_held(void) { return 0; }
int psx_netplay_cd_bisect_active(void) { return 0; }
int psx_netplay_needs_local_sample(void) { return 0; }
int psx_netplay_input_desync(void) { return 0; }
int psx_netplay_peer_disconnected(void) { return 0; }
int psx_netplay_is_host(void) { return 0; }
int psx_netplay_request_save(int32_t) { return 0; }
int psx_netplay_request_load(int32_t) { return 0; }
int psx_netplay_in_load_barrier(void) { return 0; }
int psx_netplay_consume_load_apply_failed(void) { return 0; }
int32_t psx_netplay_remote_lead(void) { return 0; }
int32_t psx_netplay_catchup_budget(void) { return 0; }
uint32_t psx_netplay_resolved_through(void) { return 0; }
uint32_t psx_netplay_hash_confirm_through(void) { return 0; }
int32_t psx_netplay_rollback_mode(void) { return 0; }

void psx_netplay_diag_tick(void) {}
void psx_netplay_present_local_view(void) {}
void psx_netplay_local_view_clear(void) {}
void psx_netplay_ice_stash_discard(void) {}
void psx_netplay_shutdown(void) {}
void psx_netplay_cold_reset(void) {}
void psx_netplay_stage_local(const PsxNetPad *) {}
void psx_netplay_pad_trace_dev(const char *) {}
void psx_netplay_on_rb_snap_loaded(uint32_t) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_cd_bisect_arm(uint32_t) {}
void psx_netplay_touch_peer_liveness(void) {}
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_pump(void) {}
void psx_netplay_finish_frame(void) {}
void psx_netplay_catchup_consume_frame(void) {}
// Returns at once instead of waiting, whatever the argument. A loop that counts on it for a pause
// will spin.
void psx_netplay_wait_recv(uint32_t) {}
void psx_netplay_bind_cpu(CPUState *) {}
void psx_netplay_poll_snap(void) {}

// -1 marks that no slot is held, where 0 could be taken for the first one.
// psx_netplay_input_player does answer 0, so it can't be used to tell whether a session exists.
int32_t psx_netplay_local_slot(void) { return -1; }
int32_t psx_netplay_local_port(void) { return -1; }
int psx_netplay_start(const PsxNetplayConfig *) { return -1; }
// A loop that polls until it is admitted leaves after its first call; a 0 here would keep it
// waiting forever, since nothing could change the answer.
int psx_netplay_poll_admit(void) { return 1; }
int32_t psx_netplay_input_delay(void) { return 2; }
uint32_t psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
const char *psx_netplay_transport_name(void) { return "none"; }

// A null a or b is skipped, so a caller can ask for the text alone. The result is 0 whichever
// outputs are given.
int psx_netplay_diag_snapshot(char *text, size_t size, int32_t *a, int32_t *b) {
  psx_copy_text(text, size, kArchitecture);
  if (a) *a = 0;
  if (b) *b = 0;
  return 0;
}

void psx_netplay_link_diag(char *text, size_t size) { psx_copy_text(text, size, kArchitecture); }

// Forwards to the snapshot so that the two reports can't drift apart.
int psx_netplay_admit_wait_info(char *text, size_t size, int32_t *a, int32_t *b) {
  return psx_netplay_diag_snapshot(text, size, a, b);
}

int psx_netplay_live_pad_buttons(uint16_t *out) {
  // Buttons on a PlayStation pad read 0 when pressed, so all sixteen bits set means nothing is
  // held. Writing 0 would press every button at once.
  if (out) *out = 0xFFFF;
  return 0;
}

// No test for a session comes first: the pad device is called each time, even though none has run.
void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }

void psx_netplay_rb_bind(CPUState *) {}
void psx_netplay_rb_start(void) {}
void psx_netplay_rb_shutdown(void) {}
void psx_netplay_rb_cold_reset(void) {}
void psx_netplay_rb_poll(uint32_t) {}
void psx_netplay_rb_flush_resume(void) {}
void psx_netplay_rb_request_snap(void) {}
void psx_netplay_rb_clear_fmv_desync_hold(void) {}
void psx_netplay_rb_request_post_fmv_heal_kf(void) {}
void psx_netplay_rb_poll_replay_stall(void) {}
void psx_netplay_rb_pump(void) {}
void psx_netplay_rb_boot_dig0_note_local(uint64_t) {}
void psx_netplay_rb_boot_dig0_note_peer(uint64_t) {}
void psx_netplay_rb_tip_hold_block_quiet(void) {}
void psx_netplay_rb_finish_frame(void) {}
void psx_netplay_rb_ownership_step(void) {}

int psx_netplay_rb_top_level_resume_active(void) { return 0; }
uint32_t psx_netplay_rb_recover_null_pc(CPUState *) { return 0; }
int psx_netplay_rb_begin_rewind(void) { return 0; }
int psx_netplay_rb_tip_extend(void) { return 0; }
int psx_netplay_rb_rewind_suppressed(void) { return 0; }
int psx_netplay_rb_fmv_defer_rewind(void) { return 0; }
int psx_netplay_rb_fmv_media_active(void) { return 0; }
int psx_netplay_rb_lockstep_no_invent(void) { return 0; }
int psx_netplay_rb_fmv_settle_active(void) { return 0; }
int psx_netplay_rb_fmv_desync_hold(void) { return 0; }
int psx_netplay_rb_post_fmv_heal_eligible(void) { return 0; }
int psx_netplay_rb_fmv_episode_unsafe(void) { return 0; }
int psx_netplay_rb_media_kf_probe_match(void) { return 0; }
int psx_netplay_rb_media_kf_on_ready(void) { return 0; }
int psx_netplay_rb_media_kf_busy(void) { return 0; }
int psx_netplay_rb_take_promote_sweep(void) { return 0; }
int psx_netplay_rb_fmv_unlock_grace_active(void) { return 0; }
int psx_netplay_rb_boot_dig0_gate(void) { return 0; }
uint64_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void) { return 0; }
int psx_netplay_rb_active(void) { return 0; }
int psx_netplay_rb_is_resimulating(void) { return 0; }
int psx_netplay_rb_tip_holding(void) { return 0; }
uint32_t psx_netplay_rb_episode_target(void) { return 0; }
int32_t psx_netplay_rb_tip_hold_invent_slack(void) { return 0; }
int psx_netplay_rb_tip_hold_rereplay_pending(void) { return 0; }
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void) { return 0; }
int32_t psx_netplay_rb_tip_runway(void) { return 0; }
int psx_netplay_rb_ignore_peer_frame_commit(void) { return 0; }
int psx_netplay_rb_abort_resim_core_mismatch(void) { return 0; }
int psx_netplay_rb_load_pending(void) { return 0; }
int32_t psx_netplay_rb_baseline_fork_cap(void) { return 0; }
int psx_netplay_rb_try_admit(void) { return 0; }
uint32_t psx_netplay_rb_confirmed_frontier(void) { return 0; }
uint32_t psx_netplay_rb_confirmed_remaining(void) { return 0; }
uint32_t psx_netplay_rb_episode_count(void) { return 0; }
uint32_t psx_netplay_rb_take_replay_ticks(void) { return 0; }
uint64_t psx_netplay_rb_replay_ticks_total(void) { return 0; }
int32_t psx_netplay_rb_phase(void) { return 0; }
uint32_t psx_netplay_rb_snap_count(void) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
uint32_t psx_netplay_rb_rtt_estimate_ms(void) { return 0; }

// Gives the digest a copy without the program counter's value, so two states that differ only in
// pc, say 0x80010000 and 0x80010004, come out equal. The caller's cpu is left as it was. If either
// pointer is null nothing is written, so out keeps its old contents.
void psx_netplay_rb_cpu_for_present_digest(CPUState *out, const CPUState *cpu) {
  if (!out || !cpu) return;
  // Copies the bytes of the whole structure, so out must be a full CPUState that doesn't overlap
  // cpu.
  std::memcpy(out, cpu, sizeof *out);
  // Has to follow the copy, which would otherwise put the live pc back.
  out->pc = 0;
}

void psx_netplay_timesync_on_episode_boundary(uint32_t) {}
int netplay_sched_pre_admit(void) { return 0; }
int netplay_sched_real_delay_enabled(void) { return 1; }
// The tick maps to itself, 100 to 100: the delay of 2 from psx_netplay_input_delay is not added
// here.
uint32_t netplay_sched_wire_for_sim(uint32_t tick) { return tick; }
const char *netplay_sched_admit_stall_tag(void) { return ""; }

// Gives the same verdict for any input, without consulting the numbers passed in. why is optional
// and receives a string literal, which the caller must not free.
int netplay_sched_on_remote_miss(uint32_t, int32_t, uint32_t, uint32_t, int32_t, const char **why) {
  if (why) *why = "stub";
  return 1;
}

}  // extern "C"
