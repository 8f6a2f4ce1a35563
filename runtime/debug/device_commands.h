// The debug commands that read the console's devices and the guest's execution:
// interrupts, timers and DMA, the CD-ROM drive, the serial port and memory cards, the
// sound processor and audio path, the guest's threads and event callbacks, and its calls,
// the BIOS and its console. Each is answered on the emulation thread from its
// owner's diagnostics accessors.
#pragma once
#include <cstddef>
#include <cstdint>

// What the load-speed commands change in the frontend, which sits above the diagnostics
// and registers it at start-up; while it is empty those commands answer unavailable.
struct DebugLoadSpeedHooks {
  int32_t *turbo_loads_enabled;          // load acceleration on (0/1)
  const uint64_t *turbo_loads_frames;    // VBlanks run accelerated
  int32_t *turbo_audio_sink_enabled;     // sound drained unplayed while accelerated (0/1)
  int (*turbo_audio_sink_active)();      // 1 while the sink drains
};
// Null empties it.
void handle_cdrom_set_load_speed_hooks(const DebugLoadSpeedHooks *hooks);

// The frontend's disc menu as the runtime_menu command drives it (registered at start-up
// like the load-speed hooks; empty: the command answers unavailable).
struct DebugDiscMenuHooks {
  int (*open)();
  void (*close)();
  int (*is_open)();
  int (*selected)();
  int (*select)(int n);
  int (*insert)();
  void (*input)(int code, int repeat);
};
void handle_tray_set_disc_menu_hooks(const DebugDiscMenuHooks *hooks);

// The frontend's movie-skip settings as the fmv_state command reports them.
struct DebugMovieSettings {
  const char *config_path;  // the game configuration read at start-up, null without one
  int32_t auto_skip, no_xa_hold;
  uint32_t total_table, movie_id;
};
struct DebugMovieHooks {
  void (*settings)(DebugMovieSettings *out);
};
void handle_gpu_set_movie_hooks(const DebugMovieHooks *hooks);


// Interrupts, video timing, root counters and DMA.
void handle_irq_state(int id, const char *line);
void handle_vblank_rate(int id, const char *line);
void handle_cycles_to_next_event(int id, const char *line);
void handle_timers_state(int id, const char *line);
void handle_imask_trace(int id, const char *line);
void handle_dma_state(int id, const char *line);
void handle_dma_trace_dump(int id, const char *line);
void handle_dma_trace_clear(int id, const char *line);
void handle_dma_cdrom_history(int id, const char *line);

// The CD-ROM drive and the load-speed settings.
void handle_cdrom_state(int id, const char *line);
void handle_cdrom_sector_dump(int id, const char *line);
void handle_cdrom_sector_history(int id, const char *line);
void handle_cdrom_sector_history_clear(int id, const char *line);
void handle_cdrom_command_history(int id, const char *line);
void handle_cdrom_command_history_clear(int id, const char *line);
void handle_cdrom_trace_dump(int id, const char *line);
void handle_cdrom_trace_clear(int id, const char *line);
void handle_cdrom_instant_rate(int id, const char *line);
void handle_cd_overwrite(int id, const char *line);
void handle_cdrom_bursts(int id, const char *line);
void handle_cdrom_timing(int id, const char *line);
void handle_turbo_loads(int id, const char *line);
void handle_turbo_audio_sink(int id, const char *line);

// The serial port and the memory cards.
void handle_sio_state(int id, const char *line);
void handle_sio_arm_audit(int id, const char *line);
void handle_sio_burst_stats(int id, const char *line);
void handle_pace_state(int id, const char *line);
void handle_sio_trace(int id, const char *line);
void handle_sio_trace_window(int id, const char *line);
void handle_sio_irq_dump(int id, const char *line);
void handle_sio_irq_window(int id, const char *line);
void handle_chain_trace(int id, const char *line);
void handle_sio_pc_trace(int id, const char *line);
void handle_sio_ctrl_reg_trace(int id, const char *line);
void handle_sio_pc_window(int id, const char *line);
void handle_sio_ctrl_reg_window(int id, const char *line);
void handle_sio_ctrl_reg_clear(int id, const char *line);
void handle_mc_status(int id, const char *line);
void handle_card_buffer_dump(int id, const char *line);
void handle_card_txn_dump(int id, const char *line);
void handle_card_read_summary(int id, const char *line);
void handle_card_read_summary_reset(int id, const char *line);
void handle_card_data_writes(int id, const char *line);
void handle_card_data_writes_reset(int id, const char *line);
void handle_card_handoff(int id, const char *line);
void handle_card_trace_dump(int id, const char *line);

