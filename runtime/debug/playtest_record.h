// Playtest recording: while the diagnostics plugin records, each segment of play gets a
// session folder beside the program (or under the temporary folder) with the identity
// of the build and the mod plan, copies of the starting settings, mod choices and
// memory cards, the restored state a segment began from, and per VBlank the input row
// (inputs.csv) and a row of host and emulation telemetry (telemetry.csv). A small text
// file beside the program says where the folder is, or why recording failed. The
// identities here are also what a replay checks a recording's header against.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/debug/playtest_row.h"

// What the recording needs of the frontend; the frontend fills it at start-up. An empty
// slot is an absent feature: no notice, no overlay, no screenshot, zero telemetry.
struct PlaytestVideoTelemetry {
  uint64_t presents, errors;
  int32_t valid, status_available;
  // backend, internal scale, source w/h, drawable w/h, viewport w/h
  int32_t composed[8];
};
// The render-pass counters and whether passes are verified.
struct PlaytestRenderPasses {
  uint64_t passes, aborted, verify_checks, verify_mismatch;
  int32_t verify_enabled;
};
// The video configuration: renderer (0 headless, 1 software, 2 OpenGL, 3 Vulkan), the
// internal-resolution setting, the display aspect and the widescreen flag.
struct PlaytestVideoConfig {
  int32_t renderer, resolution_preset, aspect_num, aspect_den, widescreen;
};
struct PlaytestHostHooks {
  void (*notice)(const char *text, int duration_ms);
  int (*set_overlay_lines)(const char *line1, const char *line2);  // null lines clear them
  // 1 when the next present will be written as a PNG at this absolute path, 0 when refused.
  int (*request_screenshot)(const char *path);
  void (*video_telemetry)(PlaytestVideoTelemetry *out);
  void (*render_passes)(PlaytestRenderPasses *out);
  void (*video_config)(PlaytestVideoConfig *out);
};
void playtest_set_host_hooks(const PlaytestHostHooks *hooks);
const PlaytestHostHooks &playtest_host_hooks();

// The program's folder, or the current folder when it cannot be told.
std::filesystem::path psx_playtest_diagnostic_application_directory();
// The running program's full path; throws "cannot locate executable".
std::filesystem::path psx_playtest_diagnostic_executable();
// Creates app/saves/diagnostics/name, or else <temp>/psxvarn-diagnostics/<game id with
// anything but letters, digits and '-' as '_'>/name; a folder that already exists does
// not count. Throws "session directory unavailable in application and temporary
// directories".
std::filesystem::path psx_playtest_diagnostic_session_directory(const std::filesystem::path &app,
                                                                const std::string &game_id, const std::string &name);

namespace psx_playtest_diagnostic {

inline constexpr const char *kGameId = "SLUS-90817";
// What stands in a copied settings file for a value that names a path in the user's home.
inline constexpr const char *kHomePathPlaceholder = "<home folder path removed>";

// The identities a recording carries. The build identity hashes the running program once
// per process and throws "cannot hash diagnostic executable identity" when it cannot.
const std::string &execution_identity();
std::string plan_identity();
const std::string &build_identity();

// The folder that holds the mods folder, else the program's folder.
std::filesystem::path application_directory();
// Replaces the status in diagnostics-location.txt; errors are ignored.
void recording_location(const std::string &text);

// Copies TOML text, putting the placeholder for every string value that names a path in
// `home` (or under "~"); the count of values replaced in *replaced.
std::string scrub_home_paths(const std::string &toml, const std::string &home, int *replaced);

// A segment: begin (on the first VBlank after activation or a state load), one record
// step per VBlank with that VBlank's input row, close (state load, session reset, exit).
void begin_recording();
void record_step(const InputRow &row);
void close_recording();

// The state a new segment begins from (set when a state load ends a segment; empty when
// the image was not available).
void recording_set_pending_baseline(std::vector<uint8_t> image);
// Forgets the segment's failure, a closed input writer's status and the pending baseline
// (a new plan activation, or a state load before the next segment).
void recording_reset();

bool recording_open();    // inputs.csv is being written
bool recording_failed();  // the input capture failed; nothing more is recorded
const std::filesystem::path &recording_folder();
// Marks the input capture failed with a reason (also what the location file says).
void recording_fail(const std::string &reason);

// The game thread's cost of one VBlank's work; the first of a segment (which includes
// starting it) is kept apart. close_recording prints the summary.
void recording_note_cost(uint64_t ns, bool segment_start);

}  // namespace psx_playtest_diagnostic
