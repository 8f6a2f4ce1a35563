// Widescreen diagnostics: the JSON fragments of the UI pre-pass and of the backdrop event
// ring that the debug commands wrap into their replies (no enclosing braces). Each writes
// at most `size` bytes and returns the length written.
#pragma once
#include <cstddef>

size_t psx_ws_ui_groups_json(char *buffer, size_t size);
size_t psx_ws_backdrop_ring_json(char *buffer, size_t size);