// The sound processor and the audio path.
void handle_spu_status(int id, const char *line);
void handle_spu_voices(int id, const char *line);
void handle_spu_ram(int id, const char *line);
void handle_spu_events(int id, const char *line);
void handle_spu_events_reset(int id, const char *line);
void handle_audio_stats(int id, const char *line);
void handle_audio_wav(int id, const char *line);
void handle_audio_events(int id, const char *line);

// Guest threads, event callbacks and the traces kept in their empty form.
void handle_thread_ctx_ring(int id, const char *line);
void handle_evcb_snapshot(int id, const char *line);
void handle_evcb_walk_dump(int id, const char *line);
void handle_evcb_walk_stats(int id, const char *line);
void handle_restore_trace(int id, const char *line);
void handle_probe_trace(int id, const char *line);
void handle_restore_trace_window(int id, const char *line);
void handle_thread_trace(int id, const char *line);
void handle_sreg_trace_dump(int id, const char *line);
void handle_sreg_trace_find(int id, const char *line);
void handle_sreg_trace_stats(int id, const char *line);
void handle_restore_trace_clear(int id, const char *line);
void handle_thread_trace_clear(int id, const char *line);
void handle_sreg_trace_clear(int id, const char *line);
void handle_probe_clear(int id, const char *line);

// Guest calls, the BIOS image and calls, and the BIOS console.
void handle_fntrace_arm(int id, const char *line);
void handle_fntrace_arm_clear(int id, const char *line);
void handle_fntrace_armed(int id, const char *line);
void handle_fntrace_clear(int id, const char *line);
void handle_fntrace_dump(int id, const char *line);
void handle_unknown_dispatch_log(int id, const char *line);
void handle_bioscall_dump(int id, const char *line);
void handle_guest_tty_dump(int id, const char *line);
void handle_bios_info(int id, const char *line);
void handle_hle_dump(int id, const char *line);

// The disc tray, the CD read log and the disc menu.
void handle_disc_select(int id, const char *line);
void handle_cd_reinsert(int id, const char *line);
void handle_runtime_menu(int id, const char *line);
void handle_disc_tray_log(int id, const char *line);
void handle_cd_read_log(int id, const char *line);
void handle_cdrom_timing_dump(int id, const char *line);

// The GPU, the GTE, the MDEC and movies.
void handle_gpu_opcodes(int id, const char *line);
void handle_gpu_ring_stats(int id, const char *line);
void handle_gpu_frame_dump(int id, const char *line);
void handle_a0_history(int id, const char *line);
void handle_c0_history(int id, const char *line);
void handle_capture_quads(int id, const char *line);
void handle_get_quads(int id, const char *line);
void handle_gte_state(int id, const char *line);
void handle_gte_ring_dump(int id, const char *line);
void handle_gte_intpl_dump(int id, const char *line);
void handle_gte_frame_stats(int id, const char *line);
void handle_gte_latch_dump(int id, const char *line);
void handle_mdec_state(int id, const char *line);
void handle_mdec_trace(int id, const char *line);
void handle_mdec_trace_clear(int id, const char *line);
void handle_fmv_state(int id, const char *line);

// The cycle watch, the PC probe, the function-trace filter and the dispatcher's misses.
void handle_cyc_watch(int id, const char *line);
void handle_cyc_watch_dump(int id, const char *line);
void handle_cyc_watch_clear(int id, const char *line);
void handle_pc_probe_arm(int id, const char *line);
void handle_pc_probe_dump(int id, const char *line);
void handle_pc_probe_clear(int id, const char *line);
void handle_fn_filter(int id, const char *line);
// PSX_FN_FILTER's text: "lo", a separator (",", "-", ":" or ";"; blanks around it) and
// "hi", C numbers; with hi above lo the filter takes [lo, hi] and is on, else it stays as
// it is. Whether it was taken.
int handle_fn_filter_from_text(const char *text);
void handle_fn_disable(int id, const char *line);
void handle_fn_clear(int id, const char *line);
void handle_fn_stats(int id, const char *line);
void handle_fn_entry_dump(int id, const char *line);
void handle_fn_exit_dump(int id, const char *line);
void handle_fn_entry_tail(int id, const char *line);
void handle_card_mgr_trace(int id, const char *line);
void handle_card_mgr_clear(int id, const char *line);
void handle_dispatch_check(int id, const char *line);
void handle_dispatch_tail(int id, const char *line);
void handle_dispatch_stats(int id, const char *line);
void handle_segment_misses(int id, const char *line);

// The freeze check and the context rings.
void handle_freeze_check(int id, const char *line);
void handle_capture_freeze(int id, const char *line);
void handle_d44_ring(int id, const char *line);
void handle_irqctx_ring(int id, const char *line);
void handle_irq_exc_stats(int id, const char *line);
void handle_dma_hold_stats(int id, const char *line);
void handle_dma_hold_ring(int id, const char *line);
void handle_sp_ring(int id, const char *line);
void handle_disp_ring(int id, const char *line);

