// The screenshot and display-ring commands: pictures of what the guest displays, of a raw
// VRAM window and of frames the display ring keeps, written as new files under plain
// names into the diagnostics folder (a name with a separator or ".." is refused).
#pragma once
#include <cstdint>

// What the frontend offers: bringing a GPU renderer's VRAM back to the CPU copy the
// pictures are read from (empty: the copy is current, as with the software renderer),
// and the host on-screen display's image (0 without one).
struct DebugScreenHooks {
  void (*sync_vram)();
  int (*osd_image)(const uint32_t **pixels, int *width, int *height);
};
// Null empties it.
void handle_screenshot_set_hooks(const DebugScreenHooks *hooks);
// The registered sync, when there is one.
void handle_screenshot_sync_vram();

void handle_screenshot(int id, const char *line);
void handle_screenshot_file(int id, const char *line);
void handle_dump_buffer(int id, const char *line);
void handle_display_ring_stats(int id, const char *line);
void handle_display_ring_aux(int id, const char *line);
void handle_display_ring_get(int id, const char *line);
void handle_screenshot_hires(int id, const char *line);
void handle_host_osd_shot(int id, const char *line);
void handle_wide_shot(int id, const char *line);
void handle_wide_full(int id, const char *line);
void handle_screenshot_wide_hires(int id, const char *line);
