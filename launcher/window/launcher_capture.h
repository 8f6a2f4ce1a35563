// The frame loop's half of a bind capture: while the model runs a key, gamepad, hotkey or
// camera capture, every input event goes here instead of to ImGui and becomes the binding
// (or the cancel, or the unbind) the capture waits for.
#pragma once
union SDL_Event;
struct LauncherModel;
struct LauncherGamepadInfo;

// Whether a capture is running (events then belong to launcher_capture_route).
bool launcher_capture_running(const LauncherModel *model);
// One event while a capture runs; consumed or dropped, never passed on.
void launcher_capture_route(LauncherModel *model, const SDL_Event &event, const LauncherGamepadInfo *pads, int count);
// After each gamepad poll: ends a wait for the pad to come to rest, and catches PlayStation
// d-pad presses that gamepad navigation would otherwise take.
void launcher_capture_poll(LauncherModel *model);
