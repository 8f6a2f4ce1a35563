// Online play's entry points in this system, which has no online-play transport: every
// query answers that no session runs, every hook does nothing, and a start is refused,
// so each caller takes its single-player path. The answers are the contract.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"
#include "runtime/state/netplay_config.h"

extern "C" {

// ---- Session queries and hooks: 0 (false, none) ----
int32_t psx_netplay_peer_seats(void);
int psx_netplay_active(void);
int psx_netplay_is_resimulating(void);
int psx_netplay_is_running(void);
int psx_netplay_ice_failed(void);
int psx_netplay_is_spectator(void);
int psx_netplay_host_spectates(void);
int32_t psx_netplay_input_player(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_content_note(const char *note);
int32_t psx_netplay_seat_count(void);
int psx_netplay_sim_pad(int32_t port, PsxNetPad *out);
int psx_netplay_local_view_shed(void);
// Writes nothing into the rectangle.
int psx_netplay_local_view(int32_t rect[4]);
int psx_netplay_ice_stash_from_lobby(void);
int psx_netplay_ice_stash_held(void);
int psx_netplay_cd_bisect_active(void);
int psx_netplay_needs_local_sample(void);
int psx_netplay_input_desync(void);
int psx_netplay_peer_disconnected(void);
int psx_netplay_is_host(void);
int psx_netplay_request_save(int32_t slot);
int psx_netplay_request_load(int32_t slot);
int psx_netplay_in_load_barrier(void);
int psx_netplay_consume_load_apply_failed(void);
int32_t psx_netplay_remote_lead(void);
int32_t psx_netplay_catchup_budget(void);
uint32_t psx_netplay_resolved_through(void);
uint32_t psx_netplay_hash_confirm_through(void);
int32_t psx_netplay_rollback_mode(void);

// ---- Session hooks that do nothing ----
void psx_netplay_diag_tick(void);
void psx_netplay_present_local_view(void);
void psx_netplay_local_view_clear(void);
void psx_netplay_ice_stash_discard(void);
void psx_netplay_shutdown(void);
void psx_netplay_cold_reset(void);
void psx_netplay_stage_local(const PsxNetPad *pad);
void psx_netplay_pad_trace_dev(const char *where);
void psx_netplay_on_rb_snap_loaded(uint32_t tick);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_cd_bisect_arm(uint32_t tick);
void psx_netplay_touch_peer_liveness(void);
void psx_netplay_bind_guest_saves(void);
void psx_netplay_pump(void);
void psx_netplay_finish_frame(void);
void psx_netplay_catchup_consume_frame(void);
void psx_netplay_wait_recv(uint32_t timeout_ms);
void psx_netplay_bind_cpu(CPUState *cpu);
void psx_netplay_poll_snap(void);

// ---- Fixed answers ----
int32_t psx_netplay_local_slot(void);                    // -1
int32_t psx_netplay_local_port(void);                    // -1: no local port
int psx_netplay_start(const PsxNetplayConfig *config);   // -1: refused, also for null
int psx_netplay_poll_admit(void);                        // 1: admitted
int32_t psx_netplay_input_delay(void);                   // 2
uint32_t psx_netplay_running_liveness_timeout_ms(void);  // 1500
const char *psx_netplay_transport_name(void);            // "none"

// ---- With outputs ----
// "off" into text cut to size - 1 characters and terminated (a text is never left
// unterminated); *a and *b 0 when given; 0.
int psx_netplay_diag_snapshot(char *text, size_t size, int32_t *a, int32_t *b);
// "off" into text when text and size are given.
void psx_netplay_link_diag(char *text, size_t size);
// The same as psx_netplay_diag_snapshot ("o" for size 2, empty for size 1).
int psx_netplay_admit_wait_info(char *text, size_t size, int32_t *a, int32_t *b);
// 0xFFFF (nothing pressed) into *out when given; 0.
int psx_netplay_live_pad_buttons(uint16_t *out);
// The serial port's pads back to their canonical session state.
void psx_netplay_release_pads(void);

// ---- Rollback hooks: do nothing ----
void psx_netplay_rb_bind(CPUState *cpu);
void psx_netplay_rb_start(void);
void psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);
void psx_netplay_rb_poll(uint32_t pc);
void psx_netplay_rb_flush_resume(void);
void psx_netplay_rb_request_snap(void);
void psx_netplay_rb_clear_fmv_desync_hold(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
void psx_netplay_rb_poll_replay_stall(void);
void psx_netplay_rb_pump(void);
void psx_netplay_rb_boot_dig0_note_local(uint64_t digest);
void psx_netplay_rb_boot_dig0_note_peer(uint64_t digest);
void psx_netplay_rb_tip_hold_block_quiet(void);
void psx_netplay_rb_finish_frame(void);
void psx_netplay_rb_ownership_step(void);

// ---- Rollback hooks: 0 ----
int psx_netplay_rb_top_level_resume_active(void);
// Nothing recovered: the scheduler treats a null resume address as without online play.
uint32_t psx_netplay_rb_recover_null_pc(CPUState *cpu);
int psx_netplay_rb_begin_rewind(void);
int psx_netplay_rb_tip_extend(void);
int psx_netplay_rb_rewind_suppressed(void);
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_lockstep_no_invent(void);
int psx_netplay_rb_fmv_settle_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_fmv_episode_unsafe(void);
int psx_netplay_rb_media_kf_probe_match(void);
int psx_netplay_rb_media_kf_on_ready(void);
int psx_netplay_rb_media_kf_busy(void);
int psx_netplay_rb_take_promote_sweep(void);
int psx_netplay_rb_fmv_unlock_grace_active(void);
int psx_netplay_rb_boot_dig0_gate(void);
uint64_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void);
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
int psx_netplay_rb_tip_holding(void);
uint32_t psx_netplay_rb_episode_target(void);
int32_t psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void);
int32_t psx_netplay_rb_tip_runway(void);
int psx_netplay_rb_ignore_peer_frame_commit(void);
int psx_netplay_rb_abort_resim_core_mismatch(void);
int psx_netplay_rb_load_pending(void);
int32_t psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_try_admit(void);
uint32_t psx_netplay_rb_confirmed_frontier(void);
uint32_t psx_netplay_rb_confirmed_remaining(void);
uint32_t psx_netplay_rb_episode_count(void);
uint32_t psx_netplay_rb_take_replay_ticks(void);
uint64_t psx_netplay_rb_replay_ticks_total(void);
int32_t psx_netplay_rb_phase(void);
uint32_t psx_netplay_rb_snap_count(void);
// No sticky resume address: save states, rewind and the deferred present use their own.
uint32_t psx_netplay_rb_sticky_bb_pc(void);
uint32_t psx_netplay_rb_rtt_estimate_ms(void);

// The whole context into `out` with its pc 0, so a digest of the copy does not depend on
// where execution stopped; nothing when either pointer is null.
void psx_netplay_rb_cpu_for_present_digest(CPUState *out, const CPUState *cpu);

// ---- Input-scheduling hooks ----
void psx_netplay_timesync_on_episode_boundary(uint32_t tick);
int netplay_sched_pre_admit(void);                   // 0
int netplay_sched_real_delay_enabled(void);          // 1
uint32_t netplay_sched_wire_for_sim(uint32_t tick);  // the simulation tick itself
const char *netplay_sched_admit_stall_tag(void);     // ""
// "stub" through `why` when given; 1.
int netplay_sched_on_remote_miss(uint32_t tick, int32_t port, uint32_t wire, uint32_t lead, int32_t delay, const char **why);

}  // extern "C"