// The instruction-log freeze and the call watch.
void handle_dirty_insn_gate(int id, const char *line);
void handle_insn_freeze(int id, const char *line);
void handle_insn_freeze_status(int id, const char *line);
void handle_insn_freeze_target(int id, const char *line);
void handle_insn_freeze_snapshot(int id, const char *line);
void handle_s3_smear_watch(int id, const char *line);
void handle_ra_load_watch(int id, const char *line);
void handle_callret_watch(int id, const char *line);

// Interpreted code and the overlay compiler.
void handle_dirty_ram_stats(int id, const char *line);
void handle_dirty_ram_unsupported(int id, const char *line);
void handle_dirty_block_log(int id, const char *line);
void handle_dirty_flow_log(int id, const char *line);
void handle_dirty_insn_log(int id, const char *line);
void handle_dirty_insn_dump_file(int id, const char *line);
void handle_dirty_block_dump_file(int id, const char *line);
void handle_autocompile_status(int id, const char *line);
void handle_autocompile_run(int id, const char *line);
void handle_overlay_capture_dump(int id, const char *line);
void handle_overlay_rescan(int id, const char *line);
// The native overlay loader (handle_overlay.cpp).
void handle_overlay_loader_status(int id, const char *line);
void handle_overlay_candidates(int id, const char *line);
void handle_overlay_shadow_dump(int id, const char *line);
void handle_overlay_shadow_detail(int id, const char *line);
void handle_overlay_diff_on(int id, const char *line);
void handle_overlay_diff_off(int id, const char *line);
void handle_overlay_native_on(int id, const char *line);
void handle_overlay_native_off(int id, const char *line);
void handle_overlay_dump(int id, const char *line);
void handle_overlay_static_entries(int id, const char *line);
void handle_overlay_native_ring(int id, const char *line);
void handle_overlay_irq_suppress_on(int id, const char *line);
void handle_overlay_irq_suppress_off(int id, const char *line);
void handle_overlay_irq_ratelimit(int id, const char *line);
void handle_overlay_native_event_granularity(int id, const char *line);
void handle_overlay_native_block(int id, const char *line);
void handle_overlay_cps_probe(int id, const char *line);
void handle_overlay_fp_dump(int id, const char *line);

// Watchpoints and the memory traces. The ranged write trace records the guest stores that
// meet its ranges or change a watched byte: the server's start arms its default ranges,
// and the bus hands it every store while the store watch is armed.
void handle_watch_server_start();
// PSX_WTRACE_BOOT_RANGES's text: up to 8 ranges "lo-hi" of hexadecimal addresses,
// separated by commas, blanks allowed around each part, each lo below its hi in physical
// form. How many, or -1 with the first fault named in `error`.
int handle_wtrace_boot_ranges_parse(const char *text, char *error, size_t size);
int handle_watch_write_trace_armed();
void handle_watch_write_trace_note(uint32_t phys, uint32_t value, uint32_t width, uint32_t pc);
void handle_watch(int id, const char *line);
void handle_unwatch(int id, const char *line);
void handle_wtrace_add(int id, const char *line);
void handle_wtrace_del(int id, const char *line);
void handle_wtrace_disarm_all(int id, const char *line);
void handle_wtrace_clear(int id, const char *line);
void handle_wtrace_range(int id, const char *line);
void handle_wtrace_ranges(int id, const char *line);
void handle_wtrace_dump(int id, const char *line);
void handle_wtrace_stats(int id, const char *line);
void handle_wtrace_boot_dump(int id, const char *line);
void handle_wtrace_boot_summary(int id, const char *line);
void handle_wtrace_boot_stats(int id, const char *line);
void handle_wtrace_boot_clear(int id, const char *line);
void handle_wtrace_all_dump(int id, const char *line);
void handle_wtrace_all_stats(int id, const char *line);
void handle_wtrace_all_reset(int id, const char *line);
void handle_wtrace_trans_dump(int id, const char *line);
void handle_wtrace_trans_stats(int id, const char *line);
void handle_wtrace_trans_reset(int id, const char *line);
void handle_call_focus_dump(int id, const char *line);
void handle_call_focus_stats(int id, const char *line);
void handle_call_focus_reset(int id, const char *line);
void handle_mmio_dump(int id, const char *line);
void handle_mmio_clear(int id, const char *line);
void handle_rtrace_arm(int id, const char *line);
void handle_rtrace_ranges(int id, const char *line);
void handle_rtrace_stats(int id, const char *line);
void handle_rtrace_dump(int id, const char *line);
void handle_rtrace_clear(int id, const char *line);
void handle_gp1_dump(int id, const char *line);
