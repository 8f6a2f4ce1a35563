// Display cadence: the guest's field period and the period the pacer keeps, the VSync
// setting, the host display's refresh (probed at most once a second), and the rules that
// decide the swap interval, whether the driver's VSync owns the cadence and whether the
// per-VBlank wall pacing runs. Follows the guest's PAL/NTSC changes. Emulation thread;
// the OpenGL renderer reads the ownership rule from its own threads (plain scalars).
#pragma once
#include <cstdint>

constexpr double kNtscFramePeriodMs = 1000.0 / 59.94;
constexpr double kPalFramePeriodMs = 20.0;

double cadence_guest_frame_period_ms();
void cadence_set_guest_frame_period_ms(double v);  // the guest's field period
double cadence_frame_period_ms();
void cadence_set_frame_period_ms(double v);        // the pacer's period; 0 or less: no pacing
int32_t cadence_video_vsync();
void cadence_set_video_vsync(int32_t v);           // 1 on, 0 off, -1 adaptive, 2 variable refresh
double cadence_host_refresh_hz();
void cadence_set_host_refresh_hz(double v);        // the window's display; 0 unknown
int32_t cadence_present_vsync_disabled();
void cadence_set_present_vsync_disabled(int32_t v);       // three slow presents turned VSync off
int32_t cadence_frame_interpolation();
void cadence_set_frame_interpolation(int32_t v);          // interpolation takes the cadence over
void cadence_set_mod_native_vblank_rate(int32_t v);       // a mod fixed the rate: standards leave it
extern uint32_t g_video_timing_generation_seen;

// The swap interval to request: 0, 1 or -1.
int cadence_present_effective_swap_interval();
// 1 when the driver's VSync alone may pace OpenGL presents (panel within 2% of the guest).
int cadence_present_vsync_owns();
// 1 when the per-VBlank wall pacing runs.
int cadence_present_should_wall_pace();
// Probes the window's display refresh (at most once a second per display unless
// `force_probe`) and moves the pacing period onto a panel within 2% of the guest rate.
void cadence_refresh_host_display(int force_apply, int force_probe);
// The refresh pictures can be shown at: with variable refresh, the display's highest;
// otherwise its current one (0 unknown).
double cadence_display_hz();
// First step of every VBlank: follows a change of the guest's video standard.
void cadence_sync_guest_to_video_standard();
// The cadence in use, one line (once, at session start).
void cadence_log_present();
