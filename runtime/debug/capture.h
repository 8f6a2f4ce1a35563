// Captures of what is on screen: the wide image of the displayed area as a PNG file, and
// the capture mark that writes one and freezes the diagnostic rings around a moment a
// developer wants to keep (the present image ring and the GPU timeline).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Composes the widescreen image of the displayed area as a PNG in `png`, or writes it to
// `path`; null on success (with the size in the non-null outs), otherwise the reason.
const char *capture_encode_wide_png(std::vector<uint8_t> *png, int *out_width, int *out_height);
const char *capture_write_wide_png(const std::string &path, int *out_width, int *out_height);

// Marks the current frame: writes "capture_mark_<frame>_wide.png" (into the diagnostics
// folder) and freezes the rings.
// Once frozen, later marks do nothing.
void debug_server_capture_mark();
// Unfreezes the rings; the mark's frame, count and picture stay.
void capture_mark_release();
struct CaptureMarkState {
  int frozen;
  uint64_t frame;
  uint32_t count;
  std::string wide_path;
  int wide_written;
};
void capture_mark_state(CaptureMarkState *out);
