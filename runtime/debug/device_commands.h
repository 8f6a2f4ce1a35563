// The debug commands that read the console's devices and the guest's execution:
// interrupts, timers and DMA, the CD-ROM drive, the serial port and memory cards, the
// sound processor and audio path, the guest's threads and event callbacks, and its calls,
// the BIOS and its console. Each is answered on the emulation thread from its
// owner's diagnostics accessors.
#pragma once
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
void debug_set_load_speed_hooks(const DebugLoadSpeedHooks *hooks);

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
void debug_set_disc_menu_hooks(const DebugDiscMenuHooks *hooks);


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
