// Present screenshots and video telemetry: a requester on any thread asks for the next
// presented frame as a PNG and waits for the shot sequence to move; every present
// publishes its composition and result for lock-free readers.
#pragma once
#include <cstdint>

struct GlHostHooks;

// 0 for a null or empty name or while nothing is presented (headless, Vulkan); else the
// request (cut to 511 characters) replaces any untaken one and 1 is returned. An
// absolute path is written where it points, a bare file name into the screenshots
// folder; the file must be new.
int present_shot_request(const char *path);
// The same, refusing names of 512 characters or more.
int present_shots_telemetry_capture(const char *path);
// For the present: the pending name into buffer (cut to size - 1) and 1, else 0.
int present_shot_take(char *buffer, int size);
// The same for a presenter: an absolute path as its folder and file name, any other
// name as given with an empty folder (the screenshots folder's).
int present_shot_take_in(char *folder, int folder_size, char *name, int name_size);
void present_shot_done(int ok);
uint32_t present_shot_seq();
int present_shot_ok();

struct PsxVideoTelemetry {
  uint64_t presents, errors;
  int32_t composition_valid, backend, scale, status_available;
  int32_t src_w, src_h, out_w, out_h, dst_w, dst_h;
};
// Publishes a composition (backend 1 software, 2 OpenGL); returns the previous last field.
int32_t present_shots_telemetry_compose(int32_t backend, int32_t scale, int32_t src_w, int32_t src_h, int32_t out_w,
                                    int32_t out_h, int32_t dst_w, int32_t dst_h);
// Non-zero counts a present, zero an error; a negative result marks the status unavailable.
void present_shots_telemetry_present(int result);
void present_shots_telemetry_snapshot(PsxVideoTelemetry *out);

// The video configuration in effect: renderer (0 headless, 1 software, 2 OpenGL,
// 3 Vulkan), the internal-resolution setting, the display aspect and whether it is wide.
struct PsxVideoConfigTelemetry {
  int32_t renderer, resolution_preset, aspect_num, aspect_den, widescreen;
};
void present_shots_config_telemetry(PsxVideoConfigTelemetry *out);

// The shot and telemetry slots of the renderer's host record.
void present_shots_fill_hooks(GlHostHooks *hooks);
